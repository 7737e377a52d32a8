/*
 * Gives graph elements their shared behaviour: placing, hit testing, drawing, selection bands,
 * control boxes and popup commands. A position comes down the owner chain: the owner supplies a
 * base point, the zoomed anchor offset is added, and UpdateGeometry caches nine reference points
 * in px and py. Hit testing and outline drawing read that cache, so it must be refreshed after a
 * change of size, angle, zoom or owner. Requests the base cannot answer, such as messages and
 * printing, climb the same chain. Popup menu builders and PopupCommand share fixed number ranges
 * and have to be changed together.
 */
#include "graphs/static/element.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "core/math_constants.h"
#include "graphs/static/input_boxes.h"

using namespace platform;

namespace {

// One counter for the whole program, so elements of different documents also get different ids.
std::uint32_t g_next_id = 1;

// The format must hold exactly one conversion for a double; text beyond 127 characters is cut off.
std::string Format(const char* format, double value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Truncates toward zero, so -3.7 gives -3. Values of 2e9 and more in size, and NaN, give 0,
// because converting them to int could be undefined.
int ElementTrunc(double v) { return std::fabs(v) < 2e9 ? static_cast<int>(v) : 0; }

}  // namespace

std::uint32_t StaticGraphElement::NextId() {
  const std::uint32_t id = g_next_id++;
  if (g_next_id == 0) g_next_id = 1;  // 0 means "no owner" in the stored text
  return id;
}

StaticGraphElement::StaticGraphElement() : id(NextId()) {
  // The schemes keep a pointer back to their element; CopySettingsTo takes care to preserve it.
  for (StaticGraphScheme* s : std::initializer_list<StaticGraphScheme*>{
           &foreground, &alternate, &background, &outline_color, &text_color, &border, &weight,
           &text_height})
    s->owner = this;
  tools.Clear();
  // The class is named because a derived version cannot run while the base is being constructed.
  StaticGraphElement::ResetType();
}

StaticGraphElement::~StaticGraphElement() = default;

StaticGraphElement* StaticGraphElement::owner_element() const {
  // Null both for a missing owner and for one that is not an element.
  return dynamic_cast<StaticGraphElement*>(owner);
}

// Restores the defaults but leaves the id, the owner and the control boxes as they are.
void StaticGraphElement::ResetType() {
  type_name.assign(1, '?');  // not "= \"?\"": GCC 12 warns falsely of an overflow there
  alpha = 0;
  width = 20000;
  height = 10000;
  anchor = 0;
  // Below -98 means tied to no point of the owner, so the base point is the page origin; see
  // UpdateBasePoint.
  refpt = -99;
  refx = refy = 0.5;
  style = 0;
  visible = enabled = canprint = canselect = canpop = 1;
  candrag = canopen = user = 0;
  foreground.pick = foreground.base = foreground.value = 0x0264FF64;
  alternate.pick = alternate.base = alternate.value = 0x02FF9696;
  background.pick = background.base = background.value = 0x02FFFFFF;
  outline_color.pick = outline_color.base = outline_color.value = 0x0214C814;
  text_color.pick = text_color.base = text_color.value = 0x02000000;
  isdyn = 0;
  // The cache holds the angle, its sine and its cosine, and the three must agree: 0, 0 and 1
  // belong to alpha 0.
  angle_cache[0] = 0;
  angle_cache[1] = 0;
  angle_cache[2] = 1;
  anchorx = anchory = 0;
  std::fill(std::begin(overhang), std::end(overhang), 0.0);
  band_colour = 0x02969696;
  min_width = min_height = 200;
  floating_allowed = 1;
  selected = 0;
  no_draw = 0;
  ref_size = 10000;
  zoomx = zoomy = 1;
  band_shown = circular = square = filled_circle = 0;
  ResetBounds();
}

// ---------------------------------------------------------------- forwarding

int StaticGraphElement::ShowInfo(const char* text, int system_modal, const char* title) {
  // The base has no answer of its own: the call climbs from owner to owner and yields 0 if the
  // chain ends without an override. The forwarders below work the same way.
  StaticGraphElement* o = owner_element();
  return o ? o->ShowInfo(text, system_modal, title) : 0;
}

int StaticGraphElement::ShowError(const char* text, int system_modal, const char* title) {
  StaticGraphElement* o = owner_element();
  return o ? o->ShowError(text, system_modal, title) : 0;
}

SchemeSet* StaticGraphElement::GetSchemeSet() {
  StaticGraphElement* o = owner_element();
  return o ? o->GetSchemeSet() : nullptr;
}

StaticGraphElement* StaticGraphElement::GetDocument() {
  StaticGraphElement* o = owner_element();
  return o ? o->GetDocument() : nullptr;
}

int StaticGraphElement::Print() {
  StaticGraphElement* o = owner_element();
  return o ? o->Print() : 0;
}

int StaticGraphElement::CopyOld(int a, int b) {
  StaticGraphElement* o = owner_element();
  return o ? o->CopyOld(a, b) : 0;
}

int StaticGraphElement::CopyEnhanced(int a, int b) {
  StaticGraphElement* o = owner_element();
  return o ? o->CopyEnhanced(a, b) : 0;
}

int StaticGraphElement::ZoomAllBy(double a, double b) {
  StaticGraphElement* o = owner_element();
  return o ? o->ZoomAllBy(a, b) : 0;
}

int StaticGraphElement::SetZoomAll(double a, double b) {
  StaticGraphElement* o = owner_element();
  return o ? o->SetZoomAll(a, b) : 0;
}

int StaticGraphElement::SetOption(int type, int value, double x) {
  StaticGraphElement* o = owner_element();
  return o ? o->SetOption(type, value, x) : 0;
}

int StaticGraphElement::SetRefSizeAll(double x) {
  StaticGraphElement* o = owner_element();
  return o ? o->SetRefSizeAll(x) : 0;
}

double StaticGraphElement::GetRefSize() {
  StaticGraphElement* o = owner_element();
  // Unlike the other forwarders, the topmost element answers with its own value.
  return o ? o->GetRefSize() : ref_size;
}

int StaticGraphElement::IsShown() {
  StaticGraphElement* o = owner_element();
  // A hidden owner hides what it owns. Otherwise the result is the element's own visible value,
  // which PopupCommand sets to 0, 1 or 2, so callers should compare with 0.
  return (o == nullptr || o->IsShown() != 0) ? visible : 0;
}

int StaticGraphElement::Edit() {
  ShowError("No edit routine defined", 0, nullptr);
  return 1;
}

int StaticGraphElement::EditOwner() {
  StaticGraphElement* o = owner_element();
  // Climbs to the topmost owner and runs its Edit; an element without an owner edits itself.
  return o ? o->EditOwner() : Edit();
}

int StaticGraphElement::DoubleClick(HDC) {
  const StaticGraphElement* o = owner_element();
  char text[128];
  std::snprintf(text, sizeof text, "no dblclk, %s, this=%d, owner=%d", type_name.c_str(),
                static_cast<int>(id), o ? static_cast<int>(o->id) : 0);
  ShowInfo(text, 0, nullptr);
  return 0;
}

// Line placement arrives here through PlacePending; the base logs a message and does not position
// the element.
int StaticGraphElement::Element_AddDone(int, double, double, double, double) {
  LogMessage("StaticGraphElement::Element_AddDone: what is 'r' supposed to be?");
  return 0;
}

// ---------------------------------------------------------------- keys

int StaticGraphElement::FieldList(int direction, KvText text) {
  // One list serves both directions, chosen by KvBegin, so the stored and the loaded keys cannot
  // drift apart. Renaming a key would make existing stored text unreadable for that field.
  KvBegin(direction, text);
  // The owner is stored as an id. While loading, the owner may not exist yet, so its id waits in
  // loaded_owner_id until ResolveOwner.
  std::uint32_t owner_id = owner_element() ? owner_element()->id : loaded_owner_id;
  read_x("id=", &id);
  read_x("owner=", &owner_id);
  loaded_owner_id = owner_id;
  read_i("style=", &style);
  read_i("visible=", &visible);
  read_i("enabled=", &enabled);
  read_i("user=", &user);
  read_g("width=", &width);
  read_g("height=", &height);
  read_g("alpha=", &alpha);
  read_i("anchor=", &anchor);
  read_g("anchorx=", &anchorx);
  read_g("anchory=", &anchory);
  read_i("refpt=", &refpt);
  read_g("refx=", &refx);
  read_g("refy=", &refy);
  read_i("candrag=", &candrag);
  read_i("canselect=", &canselect);
  read_i("canpop=", &canpop);
  read_i("canprint=", &canprint);
  read_i("canopen=", &canopen);
  return 0;
}

// Second step of loading, to be run once the possible owners are in the list. An id of 0 or one
// not found leaves the element without an owner; with duplicate ids the first match wins.
int StaticGraphElement::ResolveOwner(int count, StaticGraphElement* const* list) {
  const std::uint32_t wanted = loaded_owner_id;
  owner = nullptr;
  if (wanted == 0 || list == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    // An element is passed over as its own owner, since the geometry would then recurse without
    // end.
    if (list[i] != nullptr && list[i] != this && list[i]->id == wanted) {
      owner = list[i];
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- geometry

void StaticGraphElement::BoxSize(double* w, double* h) const {
  *w = zoomx * width;
  *h = zoomy * height;
  // Circles and squares take the shorter side: 20000 by 10000 becomes 10000 by 10000.
  if (circular || square) *w = *h = std::min(*w, *h);
}

// Gives point i relative to point 0, the middle of the bottom edge. From there the numbers run
// clockwise: 1 bottom left, 3 top left, 5 top right, 7 bottom right, with 8 in the centre.
// Unrotated at 20000 by 10000, point 3 is (-10000, -10000) and point 8 is (0, -5000), as y grows
// downward.
void StaticGraphElement::RelToPoint0(int i, double* x, double* y) {
  // Sine and cosine are computed again just when the angle has changed.
  if (alpha != angle_cache[0]) {
    angle_cache[0] = alpha;
    angle_cache[1] = std::sin(alpha * MathConstants.DegToRad);
    angle_cache[2] = std::cos(alpha * MathConstants.DegToRad);
  }
  double w, h;
  BoxSize(&w, &h);
  const double s = angle_cache[1], c = angle_cache[2];
  const double e = w / 2 * c, f = w / 2 * s;
  // The zeros at 2, 6 and 8 are fillers; the switch below derives those points from their
  // neighbours. At 90 degrees point 4 is (h, 0), so a positive angle turns clockwise on the page.
  const double xs[9] = {0, -e, 0, -e + h * s, h * s, e + h * s, 0, e, 0};
  const double ys[9] = {0, -f, 0, -f - h * c, -h * c, f - h * c, 0, f, 0};
  // A number out of range is answered with point 0 itself.
  if (i < 0 || i > 8) {
    *x = *y = 0;
    return;
  }
  switch (i) {
    case 2: *x = (xs[1] + xs[3]) / 2, *y = (ys[1] + ys[3]) / 2; break;
    case 6: *x = (xs[7] + xs[5]) / 2, *y = (ys[7] + ys[5]) / 2; break;
    case 8: *x = xs[4] / 2, *y = ys[4] / 2; break;
    default: *x = xs[i], *y = ys[i]; break;
  }
}

void StaticGraphElement::RefPointRel(int i, double* x, double* y) {
  if (i < 0 || i > 8) {
    *x = *y = 0;
    return;
  }
  // The anchor is the zero of these coordinates, and an invalid one counts as 0. With anchor 8 and
  // a box of 20000 by 10000, point 3 becomes (-10000, -5000).
  const int a = anchor >= 0 && anchor <= 8 ? anchor : 0;
  double ax, ay;
  RelToPoint0(a, &ax, &ay);
  RelToPoint0(i, x, y);
  *x -= ax;
  *y -= ay;
}

void StaticGraphElement::UpdateBasePoint() {
  StaticGraphElement* o = owner_element();
  // refpt selects the tie to the owner: below -98 none, from -98 to -1 the fraction refx, refy of
  // its box, and from 0 on the owner's reference point of that number.
  if (o == nullptr || refpt < -98) {
    basex = basey = 0;
    return;
  }
  // The owner refreshes its own base first, so this recurses to the top of the chain; the chain
  // must not contain a loop.
  o->UpdateGeometry();
  if (refpt < 0)
    o->FracToAbs(refx, refy, &basex, &basey);
  else
    o->RefPointAbs(refpt, &basex, &basey);
}

// The page position of the anchor point. The offset is stored without zoom: base 1000, zoom 2 and
// anchorx 300 give 1600.
void StaticGraphElement::GetOrigin(double* x, double* y) {
  UpdateBasePoint();
  *x = basex + zoomx * anchorx;
  *y = basey + zoomy * anchory;
}

// Computed afresh from the origin, without reading px and py, so it holds even when that cache is
// out of date.
void StaticGraphElement::RefPointAbs(int i, double* x, double* y) {
  double ox, oy, rx, ry;
  GetOrigin(&ox, &oy);
  RefPointRel(i, &rx, &ry);
  *x = ox + rx;
  *y = oy + ry;
}

// Blends the four corners: u runs from point 1 to 7 and v from 1 to 3, so (0, 0) is point 1, (1,
// 1) is point 5 and (0.5, 0.5) the centre. Values outside 0 to 1 reach beyond the box, which
// DrawBackground uses for its margin.
void StaticGraphElement::FracToRel(double u, double v, double* x, double* y) {
  double c[4][2];
  // The order must match the weights w1, w7, w3 and w5 below.
  const int corners[4] = {1, 7, 3, 5};
  for (int k = 0; k < 4; ++k) RefPointRel(corners[k], &c[k][0], &c[k][1]);
  const double w1 = (1 - u) * (1 - v), w7 = u * (1 - v), w3 = (1 - u) * v, w5 = u * v;
  *x = w1 * c[0][0] + w7 * c[1][0] + w3 * c[2][0] + w5 * c[3][0];
  *y = w1 * c[0][1] + w7 * c[1][1] + w3 * c[2][1] + w5 * c[3][1];
}

void StaticGraphElement::FracToAbs(double u, double v, double* x, double* y) {
  double ox, oy, rx, ry;
  GetOrigin(&ox, &oy);
  FracToRel(u, v, &rx, &ry);
  *x = ox + rx;
  *y = oy + ry;
}

// The inverse of FracToAbs, solving for u and v along the edges 1-7 and 1-3. With point 1 at (0,
// 0) in an unrotated 20000 by 10000 box, (5000, -2500) gives det -2e8 and u = v = 0.25.
void StaticGraphElement::AbsToFrac(double* u, double* v, double x, double y) {
  UpdateGeometry();
  const double ax = px[7] - px[1], ay = py[7] - py[1];
  const double bx = px[3] - px[1], by = py[3] - py[1];
  const double dx = x - px[1], dy = y - py[1];
  const double det = ax * by - ay * bx;
  // A box with no width or height has no fractions; 0, 0 avoids the division by zero.
  if ((ax == 0 && ay == 0) || (bx == 0 && by == 0) || det == 0) {
    *u = *v = 0;
    return;
  }
  *u = (dx * by - dy * bx) / det;
  *v = (ax * dy - ay * dx) / det;
}

// Uses the cached points as they are, so callers run UpdateGeometry first. Solving for the
// fractions makes it work for rotated boxes too; the edges count as hits, and a circle is hit
// anywhere in its bounding square.
int StaticGraphElement::HitTest(int x, int y) {
  if (px[5] == px[1] && py[5] == py[1]) return 0;
  const double ax = px[7] - px[1], ay = py[7] - py[1];
  const double bx = px[3] - px[1], by = py[3] - py[1];
  const double det = ax * by - ay * bx;
  if (det == 0) return 0;
  const double dx = x - px[1], dy = y - py[1];
  const double u = (dx * by - dy * bx) / det, v = (ax * dy - ay * dx) / det;
  return u >= 0 && u <= 1 && v >= 0 && v <= 1 ? 1 : 0;
}

void StaticGraphElement::UpdateGeometry() {
  // The minimum is written back to the stored size and not merely applied to the points, so a size
  // that was too small is lost.
  width = std::max(width, min_width);
  height = std::max(height, min_height);
  if (anchor < 0 || anchor > 8) anchor = 0;
  double ox, oy;
  // Refreshes the owners first, so the points below follow an owner that has moved or been
  // resized.
  GetOrigin(&ox, &oy);
  for (int i = 0; i < 9; ++i) {
    double rx, ry;
    RefPointRel(i, &rx, &ry);
    px[i] = ox + rx;
    py[i] = oy + ry;
  }
}

int StaticGraphElement::MoveBy(double dx, double dy) {
  StaticGraphElement* o = owner_element();
  // With refpt -2 the position is a fraction of the owner's box, so a move rewrites that fraction
  // and the element keeps its relative place when the owner is resized. Other elements shift their
  // anchor offset.
  if (o != nullptr && refpt == -2) {
    double ox, oy;
    GetOrigin(&ox, &oy);
    // The target is the present origin plus the move. It already includes the old anchor offset,
    // which is therefore set to zero next; keeping it would count it twice.
    o->AbsToFrac(&refx, &refy, ox + dx, oy + dy);
    anchorx = anchory = 0;
    UpdateGeometry();
    return 1;
  }
  return ShiftAnchor(dx, dy);
}

int StaticGraphElement::ShiftAnchor(double dx, double dy) {
  // The move is in page units but the offset is stored unzoomed: at zoom 0.5 a move of 100 adds
  // 200, which GetOrigin turns back into 100. The zoom must not be 0.
  anchorx += dx / zoomx;
  anchory += dy / zoomy;
  UpdateGeometry();
  return 1;
}

void StaticGraphElement::SetAngle(double a) {
  alpha = a;
  UpdateGeometry();
  // Control boxes hold a copy of the angle, so existing ones are turned along with the element.
  for (auto& box : control_boxes)
    if (box) box->SetAngle(a);
}

void StaticGraphElement::ScaleSizeBy(double a, double b) { SetSize(width * a, height * b); }

// Takes page units and stores them without zoom. The minimum applies afterwards, so the element
// may end up larger than asked.
void StaticGraphElement::SetSize(double w, double h) {
  width = w / zoomx;
  height = h / zoomy;
  UpdateGeometry();
}

void StaticGraphElement::ResizeDelta(int k, double x1, double y1, double x0, double y0, double* dw,
                                     double* dh) {
  const double a = alpha * MathConstants.DegToRad;
  const double c = std::cos(a), s = std::sin(a);
  const double dx = x1 - x0, dy = y1 - y0;
  // Splits the drag along the element's own axes, so resizing a rotated element follows its edges
  // and not the page.
  const double along = dx * c + dy * s, across = dy * c - dx * s;
  // The signs make an outward drag grow the box; 0 marks an axis the point does not control.
  // Unrotated, dragging point 3 by (-100, -50) gives dw = 100 and dh = 50.
  static constexpr int kAlong[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
  static constexpr int kAcross[9] = {1, 1, 0, -1, -1, -1, 0, 1, 0};
  // The centre point 8 and numbers out of range resize nothing.
  if (k < 0 || k > 7) {
    *dw = *dh = 0;
    return;
  }
  *dw = kAlong[k] * along;
  *dh = kAcross[k] * across;
}

void StaticGraphElement::Measure(HDC) {
  extent_w = width;
  extent_h = height;
}

int StaticGraphElement::ZoomBy(double a, double b) { return SetZoom(zoomx * a, zoomy * b); }

int StaticGraphElement::SetZoom(double a, double b) {
  // The cached points keep the old zoom until the next UpdateGeometry.
  zoomx = a;
  zoomy = b;
  return 1;
}

int StaticGraphElement::SetRefSize(double x) {
  ref_size = x;
  return 1;
}

int StaticGraphElement::Attach(int* count, StaticGraphElement** list, int dyn, double size) {
  // Refuses a full list before writing, as the array is taken to hold kMaxElements entries. On
  // refusal the element is unchanged and stays with the caller.
  if (count == nullptr || list == nullptr || *count < 0 || *count >= kMaxElements) {
    char text[128];
    std::snprintf(text, sizeof text, "Unable to attach graph element. nEl=%d, max=%d, size=%.3f",
                  count ? *count : -1, kMaxElements, size);
    ShowError(text, 0, nullptr);
    return 0;
  }
  ref_size = size;
  isdyn = dyn;
  list[*count] = this;
  ++*count;
  return 1;
}

void StaticGraphElement::ResetBounds() {
  // The first two limits start above the last two: an inverted box that contains no point.
  bounds[0] = bounds[1] = 999999;
  bounds[2] = bounds[3] = -999999;
}

// ---------------------------------------------------------------- drawing

void StaticGraphElement::Line(HDC dc, double x0, double y0, double x1, double y1) const {
  MoveToEx(dc, ElementTrunc(x0), ElementTrunc(y0), nullptr);
  LineTo(dc, ElementTrunc(x1), ElementTrunc(y1));
}

void StaticGraphElement::Polyline(HDC dc, std::initializer_list<int> points, double dx,
                                  double dy) const {
  std::vector<POINT> pts;
  // The numbers are reference points, looked up in the cached px and py.
  for (int i : points) pts.push_back({ElementTrunc(px[i] + dx), ElementTrunc(py[i] + dy)});
  // The qualifier is needed because the member of the same name would otherwise be found first.
  platform::Polyline(dc, pts.data(), static_cast<int>(pts.size()));
}

void StaticGraphElement::CircleAbout8(HDC dc, double dx, double dy, bool filled) const {
  // Half the edge between points 1 and 3. For a circular element the box is square, so this circle
  // touches its sides.
  const double r = std::hypot(px[3] - px[1], py[3] - py[1]) / 2;
  const int l = ElementTrunc(px[8] - r + dx), t = ElementTrunc(py[8] - r + dy),
            rr = ElementTrunc(px[8] + r + dx), b = ElementTrunc(py[8] + r + dy);
  if (filled) {
    Ellipse(dc, l, t, rr, b);
  } else {
    const int x1 = ElementTrunc(px[1] + dx), y1 = ElementTrunc(py[1] + dy),
              x5 = ElementTrunc(px[5] + dx), y5 = ElementTrunc(py[5] + dy);
    // Points 1 and 5 are opposite corners, so the two arcs are halves that together close the
    // circle. Arc leaves the inside alone, where Ellipse would fill it with the brush.
    Arc(dc, l, t, rr, b, x1, y1, x5, y5);
    Arc(dc, l, t, rr, b, x5, y5, x1, y1);
  }
  MoveToEx(dc, ElementTrunc(px[8] + dx), ElementTrunc(py[8] + dy), nullptr);
}

// Works on the nine points passed in, not on the cache, so DrawBackground can outline its widened
// shape.
void StaticGraphElement::StrokeShape(HDC dc, const double* xs, const double* ys, double dx,
                                     double dy) {
  if (circular) {
    const double r = std::hypot(xs[3] - xs[1], ys[3] - ys[1]) / 2;
    const int l = ElementTrunc(xs[8] - r + dx), t = ElementTrunc(ys[8] - r + dy),
              rr = ElementTrunc(xs[8] + r + dx), b = ElementTrunc(ys[8] + r + dy);
    if (filled_circle) {
      Ellipse(dc, l, t, rr, b);
    } else {
      const int x1 = ElementTrunc(xs[1] + dx), y1 = ElementTrunc(ys[1] + dy),
                x5 = ElementTrunc(xs[5] + dx), y5 = ElementTrunc(ys[5] + dy);
      Arc(dc, l, t, rr, b, x1, y1, x5, y5);
      Arc(dc, l, t, rr, b, x5, y5, x1, y1);
    }
    MoveToEx(dc, ElementTrunc(xs[8] + dx), ElementTrunc(ys[8] + dy), nullptr);
    return;
  }
  POINT pts[9];
  // Index 8 wraps to point 0 and closes the outline; the centre point is not part of it.
  for (int i = 0; i < 9; ++i) pts[i] = {ElementTrunc(xs[i % 8] + dx), ElementTrunc(ys[i % 8] + dy)};
  platform::Polyline(dc, pts, 9);
}

void StaticGraphElement::FillShape(HDC dc, const double* xs, const double* ys, double dx,
                                   double dy) {
  if (circular) {
    const double r = std::hypot(xs[3] - xs[1], ys[3] - ys[1]) / 2;
    Ellipse(dc, ElementTrunc(xs[8] - r + dx), ElementTrunc(ys[8] - r + dy),
            ElementTrunc(xs[8] + r + dx), ElementTrunc(ys[8] + r + dy));
    return;
  }
  POINT pts[8];
  // Eight points are enough, as Polygon closes the shape itself.
  for (int i = 0; i < 8; ++i) pts[i] = {ElementTrunc(xs[i] + dx), ElementTrunc(ys[i] + dy)};
  const int old = SetPolyFillMode(dc, WINDING);
  Polygon(dc, pts, 8);
  SetPolyFillMode(dc, old);
}

void StaticGraphElement::StrokeOwnShape(HDC dc, double dx, double dy) {
  StrokeShape(dc, px, py, dx, dy);
}

void StaticGraphElement::FillOwnShape(HDC dc, double dx, double dy) {
  FillShape(dc, px, py, dx, dy);
}

void StaticGraphElement::DrawBackground(HDC dc, double dx, double dy) {
  // Update comes first because the fill and outline flags tested below are read from the updated
  // scheme.
  border.Update(this);
  const double w = weight.Update(this);
  // Half the line width as a fraction of the size, so the outline lies around the box: a width of
  // 100 on 20000 gives 0.0025. The cap of 2 limits the margin on tiny elements.
  const double fu = width > 0 ? std::min(w / width * 0.5, 2.0) : 0;
  const double fv = height > 0 ? std::min(w / height * 0.5, 2.0) : 0;
  // The nine reference points in their usual order, as fractions moved outward by the margin.
  const double uv[9][2] = {{0.5, -fv},    {-fu, -fv},    {-fu, 0.5},
                           {-fu, 1 + fv}, {0.5, 1 + fv}, {1 + fu, 1 + fv},
                           {1 + fu, 0.5}, {1 + fu, -fv}, {0.5, 0.5}};
  double xs[9], ys[9];
  for (int i = 0; i < 9; ++i) FracToAbs(uv[i][0], uv[i][1], &xs[i], &ys[i]);
  if (border.fill) {
    const COLORREF colour = background.Update(this);
    // The background colour also serves text drawn later, which then blends with the fill; without
    // a fill the mode is transparent instead.
    SetBkColor(dc, colour);
    SetBkMode(dc, OPAQUE);
    // The null pen keeps the fill from drawing an edge of its own; the outline is drawn over it
    // afterwards.
    PenBrushSelection guard;
    guard.Select(dc, -1, 1, PS_NULL, colour, 0, colour);
    FillShape(dc, xs, ys, dx, dy);
    guard.Restore(dc);
  } else {
    SetBkMode(dc, TRANSPARENT);
  }
  if (border.outline) {
    const COLORREF colour = outline_color.Update(this);
    PenBrushSelection guard;
    // The pen is at least one unit wide, even when the weight comes out smaller.
    guard.Select(dc, -1, std::max(1.0, w), PS_SOLID, colour, -1, colour);
    StrokeShape(dc, xs, ys, dx, dy);
    guard.Restore(dc);
  }
}

int StaticGraphElement::DrawPass1(HDC dc, double dx, double dy) {
  // An element with drawing switched off still reports success.
  if (no_draw) return 1;
  const COLORREF colour = foreground.Update(this);
  tools.Select(dc, -1, 1, PS_SOLID, colour, -1, colour);
  // The background selects and restores its own tools, so the foreground pen chosen above is back
  // in place for the polyline.
  DrawBackground(dc, dx, dy);
  Polyline(dc, {0, 2, 3, 4, 6, 7, 0, 8}, dx, dy);
  tools.Restore(dc);
  return 1;
}

// ---------------------------------------------------------------- bands and control boxes

int StaticGraphElement::DrawOutlineBand(HDC dc, double dx, double dy) {
  return DrawBand(dc, R2_XORPEN, PS_SOLID, dx, dy);
}

int StaticGraphElement::ShowOutlineBand(HDC dc, double dx, double dy) {
  return SetBandShown(dc, dx, dy, true, &StaticGraphElement::DrawOutlineBand);
}

int StaticGraphElement::HideOutlineBand(HDC dc, double dx, double dy) {
  return SetBandShown(dc, dx, dy, false, &StaticGraphElement::DrawOutlineBand);
}

int StaticGraphElement::DrawDotBand(HDC dc, double dx, double dy) {
  return DrawBand(dc, R2_NOTXORPEN, PS_DOT, dx, dy);
}

int StaticGraphElement::ShowDotBand(HDC dc, double dx, double dy) {
  return SetBandShown(dc, dx, dy, true, &StaticGraphElement::DrawDotBand);
}

int StaticGraphElement::HideDotBand(HDC dc, double dx, double dy) {
  return SetBandShown(dc, dx, dy, false, &StaticGraphElement::DrawDotBand);
}

// The band is drawn in an inverting mode, so drawing it again takes it away.
int StaticGraphElement::DrawBand(HDC dc, int rop, int pen_style, double dx, double dy) {
  PenBrushSelection guard;
  // Shape, offset and mapping must equal those of the first drawing, or the inversion leaves
  // traces instead of removing the band.
  guard.Select(dc, rop, 1, pen_style, band_colour, 0, band_colour);
  const int r = TraceOutline(dc, dx, dy);
  guard.Restore(dc);
  return r;
}

// Draws the band only when that changes whether it shows, so a band shown
// twice is not inverted back off.
int StaticGraphElement::SetBandShown(HDC dc, double dx, double dy, bool show,
                                     int (StaticGraphElement::*draw)(HDC, double, double)) {
  // The outline band and the dot band share this flag: while one shows, a request to show the
  // other does nothing. Hide a band with the method of its own kind.
  if ((band_shown != 0) == show) return 0;
  const int r = (this->*draw)(dc, dx, dy);
  band_shown = show ? 1 : 0;
  return r;
}

int StaticGraphElement::TraceOutline(HDC dc, double dx, double dy) {
  const int a = anchor >= 0 && anchor <= 8 ? anchor : 0;
  // Ties the anchor to the base point on the owner. The base is not shifted by dx, dy, so during a
  // drag the line stretches from the fixed base to the moving element.
  Line(dc, px[a] + dx, py[a] + dy, basex, basey);
  if (std::any_of(std::begin(circle_box), std::end(circle_box),
                  [](std::int32_t f) { return f != 0; })) {
    const double left = std::hypot(px[3] - px[1], py[3] - py[1]),
                 top = std::hypot(px[5] - px[3], py[5] - py[3]);
    // The mark at the anchor has a radius of 5% of the shorter side, kept between 10 and 20: a
    // side of 300 gives 15.
    const double r = std::clamp(0.05 * std::min(left, top), 10.0, 20.0);
    Ellipse(dc, ElementTrunc(px[a] + dx - r), ElementTrunc(py[a] + dy - r),
            ElementTrunc(px[a] + dx + r), ElementTrunc(py[a] + dy + r));
  }
  if (circular)
    CircleAbout8(dc, dx, dy, filled_circle != 0);
  else
    Polyline(dc, {1, 2, 3, 4, 5, 6, 7, 0, 1}, dx, dy);
  for (auto& box : control_boxes) {
    if (!box) continue;
    box->UpdateGeometry();
    // Traced directly with the pen already selected, so the boxes appear and vanish with this
    // element's band and their own band_shown is not involved.
    box->TraceOutline(dc, dx, dy);
  }
  return 0;
}

// Leaves out the control boxes and their flags, the band state and the angle cache. The cache
// corrects itself, because RelToPoint0 compares it with alpha.
void StaticGraphElement::CopySettingsTo(StaticGraphElement& box) const {
  box.owner = owner;
  box.id = id;
  box.type_name = type_name;
  box.alpha = alpha;
  box.width = width;
  box.height = height;
  box.anchor = anchor;
  box.refpt = refpt;
  box.refx = refx;
  box.refy = refy;
  box.style = style;
  box.visible = visible;
  box.enabled = enabled;
  box.canprint = canprint;
  box.canselect = canselect;
  box.canpop = canpop;
  box.candrag = candrag;
  box.canopen = canopen;
  box.user = user;
  auto copy_scheme = [](auto& to, const auto& from) {
    // A plain assignment would also copy the back pointer, and the box's schemes would then refer
    // to the source element.
    StaticGraphObject* keep = to.owner;
    to = from;
    to.owner = keep;
  };
  copy_scheme(box.foreground, foreground);
  copy_scheme(box.alternate, alternate);
  copy_scheme(box.background, background);
  copy_scheme(box.outline_color, outline_color);
  copy_scheme(box.text_color, text_color);
  copy_scheme(box.border, border);
  copy_scheme(box.weight, weight);
  copy_scheme(box.text_height, text_height);
  box.isdyn = isdyn;
  std::copy(std::begin(px), std::end(px), std::begin(box.px));
  std::copy(std::begin(py), std::end(py), std::begin(box.py));
  box.basex = basex;
  box.basey = basey;
  box.anchorx = anchorx;
  box.anchory = anchory;
  box.band_colour = band_colour;
  box.min_width = min_width;
  box.min_height = min_height;
  box.floating_allowed = floating_allowed;
  box.selected = selected;
  box.no_draw = no_draw;
  box.ref_size = ref_size;
  box.zoomx = zoomx;
  box.zoomy = zoomy;
  box.circular = circular;
  box.square = square;
  box.filled_circle = filled_circle;
}

// Creates or refreshes the handle at point i; the element owns it, and the pointer stays valid
// until the box is dropped.
StaticGraphElement* StaticGraphElement::GetControlBox(int i) {
  if (i < 0 || i > 8) return nullptr;
  // The anchor point gets no handle, nor does a point with neither flag set. A box left from
  // before is destroyed, so pointers to it obtained earlier become invalid.
  if (i == anchor || (!square_box[i] && !circle_box[i])) {
    control_boxes[static_cast<std::size_t>(i)].reset();
    return nullptr;
  }
  auto& box = control_boxes[static_cast<std::size_t>(i)];
  if (!box) box = std::make_unique<StaticGraphElement>();
  // Copies first and overrides afterwards; the other order would undo the box's own settings. The
  // existing box is reused, with its settings refreshed at each call.
  CopySettingsTo(*box);
  box->anchorx = box->anchory = 0;
  box->owner = this;
  // Ties the box to the element's point i; ButtonDown later reads this number to learn which
  // handle was grabbed.
  box->refpt = i;
  // Anchored at its centre, so the box sits squarely on the reference point.
  box->anchor = 8;
  // A fifth of the element, kept between 200 and 400: a width of 1500 gives 300, and the default
  // 20000 gives 400.
  box->width = std::clamp(0.2 * width, 200.0, 400.0);
  box->height = std::clamp(0.2 * height, 200.0, 400.0);
  box->zoomx = zoomx;
  box->zoomy = zoomy;
  // A box carries no handles of its own, so tracing its outline goes no deeper.
  std::fill(std::begin(box->square_box), std::end(box->square_box), 0);
  std::fill(std::begin(box->circle_box), std::end(box->circle_box), 0);
  box->selected = 1;
  // The square shape wins when both flags are set for a point.
  box->circular = square_box[i] ? 0 : 1;
  box->square = square_box[i] ? 1 : 0;
  box->filled_circle = 0;
  box->UpdateGeometry();
  return box.get();
}

int StaticGraphElement::Deselect(HDC dc) {
  if (!selected) return 0;
  const int r = HideOutlineBand(dc, 0, 0);
  // The base TraceOutline returns 0, so this redraw happens just for elements whose band reports
  // something else.
  if (r != 0) DrawPass1(dc, 0, 0);
  selected = 0;
  return r;
}

int StaticGraphElement::Select(HDC dc) {
  // Has no effect on a band already showing, so selecting twice does not invert it away.
  ShowOutlineBand(dc, 0, 0);
  selected = 1;
  return 1;
}

// ---------------------------------------------------------------- menus and commands

int StaticGraphElement::AppendPropertyMenu(HMENU menu, const std::string& text, HMENU sub) {
  // With MF_POPUP the id parameter carries the submenu's handle, and the parent menu then owns the
  // submenu.
  return AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), text) ? 1 : 0;
}

// The base offers no menu and leaves the caller's handle untouched, so a right click shows
// nothing.
HMENU StaticGraphElement::BuildPopupMenu(HMENU*) { return nullptr; }

// The base number given to BuildMenu, here 6000, must match the colour table in PopupCommand,
// which finds the scheme by it. The caption shows the kind now in use.
int StaticGraphElement::MenuOutlineColor(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  const int k = outline_color.BuildMenu(6000, sub);
  return AppendPropertyMenu(menu, std::string("Outline Color [") + ColorScheme::KindName(k) + "]",
                            sub);
}

int StaticGraphElement::MenuForegroundColor(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  const int k = foreground.BuildMenu(6100, sub);
  return AppendPropertyMenu(
      menu, std::string("Foreground Color [") + ColorScheme::KindName(k) + "]", sub);
}

int StaticGraphElement::MenuBackgroundColor(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  const int k = background.BuildMenu(6200, sub);
  return AppendPropertyMenu(
      menu, std::string("Background Color [") + ColorScheme::KindName(k) + "]", sub);
}

int StaticGraphElement::MenuTextColor(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  const int k = text_color.BuildMenu(6300, sub);
  return AppendPropertyMenu(menu, std::string("Text Color [") + ColorScheme::KindName(k) + "]",
                            sub);
}

int StaticGraphElement::MenuBackgroundStyle(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  // PopupCommand expects these numbers from 5099 to 5103 and subtracts 5100 for the index.
  const int k = border.BuildMenu(5100, sub);
  return AppendPropertyMenu(
      menu, std::string("Background Style [") + BorderStyleScheme::KindName(k) + "]", sub);
}

int StaticGraphElement::MenuOutlineWidth(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  weight.BuildMenu(5000, sub);
  // Widths are kept in hundredths of a millimetre, so 25 is shown as 0.25.
  return AppendPropertyMenu(menu, Format("Outline Width [%.2f]", weight.value * 0.01), sub);
}

// Differs from MenuOutlineWidth in its caption alone: the same scheme and numbers are used, so one
// branch of PopupCommand serves both, and MenuAxisLineWidth too.
int StaticGraphElement::MenuArrowLineWidth(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  weight.BuildMenu(5000, sub);
  return AppendPropertyMenu(menu, Format("Arrow Line Width [%.2f]", weight.value * 0.01), sub);
}

int StaticGraphElement::MenuAxisLineWidth(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  weight.BuildMenu(5000, sub);
  return AppendPropertyMenu(menu, Format("Axis Line Width [%.2f mm]", weight.value * 0.01), sub);
}

int StaticGraphElement::MenuTextHeight(HMENU menu) {
  HMENU sub = CreatePopupMenu();
  // The base number matches the range from 9999 to 10041 in PopupCommand.
  text_height.BuildMenu(10000, sub);
  return AppendPropertyMenu(menu, Format("Text Height [%.2f mm]", text_height.value * 0.01), sub);
}

int StaticGraphElement::PopupCommand(int number, double, double) {
  // The four colour schemes of the menus, by their base numbers.
  struct ColourCommand {
    int base;
    ColorScheme* scheme;
  };
  const ColourCommand colours[4] = {
      {6000, &outline_color}, {6100, &foreground}, {6200, &background}, {6300, &text_color}};
  for (const ColourCommand& c : colours) {
    const int offset = number - c.base;
    // The ranges run from one below the base to 16 above it, and the bases lie 100 apart, so they
    // cannot overlap. Number 6203 fails for 6000 and 6100 and sets index 3 on the background.
    if (offset < -1 || offset > 16) continue;
    if (offset == 0) {
      // The colour picker belongs to the style pickers, not built yet.
      static bool logged = false;
      if (!logged) LogMessage("StaticGraphElement: the colour picker is not built yet, skipped");
      logged = true;
      return 1;
    }
    c.scheme->index = offset;
    // The index is just the choice; Update works out the scheme's value from it.
    c.scheme->Update(this);
    return 1;
  }
  if (number == 1000) {
    ShowInfo("zTest1", 0, nullptr);
    std::string text = "test start string";
    AskText("Test:", &text, 1000);
    ShowInfo(text.c_str(), 0, nullptr);
    return 1;
  }
  if (number >= 1002 && number <= 1008) {
    static const char* const kTests[7] = {"zTest2a", "zTest2b", "zTest2c", "zTest3",
                                          "zTest4",  "zTest5",  "zTest6"};
    ShowInfo(kTests[number - 1002], 0, nullptr);
    return 1;
  }
  if (number == 2000) return Edit();
  if (number == 2001) return EditOwner();
  if (number == 2005) {
    // Elements without the user mark are left in place, and the command still counts as handled.
    if (user) {
      StaticGraphElement* doc = GetDocument();
      if (doc != nullptr) doc->StaticGraphDoc_DetachElement(this);  // may delete this element
    }
    return 1;
  }
  if (number >= 2009 && number <= 2011) {
    visible = number - 2009;
    return 1;
  }
  if (number >= 2012 && number <= 2016) {
    style = number - 2012;
    return 1;
  }
  if (number >= 4999 && number <= 5033) {
    // The index runs from -1 to 33. Index 1 asks for a relative width and index 20 for an absolute
    // one, and both must be entered before Update uses them.
    weight.index = number - 5000;
    if (number == 5001) weight.pickrel = AskNumber("Relative Width (%):", weight.pickrel);
    // Asked in millimetres but stored in hundredths: 50 is offered as 0.5, and an entry of 0.7 is
    // stored as 70.
    if (number == 5020)
      weight.pickabs = AskNumber("Outline Width (mm):", weight.pickabs * 0.01) * 100;
    weight.Update(this);
    return 1;
  }
  if (number >= 5099 && number <= 5103) {
    border.index = number - 5100;
    border.Update(this);
    return 1;
  }
  if (number >= 9999 && number <= 10041) {
    // Works like the weight above, with the index from -1 to 41 and the same two entries that ask
    // for a number.
    text_height.index = number - 10000;
    if (number == 10001)
      text_height.pickrel = AskNumber("Relative Text Height (%):", text_height.pickrel);
    if (number == 10020)
      text_height.pickabs = AskNumber("Text Height (mm):", text_height.pickabs * 0.01) * 100;
    text_height.Update(this);
    return 1;
  }
  // Unknown numbers end up here, are reported to the user and still count as handled.
  char text[40];
  std::snprintf(text, sizeof text, "base pop#%d", number);
  ShowInfo(text, 0, nullptr);
  return 1;
}

// ---------------------------------------------------------------- input boxes

double StaticGraphElement::AskNumber(const char* prompt, double value) {
  return AskStaticNumber(prompt, value);
}

// The capacity counts a closing null as in a C buffer, so 1000 keeps at most 999 characters. The
// caller's text changes only when the box returns 1.
int StaticGraphElement::AskText(const char* prompt, std::string* text, int capacity) {
  if (text == nullptr || capacity <= 0) return 0;
  StaticTextInputDlg dialog;
  // A null prompt becomes an empty one, since a std::string cannot be built from a null pointer.
  dialog.prompt = std::string(prompt ? prompt : "").substr(0, 255);
  dialog.value = *text;
  dialog.value_limit = capacity;
  if (RunStaticInputBox(&dialog) != 1) return 0;
  *text = dialog.value.substr(0, static_cast<std::size_t>(capacity - 1));
  return 1;
}
