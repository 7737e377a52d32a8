/*
 * Draws and edits two elements of the static graph page, an arrow and a ruler. The arrow takes its
 * position, angle and length from its two heads, which are elements of their own and can belong to
 * other elements; it measures again on each drawing pass and so follows them. Measuring has to
 * come before the geometry update, and that before the lines are drawn. The ruler shows its own
 * width as a number through an embedded label, whose text is rebuilt before it is measured or
 * drawn. Zoom is handed on to the embedded parts.
 */
#include "graphs/static/arrow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/math_constants.h"
#include "graphs/static/popup_menus.h"

using namespace platform;

namespace {

using static_graph::FreshMenu;
using static_graph::Separator;

// Cuts toward zero, so -3.7 becomes -3. Values of 2e9 or more in size, and NaN, give 0, because
// converting a double that does not fit an int is undefined.
int Trunc(double v) { return std::fabs(v) < 2e9 ? static_cast<int>(v) : 0; }

}  // namespace

// ---------------------------------------------------------------- arrow head

void StaticGraphArrowHead::ResetType() {
  StaticGraphElement::ResetType();
  type_name = "Arrow Head";
  width = height = 200;
  style = 0;
  candrag = 1;
  canselect = 1;
  anchor = 8;
  // A reset head belongs to no arrow. StaticGraphArrow::ResetType links it again afterwards.
  tail_of = tip_of = nullptr;
  toboundary = 0;
}

int StaticGraphArrowHead::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  // While no owner is attached, the id loaded earlier stands in for it, so a save made in that
  // state still writes the link.
  std::uint32_t owner_id = owner_element() ? owner_element()->id : loaded_owner_id;
  read_x("id=", &id);
  read_x("owner=", &owner_id);
  loaded_owner_id = owner_id;
  read_i("refpt=", &refpt);
  read_g("refx=", &refx);
  read_g("refy=", &refy);
  read_i("style=", &style);
  read_i("toboundary=", &toboundary);
  read_g("width=", &width);
  read_g("height=", &height);
  return 0;
}

int StaticGraphArrowHead::HitTest(int x, int y) {
  // A head bound to its owner's boundary cannot be picked, since Measure chooses its place.
  return toboundary ? 0 : StaticGraphElement::HitTest(x, y);
}

int StaticGraphArrowHead::TraceOutline(HDC dc, double dx, double dy) {
  // The circle's diameter is the zoomed height: a height of 200 at a zoom of 0.1 gives a radius of
  // 10.
  const double r = zoomy * height / 2;
  const int l = Trunc(px[8] - r + dx), t = Trunc(py[8] - r + dy), rr = Trunc(px[8] + r + dx),
            b = Trunc(py[8] + r + dy);
  const int x1 = Trunc(px[1] + dx), y1 = Trunc(py[1] + dy), x5 = Trunc(px[5] + dx),
            y5 = Trunc(py[5] + dy);
  // Two arcs between the same points, with the ends swapped, make up the full circle.
  Arc(dc, l, t, rr, b, x1, y1, x5, y5);
  Arc(dc, l, t, rr, b, x5, y5, x1, y1);
  // Draws the arrow as a line from this head, moved by the offset, to the other end, which stays
  // where the last Measure put it. The second block does the same for a tip.
  if (tail_of != nullptr) {
    MoveToEx(dc, Trunc(tail_of->tail_pt[0] + dx), Trunc(tail_of->tail_pt[1] + dy), nullptr);
    LineTo(dc, Trunc(tail_of->tip_pt[0]), Trunc(tail_of->tip_pt[1]));
  }
  if (tip_of != nullptr) {
    MoveToEx(dc, Trunc(tip_of->tip_pt[0] + dx), Trunc(tip_of->tip_pt[1] + dy), nullptr);
    LineTo(dc, Trunc(tip_of->tail_pt[0]), Trunc(tip_of->tail_pt[1]));
  }
  return 1;
}

// ---------------------------------------------------------------- arrow

StaticGraphArrow::StaticGraphArrow() { StaticGraphArrow::ResetType(); }

void StaticGraphArrow::ResetType() {
  StaticGraphElement::ResetType();
  type_name = "Arrow";
  width = 2000;
  height = 200;
  weight.SetRef(-9995);
  foreground.SetRef(-9984);
  tail.ResetType();
  tip.ResetType();
  // The back pointers are set after both heads are reset, because the reset clears them.
  tail.tail_of = this;
  tip.tip_of = this;
  anchor = 2;
  refpt = -99;
  candrag = 1;
  canselect = 1;
}

