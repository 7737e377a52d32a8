#include "core/random_numbers.h"

#include <cmath>

#include "core/math_constants.h"
#include "platform/crt.h"

namespace {

constexpr double kTwoPow30Inv = 1.0 / 1073741824.0;  // 2^-30

// Two 15-bit draws joined to 30 bits, centred in their cell.
double Uniform30() {
  const int r1 = platform::CrtRand();
  const int r2 = platform::CrtRand();
  return (static_cast<double>(r1) * 32768.0 + static_cast<double>(r2) + 0.5) * kTwoPow30Inv;
}

}  // namespace

double RandUniform() { return Uniform30(); }

double RandGauss(double mean, double sigma) {
  const double u1 = Uniform30();
  const double u2 = Uniform30();
  return mean + sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(MathConstants.TwoPi * u2);
}
