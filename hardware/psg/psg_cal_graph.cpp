// The graph of the standard generator's calibration points: each stored
// point's measured and modelled pair over its graph abscissa.
#include <algorithm>
#include <string>

#include "hardware/psg/psg_fitter.h"

// Emits six curves, three measured and then three modelled, each with Alpha, Beta and the
// residual. With differences set, the measured curves carry measured minus modelled and the model
// curves become zero lines.
void PSG_Class::CalGraph(CalGraphArrays& arrays, int differences, int& counter) const {
  static const char* const kNames[3] = {"Alpha", "Beta", "Residual"};
  const int n = std::min(SavedCount, static_cast<int>(SavedCalPoints.Size()));
  auto value = [](double a, double b, int k) {
    // The third quantity is what the pair leaves of one: 0.6 and 0.5 give 0.39.
    return k == 0 ? a : k == 1 ? b : 1 - a * a - b * b;
  };
  int groups = 0;
  for (int curve = 0; curve < 6; ++curve) {
    const bool model = curve >= 3;
    const int k = curve % 3;
    // Without points no group is opened, but Close still runs with zero groups.
    if (n <= 0) break;
    arrays.GroupBegin(groups, counter, model ? (k == 0 ? "Fit" : "") : kNames[k], model ? 1 : 0,
                      model ? 0 : curve + 1);
    for (int i = 0; i < n; ++i) {
      const CalPoint& p = SavedCalPoints[static_cast<std::size_t>(i)];
      const double measured = value(p.AlphaMeas, p.BetaMeas, k);
      const double fitted = value(p.AlphaGen, p.BetaGen, k);
      double y = model ? fitted : measured;
      if (differences != 0) y = model ? 0.0 : measured - fitted;
      arrays.Add(p.GraphAbscissa, y, curve, counter);
    }
    ++groups;
  }
  arrays.Close(groups, counter);
}
