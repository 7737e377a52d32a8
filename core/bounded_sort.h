// A stable merge sort whose every index stays within the array whatever the
// comparison answers. std::sort and std::stable_sort need a strict weak
// ordering; comparators that let a NaN tie with everything are not one, and
// with them those routines may read outside the range. Here a comparison
// only chooses which of two runs gives the next element, so a comparator
// that is not transitive yields some order of the same elements, never a
// stray read or a lost element.
#pragma once

#include <new>
#include <vector>

// Sorts first[0 .. n-1] so that no element follows one that `before` says
// it comes before, as far as the answers allow; equal elements keep their
// order. False (nothing moved) when the work buffer cannot be had.
template <class T, class Before>
bool BoundedStableSort(T* first, int n, Before before) {
  if (first == nullptr || n < 2) return true;
  std::vector<T> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  T* from = first;
  T* to = buffer.data();
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      const int mid = lo + width < n ? lo + width : n;
      const int hi = lo + 2 * width < n ? lo + 2 * width : n;
      int i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    T* t = from;
    from = to;
    to = t;
  }
  if (from != first)
    for (int k = 0; k < n; ++k) first[k] = from[k];
  return true;
}
