// What the graph needs of the fit: the three engine flags that keep the fit,
// the graph and the storing of measured points apart, and the sort of a data
// set by the fit's point orderings. The fit engine registers its own flags
// here when it is built; until then the graph keeps flags of its own
// (nothing else holds them).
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
// DataPointCompare.
void GraphSortPoints(DataSet* set, int noAngle);

void GraphLinks_ResetForTests();
