/*
 * Lays out, scales and draws an axis beside a plot box. Measure is the hub: it takes up dragged
 * offsets, has the side's ArrangeAxis turn the parts through Arrange, picks the shown range, then
 * builds the tick values, their texts and the room needed. DrawPass1 reaches Measure through
 * DrawGrid and then places ticks with UpdateScale, Fraction and TickAt, which share scale,
 * tick_values and the corner arrays px and py. AutoScaleTicks stands apart and turns the data
 * range into tick ends and a count. The title hangs on the tick box and the tick box on the axis,
 * so moving one carries what hangs on it.
 */
#include "graphs/static/axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/math_constants.h"
#include "graphs/static/axis_dialog.h"
#include "graphs/static/popup_menus.h"
#include "graphs/tick_auto_scale.h"

using namespace platform;

namespace {

using static_graph::FreshMenu;
using static_graph::Separator;

void Item(HMENU menu, int command, const char* text, bool checked = false) {
  AppendMenu(menu, MF_STRING | (checked ? MF_CHECKED : 0u), static_cast<std::uintptr_t>(command),
             text);
}

double Sin(double degrees) { return std::sin(degrees * MathConstants.DegToRad); }
double Cos(double degrees) { return std::cos(degrees * MathConstants.DegToRad); }

}  // namespace

// ---------------------------------------------------------------- transform

int AxisTransform::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  read_i("mode=", &mode);
  read_g("a=", &a);
  read_g("b=", &b);
  read_g("c=", &c);
  return 0;
}

// ---------------------------------------------------------------- formats

bool IsOneFloatingFormat(const std::string& format) {
  // The accepted text is handed to snprintf with a single double, so a wrong or second conversion
  // would read an argument that isn't there. "%.2f%%" passes: one conversion is counted and the
  // "%%" is stepped over. "%d", "%lg", "%*g" and a text without any conversion fail.
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string::npos) ++i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    }
    if (i >= format.size() || std::string_view("eEfFgGaA").find(format[i]) == std::string::npos)
      return false;  // a length modifier, '*', another type or a lone '%'
    ++conversions;
  }
  return conversions == 1;
}

// ---------------------------------------------------------------- axis

StaticGraphAxis::StaticGraphAxis() {
  // The transforms are members, so their owner is set once here; ResetType resets their mode but
  // doesn't touch the owner.
  for (AxisTransform* t : {&data_transform, &tick_transform}) t->owner = this;
  StaticGraphAxis::ResetType();
}

void StaticGraphAxis::ResetType() {
  StaticGraphElement::ResetType();
  type_name = "Axis";
  width = 3000;
  height = 200;
  style = 0;
  visible = 2;
  shown_min = -0.2;
  shown_max = 10.2;
  tickmin = 0;
  tickmax = 10;
  tickalpha = 0;
  labelspace = 20;
  titlespace1 = 20;
  titlespace2 = 0;
  lxspace = 1;
  lyspace = 0;
  txspace = 1;
  tyspace = 0;
  tickmajornum = 5;
  tickminornum = 2;
  label_skip = 0;
  tickmajorinside = tickminorinside = tickmajoroutside = tickminoroutside = 1;
  gridson = 0;
  tickformatauto = tickmajorauto = tickminorauto = tickmaxauto = tickminauto = 0;
  axismaxmode = axisminmode = 2;
  mirror = reverse = 0;
  auto_format = "%g";
  variable = "x";
  data_max = data_min = axismax = axismin = 0;
  scale = 1 / 10.4;
  for (int i = 0; i < 9; ++i)
    square_box[i] = circle_box[i] = title.square_box[i] = title.circle_box[i] =
        tick_box.square_box[i] = tick_box.circle_box[i] = 0;
  // The part's own ResetType has to run before the settings below, or it could overwrite them.
  tick_box.ResetType();
  tick_box.anchorx = labelspace;
  tick_box.frameh = tick_box.framev = 2;
  tick_box.owner = this;
  tick_box.candrag = 1;
  tick_box.no_draw = 1;
  // This text isn't drawn: it holds the tick format without its leading '%', which TickFormat
  // adds. Empty means "g".
  tick_box.label.clear();
  title.ResetType();
  // Owned by the tick box rather than the axis, so the title keeps its distance from the labels
  // when these are dragged.
  title.owner = &tick_box;
  title.candrag = 1;
  title.anchorx = titlespace1;
  title.label = "\xC5xis Titley";
  for (int i = 0; i < kMaxTicks; ++i) {
    StaticGraphTickLabel& t = tick_labels[static_cast<std::size_t>(i)];
    t.owner = this;
    // Reference points from 100 up are the ticks: RefPointRel answers 100 + i with the place of
    // tick i, which is how a label follows its tick.
    t.refpt = 100 + i;
    char text[16];
    std::snprintf(text, sizeof text, "tick#%d", i);
    t.label = text;
    t.frameh = t.framev = 12;
    t.text_height.SetCustom(20, 400);
    for (int k = 0; k < 9; ++k) t.square_box[k] = t.circle_box[k] = 0;
  }
  foreground.SetRef(-9976);
  weight.SetRef(-9991);
  data_transform.mode = tick_transform.mode = 0;
}

