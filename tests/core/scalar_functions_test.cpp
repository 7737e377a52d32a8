/*
 * Checks small numeric helpers for signs, rounding, clamping, grid steps, powers and elementary
 * functions, mostly at the edges where they differ from the standard library. The last test
 * converts Drude parameters to carrier density and mobility, compares them with reference cases
 * and converts back.
 */
#include "core/scalar_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/drude_carriers.h"
#include "core/float_error.h"

namespace {

#include "tests/core/fixtures/drude_carriers_reference.inc"

constexpr double kScalarFunctionsInf = std::numeric_limits<double>::infinity();
constexpr double kScalarFunctionsNan = std::numeric_limits<double>::quiet_NaN();

TEST(ScalarFunctions, Signs) {
  EXPECT_EQ(IntSign(-7), -1);
  EXPECT_EQ(IntSign(0), 0);
  EXPECT_EQ(IntSign(3), 1);
  EXPECT_EQ(SignOf(-0.1), -1.0);
  EXPECT_EQ(SignOf(0.0), 0.0);
  EXPECT_EQ(SignOf(2.0), 1.0);
  EXPECT_EQ(SignNonNeg(0.0), 1.0);
  EXPECT_EQ(SignNonNeg(-0.0), 1.0);
  EXPECT_EQ(SignNonNeg(-1e-300), -1.0);
  // NaN fails each ordered comparison and so ends on the negative side, while -0.0 compares equal
  // to zero and counts as non-negative.
  EXPECT_EQ(SignNonNeg(kScalarFunctionsNan), -1.0);
}

TEST(ScalarFunctions, RoundingGoesThroughRoundToNearest) {
  EXPECT_EQ(CeilValue(2.5), 3.0);
  EXPECT_EQ(FloorValue(2.5), 2.0);
  EXPECT_EQ(CeilValue(-2.5), -2.0);
  EXPECT_EQ(FloorValue(-2.5), -3.0);
  EXPECT_EQ(CeilValue(4.0), 4.0);
  EXPECT_EQ(FloorValue(4.0), 4.0);
  EXPECT_EQ(RoundNearest(2.5), 2.0);  // ties to even
  EXPECT_EQ(RoundNearest(3.5), 4.0);
  EXPECT_EQ(AbsIntAsDouble(-5), 5.0);
}

TEST(ScalarFunctions, ClampIgnoresAnEmptyRange) {
  double x = 7;
  // The lower bound 5 exceeds the upper bound 1, so x is left alone.
  ClampDouble(x, 5, 1);
  EXPECT_EQ(x, 7);
  ClampDouble(x, 1, 5);
  EXPECT_EQ(x, 5);
  x = -3;
  ClampDouble(x, 1, 5);
  EXPECT_EQ(x, 1);
}

TEST(ScalarFunctions, GridSteps) {
  struct Case {
    double x, step, up, down;
  };
  const Case cases[] = {
      {10, 5, 15, 10},    // a multiple moves strictly up, stays going down
      {12, 5, 15, 10},
      {-7, 5, -5, -10},   // towards zero going up on the negative side
      {0, 5, 0, -5},
      {-10, 5, -10, -15},
      {3, 0, 3, 3},       // no step: unchanged
      {1e12, 1, 1e12, 1e12},  // too many steps: unchanged
  };
  // Zero is treated like a negative multiple: it stays at 0 going up and moves a full step to -5
  // going down, whereas 10 does the reverse.
  for (const Case& c : cases) {
    EXPECT_EQ(GridStepUp(c.x, c.step), c.up) << c.x << " " << c.step;
    EXPECT_EQ(GridStepDown(c.x, c.step), c.down) << c.x << " " << c.step;
  }
}

TEST(ScalarFunctions, PowersOfIntegralExponents) {
  EXPECT_EQ(PowInt(2, 0), 1.0);
  EXPECT_EQ(PowInt(2, 3), 8.0);
  EXPECT_EQ(PowInt(2, -2), 0.25);
  // The sign must follow the parity of the exponent even when it is large: 51 is odd, 52 even.
  EXPECT_EQ(PowInt(-2, 51), -std::ldexp(1.0, 51));
  EXPECT_EQ(PowInt(-2, 52), std::ldexp(1.0, 52));
  EXPECT_EQ(PowInt(3, -1), 1.0 / 3.0);
  EXPECT_EQ(PowInt(0, 60), 0.0);
  EXPECT_EQ(PowInt(0, -1), kScalarFunctionsInf);
  EXPECT_DOUBLE_EQ(PowInt(1.5, 60), std::pow(1.5, 60));
}

TEST(ScalarFunctions, PowValueConventions) {
  // A zero base gives 0 even for exponents 0 and -2, unlike PowInt, which gives infinity for 0 to
  // the power -1.
  EXPECT_EQ(PowValue(0, 0), 0.0);
  EXPECT_EQ(PowValue(0, -2), 0.0);
  EXPECT_EQ(PowValue(5, 0), 1.0);
  EXPECT_EQ(PowValue(-2, 2), 4.0);
  EXPECT_EQ(PowValue(-2, 3), -8.0);
  EXPECT_EQ(PowValue(-2, 1e10), kScalarFunctionsInf);  // integral beyond int: even
  EXPECT_DOUBLE_EQ(PowValue(2, 0.5), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(Pow10(-3), 1e-3);

  const double bad = PowValue(-2, 0.5);
  // A negative base with a fractional exponent has no real result; std::pow would return NaN, this
  // returns minus infinity, which FloatErrorCheck reports.
  EXPECT_EQ(bad, -kScalarFunctionsInf);
  // Cleared before the check so that an earlier error cannot influence it, and again afterwards
  // for later tests.
  FloatErrorReset();
  EXPECT_EQ(FloatErrorCheck(bad), 1);
  FloatErrorReset();
}

TEST(ScalarFunctions, ElementaryFunctions) {
  // Rounding can push a cosine slightly past 1, where std::acos gives NaN; the clamp turns it into
  // 0.
  EXPECT_DOUBLE_EQ(AcosClamped(1.0000001), 0.0);
  EXPECT_DOUBLE_EQ(AcosClamped(-3), M_PI);
  EXPECT_DOUBLE_EQ(AcosClamped(0.5), std::acos(0.5));
  EXPECT_DOUBLE_EQ(AtanValue(-1), -M_PI / 4);
  double s, c;
  SinCosDeg(30, s, c);
  EXPECT_DOUBLE_EQ(s, 0.5);
  EXPECT_DOUBLE_EQ(c, std::sqrt(3.0) / 2);
  EXPECT_DOUBLE_EQ(ExpValue(1), M_E);
  EXPECT_DOUBLE_EQ(LnValue(M_E), 1.0);
  EXPECT_DOUBLE_EQ(Log10Value(1000), 3.0);
}

TEST(DrudeCarriers, MatchCodataReferenceAndRoundTrip) {
  for (const DrudeCase& c : kDrudeCases) {
    double n, mu;
    DrudeToCarriers(c.rho, c.tau, c.mass, n, mu);
    // The program's constants (charge 1.60218e-19, and a carrier factor
    // whose implied electron mass is 6.3e-5 above CODATA) agree to 1e-4.
    EXPECT_NEAR(n / c.n, 1.0, 1e-4);
    // Dividing by the reference makes the tolerance relative, whatever the magnitude of the
    // quantity.
    EXPECT_NEAR(mu / c.mu, 1.0, 1e-4);
    double rho, tau;
    // Starts from the computed n and mu, not the reference ones, so the deviation of the constants
    // cancels and the much tighter bound holds.
    CarriersToDrude(n, mu, c.mass, rho, tau);
    EXPECT_NEAR(rho / c.rho, 1.0, 1e-12);
    EXPECT_NEAR(tau / c.tau, 1.0, 1e-12);  // the two factors are consistent
  }
}

}  // namespace
