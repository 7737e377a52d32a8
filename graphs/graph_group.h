// Grouping a data set's points into curves: runs of points of the same
// appended file, file class and data type (the resting keys 6, 7, 5), each
// run sorted by the order keys, cut into curves where a split key changes.
// At most 200 curves. GraphKeyCompare is the graph's own copy of the
// seven-key point comparator, with a key list of its own so that a grouping
// never disturbs a fit's ordering. Key codes: 1 wavelength, 2 angle, 3 time,
// 4 stamp, 5 type then ellipsometer type, 6 file slot, 7 file mode then the
// two stamp kinds, 8 type, 9 ellipsometer type, 10 enabled, 15 and 16 the
// extra values; a negative code compares descending.
#pragma once

#include <cstdint>

struct DataSet;
struct DataPoint;

struct GraphKeyListType {
  int keys[7];
  const DataPoint* points;
};
extern GraphKeyListType GraphKeyList;

int GraphKeyCompare(const DataPoint* a, const DataPoint* b);
bool GraphKeyIndexCompare(std::int32_t a, std::int32_t b);  // a before b

// Fills indices (the used points, curve after curve) and curveStart (offset
// of each curve, then the end; curveStart[0] is the caller's 0); returns the
// number of used points, the curve count in curveCount.
int GraphGroupCurves(const DataSet* set, int quantity, std::int32_t* indices, std::int32_t* curveStart,
                     int* pointCount, int* curveCount, int sort, const int split[4], const int order[4]);
