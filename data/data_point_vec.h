// Growable vectors of data points as the fit studies keep their data blocks.
#pragma once

#include <vector>

#include "data/data_set.h"

// Resizes to exactly n points (new points all zero): 0 when the vector holds
// n points afterwards (at once when it did already), else -1.
inline int DataPointVecResizeChecked(std::vector<DataPoint>& v, std::size_t n) {
  if (v.size() == n) return 0;
  try {
    v.resize(n, DataPoint{});
  } catch (...) {
    return -1;
  }
  return v.size() == n ? 0 : -1;
}

// The vector becomes a copy of the count points from first on; 0 (-1 when
// the room cannot be had, the vector then unchanged).
inline int DataPointVecAssign(std::vector<DataPoint>& v, const DataPoint* first, int count) {
  try {
    if (first == nullptr || count <= 0)
      v.clear();
    else
      v.assign(first, first + count);
  } catch (...) {
    return -1;
  }
  return 0;
}

// Gives the storage up.
inline void DataPointVecFreeStorage(std::vector<DataPoint>& v) { std::vector<DataPoint>().swap(v); }