int StaticGraphArrow::FieldList(int direction, KvText text) {
  StaticGraphElement::FieldList(direction, text);
  weight.FileRW(direction, "borderweight=", text);
  kv_newline();
  foreground.FileRW(direction, "foreground=", text);
  kv_newline();
  tail.FileRW(direction, "arrowhead_from=", text);
  kv_newline();
  tip.FileRW(direction, "arrowhead_to=", text);
  kv_newline();
  return 0;
}

// Tries the head's reference points 0 to 7 and keeps the one whose origin is nearest to (x, y). If
// the distances start 50, 30, 30 and none is smaller, point 1 wins, as a tie keeps the earlier
// one. The choice stays in head.refpt.
void StaticGraphArrow::SnapToBoundary(StaticGraphArrowHead& head, double x, double y, double* ox,
                                      double* oy) {
  // Filled in first, so a head without an owner or not bound to the boundary still returns its
  // plain origin.
  head.GetOrigin(ox, oy);
  if (head.owner_element() == nullptr || !head.toboundary) return;
  int best = 0;
  double best_distance = 0;
  for (int r = 0; r < 8; ++r) {
    head.refpt = r;
    double hx, hy;
    head.GetOrigin(&hx, &hy);
    const double d = std::hypot(hx - x, hy - y);
    if (r == 0 || d < best_distance) {
      best = r;
      best_distance = d;
    }
  }
  head.refpt = best;
  // The loop only asked for origins, so the head's geometry is brought up to date with the final
  // choice.
  head.UpdateGeometry();
  head.GetOrigin(ox, oy);
}

// Derives the arrow's whole placement from where its heads are now. Ends at (100, 100) and (400,
// 500) with a zoom of 0.1 differ by 3000 and 4000, which gives a length of 5000 and an angle of
// about 53.1 degrees.
void StaticGraphArrow::Measure(HDC) {
  for (StaticGraphArrowHead* h : {&tail, &tip}) {
    if (h->owner_element() != nullptr && h->toboundary) {
      // Bound heads go back to one fixed point first, so the place found last time does not
      // influence the new search.
      h->anchorx = h->anchory = 0;
      h->refpt = 8;
    }
  }
  double tx, ty, qx, qy;
  tail.UpdateGeometry();
  tail.GetOrigin(&tx, &ty);
  tip.UpdateGeometry();
  tip.GetOrigin(&qx, &qy);
  // The tail snaps toward the tip's unsnapped origin, then the tip snaps toward the tail's final
  // place. Swapping the calls can change the points chosen.
  SnapToBoundary(tail, qx, qy, &tx, &ty);
  SnapToBoundary(tip, tx, ty, &qx, &qy);
  anchorx = tx / zoomx;
  anchory = ty / zoomy;
  const double dx = (qx - tx) / zoomx, dy = (qy - ty) / zoomy;
  alpha = tail.alpha = tip.alpha = std::atan2(dy, dx) * MathConstants.RadToDeg;
  length = width = std::hypot(dx, dy);
  const double w = weight.Update(this);
  // Twice the line weight, but at least 200: a weight of 50 gives 200 and 150 gives 300. The heads
  // take the same size.
  height = std::max(2 * w, 200.0);
  tail.width = tail.height = tip.width = tip.height = height;
  // The ends are stored with the zoom included, as the heads' TraceOutline draws from them
  // directly.
  tail_pt[0] = tx;
  tail_pt[1] = ty;
  tip_pt[0] = qx;
  tip_pt[1] = qy;
  extent_w = width;
  extent_h = height;
}

void StaticGraphArrow::DrawArrowLines(HDC dc, double dx, double dy) {
  if (length == 0) return;  // coincident ends: no direction, nothing to draw
  // Expresses the height as a fraction of the length. With 200 and 2000 it is 0.1, so the tail's
  // barbs end at 0.1 of the length and the tip's at 0.9.
  const double r = height / width;
  auto at = [&](double u, double v) {
    double x, y;
    FracToAbs(u, v, &x, &y);
    return POINT{Trunc(x + dx), Trunc(y + dy)};
  };
  const POINT p2{Trunc(px[2] + dx), Trunc(py[2] + dy)}, p6{Trunc(px[6] + dx), Trunc(py[6] + dy)};
  if (tail.style != 0) {
    // One stroke draws both barbs by passing through the line's end between them.
    const POINT v[4] = {at(r, 0), p2, at(r, 1), p2};
    platform::Polyline(dc, v, 4);
  }
  MoveToEx(dc, p2.x, p2.y, nullptr);
  LineTo(dc, p6.x, p6.y);
  if (tip.style != 0) {
    const POINT v[4] = {p6, at(1 - r, 1), p6, at(1 - r, 0)};
    platform::Polyline(dc, v, 4);
  }
}

