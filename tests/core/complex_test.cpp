/*
 * Checks the project's complex arithmetic and its table of constants against independent
 * references: cases worked by hand, `std::complex<double>`, long-double roots and a table of
 * precomputed roots. `ExpectNear` judges most functions by a relative tolerance, while `Ulps`
 * measures the square root in units of the last place, where a loose tolerance would hide lost
 * digits. Exact comparisons are used where the result is fixed by a branch or where every bit has
 * to match. The tests pass nothing to each other and can run in any order.
 */
#include "core/complex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "core/math_constants.h"
#include "tests/core/fixtures/sqrt_reference.inc"

namespace {

using C = std::complex<double>;

C Std(Complex z) { return {z.re, z.im}; }

// One tolerance serves both parts and is scaled by the size of the whole number, with a floor of
// `rel` itself. For |want| = 1e8 and rel = 1e-13 it is 1e-5; for |want| = 0.01 it stays 1e-13. A
// tiny part beside a large one is therefore checked loosely.
void ExpectNear(Complex got, C want, double rel, const char* what) {
  const double tol = rel * std::max(1.0, std::abs(want));
  EXPECT_NEAR(got.re, want.real(), tol) << what;
  EXPECT_NEAR(got.im, want.imag(), tol) << what;
}

// With a zero real part, only a positive imaginary part gives +pi/2. Zero itself gives -pi/2,
// unlike `std::arg`, which returns 0 there.
TEST(Complex, ArgumentOfZeroRealPartIsPlusOrMinusHalfPi) {
  const double hp = MathConstants.Pi / 2;
  EXPECT_EQ(ComplexArg({0, 0}), -hp);
  EXPECT_EQ(ComplexArg({0, -1}), -hp);
  EXPECT_EQ(ComplexArg({0, 2}), hp);
  EXPECT_DOUBLE_EQ(ComplexArg({-1, 1}), 3 * MathConstants.Pi / 4);
  EXPECT_EQ(ComplexLog({0, 3}).im, hp);
  EXPECT_EQ(ComplexLog({0, -3}).im, -hp);
  EXPECT_DOUBLE_EQ(ComplexLog({0, 3}).re, std::log(3.0));
}

TEST(Complex, SquareRootBranches) {
  struct Case {
    Complex z;
    Complex want;
  };
  // For -4 - 1e-6i the real part of the root is about 1e-6 / (2 * 2) = 2.5e-7, and the imaginary
  // part takes the sign of y. On the axis itself the root is +2i for either sign of zero, where
  // `std::sqrt` would follow the sign.
  const Case cases[] = {
      {{-4, 0}, {0, 2}},            // exactly negative real: +2i
      {{-4, -0.0}, {0, 2}},         // -0 counts as positive
      {{-4, -1e-6}, {2.5e-7, -2}},  // nearly negative real: close to -2i
      {{0, -8}, {2, -2}},
      {{0, 8}, {2, 2}},
      {{4, 0}, {2, 0}},
  };
  for (const Case& c : cases) {
    const Complex r = ComplexSqrt(c.z);
    EXPECT_NEAR(r.re, c.want.re, 1e-15) << c.z.re << "," << c.z.im;
    EXPECT_NEAR(r.im, c.want.im, 1e-13) << c.z.re << "," << c.z.im;
    // The sign is tested separately because the tolerance above cannot tell -0 from +0.
    EXPECT_EQ(std::signbit(r.im), std::signbit(c.want.im)) << c.z.re << "," << c.z.im;
  }
}

TEST(Complex, SquareRootIsPrincipalRootEverywhere) {
  for (double x : {-7.0, -1e-3, 1e-9, 0.5, 3.0}) {
    // No y is zero, so the standard library's root lies on the same branch and can serve as
    // reference.
    for (double y : {-5.0, -1e-4, 1e-7, 2.0, 40.0}) {
      const Complex r = ComplexSqrt({x, y});
      EXPECT_GE(r.re, 0.0);
      EXPECT_EQ(std::signbit(r.im), std::signbit(y));
      ExpectNear(r, std::sqrt(C(x, y)), 1e-15, "sqrt");
    }
  }
}

// Distance of a double from a long-double reference, in units of the last
// place of the reference rounded to double.
double Ulps(double got, long double want) {
  // The unit is the gap from |w| to the next larger double, for example 2^-52 for w = 1. The
  // difference is taken in long double against the unrounded reference, so the result can be a
  // fraction of a unit.
  const double w = static_cast<double>(want);
  const double ulp = std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

TEST(Complex, SquareRootNearNegativeRealAxisIsAccurateToAFewUlp) {
  // |y|/|x| from 1e-9 to 1e-1 straddles 3e-5, where a root formed from
  // x + |z| loses digits to cancellation and a first-order formula drops the
  // y^2 term; both parts are compared with the long-double root.
  using LC = std::complex<long double>;
  double worst = 0.0;
  // Negative x covers the difficult side; the two positive values check the other side of the axis
  // to the same limit.
  for (double x : {-1.0, -3.7, -2e-4, -6.5e3, 1.0, 2.5e-3}) {
    // The step 0.0625 is exact in binary, so the loop lands on -1 exactly and visits 129
    // exponents. With six x values and two signs that makes 1548 points.
    for (double e = -9.0; e <= -1.0; e += 0.0625) {
      for (double sign : {1.0, -1.0}) {
        const double y = sign * std::pow(10.0, e) * std::fabs(x);
        const Complex r = ComplexSqrt({x, y});
        const LC want = std::sqrt(LC(x, y));
        const double ur = Ulps(r.re, want.real());
        const double ui = Ulps(r.im, want.imag());
        EXPECT_LE(ur, 4.0) << "re at x=" << x << " y=" << y;
        EXPECT_LE(ui, 4.0) << "im at x=" << x << " y=" << y;
        worst = std::max({worst, ur, ui});
      }
    }
  }
  // Stores the largest error seen as a property in the test report, so a loss of accuracy shows
  // before the limit of 4 is reached.
  RecordProperty("worst_ulp", std::to_string(worst));
}

// Roots of numbers whose |z|^2 is beyond the double range (overflows near
// 1e154, underflows near 1e-154, subnormal parts) against mpmath: within a
// couple of units in the last place and with the principal branch's signs.
TEST(Complex, SquareRootAtTheEndsOfTheRangeMatchesMpmath) {
  for (const SqrtCase& c : kSqrtExtremes) {
    const Complex r = ComplexSqrt({c.x, c.y});
    EXPECT_LE(Ulps(r.re, c.re), 2.0) << "re at " << c.x << "," << c.y << ": " << r.re;
    EXPECT_LE(Ulps(r.im, c.im), 2.0) << "im at " << c.x << "," << c.y << ": " << r.im;
    EXPECT_EQ(std::signbit(r.im), std::signbit(c.im)) << c.x << "," << c.y;
  }
  // Within the range the root is the plain formula's, bit for bit.
  for (double x : {-2.5e153, -1e-150, 1e-150, 7.0, 2.5e153}) {
    // The largest pair still squares within range: 6.25e306 + 9e306 is about 1.5e307, below the
    // double limit of about 1.8e308.
    for (double y : {-3e153, -1e-152, 0.25, 1e150}) {
      const Complex r = ComplexSqrt({x, y});
      const double m = std::sqrt(x * x + y * y);
      // Whichever sum adds two positive amounts is used, so nothing cancels, and the other part
      // follows from y. For x = -3, y = 4: m = 5, t = sqrt(4) = 2, and the root is 4 * 0.5 / 2 +
      // 2i = 1 + 2i.
      const double t = std::sqrt((m - x) * 0.5), u = std::sqrt((x + m) * 0.5);
      const Complex plain =
          x < 0 ? Complex{std::fabs(y) * 0.5 / t, std::copysign(t, y)} : Complex{u, y * 0.5 / u};
      // Compared bit for bit, so even a reordering of the operations inside `ComplexSqrt` can fail
      // here.
      EXPECT_EQ(r.re, plain.re) << x << "," << y;
      EXPECT_EQ(r.im, plain.im) << x << "," << y;
    }
  }
}

TEST(Complex, ElementaryFunctionsMatchStandardLibrary) {
  for (double x : {-2.3, -0.4, 0.0, 0.7, 3.1}) {
    for (double y : {-20.0, -1.5, -0.1, 0.0, 0.3, 2.0, 25.0}) {
      const Complex z{x, y};
      const C s = Std(z);
      ExpectNear(ComplexExp(z), std::exp(s), 1e-13, "exp");
      ExpectNear(ComplexCos(z), std::cos(s), 1e-13, "cos");
      ExpectNear(ComplexSin(z), std::sin(s), 1e-13, "sin");
      ExpectNear(ComplexSinh(z), std::sinh(s), 1e-13, "sinh");
      ExpectNear(ComplexCosh(z), std::cosh(s), 1e-13, "cosh");
      ExpectNear(ComplexTan(z), std::tan(s), 1e-13, "tan");
      // The origin is skipped because the cotangent has a pole and the logarithm diverges there.
      if (!(x == 0.0 && y == 0.0)) {
        ExpectNear(ComplexCot(z), 1.0 / std::tan(s), 1e-13, "cot");
        ExpectNear(ComplexLog(z), std::log(s), 1e-14, "log");
      }
    }
  }
}

TEST(Complex, TangentAndCotangentSaturateBeyondThreeHundred) {
  // Far from the real axis the tangent tends to +i above and -i below, and the cotangent to the
  // opposite signs. At 301 the limit must be returned exactly, with a real part of 0.
  const Complex t = ComplexTan({1, 301});
  EXPECT_EQ(t.re, 0.0);
  EXPECT_EQ(t.im, 1.0);
  const Complex t2 = ComplexTan({1, -301});
  EXPECT_EQ(t2.im, -1.0);
  const Complex c = ComplexCot({1, -301});
  EXPECT_EQ(c.re, 0.0);
  EXPECT_EQ(c.im, 1.0);
  EXPECT_EQ(ComplexCot({1, 301}).im, -1.0);
  // Just below the threshold the exponentials still stay finite.
  const Complex near = ComplexTan({1, 299});
  EXPECT_NEAR(near.im, 1.0, 1e-15);
  EXPECT_TRUE(std::isfinite(near.re));
}

TEST(Complex, ArithmeticAndAssignForms) {
  const Complex a{1.5, -2}, b{-0.25, 3};
  ExpectNear(ComplexMul(a, b), Std(a) * Std(b), 1e-16, "mul");
  ExpectNear(ComplexDiv(a, b), Std(a) / Std(b), 1e-15, "div");
  ExpectNear(RealDivComplex(2.0, b), 2.0 / Std(b), 1e-15, "rdiv");
  ExpectNear(ComplexDivReal(a, 4.0), Std(a) / 4.0, 1e-16, "divr");
  ExpectNear(ComplexSquare(a), Std(a) * Std(a), 1e-16, "sq");
  const Complex rs = RealSubComplex(1.0, a);
  EXPECT_EQ(rs.re, -0.5);
  EXPECT_EQ(rs.im, 2.0);
  EXPECT_EQ(ComplexSubReal(a, 1.0).re, 0.5);
  EXPECT_EQ(ComplexAbs({3, 4}), 5.0);
  EXPECT_EQ(ComplexNorm({3, 4}), 25.0);

  Complex x = a;
  // The assigning form changes `x` and also returns the new value; both must agree.
  const Complex copy = ComplexMulAssign(x, b);
  EXPECT_TRUE(ComplexEqual(x, copy));
  ExpectNear(x, Std(a) * Std(b), 1e-16, "mulassign");
  ComplexAddRealAssign(x, 1.0);
  ComplexScaleAssign(x, 2.0);
  // The three steps run on the same `x`: a * b = 5.625 + 5i, plus 1 is 6.625 + 5i, times 2 is
  // 13.25 + 10i.
  ExpectNear(x, (Std(a) * Std(b) + 1.0) * 2.0, 1e-15, "chain");
  EXPECT_TRUE(ComplexNotEqual(a, b));
  EXPECT_FALSE(ComplexNotEqual(a, a));

  // Division by zero is not trapped: it leaves non-finite values behind.
  const Complex inf = ComplexDiv(a, {0, 0});
  EXPECT_FALSE(std::isfinite(inf.re));
}

TEST(Complex, PolarForms) {
  double r, t;
  ComplexToPolar({-1, 0}, r, t);
  EXPECT_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(t, MathConstants.Pi);
  // This overload packs the polar form into a `Complex`: `re` holds the modulus and `im` the
  // angle.
  const Complex p = ComplexToPolar({0, -2});
  EXPECT_EQ(p.re, 2.0);
  EXPECT_DOUBLE_EQ(p.im, -MathConstants.Pi / 2);
  const Complex z = ComplexFromPolar(2.0, MathConstants.Pi / 6);
  EXPECT_DOUBLE_EQ(z.re, std::sqrt(3.0));
  EXPECT_DOUBLE_EQ(z.im, 1.0);
}

TEST(MathConstants, ValuesAgreeWithTheLibrary) {
  const MathConstantsRecord& k = MathConstants;
  // Exact equality is asked where the reference expression must give the same double;
  // `EXPECT_DOUBLE_EQ`, which allows 4 units in the last place, is used where it may round
  // differently.
  EXPECT_EQ(k.Pi, M_PI);
  EXPECT_DOUBLE_EQ(k.DegToRad, M_PI / 180);
  EXPECT_DOUBLE_EQ(k.TwoDegToRad, 2 * M_PI / 180);
  EXPECT_DOUBLE_EQ(k.RadToDeg, 180 / M_PI);
  EXPECT_EQ(k.TwoPi, 2 * M_PI);
  EXPECT_EQ(k.MinusTwoPi, -2 * M_PI);
  EXPECT_EQ(k.FourPi, 4 * M_PI);
  EXPECT_DOUBLE_EQ(k.Ln2, std::log(2.0));
  EXPECT_DOUBLE_EQ(k.Log2Of10, 1.0 / std::log10(2.0));
  EXPECT_EQ(k.OneThird, 1.0 / 3.0);
  EXPECT_EQ(k.OneSixtieth, 1.0 / 60.0);
  EXPECT_EQ(k.ComplexI.im, 1.0);
  EXPECT_EQ(k.StokesS.s2, -1.0);
  EXPECT_EQ(k.StokesMinus45.s3, -1.0);
  EXPECT_EQ(k.StokesDoubleUnpolarized.s1, 2.0);
  MathConstantsInit();  // start-up step; the record stays as it is
  EXPECT_EQ(MathConstants.Pi, M_PI);
}

}  // namespace
