// The general 4x4 path: isotropic stacks against the 2x2 path and the
// characteristic-matrix fixtures, uniaxial substrates against their closed
// forms, anisotropic films against an independent Berreman calculation with
// scipy's matrix exponential (fixtures/berreman_expm.py), and the kernels.
#include <cmath>
#include <cstring>

#include "model/optics/calc_context.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/complex_ops.h"
#include "tests/model/fixtures/thin_film_cases.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

using RefCase = zt::ThinFilmCase;
constexpr const auto& kThinFilm = zt::kThinFilmCases;

struct BerremanCase {
  double exr, exi, eyr, eyi, ezr, ezi, phi, theta, psi, d, wvl, angle, azimuth;
  double m[16];
};
const BerremanCase kBerreman[] = {
#include "tests/model/fixtures/berreman_expm.inc"
};

// A layer with fixed principal dielectric values and Euler angles.
class TensorLayer final : public LayerBase {
 public:
  TensorLayer(Complex x, Complex y, Complex z, double phi, double theta, double psi, double d)
      : x_(x), y_(y), z_(z) {
    angles_[0] = phi;
    angles_[1] = theta;
    angles_[2] = psi;
    thickness = d;
  }
  int AnisotropyCount() override { return 1; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = ComplexDivReal(ComplexAdd(ComplexAdd(x_, y_), z_), 3.0);
    return out;
  }
  DiagTensor* GetEpsPrincipal(CalcContext& /*cx*/, const double*, DiagTensor* out) override {
    out->x = x_;
    out->y = y_;
    out->z = z_;
    return out;
  }
  void GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) override {
    out->azimuthOffset = *azimuth;
    for (int i = 0; i < 3; ++i) out->angle[i] = angles_[i];
  }

 private:
  Complex x_, y_, z_;
  double angles_[3];
};

// An isotropic layer that asks for the 4x4 path.
class IsoButAnisoLayer final : public LayerBase {
 public:
  IsoButAnisoLayer(Complex n, double d) : eps_(ComplexSquare(n)) { thickness = d; }
  int AnisotropyCount() override { return 1; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = eps_;
    return out;
  }

 private:
  Complex eps_;
};

class AnisoStackTest : public GenCalcTest {
 protected:
  // J4 (and the rest the flags ask for) of model 0 at the point.
  JonesCalculator Stack(Model& m, bool fourByFour, double wvl, double angle, double azimuth = 0.0,
                        bool frontOnly = true) {
    PrepareModelsAndInvalidate(CalcCx(), &m);
    m.calcLinks.anisotropic = fourByFour ? 1 : 0;
    CalcContext& cx = CalcCx();
    cx.CalcModel = &m;
    cx.CalcWavelength = wvl;
    cx.CalcInvWavelength = 1.0 / wvl;
    cx.CalcAngle = angle;
    cx.AmbientEps = 1.0;
    cx.CalcSampleRotation = azimuth;
    cx.OptSysRotationOffset = 0.0;
    cx.NeedFront = 1;
    cx.FrontOnly = frontOnly ? 1 : 0;
    cx.NeedBit1 = cx.NeedBit2 = cx.NeedBit3 = frontOnly ? 0 : 1;
    JonesCalculator el;
    CalcStackAtPoint(cx, &m, &set_, 0, &el);
    cx.CalcSampleRotation = 0.0;
    return el;
  }
  template <typename T, typename... A>
  T* Make(A... args) {
    owned_.push_back(std::make_unique<T>(args...));
    return static_cast<T*>(owned_.back().get());
  }
};

void PsiDelta(const JonesMatrix& j, double* psi, double* delta) {
  const Complex rho = ComplexDiv(j.e[0], j.e[3]);
  *psi = std::atan(ComplexAbs(rho)) * 180.0 / M_PI;
  *delta = -std::atan2(rho.im, rho.re) * 180.0 / M_PI;
}

double Wrap(double d) {
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return d;
}

