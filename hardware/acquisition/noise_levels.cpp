/*
 * Plain formulas with no shared state, in pairs whose constants are reciprocals; inputs of zero or
 * below get a fixed result before any division or root.
 */
#include "hardware/acquisition/noise_levels.h"

#include <cmath>

double NoiseToRf(double x) {
  if (x <= 0) return 0;
  const double r = 793.6507936507936 * x;
  return 2e8 / (r * r);
}

double RfToNoise(double R) { return R > 0 ? 0.00126 * std::sqrt(2e8 / R) : 0; }

double NoiseModFactor(double x) { return x > 0 ? x * std::sqrt(2.0) / 3 : 0; }

double ModFactorToNoise(double f) { return f > 0 ? f * 3 / std::sqrt(2.0) : 0; }

double NoiseDcFactor(double x, double& shot) {
  if (x <= 0) {
    shot = 0;
    return 1;
  }
  shot = 1;
  const double p = 48000 * x;
  return p * p;
}

double DcFactorToNoise(double pm, double shot) {
  // The factor is 1/48000, undoing NoiseDcFactor: a level of 0.001 gives 48 squared, 2304, and the
  // root 48 leads back to 0.001.
  return pm > 0 && shot > 0 ? std::sqrt(pm) * 2.0833333333333333e-05 : 0;
}
