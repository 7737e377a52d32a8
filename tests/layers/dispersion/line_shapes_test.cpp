// Guards, limits, symmetries and special values of the line-shape kernels; the
// values themselves are checked against independent references in
// line_shapes_reference_test.cpp.
#include "layers/dispersion/line_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <new>

#include "layers/dispersion/band_edge_line_shapes.h"
#include "layers/dispersion/psemi_line_shape.h"
#include "tests/layers/dispersion/alloc_counter.h"


namespace {

// The allowance is tol times 1 + |b|, absolute for small expected values and relative for large
// ones. b is therefore the expected side, and a tol of 0 demands equal numbers.
void ExpectSame(Complex a, Complex b, double tol, const char* what) {
  EXPECT_NEAR(a.re, b.re, tol * (1.0 + std::fabs(b.re))) << what;
  EXPECT_NEAR(a.im, b.im, tol * (1.0 + std::fabs(b.im))) << what;
}

// ---- special functions -------------------------------------------------------

TEST(LineShapeFunctions, AtanTanhAndPowerAgreeWithTheStandardLibrary) {
  // The points take both signs of each part. The last, 0.5i, lies on the imaginary axis below
  // atan's branch point at i, where the result is purely imaginary, about 0.549i.
  const Complex zs[] = {{0.3, 0.2}, {-1.5, 0.7}, {2.0, -3.0}, {0.0, 0.5}};
  for (const Complex z : zs) {
    const std::complex<double> c(z.re, z.im);
    const std::complex<double> at = std::atan(c);
    const std::complex<double> th = std::tanh(c);
    const std::complex<double> pw = std::pow(c, 1.7);
    ExpectSame(ComplexAtan(z), {at.real(), at.imag()}, 1e-14, "atan");
    ExpectSame(ComplexTanh(z), {th.real(), th.imag()}, 1e-14, "tanh");
    ExpectSame(ComplexPowReal(z, 1.7), {pw.real(), pw.imag()}, 1e-14, "pow");
  }
  // A zero base with a negative exponent has no finite power; the function's convention is 0, so
  // neither an infinity nor a NaN can spread into a sum.
  const Complex zero = ComplexPowReal({0.0, 0.0}, -0.5);
  EXPECT_EQ(zero.re, 0.0);
  EXPECT_EQ(zero.im, 0.0);
}

TEST(LineShapeFunctions, FaddeevaBranchesMeetAtTheirBorder) {
  // Across |x| = 3.9 the two approximations differ by no more than their own
  // error (see the reference test).
  for (double y : {0.01, 0.5, 2.0}) {
    // The series branch needs |x| strictly below 3.9, so these two points use different branches.
    // They lie only 1e-7 apart, so w itself hardly changes and the difference measured is that of
    // the approximations.
    const Complex in = ComplexFaddeeva({3.8999999, y});
    const Complex out = ComplexFaddeeva({3.9, y});
    EXPECT_LT(std::hypot(in.re - out.re, in.im - out.im), 1e-5) << "y = " << y;
  }
}

// ---- kernels of the oscillator types --------------------------------------------

TEST(LineShapeKernels, TaucLorentzGuardsReplaceOnlyTheOffendingValue) {
  // Tolerance 0 pins the substitution itself: with the gap equal to En = 3, the result must be the
  // one for Eg = 2.999999, all other arguments untouched.
  ExpectSame(TaucLorentz(2.0, 50, 3.0, 1.0, 3.0), TaucLorentz(2.0, 50, 3.0, 1.0, 3.0 - 1e-6), 0,
             "Eg = En");
  // Here the energy moves and the gap stays: E = 1.5 is evaluated as 1.5000001.
  ExpectSame(TaucLorentz(1.5, 50, 3.0, 1.0, 1.5), TaucLorentz(1.5 + 1e-7, 50, 3.0, 1.0, 1.5), 0,
             "E = Eg");
  for (double e : {0.2, 1.0, 1.4999}) EXPECT_EQ(TaucLorentz(e, 50, 3.0, 1.0, 1.5).im, 0.0);
  EXPECT_GT(TaucLorentz(1.6, 50, 3.0, 1.0, 1.5).im, 0.0);
}

TEST(LineShapeKernels, GaussianShapeIsOddInItsRealAndEvenInItsImaginaryPart) {
  const Complex g0 = GaussianLineShape(0.0);
  EXPECT_EQ(g0.im, 1.0);
  EXPECT_LT(std::fabs(g0.re), 1e-16);
  for (double x : {0.3, 1.0, 4.2, 9.5, 30.0}) {
    const Complex p = GaussianLineShape(x);
    const Complex m = GaussianLineShape(-x);
    // Equality is exact on purpose. Mirrored arguments must go through the same arithmetic with
    // just a sign changed, so a separate path for negative x that rounds differently would fail.
    EXPECT_EQ(p.re, -m.re);
    EXPECT_EQ(p.im, m.im);
  }
}

TEST(LineShapeKernels, GaussLorentzSplitsTheWidthAndPeaksAtItsAmplitude) {
  double bl = 0.0, bg = 0.0;
  // A mixing value of 0 means a Lorentzian to Gaussian ratio of exp(0) = 1, so each width is the
  // total over sqrt(2), about 0.0707. The kernel adds 1e-8 to the total, and the expected values
  // must carry it because EXPECT_DOUBLE_EQ allows only a few units in the last place.
  const Complex peak = GaussLorentzLineShape(3.0, 2.5, 3.0, 0.1, 0.0, &bl, &bg);
  EXPECT_DOUBLE_EQ(bl, (0.1 + 1e-8) / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(bg, bl);
  EXPECT_NEAR(peak.im, 2.5, 2.5 * 1e-3);
  // A ratio above 1 gives the Lorentzian the larger share, the squares still
  // adding up to the total.
  GaussLorentzLineShape(3.0, 1.0, 3.0, 0.2, 1.0, &bl, &bg);
  // The ratio is the exponential of the mixing value. For a total of 0.2 and a mixing value of 1,
  // bg = 0.2 / sqrt(1 + e^2) = 0.0691 and bl = e bg = 0.1877.
  EXPECT_NEAR(bl / bg, std::exp(1.0), 1e-12);
  EXPECT_NEAR(bl * bl + bg * bg, (0.2 + 1e-8) * (0.2 + 1e-8), 1e-15);
}

TEST(LineShapeKernels, CppbTakesPhaseInDegreesAndAvoidsAZeroExponent) {
  // The last argument is the exponent mu; 0 must give the same numbers as 1e-8.
  ExpectSame(CppbLineShape(2.0, 1.0, 3.0, 0.2, 0.0, 0.0), CppbLineShape(2.0, 1.0, 3.0, 0.2, 0.0, 1e-8),
             0, "mu = 0");
  const Complex a = CppbLineShape(2.0, 1.0, 3.0, 0.2, 0.0, 0.5);
  const Complex b = CppbLineShape(2.0, 1.0, 3.0, 0.2, 90.0, 0.5);
  // Multiplying a by i turns (re, im) into (-im, re). The small tolerance is needed because the
  // cosine of 90 degrees converted to radians does not round to exactly 0.
  ExpectSame(b, {-a.im, a.re}, 1e-14, "90 degrees is a factor i");
}

TEST(LineShapeKernels, DrudeRhoTauHasThePublishedConstants) {
  // rho = 1e-3 Ohm cm, tau = 10 fs: G = 0.065817 eV, P close to 0.4892 eV^2.
  const double e = 1.3;
  const Complex d = DrudeRhoTau(e, 1e-3, 10.0);
  const double g = 0.065817;
  // -P/(E^2 + i G E): P from the real part.
  const double p = -d.re * (e * e * e * e + g * g * e * e) / (e * e);
  EXPECT_NEAR(p, 0.4892, 5e-4);
  // The ratio of the parts is G/E, here 0.0506, free of P. At 1e-12 the kernel's G must be
  // 0.065817 to its last digit; a more precise hbar would give 0.065821 and fail.
  EXPECT_NEAR(d.im / -d.re, g / e, 1e-12);
}

// ---- band-edge kernels --------------------------------------------------------------

TEST(BandEdgeKernels, TaucLorentzNOfPowerTwoIsTaucLorentz) {
  // Two energies lie below the gap of 1.5 and the others above it, on both sides of En = 3.6.
  for (double e : {0.5, 1.2, 1.8, 3.0, 4.4, 9.0}) {
    const Complex tl = TaucLorentz(e, 70, 3.6, 2.2, 1.5);
    ExpectSame(TaucLorentzNLineShape(e, 70, 3.6, 2.2, 1.5, 2.0), tl, 1e-10, "n = 2");
    ExpectSame(TaucLorentzNLineShape(e, 70, 3.6, 2.2, 1.5, 2.4), tl, 1e-10, "n = 2.4 taken as 2");
  }
  // An even power of E - Eg is positive below the gap as well, for example (-0.1)^2, so the zero
  // has to come from an explicit cut.
  for (int n = 0; n <= 4; ++n) EXPECT_EQ(TaucLorentzNLineShape(1.4, 70, 3.6, 2.2, 1.5, n).im, 0.0);
}

TEST(BandEdgeKernels, TaucLorentzNIsContinuousAtTheGapAndAtCriticalDamping) {
  for (int n = 1; n <= 4; ++n) {
    // The powers start at 1 because a step in e2, which n = 0 gives, makes e1 diverge
    // logarithmically at the gap. For n = 1 the term is like x ln|x|, which tends to 0 but is NaN
    // if evaluated naively at x = 0.
    const double at = TaucLorentzNLineShape(1.5, 70, 3.6, 2.2, 1.5, n).re;
    const double below = TaucLorentzNLineShape(1.5 - 1e-7, 70, 3.6, 2.2, 1.5, n).re;
    const double above = TaucLorentzNLineShape(1.5 + 1e-7, 70, 3.6, 2.2, 1.5, n).re;
    EXPECT_TRUE(std::isfinite(at)) << "n = " << n;
    EXPECT_NEAR(at, below, 1e-5 * std::fabs(at)) << "n = " << n;
    EXPECT_NEAR(at, above, 1e-5 * std::fabs(at)) << "n = " << n;
  }
  // C = 2 En makes the poles of the Lorentz factor double.
  const Complex crit = TaucLorentzNLineShape(2.5, 30, 3.5, 7.0, 1.0, 3);
  // The poles are split by sqrt(En^2 - C^2/4), which is 0 for C = 7 and about 0.0019i here. A
  // formula dividing by that difference would break down at the first and lose digits at the
  // second.
  const Complex near = TaucLorentzNLineShape(2.5, 30, 3.5, 7.0 + 1e-6, 1.0, 3);
  ExpectSame(crit, near, 1e-6, "critical damping");
}

TEST(BandEdgeKernels, TaucLorentzNWithoutATransformIsReportedAsNotANumber) {
  // The transform diverges for n >= 5 (e2 does not fall off) and n < 0.
  EXPECT_TRUE(std::isnan(TaucLorentzNLineShape(2.0, 1, 3, 1, 1, 5).re));
  // For n = -1 the obstacle is at the gap, where 1/(E - Eg) is not integrable.
  EXPECT_TRUE(std::isnan(TaucLorentzNLineShape(2.0, 1, 3, 1, 1, -1).re));
  // e2 is a closed expression that needs no transform, so it stays usable when e1 is NaN.
  EXPECT_TRUE(std::isfinite(TaucLorentzNLineShape(2.0, 1, 3, 1, 1, 5).im));
}

TEST(BandEdgeKernels, CodyLorentzIsContinuousAtTheTransitionEnergy) {
  // Eg 1.6, Et 0.3: Et' = 1.9, Urbach tail below.
  const double etp = 1.9;
  const Complex at = CodyLorentzLineShape(etp, 60, 3.4, 2, 1.6, 1, 0.3, 0.05);
  const Complex below = CodyLorentzLineShape(etp - 1e-6, 60, 3.4, 2, 1.6, 1, 0.3, 0.05);
  const Complex above = CodyLorentzLineShape(etp + 1e-6, 60, 3.4, 2, 1.6, 1, 0.3, 0.05);
  // With a tail width of 0.05, a step of 1e-6 changes the exponential by about 2e-5 of its value,
  // well inside the 1e-4 allowed.
  EXPECT_NEAR(below.im, at.im, 1e-4 * at.im);
  EXPECT_NEAR(above.im, at.im, 1e-4 * at.im);
  // e1 too: the end-point logarithms of the two parts cancel exactly at Et'.
  EXPECT_NEAR(below.re, at.re, 1e-4 * std::fabs(at.re));
  EXPECT_NEAR(above.re, at.re, 1e-4 * std::fabs(at.re));
  // Without a tail nothing is absorbed below the gap.
  for (double e : {0.5, 1.0, 1.59}) EXPECT_EQ(CodyLorentzLineShape(e, 60, 3.4, 2, 1.6, 1, 0, 0.05).im, 0.0);
}

TEST(BandEdgeKernels, TanguyWithoutScreeningUsesTheSmallestScreening) {
  // Tolerance 0: g = 0 must give the very numbers of g = 1e-30.
  ExpectSame(TanguyLineShape(1.45, 1.0, 1.5, 0.02, 0.01, 0.0),
             TanguyLineShape(1.45, 1.0, 1.5, 0.02, 0.01, 1e-30), 0, "g = 0");
}

TEST(BandEdgeKernels, DigammaKeepsItsRecurrenceAcrossThePlane) {
  // psi(z + 1) = psi(z) + 1/z ties every branch (reflection, duplication,
  // series, asymptotic) to its neighbours.
  for (double x = -7.3; x < 9.0; x += 0.61) {
    // With this start and step y never hits 0 (the closest value is 0.06), which keeps the grid
    // off digamma's poles at 0, -1, -2 and so on, and off the division by zero in 1/z.
    for (double y = -6.1; y < 6.5; y += 0.77) {
      const Complex z{x, y};
      const Complex a = ComplexDigamma(ComplexAddReal(z, 1.0));
      const Complex b = ComplexAdd(ComplexDigamma(z), RealDivComplex(1.0, z));
      const double scale = 1.0 + ComplexAbs(a);
      EXPECT_LT(ComplexAbs(ComplexSub(a, b)), 1e-8 * scale) << "z = " << x << " + " << y << "i";
    }
  }
}

TEST(BandEdgeKernels, ExponentialIntegralSwitchesToItsAsymptoticSeriesSmoothly) {
  // This is about 16.63, the argument at which the method changes; the two calls fall on either
  // side of it.
  const double limit = -std::log(6e-8);
  const double a = ExpIntegralEi(limit - 1e-9);
  const double b = ExpIntegralEi(limit + 1e-9);
  // Ei is about 1.07e6 here, so the bound is roughly 0.2 in absolute terms; the 2e-9 step between
  // the arguments adds far less.
  EXPECT_NEAR(a, b, 2e-7 * a);
}

// ---- parametric semiconductor ------------------------------------------------------------

TEST(PSemiShape, MomentTableEntryOneIsTheIntegralOfTheKernelToOne) {
  // Table nodes are 0.02 apart, so index 50 is x = 1. The imaginary part is the integral of
  // exp(-t^2) from 0 to 1.
  const Complex t = PSemiMomentEntry(0, 50);
  EXPECT_NEAR(t.re, -0.41718527, 1e-8);
  EXPECT_NEAR(t.im, 0.74682413, 1e-8);
}

TEST(PSemiShape, InterpolationFollowsTheMomentSymmetryAndMeetsItsContinuation) {
  // The first two points fall between nodes, 19.5 is itself a node, and 27 lies beyond the table,
  // so the symmetry is checked in the continuation too.
  for (double x : {0.37, 5.55, 19.5, 27.0}) {
    Complex p[5], m[5];
    TableInterp4(x, p, 5);
    TableInterp4(-x, m, 5);
    for (int i = 0; i < 5; ++i) {
      // The kernel's real part is odd and its imaginary part even. Times t^i with odd i these
      // parities swap, and integrating from 0 swaps them once more: for odd i the real moment
      // changes sign with x, for even i the imaginary one.
      const bool odd = i % 2 == 1;
      EXPECT_EQ(m[i].re, odd ? -p[i].re : p[i].re) << "i = " << i << ", x = " << x;
      EXPECT_EQ(m[i].im, odd ? p[i].im : -p[i].im) << "i = " << i << ", x = " << x;
    }
  }
  Complex at[5], just_below[5];
  TableInterp4(20.0, at, 5);
  // This argument is still interpolated, while 20.0 already belongs to the continuation. Both must
  // arrive at entry 1000, since 20 / 0.02 = 1000.
  TableInterp4(20.0 - 1e-12, just_below, 5);
  for (int i = 0; i < 5; ++i) {
    const Complex e = PSemiMomentEntry(i, 1000);
    EXPECT_EQ(at[i].re, e.re);
    EXPECT_EQ(at[i].im, e.im);
    EXPECT_NEAR(just_below[i].re, e.re, 1e-9 * (1.0 + std::fabs(e.re)));
    EXPECT_NEAR(just_below[i].im, e.im, 1e-9);
  }
}

TEST(PSemiShape, NoSideGivesZero) {
  // All three energies coincide, so both sides have zero length. The result must be an exact 0,
  // not the NaN of a division by that length.
  const Complex z = PSemiLineShape(2.0, 1.0, 3.0, 3.0, 3.0, 10, 0, 0.5, 0.5, 0, 0.5, 0.5, 0);
  EXPECT_EQ(z.re, 0.0);
  EXPECT_EQ(z.im, 0.0);
}

TEST(PSemiShape, ALinearLowerSideRisesFromItsEndToTheCriticalPoint) {
  // AL = 0.5, O2L = 0, PL = 0.5: s rises linearly from 0 at EL to 1 at E0.
  // With a narrow Gaussian the absorption well inside the side is s itself.
  const double el = 2.0, e0 = 3.0;
  for (double e : {2.2, 2.5, 2.75, 2.9}) {
    // Passing e0 as the upper end as well removes the upper side, leaving the lower one alone. At
    // 2.75 the expected value is 0.75.
    const Complex v = PSemiLineShape(e, 1.0, el, e0, e0, 1.0, 0, 0.5, 0.5, 0, 0.5, 0.5, 0);
    EXPECT_NEAR(v.im, (e - el) / (e0 - el), 1e-9) << "E = " << e;
  }
}

// ---- no allocation ----------------------------------------------------------------------

TEST(LineShapeKernels, EvaluationAllocatesNothing) {
  // This call must stay ahead of the count, or what the first use sets up would be charged to the
  // loop.
  PSemiLineShape(3.0, 1, 2.5, 3.0, 3.5, 10, 0, 0.5, 0.5, 0, 0.5, 0.5, 0);  // tables built
  const long before = zt::AllocationsOnThisThread();
  // Summing the results keeps the calls from being optimised away, and a NaN from any kernel
  // survives to the final check.
  double sink = 0.0;
  for (int i = 0; i < 50; ++i) {
    // The sweep runs from 0.5 to 5.4 and lands on 1.5, 2.5 and 3.0, so the guards at gaps and
    // critical points are exercised as well.
    const double e = 0.5 + 0.1 * i;
    sink += TaucLorentz(e, 50, 3.6, 2, 1.5).re + GaussianLineShape(e - 3.0).re;
    // The two width outputs are optional; null skips them.
    sink += GaussLorentzLineShape(e, 1, 3, 0.2, 0.5, nullptr, nullptr).im;
    sink += GladLineShape(e, 1, 3, 0.2, 0.5, 1, 0.2).im + CppbLineShape(e, 1, 3, 0.1, 10, 0.5).re;
    sink += ToloLineShape(e, 1, 1, 1.1, 0.01, 0.02).re + Cpm0LineShape(e, 1, 3, 0.1).re;
    sink += Cpm1LineShape(e, 1, 3, 0.1).re + Cpm2LineShape(e, 1, 3, 0.1).re + Cpm3LineShape(e, 1, 3, 0.1).re;
    sink += DrudeRhoTau(e, 1e-3, 10).re + LorentzLBLineShape(e, 1, 0.1, 2, 3).re;
    sink += LorentzPBLineShape(e, 1, 0.1, 2, 3).re;
    sink += PSemiLineShape(e, 1, 2.5, 3.0, 3.5, 10, 0, 0.5, 0.5, 0, 0.5, 0.5, 0).re;
    sink += TaucLorentzNLineShape(e, 50, 3.6, 2, 1.5, 3).re + TanguyLineShape(e, 1, 1.5, 0.02, 0.01, 5).re;
    sink += CodyLorentzLineShape(e, 60, 3.4, 2, 1.6, 1, 0.3, 0.05).re;
    sink += Holden0LineShape(e, 1, 1.5, 0.02, 0.01, 0.01, 3).re + ExpIntegralEi(e) + ExpIntegralE1(e);
    sink += ComplexDigamma({e, 0.3}).re;
  }
  EXPECT_EQ(zt::AllocationsOnThisThread(), before);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
