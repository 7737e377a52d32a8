// The mixing layers over the command port: a committed model with a graded
// intermix, a scatter and a roughness layer answers "genpoint" as the
// characteristic-matrix script tests/layers/graded/fixtures/mixing_commands.py
// predicts for the explicit stack they stand for.
#include <gtest/gtest.h>

#include <string>

#include "layers/graded/graded_layers.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/model.h"
#include "shell/process_dde.h"
#include "tests/shell/genpoint_fixture.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kMixingCommandsFixtures = zt::SourceDir() + "/tests/layers/graded/fixtures/";

const double kMixingCommandsScript[2][2] = {
#include "tests/layers/graded/fixtures/mixing_commands.inc"
};

class MixingCommands : public GenPointCommandsTest {
 protected:
  MixingCommands() : GenPointCommandsTest(kMixingCommandsFixtures) {}
  void RegisterMoreLayers() override {
    RegisterGradedLayers();
    RegisterOptSysElements();
  }
};

TEST_F(MixingCommands, TheMixingLayersAnswerAsTheScriptsExplicitStack) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kMixingCommandsFixtures + "mixing_stack.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 7);
  const int kinds[7] = {0, 0, 63, 0, 47, 0, 15};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Models[0].layers[i]->kind, kinds[i]) << i;
  int at = 0;
  for (const char* command : {"genpoint(wvl=5000,ang=70)", "genpoint(wvl=3650,ang=60)"}) {
    ExpectPsiDelta(RunCommandBuffer(command), kMixingCommandsScript[at]);
    ++at;
  }
}

}  // namespace
