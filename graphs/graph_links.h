// What the graph needs of the fit that the fit does not offer yet: the three
// engine flags that keep the fit, the graph and the storing of measured
// points apart, and the two point orderings of the data selection. The fit
// registers its own flags and sorts here when it is built; until then the
// graph keeps flags of its own (nothing else holds them) and a sort that is
// asked for fails and says so once in the log.
#pragma once

#include <atomic>

struct DataSet;

struct GraphEngineFlags {
  std::atomic<int>* fitEngineBusy;
  std::atomic<int>* graphCalcBusy;
  std::atomic<int>* dataChangeBusy;
};
GraphEngineFlags& GraphEngine();
// nullptr members keep the graph's own flags.
void SetGraphEngineFlags(const GraphEngineFlags& flags);

// Sorts a data set's points: DataPointCompareNoAngle when noAngle, else
// DataPointCompare. Returns false (logged once) while no sort is registered.
using GraphPointSortFn = void (*)(DataSet* set, int noAngle);
void SetGraphPointSort(GraphPointSortFn fn);
bool GraphSortPoints(DataSet* set, int noAngle);

void GraphLinks_ResetForTests();
