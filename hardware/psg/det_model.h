// The detector electronics model of one detector, as the generator keeps
// one per detector: so far its defaults (the detector models' configuration
// fills it).
#pragma once

#include <vector>

struct DetModelRec {
  DetModelRec() { Save(); }
  // The saved copies take the current values.
  void Save() {
    rfSaved = rf, rf2Saved = rf2;
    filterSaved[0] = filter, filterSaved[1] = filterGain, filterSaved[2] = LP1,
    filterSaved[3] = LP2, filterSaved[4] = HP1, filterSaved[5] = HP2;
    for (int i = 0; i < 3; ++i) TDSaved[i] = TD[i];
  }

  int model = 0;
  double rf = 200.0, rf2 = 1.0;
  double rfSaved = 0.0, rf2Saved = 0.0;
  double filter = -1.0;  // filter number
  double filterGain = 8.0;
  double LP1 = 340.0, LP2 = 340.0, HP1 = 100.0, HP2 = 250.0;
  double filterSaved[6] = {};
  double TD[3] = {};
  double TDSaved[3] = {};
};

// Appends default records up to count: 0 when it already matched, -1 when
// the size afterwards differs from the request, else 0.
inline int DetModelListResize(std::vector<DetModelRec>& list, std::size_t count) {
  if (list.size() == count) return 0;
  list.resize(count);
  return list.size() == count ? 0 : -1;
}
