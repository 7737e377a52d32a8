// Exponential and hypotenuse as kernels of our own, so that a vector lane
// (core/exp_hypot_lanes-inl.h) repeats them operation for operation and gets
// the same bits: the C library's functions cannot be repeated that way. Both
// are faithfully rounded (an error below one unit in the last place); where
// an argument leaves the kernel's range the C library's function is taken,
// by the scalar kernel and by every lane alike.
//
// Written without fused multiply-adds: the files that take these kernels in
// lanes are compiled without contraction, and the scalar ones have none on
// the baseline target.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace exp_hypot_detail {

inline constexpr double kLog2e = 0x1.71547652b82fep0;
// ln 2 in two parts; the first's last 32 bits are zero, so n * kLn2Hi is
// exact for every |n| below 2^11.
inline constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
// Adding it rounds to an integer held in the low bits of the sum.
inline constexpr double kRoundShift = 0x1.8p52;
inline constexpr std::uint64_t kRoundShiftBits = 0x4338000000000000u;
// Taylor coefficients 1/k! for k = 13 down to 2 of exp(r) on
// |r| <= ln 2 / 2 (the first omitted term is below 2^-58).
inline constexpr double kExpPoly[12] = {1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                        1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                                        1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                                        1.0 / 24.0,         1.0 / 6.0,         0.5};
// Dekker's split of a double into two halves of 26 bits.
inline constexpr double kSplit = 134217729.0;
// The hypotenuse's own range: both magnitudes in [2^-450, 2^450], where
// squares and splits neither overflow nor lose bits to underflow.
inline constexpr double kHypotLow = 0x1p-450;
inline constexpr double kHypotHigh = 0x1p450;

// a * a - round(a * a), exactly.
inline double SquareError(double a, double sq) {
  const double s = a * kSplit;
  const double hi = s - (s - a);
  const double lo = a - hi;
  return ((hi * hi - sq) + 2.0 * hi * lo) + lo * lo;
}

}  // namespace exp_hypot_detail

// The kernel's range of the exponential: |x| < 708 (results normal and
// finite); NaN fails.
inline constexpr double kExpFastBound = 708.0;

// e^x.
inline double ExpKernel(double x) {
  namespace k = exp_hypot_detail;
  if (!(std::fabs(x) < kExpFastBound)) [[unlikely]]
    return std::exp(x);
  const double shifted = x * k::kLog2e + k::kRoundShift;
  const double n = shifted - k::kRoundShift;
  const double r = (x - n * k::kLn2Hi) - n * k::kLn2Lo;
  double p = k::kExpPoly[0];
  for (int i = 1; i < 12; ++i) p = p * r + k::kExpPoly[i];
  const double e = 1.0 + (r + r * r * p);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(shifted) - k::kRoundShiftBits + 1023u;
  return e * std::bit_cast<double>(bits << 52);
}

// sqrt(x^2 + y^2), the first root corrected by the exact residual of its
// square.
inline double HypotKernel(double x, double y) {
  namespace k = exp_hypot_detail;
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (!(ax >= k::kHypotLow && ax <= k::kHypotHigh && ay >= k::kHypotLow && ay <= k::kHypotHigh))
      [[unlikely]]
    return std::hypot(x, y);
  const double a = ax >= ay ? ax : ay;  // the larger
  const double b = ax >= ay ? ay : ax;
  const double a2 = a * a, b2 = b * b;
  const double h = std::sqrt(a2 + b2);
  const double h2 = h * h;
  // h^2 - a^2 - b^2 from the rounded squares (h^2 - a^2 is exact) and the
  // exact errors of the three squares.
  const double delta =
      ((h2 - a2) - b2) + ((k::SquareError(h, h2) - k::SquareError(a, a2)) - k::SquareError(b, b2));
  return h - delta / (2.0 * h);
}
