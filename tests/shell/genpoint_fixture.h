// The setting a test of "genpoint" over the command port runs in: the
// models' test environment, a fresh interpreter, the dispersion layer kinds
// and whatever kinds the test adds, the point calculation started from clean
// state, and material files looked up in the test's fixture folder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/float_error.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_eval_state.h"
#include "model/material_folders.h"
#include "model/optics/model_prepare.h"
#include "shell/process_dde.h"
#include "tests/model/test_model_env.h"

class GenPointCommandsTest : public ModelEnvTest {
 protected:
  explicit GenPointCommandsTest(std::string materials) : materials_(std::move(materials)) {}

  void SetUp() override {
    ModelEnvTest::SetUp();
    ResetInterpreter();
    RegisterDispersionLayers();
    RegisterMoreLayers();
    FloatErrorReset();
    CalcContext_ResetForTests();
    LayerEvalState_ResetForTests();
    ModelPrepare_ResetForTests();
    CalcGenPoint_Startup();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = materials_;
  }
  void TearDown() override {
    ResetInterpreter();
    ModelEnvTest::TearDown();
  }
  // The layer kinds the test needs beside the dispersion ones.
  virtual void RegisterMoreLayers() {}

  // A "genpoint" reply against the (Psi, Delta) a script computed.
  static void ExpectPsiDelta(const std::string& reply, const double* want) {
    double psi = 0.0, delta = 0.0;
    ASSERT_EQ(std::sscanf(reply.c_str(), "GenPsi=%lf, GenDelta=%lf", &psi, &delta), 2) << reply;
    // The reply prints six decimals.
    EXPECT_NEAR(psi, want[0], 2e-6) << reply;
    // The model's default instrument cannot tell the sign of Delta: it
    // answers |Delta| (the script's Delta lies within -180 to 180).
    EXPECT_NEAR(delta, std::fabs(want[1]), 2e-6) << reply;
  }

 private:
  std::string materials_;
};
