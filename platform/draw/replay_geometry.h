// The geometry every renderer of a display list draws with, so that a PNG,
// a PDF and an SVG of one list agree. A device unit is a pixel whose centre
// is at +0.5: a one-unit line through (x, y) covers the pixel at x, and a
// rectangle's outline runs over its left column to the column before its
// right edge, as on a raster display.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/draw/display_list.h"

namespace platform::draw {

struct RealRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The path of a rectangle or ellipse's outline (the rectangle it fills when
// it has no pen). An inside-frame pen keeps its whole width inside.
inline RealRect OutlineRect(const DrawOp& op) {
  const IntRect& r = op.rect;
  if (op.pen.style == PenStyle::kNull) return {double(r.left), double(r.top), double(r.right - r.left), double(r.bottom - r.top)};
  const double inset = op.pen.style == PenStyle::kInsideFrame ? op.pen.width / 2.0 : 0.5;
  return {r.left + inset, r.top + inset, std::max(0.0, r.right - r.left - 2 * inset),
          std::max(0.0, r.bottom - r.top - 2 * inset)};
}

inline double PixelCentre(int v) { return v + 0.5; }

// Dash lengths in pen widths (empty: solid).
inline std::vector<double> DashPattern(PenStyle s) {
  switch (s) {
    case PenStyle::kDash: return {6, 2};
    case PenStyle::kDot: return {1, 1};
    case PenStyle::kDashDot: return {3, 2, 1, 2};
    case PenStyle::kDashDotDot: return {3, 1, 1, 1, 1, 1};
    default: return {};
  }
}

// An arc of an ellipse's box: the parameter angles (radians, counter-
// clockwise as seen, 0 at three o'clock) of the radials through the start
// and end points, and the sweep from one to the other (full turn when they
// meet).
struct ArcAngles {
  double start = 0, sweep = 0;
};
inline ArcAngles ArcOf(const RealRect& box, IntPoint p1, IntPoint p2) {
  const double cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  const double rx = std::max(box.w / 2, 1e-9), ry = std::max(box.h / 2, 1e-9);
  auto angle = [&](IntPoint p) { return std::atan2((cy - PixelCentre(p.y)) / ry, (PixelCentre(p.x) - cx) / rx); };
  const double a1 = angle(p1), a2 = angle(p2);
  double sweep = a2 - a1;
  while (sweep <= 0) sweep += 2 * M_PI;
  return {a1, sweep};
}

}  // namespace platform::draw
