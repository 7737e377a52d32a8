#include "core/random_numbers.h"

#include <cmath>

#include "core/math_constants.h"
#include "platform/crt.h"

namespace {

constexpr double kTwoPow30Inv = 1.0 / 1073741824.0;  // 2^-30

// Two 15-bit draws (r[0] first) joined to 30 bits, centred in their cell.
double Uniform30(const int* r) {
  return (static_cast<double>(r[0]) * 32768.0 + static_cast<double>(r[1]) + 0.5) * kTwoPow30Inv;
}

}  // namespace

void RandDraws(int* out, int n) {
  if (n > 0) platform::CrtRandBlock(out, n);
}

double RandUniformFrom(const int* r) { return Uniform30(r); }

double RandGaussFrom(const int* r, double mean, double sigma) {
  const double u1 = Uniform30(r);
  const double u2 = Uniform30(r + 2);
  return mean + sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(MathConstants.TwoPi * u2);
}

double RandUniform() {
  int r[2];
  platform::CrtRandBlock(r, 2);
  return Uniform30(r);
}

double RandGauss(double mean, double sigma) {
  // The four draws in one step of the shared generator: the values of four
  // single draws, at a quarter of the synchronisation.
  int r[4];
  platform::CrtRandBlock(r, 4);
  return RandGaussFrom(r, mean, sigma);
}
