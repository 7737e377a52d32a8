#include "hardware/psg/retarder_optics.h"

#include <cmath>

double OrdIndex(double lambda) {
  const double L = lambda * lambda;
  return std::sqrt(1.0 + 0.4876 * L / (L - 0.00188356) + 0.3988 * L / (L - 0.00894916) +
                   2.312 * L / (L - 566.13540096));
}

double TwoSurfaceTransmission(double n) {
  const double t = 4.0 * n / ((n + 1.0) * (n + 1.0));
  return t * t;
}

double TwoSurfaceReflection(double n) {
  const double r = (n - 1.0) / (n + 1.0);
  return r * r * r * r;
}
