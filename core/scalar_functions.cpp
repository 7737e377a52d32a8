#include "core/scalar_functions.h"

#include <limits>

namespace {
// Beyond this many steps the value is left alone rather than rounded to a
// grid whose spacing is below its precision.
constexpr double kMaxGridSteps = 4e9;
}  // namespace

double GridStepUp(double x, double step) {
  if (step == 0.0) return x;
  const double k = std::trunc(std::fabs(x / step));
  if (!(k <= kMaxGridSteps)) return x;
  return x > 0.0 ? step * (k + 1.0) : -step * k;
}

double GridStepDown(double x, double step) {
  if (step == 0.0) return x;
  const double k = std::trunc(std::fabs(x / step));
  if (!(k <= kMaxGridSteps)) return x;
  return x > 0.0 ? step * k : -step * (k + 1.0);
}

double PowInt(double x, int n) {
  if (n >= -50 && n <= 50) {
    double r = 1.0;
    if (n >= 0) {
      for (int i = 0; i < n; ++i) r *= x;
    } else {
      const double inv = 1.0 / x;
      for (int i = 0; i < -n; ++i) r *= inv;
    }
    return r;
  }
  if (x == 0.0) return 0.0;
  if (x < 0.0) {
    const double r = std::pow(-x, static_cast<double>(n));
    return (n % 2 != 0) ? -r : r;
  }
  return std::pow(x, static_cast<double>(n));
}

double PowValue(double x, double y) {
  if (x == 0.0) return 0.0;
  if (y == 0.0) return 1.0;
  if (x < 0.0) {
    if (y != std::trunc(y)) return -std::numeric_limits<double>::infinity();
    if (std::fabs(y) <= static_cast<double>(std::numeric_limits<int>::max())) {
      return PowInt(x, static_cast<int>(y));
    }
    // An integral exponent too large for an int: only its parity matters.
    const double r = std::pow(-x, y);
    return std::fmod(y, 2.0) != 0.0 ? -r : r;
  }
  return std::pow(x, y);
}