void ExpectNear(Complex a, Complex b, double tol, const char* what) {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

TEST_F(AnisoStackTest, IsotropicFixtureStacksGiveThe2x2ResultThroughThe4x4Path) {
  for (const RefCase& c : kThinFilm) {
    std::vector<LayerBase*> iso{Layer({c.subN, c.subK}, 0.0)};
    std::vector<LayerBase*> forced{Make<IsoButAnisoLayer>(Complex{c.subN, c.subK}, 0.0)};
    for (int i = 0; i < c.count; ++i) {
      iso.push_back(Layer({c.layers[i].n, c.layers[i].k}, c.layers[i].d));
      forced.push_back(Make<IsoButAnisoLayer>(Complex{c.layers[i].n, c.layers[i].k}, c.layers[i].d));
    }
    const JonesCalculator two = Stack(Build(0, iso), false, c.wvl, c.angle);
    const JonesCalculator four = Stack(Build(0, forced), true, c.wvl, c.angle);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    EXPECT_EQ(four.isotropic, 0);
    double psi2, delta2, psi4, delta4;
    PsiDelta(two.J[4], &psi2, &delta2);
    PsiDelta(four.J[4], &psi4, &delta4);
    EXPECT_NEAR(psi4, psi2, 1e-10) << c.wvl << " " << c.angle << " layers " << c.count;
    EXPECT_NEAR(Wrap(delta4 - delta2), 0.0, 1e-10) << c.wvl << " " << c.angle;
    EXPECT_NEAR(psi4, c.psi, 1e-10);
    EXPECT_NEAR(Wrap(delta4 - c.delta), 0.0, 1e-10);
    RMat4 m2{}, m4{};
    MuellerFromJones(1, m2, two.J[4]);
    MuellerFromJones(0, m4, four.J[4]);
    for (int i : {0, 1, 10, 11}) EXPECT_NEAR(m4.m[i], m2.m[i], 1e-12) << i;
    for (int i : {2, 3, 6, 7, 8, 9, 12, 13}) EXPECT_NEAR(m4.m[i], 0.0, 1e-12) << i;
    EXPECT_NEAR(m4.m[5], m2.m[0], 1e-12);
    EXPECT_NEAR(m4.m[15], m2.m[10], 1e-12);
  }
}

// Back-side light and transmission of a film on a thick substrate with a
// back-side film: the 4x4 fields against the 2x2 ones.
TEST_F(AnisoStackTest, TransmissionAndBackSideTermsMatchThe2x2Path) {
  const Complex glass{1.5, 0.0}, film{2.0, 0.01}, back{1.38, 0.0};
  LayerBase* sub2 = Layer(glass, 0.0);
  sub2->thickness = 0.0;
  const JonesCalculator two = Stack(Build(0, {sub2, Layer(film, 700.0)}, {Layer(back, 900.0)}),
                                    false, 5000.0, 60.0, 0.0, false);
  const JonesCalculator four =
      Stack(Build(0, {Make<IsoButAnisoLayer>(glass, 0.0), Make<IsoButAnisoLayer>(film, 700.0)},
                  {Make<IsoButAnisoLayer>(back, 900.0)}),
            true, 5000.0, 60.0, 0.0, false);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  // Reflections are independent of how the substrate's modes are scaled.
  for (int j : {4, 5, 10, 11}) {
    ExpectNear(four.J[j].e[0], two.J[j].e[0], 1e-12, "pp");
    ExpectNear(four.J[j].e[3], two.J[j].e[3], 1e-12, "ss");
    ExpectNear(four.J[j].e[1], {0, 0}, 1e-14, "ps");
  }
  // Round trips through the stack are too: ambient -> substrate -> ambient.
  const Complex t2s = ComplexMul(two.J[6].e[3], two.J[7].e[3]);
  const Complex t4s = ComplexMul(four.J[6].e[3], four.J[7].e[3]);
  ExpectNear(t4s, t2s, 1e-12, "s through and back");
  const Complex t2p = ComplexMul(two.J[6].e[0], two.J[7].e[0]);
  const Complex t4p = ComplexMul(four.J[6].e[0], four.J[7].e[0]);
  ExpectNear(t4p, t2p, 1e-12, "p through and back");
  // From the reverse side the 4x4 exit medium's s wave is counted with the
  // opposite sign (its projection takes -Ey): both polarisations change sign
  // together, which no intensity or Mueller element sees.
  const Complex b2s = ComplexMul(two.J[12].e[3], two.J[13].e[3]);
  const Complex b4s = ComplexMul(four.J[12].e[3], four.J[13].e[3]);
  ExpectNear(b4s, ComplexMulReal(b2s, -1.0), 1e-12, "reverse s");
  const Complex b2p = ComplexMul(two.J[12].e[0], two.J[13].e[0]);
  const Complex b4p = ComplexMul(four.J[12].e[0], four.J[13].e[0]);
  ExpectNear(b4p, ComplexMulReal(b2p, -1.0), 1e-12, "reverse p");
  EXPECT_EQ(four.modeWord & 15, 15);
}

// With no quantity asked for, the stack skips J4 and still forms the inner
// reflections from the whole front stack.
TEST_F(AnisoStackTest, WithoutFlagsTheInnerReflectionsAreStillFormed) {
  const JonesCalculator full =
      Stack(Build(0, {Make<IsoButAnisoLayer>(Complex{1.5, 0.0}, 0.0),
                      Make<TensorLayer>(Complex{2.0, 0.0}, Complex{2.2, 0.0}, Complex{2.4, 0.0},
                                        10.0, 30.0, 0.0, 700.0)}),
            true, 5000.0, 60.0, 0.0, false);
  CalcContext& cx = CalcCx();
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  Models[0].calcLinks.anisotropic = 1;
  cx.NeedFront = 0;
  cx.FrontOnly = 1;
  cx.NeedBit1 = cx.NeedBit2 = cx.NeedBit3 = 0;
  JonesCalculator bare;
  bare.J[4].e[0] = {7.0, 0.0};
  CalcStackResponse(cx, &bare);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(bare.J[4].e[0].re, 7.0);  // skipped
  EXPECT_EQ(bare.modeWord & 1, 0);
  for (int i = 0; i < 4; ++i) ExpectNear(bare.J[5].e[i], full.J[5].e[i], 1e-13, "J5");
}

// Closed forms of a uniaxial substrate (ambient index 1).
TEST_F(AnisoStackTest, UniaxialSubstratesMatchTheirClosedForms) {
  const Complex eo{2.2, 0.03}, ee{3.1, 0.01};
  const double wvl = 6000.0;
  struct Axis {
    const char* name;
    double phi, theta;
    Complex exx, eyy, ezz;  // the lab diagonal
  };
  const Axis axes[] = {
      {"normal to the surface", 0.0, 0.0, eo, eo, ee},
      {"in the plane of incidence", 90.0, 90.0, ee, eo, eo},
      {"across the plane of incidence", 0.0, 90.0, eo, ee, eo},
  };
  for (const Axis& a : axes) {
    for (double angle : {0.0, 45.0, 70.0}) {
      Build(0, {Make<TensorLayer>(eo, eo, ee, a.phi, a.theta, 0.0, 0.0)});
      const JonesCalculator el = Stack(Models[0], true, wvl, angle);
      ASSERT_EQ(FloatErrorFlag.load(), 0);
      const double s = std::sin(angle * M_PI / 180.0), c = std::cos(angle * M_PI / 180.0);
      const Complex kx2{s * s, 0.0};
      const Complex qs = ComplexSqrt(ComplexSub(a.eyy, kx2));
      const Complex rs = ComplexDiv(RealSubComplex(c, qs), RealAddComplex(c, qs));
      const Complex nx = ComplexSqrt(a.exx);
      const Complex r = ComplexDiv(ComplexSqrt(ComplexSub(a.ezz, kx2)), ComplexSqrt(a.ezz));
      const Complex rp = ComplexDiv(ComplexSub(ComplexMulReal(nx, c), r),
                                    ComplexAdd(ComplexMulReal(nx, c), r));
      ExpectNear(el.J[4].e[0], rp, 1e-12, a.name);
      ExpectNear(el.J[4].e[3], rs, 1e-12, a.name);
      ExpectNear(el.J[4].e[1], {0, 0}, 1e-12, a.name);
      ExpectNear(el.J[4].e[2], {0, 0}, 1e-12, a.name);
    }
  }
}

// An isotropic medium handed to the numerical path (its rotated tensor has
// rounding-size off-diagonal elements): two double eigenvalues, whose
// eigenvectors must still span both polarisations.
TEST_F(AnisoStackTest, IsotropicTensorThroughTheEigenSolverGivesFresnel) {
  const Complex eps = ComplexSquare({3.875, 0.016});
  TensorLayer* substrate = Make<TensorLayer>(eps, eps, eps, 30.0, 40.0, 10.0, 0.0);
  const double wvl = 6000.0, az = 0.0;
  Tensor3 lab;
  const Tensor3* t = LayerConstitutive6x6(TheCalcContext, substrate, &wvl, &az, lab);
  bool offDiagonal = false;
  for (int i : {1, 2, 3, 5, 6, 7}) offDiagonal |= t->m[i].re != 0.0 || t->m[i].im != 0.0;
  ASSERT_TRUE(offDiagonal);  // so the closed form is not taken
  Build(0, {substrate});
  const JonesCalculator el = Stack(Models[0], true, 6000.0, 65.0);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  const JonesCalculator ref = Stack(Build(1, {Layer({3.875, 0.016}, 0.0)}), false, 6000.0, 65.0);
  ExpectNear(el.J[4].e[0], ref.J[4].e[0], 1e-10, "rp");
  ExpectNear(el.J[4].e[3], ref.J[4].e[3], 1e-10, "rs");
  ExpectNear(el.J[4].e[1], {0, 0}, 1e-10, "ps");
  ExpectNear(el.J[4].e[2], {0, 0}, 1e-10, "sp");
  // The same medium's modes in order: +q in columns 0 and 2, -q in 1 and 3.
  const Complex q = CalcKz(TheCalcContext, eps);
  const Complex* mu = CalcCx().SubstrateEigenvalues;
  for (int i : {0, 2}) ExpectNear(mu[i], q, 1e-10, "forward");
  for (int i : {1, 3}) ExpectNear(mu[i], ComplexMulReal(q, -1.0), 1e-10, "backward");
}

TEST_F(AnisoStackTest, AnisotropicFilmsMatchTheExpmBerremanReference) {
  for (const BerremanCase& c : kBerreman) {
    Build(0, {Layer({3.875, 0.016}, 0.0),
              Make<TensorLayer>(Complex{c.exr, c.exi}, Complex{c.eyr, c.eyi},
                                Complex{c.ezr, c.ezi}, c.phi, c.theta, c.psi, c.d)});
    const JonesCalculator el = Stack(Models[0], true, c.wvl, c.angle, c.azimuth);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    RMat4 m{};
    MuellerFromJones(0, m, el.J[4]);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(m.m[i], c.m[i], 1e-8) << "element " << i << " azimuth " << c.azimuth;
  }
}

// A film is a film whichever way the path goes: the rotated tensor of a
// uniaxial layer with its axis along z is the same at every azimuth.
TEST_F(AnisoStackTest, AxisAlongZGivesTheSameResultAtEveryAzimuth) {
  const Complex eo{2.0, 0.0}, ee{2.5, 0.0};
  JonesMatrix first{};
  for (double az : {0.0, 33.0, 120.0}) {
    Build(0, {Layer({3.875, 0.016}, 0.0), Make<TensorLayer>(eo, eo, ee, 10.0, 0.0, 0.0, 900.0)});
    const JonesCalculator el = Stack(Models[0], true, 5000.0, 65.0, az);
    if (az == 0.0) first = el.J[4];
    for (int i = 0; i < 4; ++i) ExpectNear(el.J[4].e[i], first.e[i], 1e-13, "azimuth");
  }
}

// ---- kernels --------------------------------------------------------------

TEST_F(AnisoStackTest, IsotropicClosedFormsAgreeWithTheSeries) {
  CalcCx().InPlaneTerm = 0.5;
  CalcCx().StackScale = 1.0;
  const Complex eps{2.3, 0.2};
  FixedEpsLayer layer(eps);
  const double wvl = 5000.0, d = 300.0, kx = std::sqrt(0.5);
  CMat4 closed{}, diag{}, series{};
  LayerPackDelta(TheCalcContext, &layer, wvl, d, kx, &closed);
  const double u1 = CalcCx().StackScale;
  CalcCx().StackScale = 1.0;
  Tensor3 t;
  Tensor3_SetIso(t, eps);
  EXPECT_EQ(DiagTensorTransfer4x4(TheCalcContext, wvl, d, kx, t, &diag), 1);
  EXPECT_DOUBLE_EQ(CalcCx().StackScale, u1);
  DeltaFromTensor(kx, t, series);
  // exp(-i k0 d D) with 40 terms at this small argument is exact to rounding.
  CMat4ExpI(series, -2.0 * M_PI / wvl * d, 40);
  for (int i = 0; i < 16; ++i) {
    ExpectNear(diag.m[i], closed.m[i], 1e-14, "diagonal form");
    ExpectNear(ComplexMulReal(series.m[i], u1), closed.m[i], 1e-12, "series");
  }
  // A single off-diagonal element, however small, takes the series path.
  t.m[1] = {1e-300, 0.0};
  EXPECT_EQ(DiagTensorTransfer4x4(TheCalcContext, wvl, d, kx, t, &diag), 0);
}

// The 7-term series of the layer step is the polynomial sum over k = 0 .. 7
// of (i x D)^k / k!, however it is grouped: checked against the terms summed
// one by one, for a differential matrix of a tilted tensor (with its zeros)
// and for a general one (a 6x6 matrix with cross terms).
TEST_F(AnisoStackTest, SevenTermSeriesIsThePlainPolynomial) {
  auto plainSum = [](const CMat4& d, double x) {
    CMat4 sum{}, power{};
    for (int i = 0; i < 4; ++i) sum.m[5 * i] = power.m[5 * i] = {1.0, 0.0};
    for (int k = 1; k <= 7; ++k) {
      CMat4 next{};
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          for (int j = 0; j < 4; ++j)
            next.m[4 * r + c] = ComplexAdd(next.m[4 * r + c],
                                           ComplexMul(d.m[4 * r + j], power.m[4 * j + c]));
      // power = (i x d)^k / k!
      for (int i = 0; i < 16; ++i) {
        power.m[i] = ComplexMul(Complex{0.0, x / k}, next.m[i]);
        sum.m[i] = ComplexAdd(sum.m[i], power.m[i]);
      }
    }
    return sum;
  };
  Tensor3 t;
  const double v[18] = {2.1, 0.1, 0.3, 0.02, -0.2, 0.0, 0.25, 0.01, 2.6, 0.0,
                        0.15, 0.0, -0.1, 0.03, 0.4, 0.0, 1.9, 0.05};
  for (int i = 0; i < 9; ++i) t.m[i] = {v[2 * i], v[2 * i + 1]};
  Matrix6 m6;
  Matrix6_SetIso(m6, {1.0, 0.0});
  m6.eps = t;
  m6.gamma.m[1] = {0.0, 0.03};
  m6.zeta.m[3] = {0.0, -0.03};
  m6.mu.m[4] = {1.02, 0.001};
  CMat4 tensorDelta{}, generalDelta{};
  DeltaFromTensor(0.7, t, tensorDelta);
  BerremanDeltaFrom6x6(0.7, m6, generalDelta);
  for (const CMat4* d : {&tensorDelta, &generalDelta}) {
    for (double x : {0.08, -0.05, 0.01}) {
      CMat4 series = *d;
      CMat4ExpI(series, x, 7);
      const CMat4 expected = plainSum(*d, x);
      for (int i = 0; i < 16; ++i) ExpectNear(series.m[i], expected.m[i], 2e-15, "element");
    }
  }
}

TEST_F(AnisoStackTest, SixBySixAndThreeByThreeBerremanMatricesAgree) {
  Tensor3 t;
  const double v[18] = {2.1, 0.1, 0.3, 0.02, -0.2, 0.0, 0.25, 0.01, 2.6, 0.0,
                        0.15, 0.0, -0.1, 0.03, 0.4, 0.0, 1.9, 0.05};
  for (int i = 0; i < 9; ++i) t.m[i] = {v[2 * i], v[2 * i + 1]};
  Matrix6 m6;
  Matrix6_SetIso(m6, {1.0, 0.0});
  m6.eps = t;
  CMat4 a{}, b{};
  DeltaFromTensor(0.7, t, a);
  BerremanDeltaFrom6x6(0.7, m6, b);
  for (int i = 0; i < 16; ++i) ExpectNear(a.m[i], b.m[i], 1e-14, "element");
  // Vacuum.
  Matrix6_SetIso(m6, {1.0, 0.0});
  BerremanDeltaFrom6x6(0.6, m6, b);
  ExpectNear(b.m[3], {1.0 - 0.36, 0.0}, 1e-15, "Ex row");
  ExpectNear(b.m[6], {-1.0, 0.0}, 0.0, "Ey row");
  ExpectNear(b.m[9], {0.36 - 1.0, 0.0}, 1e-15, "Hx row");
  ExpectNear(b.m[12], {1.0, 0.0}, 0.0, "Hy row");
}

TEST_F(AnisoStackTest, EigenSolverFindsModesOfAGeneralMatrix) {
  CMat4 a;
  for (int i = 0; i < 16; ++i) a.m[i] = {std::sin(1.0 + i * 0.7), std::cos(2.0 + i * 1.3) * 0.5};
  const CMat4 original = a;
  Complex mu[4];
  ASSERT_EQ(ComplexEigen4(a, mu), 1);
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < 4; ++r) {
      Complex av{0, 0};
      for (int c = 0; c < 4; ++c) av = ComplexAdd(av, ComplexMul(original.m[4 * r + c], a.m[4 * c + k]));
      ExpectNear(av, ComplexMul(mu[k], a.m[4 * r + k]), 1e-12, "A v = mu v");
    }
  }
  // A diagonal matrix comes back as it is, unit vectors as its modes.
  CMat4 d{};
  d.m[0] = {1.0, 0.0};
  d.m[5] = {-2.0, 0.5};
  d.m[10] = {3.0, 0.0};
  d.m[15] = {0.5, -1.0};
  ComplexEigen4(d, mu);
  ExpectNear(mu[1], {-2.0, 0.5}, 0.0, "diagonal");
  ExpectNear(d.m[5], {1.0, 0.0}, 0.0, "unit vector");
}

