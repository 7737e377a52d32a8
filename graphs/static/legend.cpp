// The data curves of a static graph document and its legend.
#include <algorithm>
#include <cmath>

#include "graphs/static/document.h"
#include "graphs/static/rich_text.h"
#include "graphs/static/legend_dialog.h"

using namespace platform;

// ---------------------------------------------------------------- curve

StaticGraphCurve::StaticGraphCurve() {
  type_name = "Curve";
  curve_style.owner = this;
}

// Text is cut to kLegendCapacity - 1 characters, so longer input is shortened without any error.
void StaticGraphCurve::SetLegendText(const std::string& text) {
  legend_text_ = text.substr(0, kLegendCapacity - 1);
}

// Only indexes present in both arrays count, and a pair with a NaN or infinity in either
// coordinate is left out whole, so a bad y also keeps its x from widening the range. With no
// usable pair all four limits stay 0.
void StaticGraphCurve::ComputeRange() {
  const std::size_t n = std::min(xs.size(), ys.size());
  xmin = ymin = 0;
  xmax = ymax = 0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    // The first usable pair has to seed all four limits; comparing against the initial zeros would
    // stretch data running from 5 to 9 down to 0.
    if (!any) {
      xmin = xmax = xs[i];
      ymin = ymax = ys[i];
      any = true;
      continue;
    }
    xmin = std::min(xmin, xs[i]);
    xmax = std::max(xmax, xs[i]);
    ymin = std::min(ymin, ys[i]);
    ymax = std::max(ymax, ys[i]);
  }
}

int StaticGraphCurve::DrawPass2(HDC dc, double dx, double dy) {
  auto* doc = dynamic_cast<StaticGraphDoc*>(GetDocument());
  if (doc == nullptr || flags == 0) return 1;
  // The bit of value 4 in flags picks the second x axis and the bit of value 2 the second y axis.
  // Scales and plot corners are refreshed before the loops because place reads shown_min, scale,
  // px and py.
  StaticGraphAxis& ax = (flags & 4) ? static_cast<StaticGraphAxis&>(doc->axis_x2) : doc->axis_x1;
  StaticGraphAxis& ay = (flags & 2) ? static_cast<StaticGraphAxis&>(doc->axis_y2) : doc->axis_y1;
  ax.UpdateScale();
  ay.UpdateScale();
  doc->UpdateGeometry();
  // The plot box is a parallelogram: origin P1, along P7 - P1, up P3 - P1.
  const double ox = doc->px[1] + dx, oy = doc->py[1] + dy;
  const double ux = doc->px[7] - doc->px[1], uy = doc->py[7] - doc->py[1];
  const double vx = doc->px[3] - doc->px[1], vy = doc->py[3] - doc->py[1];
  // Turns a sample into fractions of the two box edges: with shown_min 0 and scale 0.1, x = 2.5
  // gives u = 0.25, a quarter of the way from P1 to P7. Returns false when the result is not
  // finite.
  auto place = [&](std::size_t i, double* x, double* y) {
    const double u = (xs[i] - ax.shown_min) * ax.scale, v = (ys[i] - ay.shown_min) * ay.scale;
    *x = ox + u * ux + v * vx;
    *y = oy + u * uy + v * vy;
    return std::isfinite(*x) && std::isfinite(*y);
  };
  const std::size_t n = std::min(xs.size(), ys.size());
  curve_style.SelectPens(dc, &tools, 0);
  bool down = false;
  for (std::size_t i = 0; i < n; ++i) {
    double x, y;
    // A point that cannot be placed lifts the pen. With a NaN at index 2 of five points, the line
    // runs from 0 to 1, then starts afresh at 3 and runs to 4.
    if (!place(i, &x, &y)) {
      down = false;
      continue;
    }
    if (down)
      curve_style.LineTo(dc, x, y);
    else
      curve_style.MoveTo(dc, x, y);
    down = true;
  }
  tools.Restore(dc);
  // Symbols take a second pass with their own pens, so they lie on top of the whole line. Both
  // selections share tools, hence the Restore between them.
  curve_style.SelectPens(dc, &tools, 1);
  if (curve_style.symbol.value > 0)
    for (std::size_t i = 0; i < n; ++i) {
      double x, y;
      if (place(i, &x, &y)) curve_style.DrawSymbol(dc, x, y, zoomx, zoomy);
    }
  tools.Restore(dc);
  return 1;
}