int StaticGraphAxis::FieldList(int direction, KvText text) {
  // The same calls serve both directions, so a field added here is both saved and loaded. The tick
  // labels, tick values and shown range are left out because Measure rebuilds them.
  StaticGraphElement::FieldList(direction, text);
  kv_newline();
  read_g("axismin=", &axismin);
  read_g("axismax=", &axismax);
  read_i("axisminmode=", &axisminmode);
  read_i("axismaxmode=", &axismaxmode);
  read_g("tickmin=", &tickmin);
  read_g("tickmax=", &tickmax);
  read_i("tickminauto=", &tickminauto);
  read_i("tickmaxauto=", &tickmaxauto);
  read_g("tickalpha=", &tickalpha);
  read_i("tickmajornum=", &tickmajornum);
  read_i("tickmajorauto", &tickmajorauto);
  read_i("tickmajorinside=", &tickmajorinside);
  read_i("tickmajoroutside=", &tickmajoroutside);
  read_i("tickminornum=", &tickminornum);
  read_i("tickminorauto", &tickminorauto);
  read_i("tickminorinside=", &tickminorinside);
  read_i("tickminoroutside=", &tickminoroutside);
  read_i("tickformatauto=", &tickformatauto);
  read_i("reverse=", &reverse);
  read_i("mirror=", &mirror);
  read_i("gridson=", &gridson);
  read_g("labelspace=", &labelspace);
  read_g("titlespace1=", &titlespace1);
  read_g("titlespace2=", &titlespace2);
  read_g("lxspace=", &lxspace);
  read_g("lyspace=", &lyspace);
  read_g("txspace=", &txspace);
  read_g("tyspace=", &tyspace);
  kv_newline();
  foreground.FileRW(direction, "axiscolor=", text);
  kv_newline();
  weight.FileRW(direction, "axisweight=", text);
  kv_newline();
  tick_transform.FileRW(direction, "xformtick=", text);
  kv_newline();
  data_transform.FileRW(direction, "xformdata=", text);
  kv_newline();
  tick_box.FileRW(direction, "tickbox=", text);
  kv_newline();
  title.FileRW(direction, "axistitle=", text);
  return 0;
}

std::string StaticGraphAxis::TickFormat() const {
  // A label of ".2f" gives "%.2f". Text typed by the user that isn't one floating conversion, or
  // that makes 40 characters or more, falls back to "%g", so callers can pass the result straight
  // to snprintf with a double.
  const std::string f = "%" + (tick_box.label.empty() ? std::string("g") : tick_box.label);
  return IsOneFloatingFormat(f) && f.size() < 40 ? f : std::string("%g");
}

