// What the graph needs of the fit: the sort of a data set by the fit's point
// orderings. (The engine flags that keep the fit, the graph and the storing
// of measured points apart are core/engine_state.h.)
#pragma once

struct DataSet;

// Sorts a data set's points: DataPointCompareNoAngle when noAngle, else
// DataPointCompare.
void GraphSortPoints(DataSet* set, int noAngle);

void GraphLinks_ResetForTests();
