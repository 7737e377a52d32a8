/*
 * Checks the SinCos and Atan2 kernels in three ways: against reference values stored as a high and
 * a low part, against a table of signed zeros, infinities and NaNs, and against the C library over
 * a million seeded random inputs. The reference and random tests reduce each result to an error in
 * ulps and compare it with a bound, while the special values are compared directly. The worst
 * errors are recorded as test properties, so a run shows how much margin is left even when it
 * passes.
 */
#include "core/trig_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

#include "tests/core/fixtures/trig_reference.inc"

// The bounds the kernels are held to, in ulps of the exact result: both are
// faithfully rounded with a margin (largest errors seen in wide mpmath checks:
// 0.77 ulp for SinCos with |x| <= 1e5, 0.75 ulp for Atan2).
constexpr double kSinCosBound = 0.85;
constexpr double kAtan2Bound = 0.85;
// glibc's own functions (the fallback paths, and the sweep's reference) are
// within about half an ulp.
constexpr double kLibmError = 1.0;

// Gives the spacing of doubles at the magnitude of v. For v in [2^k, 2^(k+1)) this is 2^(k-52), so
// 1.0 and 1.5 both give 2^-52. Zero and subnormals share the smallest subnormal spacing, which
// keeps ilogb away from zero and the divisor in UlpError above zero.
double Ulp(double v) {
  v = std::fabs(v);
  if (v < std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
  return std::ldexp(1.0, std::ilogb(v) - 52);
}

// Error of got against the exact value hi + lo, in ulps of hi.
double UlpError(double got, double hi, double lo) {
  // The order matters: got - hi is exact when the two are close, and lo then corrects the small
  // difference. Adding hi + lo first would round lo away.
  return std::fabs((got - hi) - lo) / Ulp(hi);
}

// Any NaN matches any other NaN, whatever its payload, but 0.0 and -0.0 differ although they
// compare equal.
bool SameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(TrigKernels, SinCosFaithfullyRoundedAgainstMpmath) {
  double worst = 0;
  for (const SinCosCase& t : kSinCosCases) {
    double s = 0, c = 0;
    SinCos(t.x, &s, &c);
    // Arguments past the fast bound are held to the library's error instead of the kernel's, and
    // are left out of the recorded worst value below.
    const double bound = std::fabs(t.x) <= kSinCosFastBound ? kSinCosBound : kLibmError;
    const double es = UlpError(s, t.sin_hi, t.sin_lo);
    const double ec = UlpError(c, t.cos_hi, t.cos_lo);
    EXPECT_LT(es, bound) << std::hexfloat << "sin " << t.x << " got " << s << " want " << t.sin_hi;
    EXPECT_LT(ec, bound) << std::hexfloat << "cos " << t.x << " got " << c << " want " << t.cos_hi;
    if (std::fabs(t.x) <= kSinCosFastBound) worst = std::max({worst, es, ec});
  }
  RecordProperty("sincos_worst_ulp", std::to_string(worst));
}

TEST(TrigKernels, Atan2FaithfullyRoundedAgainstMpmath) {
  double worst = 0;
  for (const Atan2Case& t : kAtan2Cases) {
    const double got = Atan2(t.y, t.x);
    const double e = UlpError(got, t.hi, t.lo);
    EXPECT_LT(e, kAtan2Bound) << std::hexfloat << "atan2(" << t.y << ", " << t.x << ") got " << got
                              << " want " << t.hi;
    worst = std::max(worst, e);
  }
  RecordProperty("atan2_worst_ulp", std::to_string(worst));
}

TEST(TrigKernels, SpecialValuesFollowTheStandardFunctions) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double pi = std::acos(-1.0);
  struct SinCosSpecial { double x, sin, cos; };
  const SinCosSpecial sincos[] = {
      {0.0, 0.0, 1.0}, {-0.0, -0.0, 1.0}, {inf, nan, nan}, {-inf, nan, nan}, {nan, nan, nan}};
  for (const SinCosSpecial& t : sincos) {
    double s = 1, c = 1;
    SinCos(t.x, &s, &c);
    EXPECT_TRUE(SameBits(s, t.sin)) << t.x << " sin " << s;
    EXPECT_TRUE(SameBits(c, t.cos)) << t.x << " cos " << c;
  }
  // IEEE 754 / C Annex F values of atan2.
  struct Atan2Special { double y, x, want; };
  const Atan2Special atan2[] = {
      {0.0, 1.0, 0.0},          {-0.0, 1.0, -0.0},          {0.0, -1.0, pi},
      {-0.0, -1.0, -pi},        {0.0, 0.0, 0.0},            {-0.0, 0.0, -0.0},
      {0.0, -0.0, pi},          {-0.0, -0.0, -pi},          {1.0, 0.0, pi / 2},
      {1.0, -0.0, pi / 2},      {-1.0, 0.0, -pi / 2},       {-1.0, -0.0, -pi / 2},
      {1.0, inf, 0.0},          {-1.0, inf, -0.0},          {1.0, -inf, pi},
      {-1.0, -inf, -pi},        {inf, 1.0, pi / 2},         {-inf, -1.0, -pi / 2},
      {inf, inf, pi / 4},       {-inf, inf, -pi / 4},       {inf, -inf, 3 * pi / 4},
      {-inf, -inf, -3 * pi / 4}, {nan, 1.0, nan},           {1.0, nan, nan},
      {nan, nan, nan},          {0.0, nan, nan},            {nan, inf, nan}};
  for (const Atan2Special& t : atan2) {
    const double got = Atan2(t.y, t.x);
    // EXPECT_DOUBLE_EQ would reject a NaN and accept a zero of the wrong sign, so these go through
    // SameBits. The multiples of pi are themselves rounded products and quotients, so a few ulps
    // of tolerance suit them.
    if (std::isnan(t.want) || t.want == 0) {
      EXPECT_TRUE(SameBits(got, t.want)) << "atan2(" << t.y << ", " << t.x << ") = " << got;
    } else {
      EXPECT_DOUBLE_EQ(got, t.want) << "atan2(" << t.y << ", " << t.x << ")";
    }
  }
}