void StaticGraphAxis::UpdateScale() {
  const double d = shown_max - shown_min;
  // Negative when the axis is reversed, since shown_min is then the larger end. An empty range
  // gets 1 to avoid dividing by zero.
  scale = d == 0 ? 1 : 1 / d;
  double x2, y2, x6, y6;
  StaticGraphElement::RefPointRel(2, &x2, &y2);
  StaticGraphElement::RefPointRel(6, &x6, &y6);
  // The step on the page for one unit of value, along the line from reference point 2 to 6.
  value_vector[0] = scale * (x6 - x2);
  value_vector[1] = scale * (y6 - y2);
}

double StaticGraphAxis::Fraction(double value) {
  // Relies on scale matching the shown range, so UpdateScale must have run since that range last
  // changed. With -0.2 to 10.2 shown, 5 gives 5.2 / 10.4 = 0.5. Reversed, 10 to 0, the value 2
  // gives -8 * -0.1 = 0.8. The clamp keeps far-off values near the axis.
  return std::clamp((value - shown_min) * scale, -0.2, 1.2);
}

void StaticGraphAxis::RefPointRel(int i, double* x, double* y) {
  // The base class answers for its own points; tick points are worked out from tick_values, which
  // Measure must have filled.
  if (i < 100 || i >= 100 + kMaxTicks) {
    StaticGraphElement::RefPointRel(i, x, y);
    return;
  }
  UpdateScale();
  const double t = Fraction(tick_values[static_cast<std::size_t>(i - 100)]);
  double x2, y2, x6, y6;
  StaticGraphElement::RefPointRel(2, &x2, &y2);
  StaticGraphElement::RefPointRel(6, &x6, &y6);
  *x = (1 - t) * x2 + t * x6;
  *y = (1 - t) * y2 + t * y6;
}

