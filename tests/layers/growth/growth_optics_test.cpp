// The growth optics against fixtures/growth_optics.py, an Airy recursion of
// interface Fresnel coefficients written independently of the program: the
// characteristic-matrix stack, the growth model over a virtual substrate
// (three and four phases), the void mixture, and the epsilon -> rho ->
// epsilon round trip of crystalline silicon through both inversions.
#include <cmath>

#include <gtest/gtest.h>

#include "layers/growth/growth_optics.h"

namespace {

struct StackCase {
  double phi, lambda, subRe, subIm, filmRe, filmIm, thickness, rsRe, rsIm, rpRe, rpIm;
};
const StackCase kStack[] = {
#define GROWTH_STACK_CASES
#include "tests/layers/growth/fixtures/growth_optics.inc"
#undef GROWTH_STACK_CASES
};

struct PointCase {
  double phi, lambda, subRe, subIm, filmRe, filmIm, intRe, intIm, intThick, rate, t0, t;
  double viRe, viIm, rhoRe, rhoIm;
};
const PointCase kGrowthOpticsPoints[] = {
#define GROWTH_POINT_CASES
#include "tests/layers/growth/fixtures/growth_optics.inc"
#undef GROWTH_POINT_CASES
};

struct VoidCase {
  double filmRe, filmIm, mixRe, mixIm;
};
const VoidCase kVoid[] = {
#define GROWTH_VOID_CASES
#include "tests/layers/growth/fixtures/growth_optics.inc"
#undef GROWTH_VOID_CASES
};

struct SiliconCase {
  double lambda, e1, e2;
};
const SiliconCase kSilicon[] = {
#define GROWTH_SILICON_CASES
#include "tests/layers/growth/fixtures/growth_optics.inc"
#undef GROWTH_SILICON_CASES
};

double Distance(Complex a, Complex b) { return std::hypot(a.re - b.re, a.im - b.im); }

TEST(GrowthOptics, TheStackOfOneFilmIsTheAiryFormula) {
  for (const StackCase& c : kStack) {
    GrowthAngle a;
    a.Set(c.phi);
    ThinStack stack;
    stack.ThinStack_Start(a, {c.subRe, c.subIm});
    stack.ThinStack_AddLayer({c.filmRe, c.filmIm}, c.thickness / c.lambda);
    Complex rs, rp;
    stack.ThinStack_Finish(&rs, &rp);
    EXPECT_LT(Distance(rs, {c.rsRe, c.rsIm}), 1e-12) << c.phi << " " << c.lambda;
    EXPECT_LT(Distance(rp, {c.rpRe, c.rpIm}), 1e-12) << c.phi << " " << c.lambda;
  }
}

TEST(GrowthOptics, AddingThenRemovingALayerAndAZeroLayerChangeNothing) {
  for (const StackCase& c : kStack) {
    GrowthAngle a;
    a.Set(c.phi);
    ThinStack bare, twice;
    bare.ThinStack_Start(a, {c.subRe, c.subIm});
    twice.ThinStack_Start(a, {c.subRe, c.subIm});
    twice.ThinStack_AddLayer({c.filmRe, c.filmIm}, c.thickness / c.lambda);
    twice.ThinStack_AddLayer({c.filmRe, c.filmIm}, -c.thickness / c.lambda);
    twice.ThinStack_AddLayer({2.0, 1.0}, 0.0);
    Complex rs0, rp0, rs1, rp1;
    bare.ThinStack_Finish(&rs0, &rp0);
    twice.ThinStack_Finish(&rs1, &rp1);
    EXPECT_LT(Distance(rs0, rs1), 1e-12);
    EXPECT_LT(Distance(rp0, rp1), 1e-12);
  }
}

TEST(GrowthOptics, TheVoidMixtureIsTheBruggemanRootOfTheFilmsSign) {
  for (const VoidCase& c : kVoid) {
    const Complex mix = VoidMix50({c.filmRe, c.filmIm});
    EXPECT_LT(Distance(mix, {c.mixRe, c.mixIm}), 1e-12) << c.filmRe << " " << c.filmIm;
  }
  // The closed form the issue quotes: 0.125 (5 + sqrt(153)) = 2.171...
  EXPECT_NEAR(VoidMix50({4.0, 0.0}).re, 0.125 * (5.0 + std::sqrt(153.0)), 1e-15);
  EXPECT_NEAR(VoidMix50({4.0, 0.0}).re, 2.171, 5e-4);
}

TEST(GrowthOptics, AGrowthPointIsTheExactStackOverTheVirtualSubstrate) {
  for (const PointCase& c : kGrowthOpticsPoints) {
    GrowthAngle a;
    a.Set(c.phi);
    FastDynRowInput in;
    in.lambda = c.lambda;
    in.epsF = {c.filmRe, c.filmIm};
    in.useInterface = c.intThick != 0.0;
    in.epsI = {c.intRe, c.intIm};
    in.intThick = c.intThick;
    FastDynRow row;
    row.FastDyn_PrepareRow(a, in, {c.viRe, c.viIm});
    FastDynTimeBase base;
    base.t0 = c.t0;
    base.rate = c.rate;
    const Complex rho = row.FastDyn_PointRho(base, c.t);
    EXPECT_LT(Distance(rho, {c.rhoRe, c.rhoIm}), 1e-10) << c.phi << " " << c.lambda;
    // At or before the start the film has no thickness: without an
    // interface layer that is the virtual substrate itself (in the model's
    // convention). With one it is not: taking a layer off a pseudo-substrate
    // is exact only to first order in its thickness.
    if (c.intThick == 0.0) {
      const Complex start = row.FastDyn_PointRho(base, c.t0 - 1.0);
      EXPECT_LT(Distance(start, {c.viRe, -c.viIm}), 1e-10);
    }
    // The same thickness given as the fitted thickness.
    base.thicknessFitted = true;
    base.thickness = (c.t - c.t0) * c.rate * 60.0;
    EXPECT_LT(Distance(row.FastDyn_PointRho(base, c.t), {c.rhoRe, c.rhoIm}), 1e-10);
  }
}

TEST(GrowthOptics, OpticalThicknessModeGivesOneRhoForEveryTime) {
  GrowthAngle a;
  a.Set(70.0);
  FastDynRowInput in;
  in.epsF = {12.0, 1.5};
  in.opticalThickness = true;
  FastDynRow row;
  row.FastDyn_PrepareRow(a, in, {0.3, 0.2});
  const FastDynTimeBase base;
  const Complex first = row.FastDyn_PointRho(base, 0.0);
  EXPECT_EQ(first.re, row.FastDyn_PointRho(base, 55.0).re);
  EXPECT_EQ(first.im, row.FastDyn_PointRho(base, 55.0).im);
  // The semi-infinite film alone.
  ThinStack stack;
  stack.ThinStack_Start(a, in.epsF);
  EXPECT_LT(Distance(first, stack.Rho()), 1e-15);
}

// A measured interface value is tan Psi e^(i Delta), the conjugate of the
// model's ratio: the virtual substrate's inversion conjugates, the inversion
// of a stack's own ratio does not, and both give silicon back.
TEST(GrowthOptics, SiliconEpsilonSurvivesRhoAndBackThroughBothInversions) {
  GrowthAngle a;
  a.Set(70.0);
  for (const SiliconCase& c : kSilicon) {
    const Complex eps{c.e1, c.e2};
    ThinStack stack;
    stack.ThinStack_Start(a, eps);
    const Complex rho = stack.Rho();
    const Complex back = GrowthEpsFromRho(a, rho);
    EXPECT_LT(Distance(back, eps), 1e-12 * std::hypot(c.e1, c.e2)) << c.lambda;
    FastDynRowInput in;
    in.lambda = c.lambda;
    in.epsF = {1.0, 0.0};
    FastDynRow row;
    row.FastDyn_PrepareRow(a, in, ComplexConj(rho));
    EXPECT_LT(Distance(row.epsV, eps), 1e-12 * std::hypot(c.e1, c.e2)) << c.lambda;
  }
}

TEST(GrowthOptics, TheThinLayerCorrectionWithoutAnInterfaceOnlyMovesTheAngle) {
  GrowthAngle growth, data;
  growth.Set(70.0);
  data.Set(70.0);
  FastDynRowInput in;
  const Complex e{12.0, 3.0};
  const Complex q = FastDyn_ThinLayerCorrect(growth, data, in, e);
  EXPECT_LT(Distance(q, e), 1e-13);
}

// The newfd inversion of a film on silicon: the pseudo-dielectric functions
// of two slices a few Angstrom apart give the film's epsilon back to the
// first order of the thin-film expansion.
TEST(GrowthOptics, TheFilmInversionRecoversAThinFilmsEpsilon) {
  GrowthAngle a;
  a.Set(70.0);
  const double lambda = 5000.0, rate = 0.05;  // 3 Angstrom a minute
  const Complex sub{15.0, 0.2}, film{9.0, 4.0};
  Complex q[3];
  const double times[3] = {2.0, 1.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    ThinStack stack;
    stack.ThinStack_Start(a, sub);
    stack.ThinStack_AddLayer(film, 60.0 * rate * times[k] / lambda);
    q[k] = GrowthEpsFromRho(a, stack.Rho());
  }
  const Complex d0 = FastDyn_FilmEpsFromData(a, lambda, q, times, 3, rate);
  EXPECT_LT(Distance(d0, film), 0.05 * std::hypot(film.re, film.im));
}

}  // namespace
