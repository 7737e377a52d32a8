// Whether a calibration fit's error bars are honest, over repeated runs on
// points with seeded noise: every value within four of its 90 % bars (1.65
// sigma) of the truth, and the spread of each constant over its mean
// one-sigma bar (bar / 1.65) in 0.6..1.5. An honest bar leaves that range
// with probability 1e-4 at 40 runs (7e-3 at 20, where 0.45..1.7 keeps 1e-4).
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/str_utils.h"

// A value a fit recovered, its 90 % bar, the truth, and the tolerance of a
// noise-free run.
struct CalDrvValue {
  const char* name;
  double value, bar, truth, exact;
};

// One run (seed, wrong model): builds its points, synthesises, starts and
// fits, and hands back the values.
using CalDrvRun = std::function<std::vector<CalDrvValue>(unsigned seed, bool wrongModel)>;

// What is dishonest over `seeds` runs, empty when nothing is; the spread
// over the mean bar must lie in low..high. At 20 runs the band 0.45..1.7
// keeps an honest bar's chance of leaving it at 1e-4 (chi-square, 19
// degrees of freedom).
inline std::string CalDrvHonesty(const CalDrvRun& one, bool wrongModel, int seeds = 40,
                                 double low = 0.6, double high = 1.5) {
  constexpr double kOneSigma = 1.0 / 1.65;
  std::vector<std::vector<double>> values;
  std::vector<double> bars;
  std::vector<const char*> names;
  std::string why;
  for (int seed = 0; seed < seeds; ++seed) {
    const std::vector<CalDrvValue> v = one(100 + static_cast<unsigned>(seed), wrongModel);
    values.resize(v.size());
    bars.resize(v.size(), 0.0);
    names.resize(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
      names[k] = v[k].name;
      values[k].push_back(v[k].value);
      bars[k] += v[k].bar * kOneSigma / seeds;
      if (!(std::fabs(v[k].value - v[k].truth) < 4 * v[k].bar))
        why += StrPrintf("%s off by %g (bar %g) at seed %d; ", v[k].name, v[k].value - v[k].truth,
                         v[k].bar, seed);
    }
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    double m = 0, s = 0;
    for (double x : values[k]) m += x / seeds;
    for (double x : values[k]) s += (x - m) * (x - m);
    const double ratio = std::sqrt(s / (seeds - 1)) / bars[k];
    if (!(ratio > low && ratio < high)) why += StrPrintf("%s spread/bar %g; ", names[k], ratio);
  }
  return why;
}
