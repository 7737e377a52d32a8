/*
 * Compares points field by field following a global list of signed keys, and sorts points or
 * indices with that comparison. The qsort-style callbacks and the two sort functions share one
 * comparison, so they agree on the order. Keys and sort base are global state read during each
 * comparison, so they must be set beforehand and stay unchanged until the sort ends.
 */
#include "data/data_point_sort.h"

#include <cstdint>

#include "core/bounded_sort.h"
#include "data/data_set.h"

int DataPointSortKeys[kDataPointSortKeyCount] = {};
const DataPoint* DataPointSortBase = nullptr;

namespace {

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int DataPointCompareOneKey(const DataPoint& a, const DataPoint& b, int key) {
  int c = 0;
  switch (key) {
    case 1: return Order(a.wvl, b.wvl);
    case 2: return Order(a.angle, b.angle);
    case 3: return Order(a.time, b.time);
    case 4: return Order(a.stamp, b.stamp);
    case 5:
      c = Order(a.type, b.type);
      // Types that match are separated by the ellipsometer type; keys 8 and 9 compare the same two
      // fields singly.
      return c != 0 ? c : Order(a.ellipsometerType, b.ellipsometerType);
    case 6: return Order(a.fileSlot, b.fileSlot);
    case 7:
      c = Order(a.fileMode, b.fileMode);
      if (c == 0) c = Order(a.fileStamp1, b.fileStamp1);
      return c != 0 ? c : Order(a.fileStamp2, b.fileStamp2);
    case 8: return Order(a.type, b.type);
    case 9: return Order(a.ellipsometerType, b.ellipsometerType);
    case 10: return Order(a.selected, b.selected);
    case 15: return Order(a.extra1, b.extra1);
    case 16: return Order(a.extra2, b.extra2);
    default: return 0;
  }
}

namespace {

int Compare(const DataPoint& a, const DataPoint& b) {
  for (int k = 0; k < kDataPointSortKeyCount; ++k) {
    const int key = DataPointSortKeys[k];
    if (key == 0) {
      if (k == 0) continue;  // a first key of 0 passes on
      return 0;
    }
    // The sign affects only the direction. With keys 6, -1, points of one file slot run from long
    // to short wavelength: 5000 comes before 4000.
    const int c = DataPointCompareOneKey(a, b, key < 0 ? -key : key);
    if (c != 0) return key < 0 ? -c : c;
  }
  return 0;
}

}  // namespace

void DataPointSetSortKeys(std::initializer_list<int> keys) {
  int k = 0;
  for (int key : keys)
    if (k < kDataPointSortKeyCount) DataPointSortKeys[k++] = key;
  // Clearing the rest keeps keys of an earlier, longer list from taking part.
  for (; k < kDataPointSortKeyCount; ++k) DataPointSortKeys[k] = 0;
}

int DataPointCompareByKey(const void* a, const void* b) {
  return Compare(*static_cast<const DataPoint*>(a), *static_cast<const DataPoint*>(b));
}

int DataPointIndexCompareByKey(const void* a, const void* b) {
  const DataPoint* base = DataPointSortBase;
  // Without a base the indices refer to nothing, so they count as tied.
  if (base == nullptr) return 0;
  return Compare(base[*static_cast<const int*>(a)], base[*static_cast<const int*>(b)]);
}

bool DataPointSortByKey(DataPoint* points, int n) {
  return BoundedStableSort(
      points, n, [](const DataPoint& x, const DataPoint& y) { return Compare(x, y) < 0; });
}

bool DataPointIndexSortByKey(int* indices, int n) {
  const DataPoint* base = DataPointSortBase;
  // Fewer than two indices need no comparison and count as sorted; more cannot be ordered without
  // a base, and the array is left as it was.
  if (base == nullptr) return n < 2;
  return BoundedStableSort(indices, n,
                           [base](int x, int y) { return Compare(base[x], base[y]) < 0; });
}
