// The grid of a surface over one or two expanded fit parameters: each
// parameter's range and point count (parm2 -1: one parameter), shared by the
// MSE surface study and the BARC surface.
#pragma once

#include <algorithm>
#include <cstdint>

struct SurfaceGrid {
  double min1 = 0.0;
  double max1 = 10.0;
  double span1 = 0.0;
  double min2 = 0.0;
  double max2 = 10.0;
  double span2 = 0.0;
  std::int32_t parm1 = 0;
  std::int32_t parm2 = -1;  // none
  std::int32_t points1 = 11;
  std::int32_t points2 = 11;

  // Each range in ascending order, with its span.
  void SortRanges() {
    if (max1 < min1) std::swap(min1, max1);
    if (max2 < min2) std::swap(min2, max2);
    span1 = max1 - min1;
    span2 = max2 - min2;
  }
};