void StaticGraphDoc::StaticGraphDoc_PushTestData() {
  struct TestCurve {
    const char* text;
    int dash, symbol;
    double (*f)(double);
  } const kCurves[3] = {
      {"sin(x)", 2, 1, [](double x) { return std::sin(x); }},
      {"exp(-x/4) cos(2x)", 4, 0, [](double x) { return std::exp(-x / 4) * std::cos(2 * x); }},
      {"x/10 - 0.5", 7, 7, [](double x) { return x / 10 - 0.5; }},
  };
  for (const TestCurve& t : kCurves) {
    auto c = std::make_unique<StaticGraphCurve>();
    c->owner = this;
    c->SetLegendText(t.text);
    c->curve_style.dash.SetChoice(t.dash, t.dash);
    c->curve_style.symbol.SetChoice(t.symbol, t.symbol);
    c->curve_style.symbolsize.SetCustom(20, 150);
    // Gives 41 samples, with x from 0 to 10.
    for (int i = 0; i <= 40; ++i) {
      const double x = i * 0.25;
      c->xs.push_back(x);
      c->ys.push_back(t.f(x));
    }
    // llist holds a plain pointer while test_curves owns the curve. The pointer is taken first
    // because the move leaves c empty.
    llist.push_back(c.get());
    test_curves.push_back(std::move(c));
  }
  StaticGraphDoc_AutoScale();
  for (StaticGraphAxis* a :
       {static_cast<StaticGraphAxis*>(&axis_x1), static_cast<StaticGraphAxis*>(&axis_y1)}) {
    a->axisminmode = a->axismaxmode = 1;
    a->tickminauto = a->tickmaxauto = a->tickmajorauto = 1;
    a->AutoScaleTicks();
  }
  layout_pending = 1;
}

// ---------------------------------------------------------------- legend

void StaticGraphLegend::ResetType() {
  // The base reset runs first so that the legend's own defaults below replace its values.
  StaticGraphLabel::ResetType();
  label = "Legend";
  type_name = "Legend";
  refpt = -2;
  refx = 0;
  refy = 1;
  anchor = 3;
  width = height = 1000;
  justifyh = justifyv = frameh = framev = 0;
  canselect = candrag = canprint = 1;
  text_height.index = 26;
  text_height.pickabs = text_height.base = text_height.value = 300;
  weight.SetRef(-9994);
  text_color.SetRef(-9973);
  background.SetRef(-9971);
  outline_color.SetRef(-9972);
  // Nonzero modecolrows fills columns downwards, zero fills rows across; numcolrows is the number
  // of those columns or rows.
  modecolrows = 1;
  numcolrows = 1;
  symskip = 0;
  sample_width = 1600;
}

int StaticGraphLegend::FieldList(int direction, KvText text) {
  StaticGraphLabel::FieldList(direction, text);
  kv_newline();
  read_i("modecolrows=", &modecolrows);
  read_i("numcolrows=", &numcolrows);
  read_i("symskip=", &symskip);
  return 0;
}

int StaticGraphLegend::DoubleClick(HDC) { return RunLegendDialog(Document()); }

StaticGraphDoc* StaticGraphLegend::Document() {
  return dynamic_cast<StaticGraphDoc*>(GetDocument());
}

