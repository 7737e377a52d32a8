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

// x = (32 m + j) ln 2 / 32 + r, |r| <= ln 2 / 64: e^x = 2^m 2^(j/32) e^r.
inline constexpr double kThirtyTwoOverLn2 = 0x1.71547652b82fep+5;
// ln 2 / 32 in two parts; the first's last 32 bits are zero, so k times it
// is exact for every |k| below 2^20.
inline constexpr double kLn2Hi = 0x1.62e42fee00000p-6;
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-38;
// Adding it rounds to an integer held in the low bits of the sum.
inline constexpr double kRoundShift = 0x1.8p52;
inline constexpr std::uint64_t kRoundShiftBits = 0x4338000000000000u;
inline constexpr std::uint64_t kExponentOne = std::uint64_t{1023} << 52;
// 2^(j/32) as the nearest double and its remainder (mpmath).
inline constexpr double kExp2Table[32][2] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};
// Taylor coefficients 1/k!, k = 2 .. 6, of e^r - 1 - r on |r| <= ln 2 / 64
// (the first omitted term is below 2^-57 of the result).
inline constexpr double kExpPoly[5] = {0.5, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0};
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
  const double shifted = x * k::kThirtyTwoOverLn2 + k::kRoundShift;
  const double n = shifted - k::kRoundShift;
  const double r = (x - n * k::kLn2Hi) - n * k::kLn2Lo;
  const double r2 = r * r;
  const double q = (k::kExpPoly[0] + r * k::kExpPoly[1]) +
                   r2 * ((k::kExpPoly[2] + r * k::kExpPoly[3]) + r2 * k::kExpPoly[4]);
  const double p = r + r2 * q;  // e^r - 1
  const std::uint64_t kBits = std::bit_cast<std::uint64_t>(shifted) - k::kRoundShiftBits;
  const std::uint64_t j = kBits & 31u;
  const double hi = k::kExp2Table[j][0], lo = k::kExp2Table[j][1];
  const double e = hi + (lo + hi * p);
  return e * std::bit_cast<double>(((kBits - j) << 47) + k::kExponentOne);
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
