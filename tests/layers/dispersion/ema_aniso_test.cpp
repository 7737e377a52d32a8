// The effective-medium layer with anisotropic constituents: the three
// regimes (scalar mix, mixing per principal axis in the anisotropic
// constituent's orientation, linear mixing of laboratory tensors) and a 4x4
// point through such a layer.
#include <gtest/gtest.h>

#include <cmath>

#include "core/float_error.h"
#include "layers/dispersion/ema_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "tests/model/test_layers.h"

namespace {

// Compares the mixture layer's answers with mixes worked out directly from its constituents, for
// none, one and two anisotropic ones. Uniaxial supplies the anisotropic side: fixed principal
// values and angles that do not depend on wavelength, so the expected numbers can be written down.
// Each test fills an EmaLayer, checks which regime it reports, then asks for principal values or a
// laboratory tensor through the shared calculation context. The fixture resets that context and
// the float error flag before each test.
class Uniaxial final : public LayerBase {
 public:
  Uniaxial(Complex o, Complex e, double phi, double theta) : o_(o), e_(e) {
    angles_[0] = phi;
    angles_[1] = theta;
  }
  int AnisotropyCount() override { return 1; }
  // The scalar answer holds the ordinary value alone, so a mix that took this path would lose e_
  // and fail the z check.
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = o_;
    return out;
  }
  DiagTensor* GetEpsPrincipal(CalcContext& /*cx*/, const double*, DiagTensor* out) override {
    *out = {o_, o_, e_};
    return out;
  }
  // The angles are constant and the caller's azimuth is passed on unchanged, which lets a test see
  // that the mixture hands over both.
  void GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) override {
    out->azimuthOffset = *azimuth;
    out->angle[0] = angles_[0];
    out->angle[1] = angles_[1];
    out->angle[2] = 0.0;
  }

 private:
  Complex o_, e_;
  double angles_[2];
};

void ExpectNear(Complex a, Complex b, double tol, const char* what) {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

class EmaAniso : public ::testing::Test {
 protected:
  void SetUp() override {
    FloatErrorReset();
    CalcContext_ResetForTests();
  }
  void TearDown() override { FloatErrorReset(); }
};

TEST_F(EmaAniso, IsotropicConstituentsMixAsScalars) {
  EmaLayer ema(1);
  ema.Constituent[0] = new FixedEpsLayer({2.0, 0.1});
  ema.Constituent[1] = new FixedEpsLayer({4.0, 0.0});
  ema.FractionPercent[1] = 30.0;
  EXPECT_EQ(ema.AnisotropyCount(), 0);
  DiagTensor d;
  const double wvl = 5000.0;
  ema.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  // A tolerance of 0 demands identical values, since the three axes have to be the one scalar mix.
  ExpectNear(d.x, d.y, 0.0, "x y");
  ExpectNear(d.x, d.z, 0.0, "x z");
  ExpectNear(d.x, LayerEpsAt(CalcCx(), &ema, wvl), 0.0, "the scalar mix");
}

// One anisotropic constituent: the layer's rule per principal axis, in that
// constituent's orientation.
TEST_F(EmaAniso, OneAnisotropicConstituentMixesPerAxis) {
  EmaLayer ema(1);
  ema.Constituent[0] = new Uniaxial({2.0, 0.0}, {3.0, 0.05}, 15.0, 40.0);
  ema.Constituent[1] = new FixedEpsLayer({1.0, 0.0});
  ema.FractionPercent[1] = 25.0;
  // Starting from -1 shows that the call really writes 0.
  int flags = -1;
  EXPECT_EQ(ema.AnisotropyType(&flags), 1);
  EXPECT_EQ(flags, 0);
  // This is the index of the constituent whose orientation the mixture adopts.
  EXPECT_EQ(ema.Anisotropy().constituent, 0);
  DiagTensor d;
  const double wvl = 5000.0;
  ema.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  const EmaMixSettings s = ema.MixSettings();
  // Each axis is a separate two-material mix: x pairs 2.0 with 1.0, z pairs 3.0 + 0.05i with 1.0,
  // both with the settings derived from 25 percent.
  ExpectNear(d.x, EmaLayer_MixTwo(s, {2.0, 0.0}, {1.0, 0.0}, ema.DepolFactor), 1e-15, "x");
  ExpectNear(d.z, EmaLayer_MixTwo(s, {3.0, 0.05}, {1.0, 0.0}, ema.DepolFactor), 1e-15, "z");
  OrientationRecord o;
  const double az = 5.0;
  ema.GetOrientation(CalcCx(), &az, &o);
  EXPECT_EQ(o.angle[0], 15.0);
  EXPECT_EQ(o.angle[1], 40.0);
  EXPECT_EQ(o.azimuthOffset, 5.0);
  // Its laboratory tensor is the mixed principal tensor in that orientation.
  Tensor3 own;
  const Tensor3* lab = LayerConstitutive6x6(TheCalcContext, &ema, &wvl, &az, own);
  ASSERT_NE(lab, nullptr);
  Tensor3 expected;
  Tensor3_FromDiag(expected, d);
  // The rotation is done in place, with the same tensor as source and result.
  RotateTensor3(o, expected, expected);
  for (int i = 0; i < 9; ++i) ExpectNear(lab->m[i], expected.m[i], 1e-14, "lab");
}

// Two anisotropic constituents: w1 T1 + w2 T2 of their laboratory tensors.
TEST_F(EmaAniso, TwoAnisotropicConstituentsMixTheirLaboratoryTensors) {
  auto* a = new Uniaxial({2.0, 0.0}, {3.0, 0.05}, 15.0, 40.0);
  auto* b = new Uniaxial({2.5, 0.01}, {2.2, 0.0}, -30.0, 70.0);
  EmaLayer ema(1);
  ema.Constituent[0] = a;
  ema.Constituent[1] = b;
  ema.FractionPercent[1] = 40.0;
  int flags = 0;
  EXPECT_EQ(ema.AnisotropyType(&flags), 2);
  EXPECT_EQ(flags, 2);
  // No single constituent can lend its orientation here, so the value is -2 and not an index.
  EXPECT_EQ(ema.Anisotropy().constituent, -2);
  const double wvl = 5000.0, az = 12.0;
  Tensor3 ta, tb, own;
  LayerConstitutive6x6(TheCalcContext, a, &wvl, &az, ta);
  LayerConstitutive6x6(TheCalcContext, b, &wvl, &az, tb);
  const Tensor3* mixed = LayerConstitutive6x6(TheCalcContext, &ema, &wvl, &az, own);
  ASSERT_NE(mixed, nullptr);
  for (int i = 0; i < 9; ++i) {
    // FractionPercent[1] of 40 gives weights 0.6 and 0.4. Both tensors were taken at the same
    // azimuth of 12, so they share laboratory axes and can be added element by element.
    const Complex e = ComplexAdd(ComplexMulReal(ta.m[i], 0.6), ComplexMulReal(tb.m[i], 0.4));
    ExpectNear(mixed->m[i], e, 1e-14, "w1 T1 + w2 T2");
  }
  // The mixed layer takes the 4x4 path as a general tensor.
  CalcCx().InPlaneTerm = 0.5;
  CMat4 out{};
  EXPECT_EQ(AnisoPackDelta(TheCalcContext, &ema, wvl, 200.0, std::sqrt(0.5), &out), 0);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
}

}  // namespace