TEST_F(AnisoStackTest, ZeroThicknessLeavesTheStackAlone) {
  CalcContext& cx = CalcCx();
  for (int i = 0; i < 16; ++i) cx.StackMatrix.m[i] = {1.0 * i, -0.5 * i};
  const CMat4 before = cx.StackMatrix;
  cx.StackScale = 0.25;
  TensorLayer film({2, 0}, {2.1, 0}, {2.2, 0}, 10, 20, 30, 0.0);
  LayerTransfer4x4Exp(TheCalcContext, &film, 0.0);
  EXPECT_EQ(cx.StackScale, 0.25);
  for (int i = 0; i < 16; ++i) ExpectNear(cx.StackMatrix.m[i], before.m[i], 0.0, "unchanged");
}

// An isotropic film's step multiplies its closed form into the stack
// itself: the stack it leaves is, to the bit, the closed-form matrix
// (LayerPackDelta) times the stack in the written complex products, and the
// scale is the closed form's, for transparent, absorbing and metallic films,
// forward and backward (negative thickness), with all four columns carried
// and with the front reflection's two.
TEST_F(AnisoStackTest, AnIsotropicStepIsItsClosedFormTimesTheStack) {
  CalcContext& cx = CalcCx();
  const struct {
    Complex eps;
    double d;
  } cases[] = {{{2.12, 0.0}, 250.0}, {{4.1, 1.2}, -130.0}, {{-12.2, 1.4}, 90.0}};
  CMat4 start;
  for (int i = 0; i < 16; ++i) start.m[i] = {0.1 * i - 0.7, 0.37 - 0.05 * i * i};
  for (const auto& c : cases)
    for (int frontOnly : {0, 1}) {
      FixedEpsLayer film(c.eps);
      cx.CalcWavelength = 5123.0;
      cx.CalcInvWavelength = 1.0 / cx.CalcWavelength;
      cx.CalcAngle = 63.0;
      cx.InPlaneTerm = 0.79;
      cx.NeedFront = 1;
      cx.FrontOnly = frontOnly;
      cx.StackScale = 1.0;
      CMat4 t{};
      ASSERT_EQ(LayerPackDelta(cx, &film, cx.CalcWavelength, c.d, SignedKx(cx), &t), 1);
      const double scale = cx.StackScale;
      // Row r couples with rows a and b: (Ex, Hy) = rows 0 and 3, (Ey, Hx) = 1 and 2.
      const int pair[4][2] = {{0, 3}, {1, 2}, {1, 2}, {0, 3}};
      CMat4 expected = start;
      for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; col += frontOnly != 0 ? 2 : 1) {
          const int a = pair[r][0], b = pair[r][1];
          using namespace cops;
          expected.m[4 * r + col] =
              t.m[4 * r + a] * start.m[4 * a + col] + t.m[4 * r + b] * start.m[4 * b + col];
        }
      cx.StackMatrix = start;
      cx.StackScale = 1.0;
      LayerTransfer4x4Exp(cx, &film, c.d);
      EXPECT_EQ(std::memcmp(&cx.StackScale, &scale, sizeof scale), 0) << c.d;
      EXPECT_EQ(std::memcmp(cx.StackMatrix.m, expected.m, sizeof expected.m), 0)
          << c.d << " front only " << frontOnly;
    }
  cx.FrontOnly = 0;
}

