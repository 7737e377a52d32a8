// Orderings of data points: fixed comparators and one comparator configured
// by a list of up to seven keys, which its caller passes (two merits may
// sort at the same time). The fixed comparators take two addresses and
// return -1, 0 or 1 as a standard sort routine expects.
#pragma once

#include <array>

struct DataPoint;

// Key codes -16..16: the absolute value selects the field(s), the sign the
// direction (positive ascending). 1 wavelength, 2 angle, 3 time, 4 stamp,
// 5 type then ellipsometer type, 6 file slot, 7 class then sub-classes,
// 8 type, 9 ellipsometer type, 10 selected, 15 extra1, 16 extra2; every
// other code compares nothing.
inline constexpr int kDataPointKeys = 7;
using DataPointKeys = std::array<int, kDataPointKeys>;

// -1, 0 or 1: a before, equal to or after b under the keys.
int DataPointKeyCompare(const DataPointKeys& keys, const DataPoint& a, const DataPoint& b);
// Sorts count indices into points by the keys; indices whose points are
// equal under the keys keep their order (the merit's groups and sums
// follow this order, so it must not depend on the sort routine).
void DataPointIndexSort(int* index, int count, const DataPoint* points, const DataPointKeys& keys);
// Ascending by file slot, type, stamp, time, angle, wavelength.
int DataPointCompare(const void* a, const void* b);
// The same without the angle.
int DataPointCompareNoAngle(const void* a, const void* b);
// Two doubles, ascending.
int CompareDoubleAsc(const void* a, const void* b);
