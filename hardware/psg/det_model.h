// The detector electronics model of one detector, as the generator keeps
// one per detector: so far its defaults (the detector models' configuration
// fills it).
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "hardware/acquisition/cutoff_filter.h"

struct DetModelRec {
  DetModelRec() { Save(); }
  // The saved copies take the current values.
  void Save() {
    rfSaved = rf, rf2Saved = rf2;
    filterSaved[0] = filter, filterSaved[1] = filterGain, filterSaved[2] = LP1,
    filterSaved[3] = LP2, filterSaved[4] = HP1, filterSaved[5] = HP2;
    for (int i = 0; i < 3; ++i) TDSaved[i] = TD[i];
  }

  int config = 0;  // configuration value
  int model = 0;
  double rf = 200.0, rf2 = 1.0;
  double rfSaved = 0.0, rf2Saved = 0.0;
  double filter = -1.0;  // filter number
  double filterGain = 8.0;
  double LP1 = 340.0, LP2 = 340.0, HP1 = 100.0, HP2 = 250.0;
  double filterSaved[6] = {};
  double TD[3] = {};
  double TDSaved[3] = {};
  // The fit-parameter names: LP1, LP2, HP1, HP2, TD1, TD2, TD3 with the
  // detector number.
  std::array<std::string, 7> names;
};

// Appends default records up to count: 0 when it already matched, -1 when
// the size afterwards differs from the request, else 0.
inline int DetModelListResize(std::vector<DetModelRec>& list, std::size_t count) {
  if (list.size() == count) return 0;
  list.resize(count);
  return list.size() == count ? 0 : -1;
}

// The preamplifier model of one detector element and its noise terms.
struct Preamp {
  int model = 0;
  int configuredModel = -1;
  int configuredFilterModel = -1;
  double Rf = 2e8;        // feedback resistance, ohm
  double PM = 1;          // photomultiplier gain
  double filterGain = 8;  // |filter response| at the chop frequency
  double chopPerVolt = 10;
  double Rn = 2e8;                        // noise resistance
  double Ns = 1;                          // shot-noise factor
  double Nm = std::sqrt(2.0) * 7e-4 / 3;  // modulation-noise factor
  double Nq = 0.5;                        // quantisation-noise factor
  double further[3] = {7e-4, 0.002, 0};
  int nonLinearOn = 0;
  std::vector<double> nonLinear;
};

double Preamp_ThermalNoise(const Preamp& p, double B);
double Preamp_ShotNoise(const Preamp& p, double B);
double Preamp_ModulationNoise(const Preamp& p);
double Preamp_QuantizationNoise(const Preamp& p);
// The combined relative noise of a reading of DC level a with normalised
// coefficients b, c at bandwidth B; at least 1e-9 (1 for a <= 0).
double Preamp_NoiseLevel(const Preamp& p, double a, double b, double c, double B);

// The split of a total gain into its decade and power-of-two stages:
// {stage-1 gain, index, stage-2 gain, index}.
struct GainStages {
  double g1 = 1;
  int i1 = 0;
  double g2 = 1;
  int i2 = 0;
};
GainStages GainSplitOf(double g);

// Reshapes a groups x elements table, keeping the entries both shapes
// have; 0, or -1 when the result lacks the shape.
template <class T>
int TableReshape(std::vector<std::vector<T>>& table, int groups, int elements) {
  const auto g = static_cast<std::size_t>(std::max(groups, 0));
  const auto e = static_cast<std::size_t>(std::max(elements, 0));
  bool shaped = table.size() == g;
  for (const std::vector<T>& row : table) shaped = shaped && row.size() == e;
  if (shaped) return 0;
  std::vector<std::vector<T>> out(g, std::vector<T>(e));
  for (std::size_t i = 0; i < g && i < table.size(); ++i)
    for (std::size_t j = 0; j < e && j < table[i].size(); ++j) out[i][j] = table[i][j];
  table = std::move(out);
  return table.size() == g ? 0 : -1;
}

using PreampTable = std::vector<std::vector<Preamp>>;
using FilterTable = std::vector<std::vector<CutoffFilter>>;
// The element preamplifier when both indices exist, else null.
Preamp* PreampAt(PreampTable& table, int group, int element);
// Every preamplifier's filter gain := |its element filter's response| at
// frequency, for the elements both tables have; 0.
int FilterGainsAt(double frequency, PreampTable& preamps, const FilterTable& filters);
// 1 when both gain tables have the same entries.
int GainTableEqual(const std::vector<std::array<double, 4>>& a,
                   const std::vector<std::array<double, 4>>& b);
