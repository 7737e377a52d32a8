/*
 * Sorts a data set's points in place with one of the fit's two comparators; a missing set or fewer
 * than two points is left alone.
 */
#include "graphs/graph_links.h"

#include <cstdlib>

#include "core/engine_state.h"
#include "data/data_set.h"
#include "fit/engine/fit_orderings.h"

void GraphSortPoints(DataSet* set, int noAngle) {
  if (set == nullptr || set->points == nullptr || set->numPoints < 2) return;
  std::qsort(set->points, static_cast<std::size_t>(set->numPoints), sizeof(DataPoint),
             noAngle ? &DataPointCompareNoAngle : &DataPointCompare);
}

void GraphLinks_ResetForTests() { EngineState_ResetForTests(); }