void StaticGraphAxis::Measure(HDC dc) {
  title.Measure(dc);
  title.visible = visible == 2 ? 1 : 0;
  // (lxspace, lyspace) is a unit vector pointing from the axis towards its labels, so this
  // projects the dragged offset onto it and drops any sideways part. For an unrotated X1 it is (0,
  // 1): an offset of (30, 45) gives 45 and is put back as (0, 45).
  labelspace = tick_box.anchorx * lxspace + tick_box.anchory * lyspace;
  tick_box.anchorx = labelspace * lxspace;
  tick_box.anchory = labelspace * lyspace;
  titlespace1 = title.anchorx * txspace + title.anchory * tyspace;
  // Run on each measure because the owner may have been rotated; it sets the directions and
  // anchors that the rest of this method reads.
  ArrangeAxis(style);
  // Mode 0 shows the fixed end, 1 the end of the data, 2 the last tick. The lower end below works
  // alike.
  shown_max = axismaxmode == 0 ? axismax : axismaxmode == 1 ? data_max : tickmax;
  shown_min = axisminmode == 0 ? axismin : axisminmode == 1 ? data_min : tickmin;
  if (reverse) std::swap(shown_min, shown_max);
  // tickmajornum counts intervals, so there is one tick more than that; the upper limit keeps the
  // last index inside tick_values and tick_labels.
  tickmajornum = std::clamp(tickmajornum, 1, kMaxTicks - 1);
  tickminornum = std::clamp(tickminornum, 1, 50);
  double span = tickmax - tickmin;
  // Equal tick ends are spread over one unit so that the ticks stay distinct.
  if (span == 0) span = 1;
  const double tolerance = 0.001 * (shown_max - shown_min);
  // The margin keeps a tick at the very end from being hidden by rounding: for 0 to 10 it accepts
  // -0.01 to 10.01. fabs is needed because a reversed range makes the tolerance negative.
  const double lo = std::min(shown_min, shown_max) - std::fabs(tolerance);
  const double hi = std::max(shown_min, shown_max) + std::fabs(tolerance);
  const std::string format = TickFormat();
  double sum_w = 0, sum_h = 0, w_max = 0, h_max = 0;
  for (int i = 0; i <= tickmajornum; ++i) {
    const double v = tickmin + span * i / tickmajornum;
    tick_values[static_cast<std::size_t>(i)] = v;
    StaticGraphTickLabel& t = tick_labels[static_cast<std::size_t>(i)];
    t.visible = v >= lo && v <= hi ? 1 : 0;
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), v);
    t.label = text;
    t.frameh = t.framev = 12;
    t.Measure(dc);
    const double n = std::max<std::size_t>(1, t.label.size());
    // Adds about one character of gap to each text: "10" measuring 40 counts as 40 * 3 / 2 = 60.
    // The lower limit on n guards the division against an empty text.
    sum_w += t.extent_w * (n + 1) / n;
    sum_h += 1.1 * t.extent_h;
    w_max = std::max(w_max, t.extent_w);
    h_max = std::max(h_max, t.extent_h);
  }
  for (int i = 0; i <= tickmajornum; ++i) {
    StaticGraphTickLabel& t = tick_labels[static_cast<std::size_t>(i)];
    // A second pass, since the common box size is known only after each text has been measured.
    t.width = w_max;
    t.height = h_max;
    t.anchorx = (height / 2 + labelspace) * lxspace;
    t.anchory = (height / 2 + labelspace) * lyspace;
  }
  double sum = sum_w;
  // On the Y axes the labels stand across the axis, so their heights compete for its length and
  // their widths set the depth. After the swap w_max is the size along the axis and h_max the size
  // away from it.
  if (std::fabs(Sin(tickalpha)) > 0.5) {
    sum = sum_h;
    std::swap(w_max, h_max);
  }
  // How many labels to leave out between two drawn ones. Texts needing 2500 on a width of 1000
  // give 2, so DrawPass1 draws each third label.
  label_skip = sum > width && width > 0 ? static_cast<std::int32_t>(sum / width) : 0;
  tick_box.width = w_max + width;
  tick_box.height = visible == 2 ? h_max : 0;
  extent_w = width;
  extent_h = visible ? height / 2 : 0;
  std::fill(std::begin(overhang), std::end(overhang), 0.0);
  if (visible == 2) {
    extent_h = height / 2 + labelspace + h_max;
    // The cosine between the label and title directions: 1 when the title lies beyond the labels
    // and adds to the depth, 0 when it sits past an end of the axis. Height 200, labelspace 20,
    // labels 100 deep and a title of 150 at distance 20 give 100 + 20 + 100 + 170 = 390.
    const double along = tyspace * lyspace + txspace * lxspace;
    if (title.extent_h > 0) extent_h += along * (title.extent_h + titlespace1);
    if (along == 0) {
      // A title past the end needs its room there instead of in the depth, so it goes to the
      // overhang of the side that the title direction points to.
      const double room = titlespace1 + title.extent_h;
      if (txspace == 0) overhang[tyspace == 1 ? 1 : 0] = room;
      if (tyspace == 0) overhang[txspace == 1 ? 3 : 2] = room;
    }
  }
  // A negative labelspace, with the labels moved inward, must not make the room smaller than the
  // half box the ticks take.
  extent_h = std::max(extent_h, height / 2);
}

double StaticGraphAxis::OwnerAlpha() const {
  const StaticGraphElement* o = owner_element();
  return o ? o->alpha : 0;
}

