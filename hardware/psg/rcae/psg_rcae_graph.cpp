// The calibration graph of the rotating-compensator generator: the stored
// points' coefficients grouped by harmonic. The store keeps a point's
// sidebands together; the graph takes each stored coefficient as one value
// of its harmonic's group, measured (real part as alpha, imaginary part as
// beta) and as the last evaluation modelled it.
#include <algorithm>

#include "core/str_utils.h"
#include "hardware/psg/rcae/psg_rcae.h"

void PSGRCAE_Class::CalGraph(CalGraphArrays& arrays, int differences, int& counter) const {
  if (rcaeMode == -1) return PSG_Class::CalGraph(arrays, differences, counter);
  RcaeCalGraph(arrays, differences, counter);
}

void PSGRCAE_Class::RcaeCalGraph(CalGraphArrays& arrays, int residual, int& counter) const {
  const int points = std::min(SavedCount, static_cast<int>(SavedCalPoints.Size()));
  const int hmax = rcae.DRUXMaxFCMeas;
  const int sign = rcae.sband >= 1 ? 1 : -1;
  int groups = 0;
  bool fitLabelled = false;
  for (int pass = 0; pass < (residual != 0 ? 2 : 4); ++pass) {
    for (int step = 0; step < hmax; ++step) {
      const int h = sign > 0 ? step : hmax - 1 - step;
      bool begun = false;
      for (int i = 0; i < points; ++i) {
        const CalPoint& p = SavedCalPoints[static_cast<std::size_t>(i)];
        if (p.Index < 0 || static_cast<std::size_t>(p.Index) >= rcae.store.size()) continue;
        for (const FcStoreRec& r : rcae.store[static_cast<std::size_t>(p.Index)]) {
          if (r.harmonic != h) continue;
          if (!begun) {
            begun = true;
            if (pass < 2) {
              arrays.GroupBegin(
                  groups, counter,
                  StrPrintf(pass == 0 ? "AAlpha%d" : "BBeta%d", (h - rcae.nblade) * sign), 0,
                  (groups + 1) % 6);
            } else {
              arrays.GroupBegin(groups, counter, fitLabelled ? "" : "Fit", 1, 0);
              fitLabelled = true;
            }
          }
          const Complex v = pass < 2 ? r.value : r.model;
          double y = pass % 2 == 0 ? v.re : v.im;
          if (residual != 0) y -= pass == 0 ? r.model.re : r.model.im;
          arrays.Add(groups, y, p.GraphAbscissa, counter);
        }
      }
      if (begun) ++groups;
    }
  }
  arrays.Close(groups, counter);
}
