/*
 * Checks the real and complex error functions against reference tables, known values and
 * symmetries. The complex function uses the real approximation for its real-axis part, so that
 * approximation's error sets the tolerance for both. Symmetries are compared exactly, since they
 * should hold bit for bit whatever the approximation error.
 */
#include "core/error_function.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

#include "tests/core/fixtures/erf_reference.inc"

// Abramowitz & Stegun 7.1.28 is good to 3e-7 absolute.
constexpr double kApproxError = 3e-7;

TEST(ErrorFunction, RealApproximationWithinItsStatedError) {
  for (const RealErfCase& c : kRealErf) {
    EXPECT_NEAR(ErfApprox(c.x), c.erf, kApproxError) << c.x;
    // The function is odd by construction, so no tolerance is needed.
    EXPECT_EQ(ErfApprox(-c.x), -ErfApprox(c.x));
  }
  EXPECT_EQ(ErfApprox(0), 0.0);
}

TEST(ErrorFunction, ComplexMatchesMpmath) {
  for (const ComplexErfCase& c : kComplexErf) {
    const Complex e = ComplexErf({c.x, c.y});
    // The real-axis term carries the approximation's absolute error (scaled
    // by e^(y^2) e^(-y^2) = 1); the series itself is near double precision.
    const double mag = std::hypot(c.re, c.im);
    const double tol = kApproxError + 1e-12 * mag;
    EXPECT_NEAR(e.re, c.re, tol) << c.x << " " << c.y;
    EXPECT_NEAR(e.im, c.im, tol) << c.x << " " << c.y;
    // The scaled form stays finite where erf itself is huge.
    const Complex s = ComplexErfScaled({c.x, c.y});
    // The scaled function is erf times e^(-y^2), so the reference and its tolerance are multiplied
    // by the same factor. The added 1e-15 keeps the tolerance from vanishing when y is large.
    const double g = std::exp(-c.y * c.y);
    EXPECT_NEAR(s.re, c.re * g, kApproxError * g + 1e-12 * mag * g + 1e-15);
    EXPECT_NEAR(s.im, c.im * g, kApproxError * g + 1e-12 * mag * g + 1e-15);
  }
}

TEST(ErrorFunction, KnownValuesAndSymmetries) {
  const Complex a = ComplexErf({1, 1});
  EXPECT_NEAR(a.re, 1.3161513, 1e-6);
  EXPECT_NEAR(a.im, 0.1904535, 1e-6);
  const Complex b = ComplexErf({0, 2});
  // erf of a purely imaginary argument is purely imaginary, so the real part must be exactly 0.
  EXPECT_EQ(b.re, 0.0);
  EXPECT_NEAR(b.im, 18.5648024, 1e-6);
  for (const Complex z : {Complex{0.7, -1.3}, Complex{2.2, 0.4}, Complex{0.01, 3.0}}) {
    const Complex e = ComplexErf(z);
    const Complex neg = ComplexErf({-z.re, -z.im});
    const Complex conj = ComplexErf({z.re, -z.im});
    EXPECT_EQ(neg.re, -e.re);
    EXPECT_EQ(neg.im, -e.im);
    EXPECT_EQ(conj.re, e.re);
    EXPECT_EQ(conj.im, -e.im);
  }
  const Complex ec = ComplexErfc({1, 1});
  // erfc is 1 - erf, so the imaginary part only changes sign.
  EXPECT_DOUBLE_EQ(ec.re, 1.0 - a.re);
  EXPECT_DOUBLE_EQ(ec.im, -a.im);
  const Complex real = ComplexErf({0.5, 0});
  EXPECT_EQ(real.re, ErfApprox(0.5));
  EXPECT_EQ(real.im, 0.0);
}

}  // namespace
