// The state the anisotropic layers' optics tests start from: layers, their
// evaluation state, units, the float-error flag, the calculation context and
// its hooks cleared, the stack's kernels installed; and the largest element
// difference of two 4x4 matrices.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "core/float_error.h"
#include "core/matrix4.h"
#include "core/spectral_units.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/stack_eval.h"

class AnisoOpticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerBase_ResetForTests();
    LayerEvalState_ResetForTests();
    SpectralUnitsReset();
    FloatErrorReset();
    CalcContext_ResetForTests();
    CalcHooks_ResetForTests();
    StackEval_Startup();
  }
  void TearDown() override {
    CalcCx().CalcSampleRotation = 0.0;
    FloatErrorReset();
    LayerBase_ResetForTests();
  }
};

inline double MaxDiff(const CMat4& a, const CMat4& b) {
  double worst = 0.0;
  for (int i = 0; i < 16; ++i)
    worst = std::fmax(worst, std::hypot(a.m[i].re - b.m[i].re, a.m[i].im - b.m[i].im));
  return worst;
}
