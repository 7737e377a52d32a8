/*
 * Holds the state shared by the layers' epsilon caches, with the functions that derive the
 * wavelength grid, look up wavelengths and drop cached results. WavelengthGrid_Rebuild has to run
 * again after list or selected changes, as nothing else here refreshes grid and gridIndex.
 */
#include "model/layer_eval_state.h"

#include <cmath>

#include "model/layer_base.h"

int CalcSerial = 0;
double CachedWavelength = -9999.0;
int BandwidthCacheValid = 0;
int BandwidthCacheActive = 0;
int BandwidthNodeIndex = 0;
int BandwidthNodeCount = 0;
int LayerCacheOff = 0;
int LayerCacheWork = 0;
int InternalCacheOff = 0;
int CalcCounters[4] = {0, 0, 0, 0};
double WvlRelTolerance = 1e-6;
WavelengthGridRecord WavelengthGrid;

void WavelengthGrid_Rebuild() {
  WavelengthGridRecord& g = WavelengthGrid;
  g.grid.clear();
  g.gridIndex.clear();
  for (size_t i = 0; i < g.list.size(); ++i) {
    // Entries beyond the end of selected count as selected, so an empty selected puts the whole
    // list into the grid.
    const bool selected = i >= g.selected.size() || g.selected[i] != 0;
    if (!selected) continue;
    g.grid.push_back(g.list[i]);
    g.gridIndex.push_back(static_cast<int>(i));
  }
}

int NearestWvlIndex(double wvl) {
  const std::vector<float>& list = WavelengthGrid.list;
  if (list.empty()) return -1;
  int lo = 0;
  int hi = static_cast<int>(list.size()) - 1;
  // Bisection needs the ascending list and stops at two neighbours. For 3000, 4000, 5000 and wvl
  // 4500 it ends with lo 1 and hi 2; both lie 500 away, so hi is returned.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (wvl > list[mid])
      lo = mid;
    else
      hi = mid;
  }
  return std::fabs(wvl - list[lo]) < std::fabs(list[hi] - wvl) ? lo : hi;
}

bool WvlMatch(double a, double b) { return std::fabs(a - b) < WvlRelTolerance * a; }

void ResetLayerEvalCache() {
  CachedWavelength = -9999.0;
  BandwidthCacheActive = 0;
  BandwidthCacheValid = 0;
  if (LayerCacheOff == 0) InvalidateAllLayerCaches();
}

void LayerEvalState_ResetForTests() {
  CalcSerial = 0;
  CachedWavelength = -9999.0;
  BandwidthCacheValid = 0;
  BandwidthCacheActive = 0;
  BandwidthNodeIndex = 0;
  BandwidthNodeCount = 0;
  LayerCacheOff = 0;
  LayerCacheWork = 0;
  InternalCacheOff = 0;
  for (int& c : CalcCounters) c = 0;
  WvlRelTolerance = 1e-6;
  WavelengthGrid = WavelengthGridRecord{};
}