int StaticGraphArrow::TraceOutline(HDC dc, double dx, double dy) {
  DrawArrowLines(dc, dx, dy);
  return 1;
}

int StaticGraphArrow::DrawPass1(HDC dc, double dx, double dy) {
  // Sets the anchor, angle and size that UpdateGeometry works from, so the two calls cannot be
  // swapped.
  Measure(dc);
  UpdateGeometry();
  const COLORREF colour = foreground.Update(this);
  tools.Select(dc, -1, zoomy * weight.Update(this), PS_SOLID, colour, -1, colour);
  DrawArrowLines(dc, dx, dy);
  tools.Restore(dc);
  return 1;
}

// Stores each end of a new arrow as a fraction of the element that owns its head. An end without
// an owner is left as it is.
int StaticGraphArrow::Element_AddDone(int, double x0, double y0, double x1, double y1) {
  if (StaticGraphElement* o = tail.owner_element()) o->AbsToFrac(&tail.refx, &tail.refy, x0, y0);
  if (StaticGraphElement* o = tip.owner_element()) o->AbsToFrac(&tip.refx, &tip.refy, x1, y1);
  return 0;
}

int StaticGraphArrow::MoveBy(double dx, double dy) {
  int r = StaticGraphElement::MoveBy(dx, dy);
  // A selected head is skipped here, because it gets its own move as part of the selection and
  // would otherwise travel twice as far.
  if (!tip.selected) r = tip.MoveBy(dx, dy);
  if (!tail.selected) r = tail.MoveBy(dx, dy);
  return r;
}

int StaticGraphArrow::SetZoom(double a, double b) {
  StaticGraphElement::SetZoom(a, b);
  tail.SetZoom(a, b);
  tip.SetZoom(a, b);
  return 1;
}

// Each of the three calls runs even if an earlier one fails, and the result is 1 only if all
// succeed. The heads get 2 for a nonzero dyn.
int StaticGraphArrow::Attach(int* count, StaticGraphElement** list, int dyn, double size) {
  const int parts = dyn != 0 ? 2 : 0;
  const int a = StaticGraphElement::Attach(count, list, dyn, size);
  const int b = tip.Attach(count, list, parts, size);
  const int c = tail.Attach(count, list, parts, size);
  return a && b && c ? 1 : 0;
}

HMENU StaticGraphArrow::BuildPopupMenu(HMENU* menu) {
  HMENU m = FreshMenu(menu);
  AppendMenu(m, MF_STRING, 2000, "&Edit " + type_name);
  AppendMenu(m, owner_element() ? MF_STRING : MF_GRAYED, 2001, "Edit &Owner");
  Separator(m);
  MenuForegroundColor(m);
  MenuArrowLineWidth(m);
  Separator(m);
  return m;
}

// ---------------------------------------------------------------- ruler

StaticGraphRuler::StaticGraphRuler() { StaticGraphRuler::ResetType(); }

void StaticGraphRuler::ResetType() {
  StaticGraphLabel::ResetType();
  type_name = "Ruler";
  width = 3000;
  height = 400;
  canprint = 0;
  label.clear();
  frameh = framev = 1;
  justifyh = justifyv = 1;
  dimension.ResetType();
  // Removes the handles of both the ruler and its label. PrepareControlBoxes later turns on those
  // the ruler needs.
  for (int i = 0; i < 9; ++i)
    square_box[i] = circle_box[i] = dimension.square_box[i] = dimension.circle_box[i] = 0;
  // The label is tied to the ruler after its own reset, so that it is placed relative to the
  // ruler.
  dimension.owner = this;
  dimension.refpt = 8;
  dimension.anchor = 0;
  dimension.anchorx = dimension.anchory = 0;
  dimension.justifyh = 1;
  dimension.text_color.index = 2;
  dimension.text_height.pickabs = dimension.text_height.base = dimension.text_height.value = 300;
}

int StaticGraphRuler::FieldList(int direction, KvText text) {
  // Uses the element's list, not the label's. The number needs no storing, since it is rebuilt
  // from the width.
  StaticGraphElement::FieldList(direction, text);
  kv_newline();
  read_i("justifyh=", &justifyh);
  read_i("justifyv=", &justifyv);
  read_i("frameh=", &frameh);
  read_i("framev=", &framev);
  return 0;
}

