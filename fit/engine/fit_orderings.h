// Orderings of data points: fixed comparators and one comparator configured
// by a list of up to seven keys. Every comparator takes two addresses and
// returns -1, 0 or 1 as a standard sort routine expects.
#pragma once

struct DataPoint;

// Key codes -16..16: the absolute value selects the field(s), the sign the
// direction (positive ascending). 1 wavelength, 2 angle, 3 time, 4 stamp,
// 5 type then ellipsometer type, 6 file slot, 7 class then sub-classes,
// 8 type, 9 ellipsometer type, 10 selected, 15 extra1, 16 extra2; every
// other code compares nothing.
inline constexpr int kDataPointKeys = 7;
extern int DataPointKeyList[kDataPointKeys];
// The point array DataPointIndexCompare works on.
extern const DataPoint* DataPointKeyBase;

int DataPointKeyCompare(const void* a, const void* b);
// Ascending by file slot, type, stamp, time, angle, wavelength.
int DataPointCompare(const void* a, const void* b);
// The same without the angle.
int DataPointCompareNoAngle(const void* a, const void* b);
// Two doubles, ascending.
int CompareDoubleAsc(const void* a, const void* b);
// Two int indices into DataPointKeyBase, compared by DataPointKeyCompare.
int DataPointIndexCompare(const void* a, const void* b);

// Key list 0 and no base (tests).
void FitOrderings_ResetForTests();
