// The lane kernels of core/trig_lanes-inl.h give every lane the bits of the
// scalar kernels of core/trig_kernels.h: the arguments of the mpmath
// reference table, the special values and a random sweep, on every target
// compiled in that this machine runs, each argument in every lane position
// beside arguments of the other kind (the C library's and the kernel's).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/core/trig_lanes_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "core/trig_lanes-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zolta_lanes {
namespace HWY_NAMESPACE {

// The arguments in groups of the vector's lanes (the last group padded with
// the first argument).
void SinCosOver(const double* x, double* s, double* c, size_t n) {
  const hn::ScalableTag<double> d;
  const size_t lanes = hn::Lanes(d);
  std::vector<double> xs(x, x + n), ss(n + lanes), cs(n + lanes);
  while (xs.size() % lanes != 0) xs.push_back(x[0]);
  for (size_t i = 0; i < xs.size(); i += lanes) {
    hn::Vec<decltype(d)> vs, vc;
    SinCosLanes(d, hn::LoadU(d, &xs[i]), vs, vc);
    hn::StoreU(vs, d, &ss[i]);
    hn::StoreU(vc, d, &cs[i]);
  }
  std::memcpy(s, ss.data(), n * sizeof(double));
  std::memcpy(c, cs.data(), n * sizeof(double));
}

void Atan2Over(const double* y, const double* x, double* out, size_t n) {
  const hn::ScalableTag<double> d;
  const size_t lanes = hn::Lanes(d);
  std::vector<double> ys(y, y + n), xs(x, x + n), os(n + lanes);
  while (ys.size() % lanes != 0) {
    ys.push_back(y[0]);
    xs.push_back(x[0]);
  }
  for (size_t i = 0; i < ys.size(); i += lanes)
    hn::StoreU(Atan2Lanes(d, hn::LoadU(d, &ys[i]), hn::LoadU(d, &xs[i])), d, &os[i]);
  std::memcpy(out, os.data(), n * sizeof(double));
}

size_t LaneCount() { return hn::Lanes(hn::ScalableTag<double>()); }

}  // namespace HWY_NAMESPACE
}  // namespace zolta_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "core/trig_kernels.h"

namespace zolta_lanes {
HWY_EXPORT(SinCosOver);
HWY_EXPORT(Atan2Over);
HWY_EXPORT(LaneCount);
}  // namespace zolta_lanes

namespace {

#include "tests/core/fixtures/trig_reference.inc"

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The arguments with each one in every lane position of a group: a rotation
// of the list by 0 .. lanes - 1.
std::vector<double> Rotations(const std::vector<double>& v, size_t lanes) {
  std::vector<double> out;
  for (size_t r = 0; r < lanes; ++r)
    for (size_t i = 0; i < v.size(); ++i) out.push_back(v[(i + r) % v.size()]);
  return out;
}

struct Arguments {
  std::vector<double> x, ay, ax;  // SinCos arguments; Atan2 (y, x) pairs
};

Arguments AllArguments() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  Arguments a;
  for (const SinCosCase& t : kSinCosCases) a.x.push_back(t.x);
  for (const Atan2Case& t : kAtan2Cases) {
    a.ay.push_back(t.y);
    a.ax.push_back(t.x);
  }
  for (double v : {0.0, -0.0, inf, -inf, nan, 1e5, -1e5, 1.0000000000000002e5, 1e300, 5e-324}) {
    a.x.push_back(v);
    for (double w :
         {0.0, -0.0, 1.0, -1.0, inf, -inf, nan, 0x1p-500, 0x1p500, 0x1.fffffffffffffp499}) {
      a.ay.push_back(v);
      a.ax.push_back(w);
    }
  }
  std::mt19937_64 gen(0x1a9e5);
  std::uniform_real_distribution<double> phase(-200.0, 200.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-60, 60);
  for (int i = 0; i < 20000; ++i) {
    a.x.push_back(i % 2 == 0 ? phase(gen) : std::ldexp(unit(gen), exponent(gen)));
    a.ay.push_back(std::ldexp(unit(gen), exponent(gen) / 4));
    a.ax.push_back(std::ldexp(unit(gen), exponent(gen) / 4));
  }
  return a;
}

TEST(TrigLanes, EveryLaneGivesTheScalarKernelsBits) {
  const Arguments args = AllArguments();
  int targets = 0;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    ++targets;
    const size_t lanes = HWY_DYNAMIC_DISPATCH(zolta_lanes::LaneCount)();
    const std::vector<double> x = Rotations(args.x, lanes);
    std::vector<double> s(x.size()), c(x.size());
    HWY_DYNAMIC_DISPATCH(zolta_lanes::SinCosOver)(x.data(), s.data(), c.data(), x.size());
    int wrong = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      double ws, wc;
      SinCos(x[i], &ws, &wc);
      if ((!SameBits(s[i], ws) || !SameBits(c[i], wc)) && ++wrong <= 5)
        ADD_FAILURE() << hwy::TargetName(target) << std::hexfloat << " sincos " << x[i] << ": "
                      << s[i] << ", " << c[i] << " want " << ws << ", " << wc;
    }
    const std::vector<double> ay = Rotations(args.ay, lanes), ax = Rotations(args.ax, lanes);
    std::vector<double> r(ay.size());
    HWY_DYNAMIC_DISPATCH(zolta_lanes::Atan2Over)(ay.data(), ax.data(), r.data(), ay.size());
    for (size_t i = 0; i < ay.size(); ++i) {
      const double want = Atan2(ay[i], ax[i]);
      if (!SameBits(r[i], want) && !(std::isnan(r[i]) && std::isnan(want)) && ++wrong <= 10)
        ADD_FAILURE() << hwy::TargetName(target) << std::hexfloat << " atan2(" << ay[i] << ", "
                      << ax[i] << "): " << r[i] << " want " << want;
    }
    EXPECT_EQ(wrong, 0) << hwy::TargetName(target) << ", " << lanes << " lanes";
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GE(targets, 1);
}

}  // namespace
#endif  // HWY_ONCE