// The exponential step of a tilted film carries the front reflection's two
// columns (0 and 2) as the four-column step carries them, to the bit, with
// the same scale: the two-column product takes the rows as its lanes, the
// four-column one the columns, and each element is the same sum. The
// thicknesses take no squaring (50 A) and six (3100 A, forward and back),
// the counts at which both steps square alike.
TEST_F(AnisoStackTest, AnAnisotropicStepCarriesTheFrontColumnsAsTheFourColumnStep) {
  CalcContext& cx = CalcCx();
  TensorLayer film({2.0, 0.0}, {2.0, 0.0}, {2.6, 0.005}, 30.0, 40.0, 20.0, 0.0);
  CMat4 start;
  for (int i = 0; i < 16; ++i) start.m[i] = {0.1 * i - 0.7, 0.37 - 0.05 * i * i};
  for (double d : {50.0, 3100.0, -3100.0}) {
    CMat4 carried[2];
    double scale[2];
    for (int frontOnly : {0, 1}) {
      cx.CalcWavelength = 5000.0;
      cx.CalcInvWavelength = 1.0 / cx.CalcWavelength;
      cx.CalcAngle = 63.0;
      cx.InPlaneTerm = 0.79;
      cx.CalcSampleRotation = 0.0;
      cx.OptSysRotationOffset = 0.0;
      cx.NeedFront = 1;
      cx.FrontOnly = frontOnly;
      cx.StackMatrix = start;
      cx.StackScale = 1.0;
      LayerTransfer4x4Exp(cx, &film, d);
      ASSERT_EQ(FloatErrorFlag.load(), 0);
      carried[frontOnly] = cx.StackMatrix;
      scale[frontOnly] = cx.StackScale;
    }
    EXPECT_EQ(std::memcmp(&scale[0], &scale[1], sizeof(double)), 0) << d;
    for (int r = 0; r < 4; ++r)
      for (int col : {0, 2})
        EXPECT_EQ(
            std::memcmp(&carried[0].m[4 * r + col], &carried[1].m[4 * r + col], sizeof(Complex)), 0)
            << d << " row " << r << " column " << col;
    // The step did move the fields (a step left out would pass the above).
    EXPECT_NE(std::memcmp(&carried[1].m[0], &start.m[0], sizeof(Complex)), 0) << d;
  }
  cx.FrontOnly = 0;
}

