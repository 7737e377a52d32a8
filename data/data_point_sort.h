// The one ordering of data points by a list of signed sort keys, shared by
// the data conversions ("createdifference", "converttostats",
// "converttodynamic", "thzsttr_stats1") and the data blocks of the fit
// studies. The caller sets all seven keys (0 after the last one wanted) and,
// for an index sort, the sort base just before it sorts or compares; they
// stay as left.
//
// Keys (negative: descending): 1 wavelength, 2 angle, 3 time, 4 stamp
// value, 5 data-type code then sub-class byte, 6 appended-file index,
// 7 class then sub-class 1 then sub-class 2, 8 data-type code, 9 sub-class
// byte, 10 enabled flag, 15 extra value 1, 16 extra value 2. Other numbers
// compare nothing and are passed over; a zero key after the first ends the
// comparison. Floats that are neither less nor greater (equal, or a NaN on
// either side) tie and the next field decides.
#pragma once

#include <initializer_list>

struct DataPoint;

inline constexpr int kDataPointSortKeyCount = 7;
extern int DataPointSortKeys[kDataPointSortKeyCount];
// First point of the array an index sort refers to; null when none is set.
extern const DataPoint* DataPointSortBase;

// Sets the keys in order, the rest to 0 (at most seven are taken).
void DataPointSetSortKeys(std::initializer_list<int> keys);

// One key's ascending comparison (key 1 to 16; 0 for a tie and for a
// number that compares nothing).
int DataPointCompareOneKey(const DataPoint& a, const DataPoint& b, int key);

// -1 when a sorts before b, 1 after, 0 when the keys find no difference
// (a quicksort comparison over DataPoint records).
int DataPointCompareByKey(const void* a, const void* b);
// The same for two point indices (int) into DataPointSortBase.
int DataPointIndexCompareByKey(const void* a, const void* b);

// Sorts n points (or n indices into DataPointSortBase) by the keys with a
// routine that stays in bounds whatever the keys answer (NaN ties included);
// equal points keep their order. False when its work buffer cannot be had.
bool DataPointSortByKey(DataPoint* points, int n);
bool DataPointIndexSortByKey(int* indices, int n);