// Measures every entry, then sets width, height and group_sizes for DrawPass3. A group is a column
// when modecolrows is nonzero, else a row. Without a document or any legend text it returns early,
// and width and height keep their former values.
void StaticGraphLegend::Measure(HDC dc) {
  StaticGraphDoc* doc = Document();
  group_sizes.clear();
  entry_count = 0;
  if (doc == nullptr) return;
  const double size = text_height.Update(this);
  weight.Update(this);
  double largest_above = 0, largest_below = 0;
  largest_entry_w_ = largest_entry_h_ = 0;
  for (StaticGraphCurve* c : doc->llist) {
    if (c == nullptr) continue;
    // A curve with blank text still gets a slot and a size; it only fails to count towards
    // entry_count, which decides whether there are entries to draw.
    if (!c->legend_text().empty()) ++entry_count;
    RichTextMetrics m;
    DrawRichText(dc, dc, 0, 0, size, "", c->legend_text().c_str(), &m, 0, alpha);
    c->entry_margin = m.half_leading;
    c->entry_w = sample_width + 2 * m.half_leading + m.width;
    c->entry_h = m.height;
    c->above = m.ascent + m.half_leading;
    c->below = m.height - c->above;
    largest_entry_w_ = std::max(largest_entry_w_, c->entry_w);
    largest_entry_h_ = std::max(largest_entry_h_, c->entry_h);
    largest_above = std::max(largest_above, c->above);
    largest_below = std::max(largest_below, c->below);
  }
  if (entry_count == 0) return;
  // The dialog stores whatever number was typed, and 0 would break the division below.
  numcolrows = std::max(numcolrows, 1);
  const int n = static_cast<int>(doc->llist.size());
  per_group = (n + numcolrows - 1) / numcolrows;
  if (modecolrows) {
    row_height = static_cast<std::int32_t>(largest_above + largest_below);
    height = per_group * largest_entry_h_;
    width = 0;
  } else {
    column_width = static_cast<std::int32_t>(largest_entry_w_);
    width = per_group * largest_entry_w_;
    height = 0;
  }
  // Spreads the entries as evenly as possible by recomputing take after each group. Seven entries
  // in three groups start with take 3, then (4 + 1) / 2 = 2, then 2, giving 3, 2, 2. Null curves
  // use up a slot too.
  int remaining = n, groups = numcolrows, in_group = 0, take = per_group;
  double widest = 0;
  for (StaticGraphCurve* c : doc->llist) {
    widest = std::max(widest, c ? (modecolrows ? c->entry_w : c->entry_h) : 0.0);
    --remaining;
    if (++in_group < take && remaining > 0) continue;
    group_sizes.push_back(widest);
    (modecolrows ? width : height) += widest;
    widest = 0;
    in_group = 0;
    if (--groups > 0) take = (remaining + groups - 1) / groups;
  }
}

int StaticGraphLegend::DrawPass3(HDC dc, double dx, double dy) {
  Measure(dc);
  // Measure has just changed width and height, so the geometry must be refreshed before anything
  // is placed by fractions of them.
  UpdateGeometry();
  if (visible == 0 || width <= 0 || height <= 0) return 1;
  DrawBackground(dc, dx, dy);
  StaticGraphDoc* doc = Document();
  if (doc == nullptr || entry_count == 0) return 1;
  if (!no_draw) SetTextColor(dc, text_color.Update(this));
  const double size = zoomy * text_height.Update(this);
  const int n = static_cast<int>(doc->llist.size());
  double across = 0, down = 0;
  // This walk must split the list exactly as Measure does, since group_sizes is looked up by group
  // number.
  int remaining = n, groups = numcolrows, in_group = 0, take = per_group;
  std::size_t group = 0;
  for (StaticGraphCurve* c : doc->llist) {
    if (c != nullptr) {
      const double offset_down = modecolrows ? in_group * row_height : down;
      const double offset_across = modecolrows ? across : in_group * column_width;
      double x, y;
      FracToAbs((sample_width + offset_across) / width, (height - offset_down - c->above) / height,
                &x, &y);
      DrawRichText(dc, dc, x + dx, y + dy, size, "", c->legend_text().c_str(), nullptr, 1, alpha);
      // The sample sits beside the text, not on its reference line: with above 300 and
      // entry_margin 40 it lies 190 below the entry's top, the text 300. It spans 10 to 90 percent
      // of sample_width.
      const double v = (height - offset_down - c->above / 2 - c->entry_margin) / height;
      double x0, y0, x1, y1;
      FracToAbs((0.1 * sample_width + offset_across) / width, v, &x0, &y0);
      FracToAbs((0.9 * sample_width + offset_across) / width, v, &x1, &y1);
      CurveStyle& s = c->curve_style;
      s.SelectPens(dc, &tools, 0);
      if (s.dash_state >= 0) {
        s.MoveTo(dc, x0 + dx, y0 + dy);
        s.LineTo(dc, x1 + dx, y1 + dy);
      }
      tools.Restore(dc);
      s.SelectPens(dc, &tools, 1);
      if (s.symbol.value > 0) {
        s.DrawSymbol(dc, x0 + dx, y0 + dy, 1, 1);
        s.DrawSymbol(dc, x1 + dx, y1 + dy, 1, 1);
      }
      tools.Restore(dc);
    }
    --remaining;
    if (++in_group < take && remaining > 0) continue;
    const double size_of_group = group < group_sizes.size() ? group_sizes[group] : 0;
    ++group;
    (modecolrows ? across : down) += size_of_group;
    in_group = 0;
    if (--groups > 0) take = (remaining + groups - 1) / groups;
  }
  return 1;
}
