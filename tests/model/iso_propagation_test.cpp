// The closed-form transfer of an isotropic layer.
#include <cmath>

#include "model/optics/calc_context.h"
#include "core/math_constants.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

class IsoTest : public GenCalcTest {
 protected:
  // Call this before any transfer: SubstrateTerms puts the bare substrate's fields into the shared
  // context, and each IsoLayerTransfer4x4 then changes them in place. A second call starts the
  // stack afresh. The substrate stays in owned_, so its pointer outlives this call.
  void Start(Complex substrateEps, double angle) {
    owned_.push_back(std::make_unique<FixedEpsLayer>(substrateEps));
    CalcCx().CalcWavelength = 5000.0;
    CalcCx().CalcInvWavelength = 1.0 / 5000.0;
    CalcCx().AmbientEps = 1.0;
    SetIncidenceAngle(TheCalcContext, angle);
    CalcCx().FrontOnly = 0;
    SubstrateTerms(CalcCx(), owned_.back().get());
  }
  void Save(Complex* a, Complex* b) {
    for (int i = 0; i < 4; ++i) {
      a[i] = CalcCx().IsoFieldA[i];
      b[i] = CalcCx().IsoFieldB[i];
    }
  }
};

TEST_F(IsoTest, ZeroThicknessIsSkipped) {
  Start({15.0, 0.2}, 70.0);
  Complex a[4], b[4];
  Save(a, b);
  IndexLayer* l = Layer({2.0, 0.1}, 0.0);
  EXPECT_NE(IsoLayerTransfer4x4(TheCalcContext, l, 0.0), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(CalcCx().IsoFieldA[i].re, a[i].re);
    EXPECT_EQ(CalcCx().IsoFieldB[i].im, b[i].im);
  }
  EXPECT_EQ(CalcCx().StackScale, 1.0);
}

// Splitting a film must not matter: 300 and then 450 gives the fields of a single 750 step. With k
// = 0 nothing decays, so the scale stays exactly 1.
TEST_F(IsoTest, TransparentLayersAddUpAndKeepTheScale) {
  IndexLayer* l = Layer({1.457, 0.0}, 0.0);
  Start({15.0, 0.2}, 65.0);
  IsoLayerTransfer4x4(TheCalcContext, l, 300.0);
  IsoLayerTransfer4x4(TheCalcContext, l, 450.0);
  Complex a[4], b[4];
  Save(a, b);
  EXPECT_EQ(CalcCx().StackScale, 1.0);
  Start({15.0, 0.2}, 65.0);
  IsoLayerTransfer4x4(TheCalcContext, l, 750.0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(CalcCx().IsoFieldA[i].re, a[i].re, 1e-12) << i;
    EXPECT_NEAR(CalcCx().IsoFieldA[i].im, a[i].im, 1e-12) << i;
    EXPECT_NEAR(CalcCx().IsoFieldB[i].re, b[i].re, 1e-12) << i;
    EXPECT_NEAR(CalcCx().IsoFieldB[i].im, b[i].im, 1e-12) << i;
  }
}

TEST_F(IsoTest, AbsorbingLayerLowersTheScale) {
  const Complex n{2.0, 0.3};
  IndexLayer* l = Layer(n, 0.0);
  Start({15.0, 0.2}, 40.0);
  IsoLayerTransfer4x4(TheCalcContext, l, 200.0);
  // Epsilon is n squared, here 3.91 + 1.2i. The expected scale is the field's decay over the film,
  // exp(-2 pi d Im(q) / wavelength) with d = 200 and wavelength 5000.
  const Complex q = CalcKz(TheCalcContext, ComplexSquare(n));
  EXPECT_NEAR(CalcCx().StackScale, std::exp(-MathConstants.TwoPi * 200.0 * q.im / 5000.0), 1e-15);
}

TEST_F(IsoTest, BeyondTheCriticalAngleTheNormalComponentIsImaginary) {
  // Epsilon 1.2 - small loss seen from a medium of epsilon 2.25 at 60 degrees.
  CalcCx().AmbientEps = 2.25;
  SetIncidenceAngle(TheCalcContext, 60.0);
  // The squared normal component is 1.2 - 2.25 * sin^2(60) = -0.4875, so q is about 0.698i.
  const Complex q = CalcKz(TheCalcContext, {1.2, 1e-9});
  EXPECT_GT(q.im, 0.0);
  EXPECT_LT(std::fabs(q.re), 1e-8);
  // A slightly negative loss puts the principal square root on the growing side, so this pins the
  // choice of the decaying root.
  const Complex qn = CalcKz(TheCalcContext, {1.2, -1e-9});
  EXPECT_GT(qn.im, 0.0);
}

}  // namespace
