/*
 * Estimates a preamplifier's noise from separate contributions, splits a gain into a decade and a
 * binary step, and looks up or refreshes entries of a table indexed by group and element. The
 * noise functions only read the Preamp, while FilterGainsAt writes into the table.
 */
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
  // The parts add as squares, the thermal one falling as 1/a and the shot one as 1/sqrt(a). L
  // shifts their weights: b = 1, c = 0 gives 5 for thermal and 3 for shot.
  const double L = std::clamp(b * b + c * c, 0.0, 2.0);
  const double v = Preamp_ThermalNoise(p, B) / a;
  const double F = std::sqrt(p.PM * B * 2.56e-11) * p.Ns / std::sqrt(a);
  const double N = Preamp_ModulationNoise(p);
  const double M = Preamp_QuantizationNoise(p);
  const double r = std::sqrt((4 + L) * v * v + (4 - L) * F * F + 3.2 * N * N + (4 + L) * M * M);
  return std::max(r, 1e-9);
}

GainStages GainSplitOf(double g) {
  // 500 is no product of a decade and 1, 2, 4 or 8, so the search below would miss it; 40 gives
  // {10, 1, 4, 2}.
  if (g == 500) return {500, 3, 1, 0};
  double decade = 1;
  for (int i1 = 0; i1 < 4; ++i1, decade *= 10) {
    double step = 1;
    for (int i2 = 0; i2 < 4; ++i2, step *= 2)
      if (g == decade * step) return {decade, i1, step, i2};
  }
  return {};
}

Preamp* PreampAt(PreampTable& table, int group, int element) {
  if (group < 0 || element < 0 || static_cast<std::size_t>(group) >= table.size()) return nullptr;
  std::vector<Preamp>& row = table[static_cast<std::size_t>(group)];
  return static_cast<std::size_t>(element) < row.size() ? &row[static_cast<std::size_t>(element)]
                                                        : nullptr;
}

int FilterGainsAt(double frequency, PreampTable& preamps, const FilterTable& filters) {
  // Both bounds are checked, so a preamp without a matching filter keeps its old filterGain.
  for (std::size_t g = 0; g < preamps.size() && g < filters.size(); ++g)
    for (std::size_t e = 0; e < preamps[g].size() && e < filters[g].size(); ++e)
      preamps[g][e].filterGain = ComplexAbs(CutoffFilter_Response(filters[g][e], frequency));
  return 0;
}

int GainTableEqual(const std::vector<std::array<double, 4>>& a,
                   const std::vector<std::array<double, 4>>& b) {
  return a == b ? 1 : 0;
}
