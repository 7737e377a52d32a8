#include "graphs/graph_links.h"

#include "core/log.h"

namespace {
std::atomic<int> g_fitEngineBusy{0}, g_graphCalcBusy{0}, g_dataChangeBusy{0};
GraphEngineFlags g_flags{&g_fitEngineBusy, &g_graphCalcBusy, &g_dataChangeBusy};
GraphPointSortFn g_sort = nullptr;
std::atomic<bool> g_sortReported{false};
}  // namespace

GraphEngineFlags& GraphEngine() { return g_flags; }

void SetGraphEngineFlags(const GraphEngineFlags& flags) {
  g_flags.fitEngineBusy = flags.fitEngineBusy ? flags.fitEngineBusy : &g_fitEngineBusy;
  g_flags.graphCalcBusy = flags.graphCalcBusy ? flags.graphCalcBusy : &g_graphCalcBusy;
  g_flags.dataChangeBusy = flags.dataChangeBusy ? flags.dataChangeBusy : &g_dataChangeBusy;
}

void SetGraphPointSort(GraphPointSortFn fn) { g_sort = fn; }

bool GraphSortPoints(DataSet* set, int noAngle) {
  if (g_sort == nullptr) {
    if (!g_sortReported.exchange(true)) LogMessage("graphs: data-point ordering not built yet, sort skipped");
    return false;
  }
  g_sort(set, noAngle);
  return true;
}

void GraphLinks_ResetForTests() {
  g_fitEngineBusy = g_graphCalcBusy = g_dataChangeBusy = 0;
  g_flags = {&g_fitEngineBusy, &g_graphCalcBusy, &g_dataChangeBusy};
  g_sort = nullptr;
  g_sortReported = false;
}
