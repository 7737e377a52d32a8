// The exponential and hypotenuse kernels of core/exp_hypot_kernels.h: each
// faithfully rounded against an mpmath table, within an ulp of the C
// library's functions they replace (the largest difference recorded), and
// every lane of core/exp_hypot_lanes-inl.h giving the scalar kernel's bits,
// on every target compiled in that this machine runs, each argument in every
// lane position beside arguments the C library takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/core/exp_hypot_lanes_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "core/exp_hypot_lanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zolta_lanes {
namespace HWY_NAMESPACE {

// The arguments in groups of the vector's lanes (the last group padded with
// the first argument); y is ignored by the exponential.
void ExpHypotOver(const double* x, const double* y, double* e, double* h, size_t n) {
  const hn::ScalableTag<double> d;
  const size_t lanes = hn::Lanes(d);
  std::vector<double> xs(x, x + n), ys(y, y + n), es(n + lanes), hs(n + lanes);
  while (xs.size() % lanes != 0) {
    xs.push_back(x[0]);
    ys.push_back(y[0]);
  }
  for (size_t i = 0; i < xs.size(); i += lanes) {
    const auto vx = hn::LoadU(d, &xs[i]);
    hn::StoreU(ExpLanes(d, vx), d, &es[i]);
    hn::StoreU(HypotLanes(d, vx, hn::LoadU(d, &ys[i])), d, &hs[i]);
  }
  std::memcpy(e, es.data(), n * sizeof(double));
  std::memcpy(h, hs.data(), n * sizeof(double));
}

size_t ExpHypotLaneCount() { return hn::Lanes(hn::ScalableTag<double>()); }

}  // namespace HWY_NAMESPACE
}  // namespace zolta_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zolta_lanes {
HWY_EXPORT(ExpHypotOver);
HWY_EXPORT(ExpHypotLaneCount);
}  // namespace zolta_lanes

namespace {

#include "tests/core/fixtures/exp_hypot_reference.inc"

double Ulp(double v) {
  v = std::fabs(v);
  if (v < std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
  return std::ldexp(1.0, std::ilogb(v) - 52);
}

bool SameBits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ExpHypotKernels, FaithfullyRoundedAgainstMpmath) {
  double worstExp = 0, worstHypot = 0;
  for (const ExpCase& t : kExpCases) {
    const double e = std::fabs((ExpKernel(t.x) - t.hi) - t.lo) / Ulp(t.hi);
    worstExp = std::max(worstExp, e);
    EXPECT_LT(e, 1.0) << std::hexfloat << "exp(" << t.x << ") = " << ExpKernel(t.x);
  }
  for (const HypotCase& t : kHypotCases) {
    const double e = std::fabs((HypotKernel(t.x, t.y) - t.hi) - t.lo) / Ulp(t.hi);
    worstHypot = std::max(worstHypot, e);
    EXPECT_LT(e, 1.0) << std::hexfloat << "hypot(" << t.x << ", " << t.y
                      << ") = " << HypotKernel(t.x, t.y);
  }
  RecordProperty("mpmath_worst_exp_ulp", std::to_string(worstExp));
  RecordProperty("mpmath_worst_hypot_ulp", std::to_string(worstHypot));
}

// A random sweep against the C library's functions the kernels replace:
// never more than one ulp apart (the library is within about half an ulp).
TEST(ExpHypotKernels, WithinAnUlpOfTheCLibrary) {
  std::mt19937_64 gen(0xe4b0);
  std::uniform_real_distribution<double> wide(-707.0, 707.0), attenuation(-50.0, 0.0),
      unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-100, 100);
  double worstExp = 0, worstHypot = 0;
  for (int i = 0; i < 1000000; ++i) {
    const double x = i % 2 == 0 ? wide(gen) : attenuation(gen);
    const double ref = std::exp(x);
    worstExp = std::max(worstExp, std::fabs(ExpKernel(x) - ref) / Ulp(ref));
    const double a = std::ldexp(unit(gen), exponent(gen)), b = std::ldexp(unit(gen), exponent(gen));
    const double h = std::hypot(a, b);
    worstHypot = std::max(worstHypot, std::fabs(HypotKernel(a, b) - h) / Ulp(h));
  }
  EXPECT_LE(worstExp, 1.0);
  EXPECT_LE(worstHypot, 1.0);
  RecordProperty("libm_worst_exp_ulp", std::to_string(worstExp));
  RecordProperty("libm_worst_hypot_ulp", std::to_string(worstHypot));
  std::printf("largest difference from the C library: exp %.3g ulp, hypot %.3g ulp\n", worstExp,
              worstHypot);
}

TEST(ExpHypotLanes, EveryLaneGivesTheScalarKernelsBits) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> xs, ys;
  for (const ExpCase& t : kExpCases) {
    xs.push_back(t.x);
    ys.push_back(t.x * 0.75);
  }
  for (const HypotCase& t : kHypotCases) {
    xs.push_back(t.x);
    ys.push_back(t.y);
  }
  for (double v : {0.0, -0.0, inf, -inf, nan, 708.0, -708.0, 709.5, -745.0, 0x1p-450, 0x1p450,
                   0x1.0000000000001p450, 0x1.fffffffffffffp-451, 5e-324, 1e300})
    for (double w : {0.0, -0.0, 1.0, -3.0, inf, nan, 0x1p-450, 0x1p450, 1e-200}) {
      xs.push_back(v);
      ys.push_back(w);
    }
  std::mt19937_64 gen(0x1a9e6);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  for (int i = 0; i < 20000; ++i) {
    xs.push_back(std::ldexp(unit(gen), exponent(gen)) * (i % 3 == 0 ? 60.0 : 1.0));
    ys.push_back(std::ldexp(unit(gen), exponent(gen)));
  }
  int targets = 0;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    ++targets;
    const size_t lanes = HWY_DYNAMIC_DISPATCH(zolta_lanes::ExpHypotLaneCount)();
    // Each argument in every lane position: rotations of the list.
    std::vector<double> x, y;
    for (size_t r = 0; r < lanes; ++r)
      for (size_t i = 0; i < xs.size(); ++i) {
        x.push_back(xs[(i + r) % xs.size()]);
        y.push_back(ys[(i + r) % ys.size()]);
      }
    std::vector<double> e(x.size()), h(x.size());
    HWY_DYNAMIC_DISPATCH(zolta_lanes::ExpHypotOver)
    (x.data(), y.data(), e.data(), h.data(), x.size());
    int wrong = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double we = ExpKernel(x[i]), wh = HypotKernel(x[i], y[i]);
      if ((!SameBits(e[i], we) || !SameBits(h[i], wh)) && ++wrong <= 10)
        ADD_FAILURE() << hwy::TargetName(target) << std::hexfloat << " x " << x[i] << " y " << y[i]
                      << ": exp " << e[i] << " want " << we << ", hypot " << h[i] << " want " << wh;
    }
    EXPECT_EQ(wrong, 0) << hwy::TargetName(target) << ", " << lanes << " lanes";
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GE(targets, 1);
}

}  // namespace
#endif  // HWY_ONCE
