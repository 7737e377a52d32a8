// The graded layer over the command port: a graded model file gives the
// reply of the model file of its explicit sublayers and of the
// transfer-matrix script (tests/layers/graded/fixtures/graded_staircase.py
// --commands), and "editlayer" reshapes its profile as the script predicts.
#include <gtest/gtest.h>

#include <string>

#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_layers.h"
#include "model/optics/model.h"
#include "shell/process_dde.h"
#include "tests/shell/genpoint_fixture.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kGradedCommandsFixtures = zt::SourceDir() + "/tests/layers/graded/fixtures/";

const double kScript[2][2] = {
#include "tests/layers/graded/fixtures/graded_commands.inc"
};

class GradedCommands : public GenPointCommandsTest {
 protected:
  GradedCommands() : GenPointCommandsTest(kGradedCommandsFixtures) {}
  void RegisterMoreLayers() override { RegisterGradedLayers(); }
};

TEST_F(GradedCommands, AGradedModelAnswersAsItsExplicitSublayersAndTheScript) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kGradedCommandsFixtures + "explicit_ema.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 6);
  const std::string explicitReply = RunCommandBuffer("genpoint(wvl=5000,ang=70)");
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kGradedCommandsFixtures + "graded_ema.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 2);
  auto* g = dynamic_cast<GradedLayer*>(Models[0].layers[1]);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->material2, nullptr);
  EXPECT_STREQ(g->material2->LayerName(), "grade_hi");
  const std::string gradedReply = RunCommandBuffer("genpoint(wvl=5000,ang=70)");
  EXPECT_EQ(gradedReply, explicitReply);
  ExpectPsiDelta(gradedReply, kScript[0]);

  CurrentLayerIndex = 1;
  EXPECT_EQ(RunCommandBuffer("editlayer(nodes=3, slices=2)"), "OK");
  EXPECT_EQ(g->nodeCount, 3);
  EXPECT_EQ(g->slicesPerNode, 2);
  ExpectPsiDelta(RunCommandBuffer("genpoint(wvl=5000,ang=70)"), kScript[1]);
  // A count the layer cannot hold changes nothing.
  RunCommandBuffer("editlayer(nodes=9)");
  EXPECT_EQ(g->nodeCount, 3);
  ExpectPsiDelta(RunCommandBuffer("genpoint(wvl=5000,ang=70)"), kScript[1]);
}

}  // namespace
