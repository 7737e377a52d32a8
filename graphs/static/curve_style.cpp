// Drawing with a curve style: pens, the dash walk and the plot symbols.
#include <algorithm>
#include <cmath>

#include "graphs/static/element.h"
#include "graphs/static/schemes.h"

using namespace platform;

namespace {

// Draws curves and plot symbols on a device context from the values SelectPens caches, so
// SelectPens has to run first; it also restarts the dash walk. MoveTo and LineTo keep the exact
// position in current, and the place in the dash pattern carries over from segment to segment.
// DrawSymbol sets a table shape around a point and leaves the pen at that point. Coordinates are
// cut to int only on their way to the device, where NaN or a magnitude of 2e9 or more becomes 0.
int CurveStyleTrunc(double v) { return std::fabs(v) < 2e9 ? static_cast<int>(v) : 0; }

struct Shape {
  enum Kind { kNone, kPolygon, kEllipse, kLines } kind;
  int count;
  int points[11][2];
};

// The unit shapes in thousandths of the symbol size (code 1..10; 101..108
// are 1..8 filled).
const Shape& ShapeOf(int code) {
  static const Shape kShapes[11] = {
      {Shape::kNone, 0, {}},
      {Shape::kPolygon, 5, {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}, {-500, -500}}},
      {Shape::kPolygon, 3, {{-500, -289}, {500, -289}, {0, 711}}},
      {Shape::kEllipse, 2, {{-500, -500}, {500, 500}}},
      {Shape::kPolygon, 4, {{-500, -500}, {500, 500}, {500, -500}, {-500, 500}}},
      {Shape::kPolygon, 5, {{0, -600}, {600, 0}, {0, 600}, {-600, 0}, {0, -600}}},
      {Shape::kPolygon, 3, {{-500, 289}, {500, 289}, {0, -711}}},
      {Shape::kPolygon,
       11,
       {{0, -500},
        {113, -155},
        {476, -155},
        {183, 59},
        {294, 405},
        {0, 192},
        {-294, 405},
        {-183, 59},
        {-476, -155},
        {-113, -155},
        {0, -500}}},
      {Shape::kPolygon, 4, {{-500, -500}, {500, -500}, {-500, 500}, {500, 500}}},
      {Shape::kLines, 4, {{-500, -500}, {500, 500}, {500, -500}, {-500, 500}}},
      {Shape::kLines, 4, {{0, -600}, {0, 600}, {600, 0}, {-600, 0}}},
  };
  // Folds a filled code onto its outline, 103 onto 3; 109 and 110 are left alone and get the empty
  // shape below.
  if (code > 100 && code <= 108) code -= 100;
  return code >= 0 && code <= 10 ? kShapes[code] : kShapes[0];
}

}  // namespace

void CurveStyle::SelectPens(HDC dc, PenBrushSelection* t, int symbol_mode) {
  tools = t;
  auto* curve = dynamic_cast<StaticGraphElement*>(owner);
  StaticGraphElement* doc = curve ? curve->GetDocument() : nullptr;
  if (doc != nullptr) {
    doc->border.Update(doc);
    if (doc->border.fill)
      fillcolor.index = -8996;
    else
      fillcolor.index = 18;
  }
  const COLORREF line = linecolor.Update(this);
  const COLORREF fill = fillcolor.Update(this);
  pattern_ = dash.Update(this);
  symbol_code_ = symbol.Update(this);
  symbol_size_ = symbolsize.Update(this);
  thickness_ = thickness.Update(this);
  double w = thickness_;
  // In symbol mode the pen is at most a tenth of the symbol size: thickness 50 with size 300 gives
  // 30. The dash walk still uses the full thickness_.
  if (symbol_mode) w = std::min(w, symbol_size_ * 0.1);
  w = std::max(w, 1.0);
  if (tools != nullptr) {
    if (symbol_code_ > 100)
      tools->Select(dc, -1, w, PS_SOLID, line, 0, line);
    else if (fillcolor.resolved == 18)
      tools->Select(dc, -1, w, PS_SOLID, line, -1, line);
    else
      tools->Select(dc, -1, w, PS_SOLID, line, 0, fill);
  }
  dash_done = 0;
  dash_index = 0;
  pen_down = 1;
  // The first entry picks the mode: positive walks the dashes, zero draws solid, negative only
  // moves the pen.
  dash_state = pattern_[0] > 0 ? 1 : pattern_[0] < 0 ? -1 : 0;
}