void StaticGraphAxis::Arrange(int a, double axis_alpha, double tick_alpha, double lx, double ly,
                              int label_anchor, int label_justifyv, int box_anchor, int box_refpt,
                              const TitlePlace& place) {
  // Splits the title's offset into a part along its old direction and one across it, so it must
  // come before txspace and tyspace change. The sideways part is kept only within the same
  // arrangement; a switch to another one starts centred again.
  titlespace1 = tyspace * title.anchory + txspace * title.anchorx;
  titlespace2 = a == previous_arrangement ? title.anchory * txspace - tyspace * title.anchorx : 0;
  style = a;
  const double h = OwnerAlpha();
  alpha = axis_alpha;
  tickalpha = tick_alpha;
  lxspace = lx;
  lyspace = ly;
  // Can run before Measure has clamped tickmajornum, so the limit is applied here as well.
  for (int i = 0; i <= std::min(tickmajornum, kMaxTicks - 1); ++i) {
    StaticGraphTickLabel& t = tick_labels[static_cast<std::size_t>(i)];
    // The labels take the owner's angle, not the axis's, so they stay level with the plot box on
    // the Y axes too.
    t.alpha = h;
    t.anchor = label_anchor;
    t.justifyv = label_justifyv;
    t.justifyh = 1;
    t.anchorx = labelspace * lxspace;
    t.anchory = labelspace * lyspace;
  }
  tick_box.anchor = box_anchor;
  tick_box.refpt = box_refpt;
  tick_box.alpha = axis_alpha;
  txspace = place.tx;
  tyspace = place.ty;
  title.anchor = place.anchor;
  title.refpt = place.refpt;
  title.justifyh = place.justifyh;
  title.justifyv = place.justifyv;
  title.alpha = place.alpha;
  previous_arrangement = a;
  // The inverse of the split above, now in the new direction. With direction (0, 1) an offset of
  // (5, 20) became 20 and -5, and comes back as (5, 20).
  title.anchorx = txspace * titlespace1 - tyspace * titlespace2;
  title.anchory = txspace * titlespace2 + tyspace * titlespace1;
  tick_box.anchorx = labelspace * lxspace;
  tick_box.anchory = labelspace * lyspace;
}

void StaticGraphAxisX1::ArrangeAxis(int a) {
  const double h = OwnerAlpha();
  // Unrotated this is (0, 1), and y grows downwards, so labels and title go below the axis. X2
  // uses the opposite vector.
  const double lx = -Sin(h), ly = Cos(h);
  // Arrangement 1 turns the title upside down; any other value, 2 included, is placed as 0.
  const TitlePlace p =
      a == 1 ? TitlePlace{lx, ly, 0, 0, 1, 0, h + 180} : TitlePlace{lx, ly, 4, 0, 1, 2, h};
  Arrange(a, h, 0, lx, ly, 4, 2, 4, 0, p);
}

void StaticGraphAxisX2::ArrangeAxis(int a) {
  const double h = OwnerAlpha();
  const double lx = Sin(h), ly = -Cos(h);
  const TitlePlace p =
      a == 1 ? TitlePlace{lx, ly, 4, 4, 1, 2, h + 180} : TitlePlace{lx, ly, 0, 4, 1, 0, h};
  Arrange(a, h, 0, lx, ly, 0, 0, 0, 4, p);
}

void StaticGraphAxisY1::ArrangeAxis(int a) {
  const double h = OwnerAlpha();
  const double lx = -Cos(h), ly = -Sin(h);
  // 0 and 1 run the title along the axis, read from opposite sides. Any other value sets it level
  // above the end of the axis, at right angles to the label direction, which is the case Measure
  // books as overhang.
  const TitlePlace p = a == 0   ? TitlePlace{lx, ly, 0, 4, 1, 0, h - 90}
                       : a == 1 ? TitlePlace{lx, ly, 4, 4, 1, 2, h + 90}
                                : TitlePlace{Sin(h), -Cos(h), 1, 5, 2, 0, h};
  Arrange(a, h - 90, -90, lx, ly, 6, 0, 0, 4, p);
}

