/*
 * Compares data points one key at a time, the first key that differs deciding. The fixed
 * comparators walk a built-in key order; the configurable one takes its keys from the caller and
 * also serves the index sort, which leaves the points in place.
 */
#include "fit/engine/fit_orderings.h"

#include <algorithm>
#include <cstdlib>

#include "data/data_point_sort.h"
#include "data/data_set.h"

namespace {

int CompareByCode(const DataPoint& a, const DataPoint& b, int code) {
  return DataPointCompareOneKey(a, b, code);
}

}  // namespace

int DataPointKeyCompare(const DataPointKeys& keys, const DataPoint& a, const DataPoint& b) {
  for (int key : keys) {
    // A zero fills an unused slot; the keys after it still count.
    if (key < -16 || key > 16 || key == 0) continue;
    const int r = CompareByCode(a, b, std::abs(key));
    // With keys -2, 1 angles descend and equal angles go by ascending wavelength.
    if (r != 0) return key > 0 ? r : -r;
  }
  return 0;
}

int DataPointCompare(const void* pa, const void* pb) {
  const DataPoint& a = *static_cast<const DataPoint*>(pa);
  const DataPoint& b = *static_cast<const DataPoint*>(pb);
  for (int code : {6, 8, 4, 3, 2, 1})
    if (const int r = CompareByCode(a, b, code); r != 0) return r;
  return 0;
}

int DataPointCompareNoAngle(const void* pa, const void* pb) {
  const DataPoint& a = *static_cast<const DataPoint*>(pa);
  const DataPoint& b = *static_cast<const DataPoint*>(pb);
  for (int code : {6, 8, 4, 3, 1})
    if (const int r = CompareByCode(a, b, code); r != 0) return r;
  return 0;
}

int CompareDoubleAsc(const void* pa, const void* pb) {
  const double a = *static_cast<const double*>(pa);
  const double b = *static_cast<const double*>(pb);
  // A NaN compares equal to everything here.
  return a < b ? -1 : (a > b ? 1 : 0);
}

void DataPointIndexSort(int* index, int count, const DataPoint* points, const DataPointKeys& keys) {
  if (count < 2) return;
  std::stable_sort(index, index + count, [points, &keys](int a, int b) {
    return DataPointKeyCompare(keys, points[a], points[b]) < 0;
  });
}