int StaticGraphRuler::HitTest(int x, int y) {
  return dimension.HitTest(x, y) || StaticGraphElement::HitTest(x, y) ? 1 : 0;
}

// The handles depend on justifyh: 0 gives only box 2, 2 gives only box 6, and 1 gives both. Auto
// sizing has none.
void StaticGraphRuler::PrepareControlBoxes() {
  for (int i = 0; i < 9; ++i) square_box[i] = circle_box[i] = 0;
  if (frameh == 0) return;  // auto sizing
  if (justifyh != 2) square_box[2] = 1;
  if (justifyh != 0) square_box[6] = 1;
}

// One stroke draws the first end bar, the long line and the second end bar, going back over part
// of each bar.
void StaticGraphRuler::DrawRulerLines(HDC dc) { Polyline(dc, {3, 1, 2, 6, 7, 5}, 0, 0); }

void StaticGraphRuler::FormatRulerText() {
  char text[64];
  // One millimetre is 100 units, so the default width of 3000 reads 30.0.
  std::snprintf(text, sizeof text, "%.1f", width * 0.01);
  dimension.label = text;
}

void StaticGraphRuler::Measure(HDC dc) {
  FormatRulerText();
  dimension.Measure(dc);
  extent_w = std::max(width, dimension.extent_w);
  // A label taller than half the ruler sticks out below it. With a height of 400 and a label
  // measuring 300, 200 is less than 300, so the extent is 200 + 300 = 500.
  extent_h = height / 2 < dimension.height ? height / 2 + dimension.extent_h : height;
  const double a = alpha * MathConstants.DegToRad;
  // Takes off the anchor's offset after rotation: at an angle of 0 this is just anchory.
  extent_h -= anchory * std::cos(a) - anchorx * std::sin(a);
}

int StaticGraphRuler::DrawPass1(HDC dc, double dx, double dy) {
  UpdateGeometry();
  const COLORREF colour = frameh == 1 ? alternate.Update(this) : foreground.Update(this);
  tools.Select(dc, -1, 1, PS_SOLID, colour, -1, colour);
  DrawRulerLines(dc);
  FormatRulerText();
  dimension.DrawPass1(dc, dx, dy);
  tools.Restore(dc);
  return 1;
}

int StaticGraphRuler::TraceOutline(HDC dc, double dx, double dy) {
  DrawRulerLines(dc);
  for (auto& box : control_boxes) {
    if (!box) continue;
    // The size may have changed during the drag, so each handle is placed again before it is
    // traced.
    box->UpdateGeometry();
    box->TraceOutline(dc, dx, dy);
  }
  FormatRulerText();
  if (band_shown) {
    // The erasing call wipes the text drawn during the drag.
    const ColorScheme keep = dimension.text_color;
    // Swapped for this one call only; if the index stayed, later drawing of the label would use it
    // too.
    dimension.text_color.index = -8996;
    dimension.DrawPass1(dc, dx, dy);
    dimension.text_color = keep;
    // Points the restored colour at the live label again, whatever owner the copy carried.
    dimension.text_color.owner = &dimension;
  } else {
    dimension.DrawPass1(dc, dx, dy);
  }
  return 1;
}

int StaticGraphRuler::SetZoom(double a, double b) {
  StaticGraphElement::SetZoom(a, b);
  dimension.SetZoom(a, b);
  return 1;
}

int StaticGraphRuler::Edit() {
  // Asks in millimetres and stores units: a width of 3000 is offered as 30, and an answer of 25.4
  // becomes 2540.
  width = AskNumber("Dimension in mm:", width * 0.01) * 100;
  return 1;
}

HMENU StaticGraphRuler::BuildPopupMenu(HMENU* menu) {
  HMENU m = FreshMenu(menu);
  AppendMenu(m, MF_STRING, 2000, "&Edit " + type_name);
  Separator(m);
  HMENU s = CreatePopupMenu();
  AppendMenu(s, MF_STRING, 3007, "auto sizing");
  AppendMenu(s, MF_STRING, 3008, "adjustable");
  if (frameh == 0) CheckMenuItem(s, 3007, MF_CHECKED);
  // Both 1 and 11 count as adjustable, although DrawPass1 uses the alternate colour only for 1.
  if (frameh == 1 || frameh == 11) CheckMenuItem(s, 3008, MF_CHECKED);
  AppendMenu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(s), "&Ruler Style");
  return m;
}