void StaticGraphAxisY2::ArrangeAxis(int a) {
  const double h = OwnerAlpha();
  const double lx = Cos(h), ly = Sin(h);
  const TitlePlace p = a == 0   ? TitlePlace{lx, ly, 4, 0, 1, 2, h - 90}
                       : a == 1 ? TitlePlace{lx, ly, 0, 4, 1, 0, h + 90}
                                : TitlePlace{Sin(h), -Cos(h), 7, 7, 2, 0, h};
  // The axis box is the same lying box as for X, turned by -90 degrees; the tick angle of -90
  // makes Measure swap label widths and heights.
  Arrange(a, h - 90, -90, lx, ly, 2, 0, 4, 0, p);
}

// The bottom and top points of the box at fraction t along the axis.
void StaticGraphAxis::TickAt(double t, double* bx, double* by, double* tx, double* ty) const {
  *bx = (1 - t) * px[1] + t * px[7];
  *by = (1 - t) * py[1] + t * py[7];
  *tx = (1 - t) * px[3] + t * px[5];
  *ty = (1 - t) * py[3] + t * py[5];
}

void StaticGraphAxis::DrawGrid(HDC dc) {
  // Measured even when no grid is wanted, because DrawPass1 depends on this call for current tick
  // values, labels and label_skip. Keep it above the early return.
  Measure(dc);
  StaticGraphElement* o = owner_element();
  if (!gridson || o == nullptr) return;
  UpdateGeometry();
  UpdateScale();
  const double g = o->alpha, W = o->width, H = o->height;
  // The size of the plot box across the axis: unrotated, H for the X axes and W for the Y axes.
  // Lines run against the label direction, from the axis into the plot box.
  const double L =
      std::fabs(lxspace * (W * Cos(g) + H * Sin(g)) + lyspace * (H * Cos(g) - W * Sin(g)));
  for (int i = 0; i <= tickmajornum; ++i) {
    double bx, by, tx, ty;
    TickAt(Fraction(tick_values[static_cast<std::size_t>(i)]), &bx, &by, &tx, &ty);
    const double mx = (bx + tx) / 2, my = (by + ty) / 2;
    Line(dc, mx, my, mx - L * zoomx * lxspace, my - L * zoomy * lyspace);
  }
}

int StaticGraphAxis::DrawPass1(HDC dc, double dx, double dy) {
  const COLORREF colour = foreground.Update(this);
  const double w = weight.Update(this);
  tools.Select(dc, -1, zoomy * w, PS_DOT, colour, -1, colour);
  // Comes first, as it also measures, and while the dotted pen is selected. The grid is drawn even
  // if the axis itself is not visible.
  DrawGrid(dc);
  tools.Replace(dc, -1, zoomy * w, PS_SOLID, colour, -1, colour);
  UpdateGeometry();
  if (visible != 0) {
    Line(dc, (px[1] + px[3]) / 2 + dx, (py[1] + py[3]) / 2 + dy, (px[7] + px[5]) / 2 + dx,
         (py[7] + py[5]) / 2 + dy);
    UpdateScale();
    for (int i = 0; i <= tickmajornum; ++i) {
      double bx, by, tx, ty;
      const double vi = tick_values[static_cast<std::size_t>(i)];
      TickAt(Fraction(vi), &bx, &by, &tx, &ty);
      Line(dc, tx + dx, ty + dy, bx + dx, by + dy);
      if (i == tickmajornum) continue;
      const double vn = tick_values[static_cast<std::size_t>(i + 1)];
      // tickminornum counts the parts of a major interval, so 2 gives one minor tick, halfway, and
      // 1 gives none.
      for (int j = 1; j < tickminornum; ++j) {
        TickAt(Fraction(vi + (vn - vi) * j / tickminornum), &bx, &by, &tx, &ty);
        // Runs from 0.7 to 0.3 of the box's height, so a minor tick is 40% of a major one and
        // centred on the axis line: 80 for a height of 200.
        Line(dc, bx + 0.7 * (tx - bx) + dx, by + 0.7 * (ty - by) + dy, tx + 0.7 * (bx - tx) + dx,
             ty + 0.7 * (by - ty) + dy);
      }
    }
    if (visible == 2)
      for (int i = 0; i <= tickmajornum; i += label_skip + 1)
        tick_labels[static_cast<std::size_t>(i)].DrawPass1(dc, dx, dy);
  }
  tools.Restore(dc);
  return 1;
}

