/*
 * Rebuilds the wavelength grid, finds list entries by wavelength and resets the state that the
 * layers' epsilon caches depend on. Each function works on the context it is given, except the
 * test reset, which restores the program's own.
 */
#include "model/optics/layer_eval_state.h"

#include <cmath>

#include "core/bisect.h"
#include "model/optics/layer_base.h"

void WavelengthGrid_Rebuild(CalcContext& cx) {
  WavelengthGridRecord& g = cx.WavelengthGrid;
  g.grid.clear();
  g.gridIndex.clear();
  for (size_t i = 0; i < g.list.size(); ++i) {
    // Entries beyond the end of the selection flags count as selected, so an empty selection keeps
    // the whole list.
    const bool selected = i >= g.selected.size() || g.selected[i] != 0;
    if (!selected) continue;
    g.grid.push_back(g.list[i]);
    g.gridIndex.push_back(static_cast<int>(i));
  }
}

int NearestWvlIndex(const CalcContext& cx, double wvl) {
  const std::vector<float>& list = cx.WavelengthGrid.list;
  if (list.empty()) return -1;
  int lo = 0;
  int hi = static_cast<int>(list.size()) - 1;
  BisectAscending([&list](int i) { return list[i]; }, wvl, lo, hi);
  return std::fabs(wvl - list[lo]) < std::fabs(list[hi] - wvl) ? lo : hi;
}

bool WvlMatch(const CalcContext& cx, double a, double b) {
  // The tolerance scales with a, so a zero a matches nothing, itself included.
  return std::fabs(a - b) < cx.WvlRelTolerance * a;
}

void ResetLayerEvalCache(CalcContext& cx) {
  cx.CachedWavelength = -9999.0;
  cx.BandwidthCacheActive = 0;
  cx.BandwidthCacheValid = 0;
  // The layers' one-value caches are the program's context's: another
  // context (a thread of its own) must not write them.
  if (cx.LayerCacheOff == 0 && &cx == &TheCalcContext) InvalidateAllLayerCaches();
}

void LayerEvalState_ResetForTests() {
  static_cast<LayerEvalCacheState&>(TheCalcContext) = LayerEvalCacheState{};
}
