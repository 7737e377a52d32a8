// The graded layer over the command port: a graded model file gives the
// reply of the model file of its explicit sublayers and of the
// transfer-matrix script (tests/layers/graded/fixtures/graded_staircase.py
// --commands), and "editlayer" reshapes its profile as the script predicts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/float_error.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_layers.h"
#include "model/calc_context.h"
#include "model/calc_gen_point.h"
#include "model/layer_eval_state.h"
#include "model/model.h"
#include "model/model_prepare.h"
#include "shell/process_dde.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kFixtures = zt::SourceDir() + "/tests/layers/graded/fixtures/";

const double kScript[2][2] = {
#include "tests/layers/graded/fixtures/graded_commands.inc"
};

class GradedCommands : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    FloatErrorReset();
    CalcContext_ResetForTests();
    LayerEvalState_ResetForTests();
    ModelPrepare_ResetForTests();
    CalcGenPoint_Startup();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kFixtures;
  }
  void TearDown() override {
    ResetInterpreter();
    ModelEnvTest::TearDown();
  }
  static void ExpectScript(const std::string& reply, const double* want) {
    double psi = 0.0, delta = 0.0;
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << reply;
    // The reply prints six decimals.
    EXPECT_NEAR(psi, want[0], 2e-6) << reply;
    // The model's default instrument cannot tell the sign of Delta: it
    // answers |Delta| (the script's Delta lies within -180 to 180).
    EXPECT_NEAR(delta, std::fabs(want[1]), 2e-6) << reply;
  }
};

TEST_F(GradedCommands, AGradedModelAnswersAsItsExplicitSublayersAndTheScript) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kFixtures + "explicit_ema.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 6);
  const std::string explicitReply = RunCommandBuffer("genpoint(wvl=5000,ang=70)");
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kFixtures + "graded_ema.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 2);
  auto* g = dynamic_cast<GradedLayer*>(Models[0].layers[1]);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->material2, nullptr);
  EXPECT_STREQ(g->material2->LayerName(), "grade_hi");
  const std::string gradedReply = RunCommandBuffer("genpoint(wvl=5000,ang=70)");
  EXPECT_EQ(gradedReply, explicitReply);
  ExpectScript(gradedReply, kScript[0]);

  CurrentLayerIndex = 1;
  EXPECT_EQ(RunCommandBuffer("editlayer(nodes=3, slices=2)"), "OK");
  EXPECT_EQ(g->nodeCount, 3);
  EXPECT_EQ(g->slicesPerNode, 2);
  ExpectScript(RunCommandBuffer("genpoint(wvl=5000,ang=70)"), kScript[1]);
  // A count the layer cannot hold changes nothing.
  RunCommandBuffer("editlayer(nodes=9)");
  EXPECT_EQ(g->nodeCount, 3);
  ExpectScript(RunCommandBuffer("genpoint(wvl=5000,ang=70)"), kScript[1]);
}

}  // namespace