void CurveStyle::MoveTo(HDC dc, double x, double y) {
  MoveToEx(dc, CurveStyleTrunc(x), CurveStyleTrunc(y), nullptr);
  current[0] = x;
  current[1] = y;
}

void CurveStyle::LineTo(HDC dc, double x, double y) {
  if (dash_state <= 0) {
    if (dash_state == 0)
      platform::LineTo(dc, CurveStyleTrunc(x), CurveStyleTrunc(y));
    else
      MoveToEx(dc, CurveStyleTrunc(x), CurveStyleTrunc(y), nullptr);
    current[0] = x;
    current[1] = y;
    return;
  }
  double dx = x - current[0], dy = y - current[1];
  double length = std::hypot(dx, dy);
  const double f = std::max(1.0, thickness_ * 0.0133);
  // A bounded number of steps: dashes shorter than a unit on a long line
  // would otherwise walk for ever.
  for (int guard = 0; length > 0 && guard < 1000000; ++guard) {
    const double item = dash_index < pattern_.size() ? pattern_[dash_index] : 0;
    // Half the thickness moves from each dash to the gap after it: entries of 100 at thickness 20
    // give a dash of 90 and a gap of 110, so the period stays 200.
    const double stretch = pen_down ? item * f - thickness_ / 2 : item * f + thickness_ / 2;
    // The segment ends inside the current piece; dash_done keeps the length used, so the next
    // LineTo carries on round the corner.
    if (dash_done + length <= stretch) {
      if (pen_down)
        platform::LineTo(dc, CurveStyleTrunc(x), CurveStyleTrunc(y));
      else
        MoveToEx(dc, CurveStyleTrunc(x), CurveStyleTrunc(y), nullptr);
      current[0] = x;
      current[1] = y;
      dash_done += length;
      return;
    }
    // With stretch 90, 30 already done and length 200, step is 0.3. The clamp stops a piece
    // shorter than half the thickness from stepping backwards.
    const double step = std::max(0.0, stretch - dash_done) / length;
    current[0] += step * dx;
    current[1] += step * dy;
    if (pen_down)
      platform::LineTo(dc, CurveStyleTrunc(current[0]), CurveStyleTrunc(current[1]));
    else
      MoveToEx(dc, CurveStyleTrunc(current[0]), CurveStyleTrunc(current[1]), nullptr);
    dash_done = 0;
    ++dash_index;
    pen_down = !pen_down;
    // The first entry not above zero ends the pattern, which restarts with a dash.
    if (dash_index >= pattern_.size() || !(pattern_[dash_index] > 0)) {
      dash_index = 0;
      pen_down = 1;
    }
    dx = x - current[0];
    dy = y - current[1];
    length = std::hypot(dx, dy);
  }
  // Reached when no length is left or the guard runs out; the pen goes to the end point without
  // drawing.
  MoveToEx(dc, CurveStyleTrunc(x), CurveStyleTrunc(y), nullptr);
  current[0] = x;
  current[1] = y;
}

void CurveStyle::DrawSymbol(HDC dc, double x, double y, double sx, double sy) {
  const int code = symbol_code_;
  const double e = code == 0 ? 10 : symbol_size_ * 0.1;
  // At size 300, e is 30 and a table value of 500 becomes 150, half the size; codes 7 and 107 come
  // out a tenth larger.
  const double k = (code == 7 || code == 107) ? 0.011 : 0.01;
  const Shape& shape = ShapeOf(code);
  POINT p[11];
  for (int i = 0; i < shape.count; ++i) {
    const int cx = CurveStyleTrunc(e * shape.points[i][0] * k),
              cy = CurveStyleTrunc(e * shape.points[i][1] * k);
    p[i].x = CurveStyleTrunc(x + sx * cx);
    p[i].y = CurveStyleTrunc(y + sy * cy);
  }
  switch (shape.kind) {
    case Shape::kPolygon: Polygon(dc, p, shape.count); break;
    case Shape::kEllipse: Ellipse(dc, p[0].x, p[0].y, p[1].x, p[1].y); break;
    case Shape::kLines:
      for (int i = 0; i + 1 < shape.count; i += 2) {
        MoveToEx(dc, p[i].x, p[i].y, nullptr);
        platform::LineTo(dc, p[i + 1].x, p[i + 1].y);
      }
      break;
    case Shape::kNone: break;
  }
  // The shapes may have moved the device's pen, so it returns to the centre for the next line.
  MoveTo(dc, x, y);
}