// A wide random sweep against the C library (itself within about half an
// ulp), so the bound grows by the library's error.
TEST(TrigKernels, RandomSweepAgreesWithTheCLibrary) {
  std::mt19937_64 gen(0x5eed2026);
  std::uniform_real_distribution<double> phase(-200.0, 200.0);
  std::uniform_real_distribution<double> wide(-kSinCosFastBound, kSinCosFastBound);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  double worst_sin = 0, worst_atan = 0;
  int failures = 0;
  for (int i = 0; i < 1000000; ++i) {
    // In every four rounds, two draw from the phase range, one scales a value by a power of two
    // from 2^-60 to 2^60, and one covers the whole fast range.
    const double x = (i % 4 == 3) ? wide(gen) : (i % 4 == 2) ? std::ldexp(unit(gen), exponent(gen)) : phase(gen);
    double s = 0, c = 0;
    SinCos(x, &s, &c);
    const double es = std::fabs(s - std::sin(x)) / Ulp(std::sin(x));
    const double ec = std::fabs(c - std::cos(x)) / Ulp(std::cos(x));
    worst_sin = std::max({worst_sin, es, ec});
    // The integer division keeps the exponents within -15 to 15, so y and xx vary in both sign and
    // ratio.
    const double y = std::ldexp(unit(gen), exponent(gen) / 4);
    const double xx = std::ldexp(unit(gen), exponent(gen) / 4);
    const double a = Atan2(y, xx);
    const double ref = std::atan2(y, xx);
    // A zero reference has no useful ulp, so an equal result counts as no error and anything else
    // as 1e9, far above the bound.
    const double ea = ref == 0 ? (a == ref ? 0.0 : 1e9) : std::fabs(a - ref) / Ulp(ref);
    worst_atan = std::max(worst_atan, ea);
    // The counter is reached only when a bound is exceeded, so it counts every such round while
    // only the first ten are printed.
    if ((es >= kSinCosBound + kLibmError || ec >= kSinCosBound + kLibmError ||
         ea >= kAtan2Bound + kLibmError) &&
        ++failures <= 10) {
      ADD_FAILURE() << std::hexfloat << "x " << x << " sin " << s << " cos " << c << " atan2(" << y
                    << ", " << xx << ") " << a;
    }
  }
  EXPECT_EQ(failures, 0);
  RecordProperty("sweep_worst_sincos_ulp", std::to_string(worst_sin));
  RecordProperty("sweep_worst_atan2_ulp", std::to_string(worst_atan));
}

}  // namespace