// A model takes the 4x4 path only when one of its layers is anisotropic;
// an isotropic model keeps the 2x2 path (the diagonal Jones form).
TEST_F(AnisoStackTest, OnlyAnisotropicModelsTakeThe4x4Path) {
  struct Case {
    bool anisotropicFilm;
    int isotropicResult;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
    LayerBase* film = c.anisotropicFilm
                          ? static_cast<LayerBase*>(Make<IsoButAnisoLayer>(Complex{1.5, 0.0}, 300.0))
                          : Layer({1.5, 0.0}, 300.0);
    Model& m = Build(0, {Layer({3.875, 0.016}, 0.0), film});
    PrepareModelsAndInvalidate(CalcCx(), &m);
    EXPECT_EQ(m.calcLinks.anisotropic, c.anisotropicFilm ? 1 : 0);
    const JonesCalculator el = Stack(m, c.anisotropicFilm, 5000.0, 70.0);
    EXPECT_EQ(el.isotropic, c.isotropicResult);
  }
}

// Which form each layer takes in a 4x4 stack.
TEST_F(AnisoStackTest, DispatchTakesClosedFormsWherePossible) {
  CalcCx().InPlaneTerm = 0.3;
  CMat4 out{};
  FixedEpsLayer iso({2.0, 0.1});
  EXPECT_EQ(AnisoPackDelta(TheCalcContext, &iso, 5000.0, 100.0, std::sqrt(0.3), &out), 1);
  TensorLayer axisUp({2, 0}, {2, 0}, {2.5, 0}, 0, 0, 0, 100.0);
  EXPECT_EQ(AnisoPackDelta(TheCalcContext, &axisUp, 5000.0, 100.0, std::sqrt(0.3), &out), 1);
  TensorLayer tilted({2, 0}, {2, 0}, {2.5, 0}, 0, 30, 0, 100.0);
  EXPECT_EQ(AnisoPackDelta(TheCalcContext, &tilted, 5000.0, 100.0, std::sqrt(0.3), &out), 0);
  // The isotropic layer answers its epsilon times the identity.
  const double wvl = 5000.0, az = 0.0;
  Tensor3 lab;
  const Tensor3* t = LayerConstitutive6x6(TheCalcContext, &iso, &wvl, &az, lab);
  ASSERT_EQ(t, &lab);
  ExpectNear(t->m[4], {2.0, 0.1}, 0.0, "yy");
  ExpectNear(t->m[1], {0.0, 0.0}, 0.0, "xy");
  // The tensor is formed in the caller's record, the same each time; the
  // layer keeps no record of its own.
  Tensor3 first, second;
  EXPECT_EQ(LayerConstitutive6x6(TheCalcContext, &tilted, &wvl, &az, first), &first);
  LayerConstitutive6x6(TheCalcContext, &tilted, &wvl, &az, second);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(tilted.matrix6.Get(), nullptr);
  EXPECT_EQ(tilted.orientation.Get(), nullptr);
}

}  // namespace
