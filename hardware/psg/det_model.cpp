#include "hardware/psg/det_model.h"

#include <algorithm>

double Preamp_ThermalNoise(const Preamp& p, double B) {
  const double i = p.Rn > 0 ? std::sqrt(B / p.Rn * 1.65684e-20) : 0.0;
  return std::sqrt(2.0) * i * 1.6e10;
}

double Preamp_ShotNoise(const Preamp& p, double B) { return std::sqrt(p.PM * B * 2.56e-11) * p.Ns; }

double Preamp_ModulationNoise(const Preamp& p) { return 1.89 * p.Nm; }

double Preamp_QuantizationNoise(const Preamp& p) { return 5e-5 * p.Nq; }

double Preamp_NoiseLevel(const Preamp& p, double a, double b, double c, double B) {
  if (a <= 0) return 1;
  const double L = std::clamp(b * b + c * c, 0.0, 2.0);
  const double v = Preamp_ThermalNoise(p, B) / a;
  const double F = std::sqrt(p.PM * B * 2.56e-11) * p.Ns / std::sqrt(a);
  const double N = Preamp_ModulationNoise(p);
  const double M = Preamp_QuantizationNoise(p);
  const double r = std::sqrt((4 + L) * v * v + (4 - L) * F * F + 3.2 * N * N + (4 + L) * M * M);
  return std::max(r, 1e-9);
}

GainStages GainSplitOf(double g) {
  if (g == 500) return {500, 3, 1, 0};
  double decade = 1;
  for (int i1 = 0; i1 < 4; ++i1, decade *= 10) {
    double step = 1;
    for (int i2 = 0; i2 < 4; ++i2, step *= 2)
      if (g == decade * step) return {decade, i1, step, i2};
  }
  return {};
}
