// Bisection of a bracket over ascending values.
#pragma once

// Narrows lo < hi to neighbours (hi = lo + 1) with value(lo) < x <= value(hi)
// as far as the values allow: value(i) is entry i of an ascending sequence.
// A bracket already that narrow (or empty) stays as it is.
template <class Value>
inline void BisectAscending(Value value, double x, int& lo, int& hi) {
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (value(mid) < x)
      lo = mid;
    else
      hi = mid;
  }
}
