#include "graphs/graph_links.h"

#include <cstdlib>

#include "data/data_set.h"
#include "fit/regression/fit_orderings.h"

namespace {
std::atomic<int> g_fitEngineBusy{0}, g_graphCalcBusy{0}, g_dataChangeBusy{0};
GraphEngineFlags g_flags{&g_fitEngineBusy, &g_graphCalcBusy, &g_dataChangeBusy};
}  // namespace

GraphEngineFlags& GraphEngine() { return g_flags; }

void SetGraphEngineFlags(const GraphEngineFlags& flags) {
  g_flags.fitEngineBusy = flags.fitEngineBusy ? flags.fitEngineBusy : &g_fitEngineBusy;
  g_flags.graphCalcBusy = flags.graphCalcBusy ? flags.graphCalcBusy : &g_graphCalcBusy;
  g_flags.dataChangeBusy = flags.dataChangeBusy ? flags.dataChangeBusy : &g_dataChangeBusy;
}

void GraphSortPoints(DataSet* set, int noAngle) {
  if (set == nullptr || set->points == nullptr || set->numPoints < 2) return;
  std::qsort(set->points, static_cast<std::size_t>(set->numPoints), sizeof(DataPoint),
             noAngle ? &DataPointCompareNoAngle : &DataPointCompare);
}

void GraphLinks_ResetForTests() {
  g_fitEngineBusy = g_graphCalcBusy = g_dataChangeBusy = 0;
  g_flags = {&g_fitEngineBusy, &g_graphCalcBusy, &g_dataChangeBusy};
}
