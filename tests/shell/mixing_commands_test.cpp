// The mixing layers over the command port: a committed model with a graded
// intermix, a scatter and a roughness layer answers "genpoint" as the
// characteristic-matrix script tests/layers/graded/fixtures/mixing_commands.py
// predicts for the explicit stack they stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/float_error.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "layers/optsys/optsys_elements.h"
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
#include "tests/layers/graded/fixtures/mixing_commands.inc"
};

class MixingCommands : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    RegisterOptSysElements();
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
};

TEST_F(MixingCommands, TheMixingLayersAnswerAsTheScriptsExplicitStack) {
  ASSERT_EQ(RunCommandBuffer("modelopen(" + kFixtures + "mixing_stack.mod)"), "OK");
  ASSERT_EQ(Models[0].layerCount, 7);
  const int kinds[7] = {0, 0, 63, 0, 47, 0, 15};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Models[0].layers[i]->kind, kinds[i]) << i;
  int at = 0;
  for (const char* command : {"genpoint(wvl=5000,ang=70)", "genpoint(wvl=3650,ang=60)"}) {
    const std::string reply = RunCommandBuffer(command);
    double psi = 0.0, delta = 0.0;
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << reply;
    // The reply prints six decimals; the model's default instrument answers
    // |Delta|.
    EXPECT_NEAR(psi, kScript[at][0], 2e-6) << reply;
    EXPECT_NEAR(delta, std::fabs(kScript[at][1]), 2e-6) << reply;
    ++at;
  }
}

}  // namespace