int StaticGraphAxis::SetZoom(double a, double b) {
  StaticGraphElement::SetZoom(a, b);
  title.SetZoom(a, b);
  // Zooming can happen before Measure has clamped the count.
  for (int i = 0; i <= std::clamp(tickmajornum, 0, kMaxTicks - 1); ++i)
    tick_labels[static_cast<std::size_t>(i)].SetZoom(a, b);
  return 1;
}

int StaticGraphAxis::Attach(int* count, StaticGraphElement** list, int dyn, double size) {
  if (!StaticGraphElement::Attach(count, list, dyn, size)) return 0;
  // The tick box and title are members of the axis, and any nonzero flag is passed on to them as
  // 2. The tick labels are not listed; the axis zooms and draws them itself.
  const int part = dyn != 0 ? 2 : 0;
  if (!tick_box.Attach(count, list, part, size)) return 0;
  return title.Attach(count, list, part, size);
}

int StaticGraphAxis::Edit() { return RunAxisDialog(this); }

HMENU StaticGraphAxis::BuildPopupMenu(HMENU* menu) {
  HMENU m = FreshMenu(menu);
  const std::string edit = "&Edit " + type_name;
  Item(m, 2000, edit.c_str());
  MenuAxisLineWidth(m);
  Separator(m);
  HMENU vis = CreatePopupMenu();
  Item(vis, 2009, "&not visible", visible == 0);
  Item(vis, 2010, "&ticks only", visible == 1);
  Item(vis, 2011, "&ticks and labels", visible == 2);
  AppendPropertyMenu(m, "&Visibility", vis);
  HMENU arr = CreatePopupMenu();
  Item(arr, 2012, "&default", style == 0);
  Item(arr, 2013, "&1", style == 1);
  Item(arr, 2014, "&2", style == 2);
  AppendPropertyMenu(m, "&Arrangement", arr);
  Item(m, 4000, "&Grid Lines", gridson != 0);
  return m;
}

int StaticGraphAxis::PopupCommand(int number, double x, double y) {
  if (number == 4000) {
    gridson = !gridson;
    return 1;
  }
  // Only the grid command is handled here; the other commands of the menu go on to the base class.
  return StaticGraphElement::PopupCommand(number, x, y);
}

void StaticGraphAxis::AutoScaleTicks() {
  auto_format = "%g";
  // An end that isn't fixed is overwritten by the data's, so a fixed value typed earlier is lost,
  // and switching to fixed starts from the data end.
  if (axisminmode != 0) axismin = data_min;
  if (axismaxmode != 0) axismax = data_max;
  double outer_min, inner_min, outer_max, inner_max;
  int count = 0;
  char format[64] = "";
  TickAutoScale(axismin, axismax, &outer_min, &inner_min, &outer_max, &inner_max, &count, format);
  auto_format = format;
  // An axis ending exactly at the data needs its end ticks inside the range; otherwise the ticks
  // reach out to enclose it.
  const double first = axisminmode == 1 ? inner_min : outer_min;
  const double last = axismaxmode == 1 ? inner_max : outer_max;
  // count covers the inner ticks, and each outer end adds one. Inner ticks 2, 4, 6, 8 with outer
  // ends 0 and 10 make 6 ticks, hence 5 intervals; with both ends following the data, 4 ticks make
  // 3.
  const int ticks = count + (axisminmode == 1 ? 0 : 1) + (axismaxmode == 1 ? 0 : 1);
  if (tickmaxauto) tickmax = last;
  if (tickminauto) tickmin = first;
  if (tickmajorauto) tickmajornum = std::clamp(ticks - 1, 1, kMaxTicks - 1);
  if (tickminorauto) tickminornum = 2;
  if (tickformatauto) tick_box.label = auto_format;
}
