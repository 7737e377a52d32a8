/*
 * Draws a flat graph in one pass and answers mouse hits from what that pass stored. Graph2D_Draw
 * sets up the axes in the shared view, measures the tick labels, lets the layout size the plot,
 * and from that derives linear value-to-page maps. Frame, ticks, titles, legend and curves go
 * through those maps, and their boxes land in GraphGeom. GraphHitTest and GraphLegend_DragFrame
 * read GraphGeom, so a graph must have been drawn before either is useful. Statistics are gathered
 * while a curve is drawn, with one shared fitter holding the points between DrawCurve and
 * StatsRow.
 */
#include "graphs/graph_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "core/current_slot.h"
#include "core/hardware_port.h"
#include "data/data_set.h"
#include "fit/poly_fit.h"
#include "graphs/graph_axis.h"
#include "graphs/graph_page.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_state.h"
#include "graphs/graph_text.h"
#include "graphs/graph_text_out.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "platform/ui/window_dc.h"

using namespace platform;

// The fitter is a function-local static, built on the first call and shared afterwards. DrawCurve
// loads it with points and StatsRow fits them straight after, so nothing else may use it between
// those two steps.
PolyFitXYW& GraphStatsFitter() {
  static PolyFitXYW fitter;
  return fitter;
}

namespace {
constexpr int kMaxTicks = 51;

// Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A plain
// cast would cut towards zero and shift coordinates by up to a unit.
int I(double v) { return static_cast<int>(std::lround(v)); }

void Line(HDC dc, double x0, double y0, double x1, double y1) {
  MoveToEx(dc, I(x0), I(y0), nullptr);
  LineTo(dc, I(x1), I(y1));
}

// A font from the main description at a height, selected; the old one back
// and the font deleted when the object goes.
class ScopedFont {
 public:
  // Escapement and orientation are cleared so that tick labels come out horizontal whatever the
  // main font description holds.
  ScopedFont(HDC dc, double height) : dc_(dc) {
    LOGFONT lf = GraphMainFont;
    lf.lfHeight = I(height);
    lf.lfEscapement = lf.lfOrientation = 0;
    font_ = CreateFontIndirect(&lf);
    old_ = SelectObject(dc_, font_);
  }
  ~ScopedFont() {
    // The old font goes back first, because GDI objects must not be deleted while a device context
    // still has them selected.
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  // A copy would delete the same font twice, so the object stays in the scope that made it.
  ScopedFont(const ScopedFont&) = delete;
  ScopedFont& operator=(const ScopedFont&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

double TextWidth(HDC dc, const char* text) {
  SIZE s{};
  GraphTextExtent(dc, text, static_cast<int>(std::strlen(text)), &s);
  return s.cx;
}

struct Pens {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
};
// Leaves the new pen and brush selected in the dc, so each call needs a matching ReleasePens
// before the next curve's pens are made. Otherwise both handles leak.
Pens CurvePens(HDC dc, int entry) {
  const COLORREF color = GraphPaletteColor(GraphLegends.color[entry]);
  Pens p;
  p.pen = CreatePen(PS_SOLID, I(12 * GraphWeightFactor), color);
  p.brush = CreateSolidBrush(color);
  SelectObject(dc, p.pen);
  SelectObject(dc, p.brush);
  return p;
}
void ReleasePens(HDC dc, Pens& p) {
  // Stock objects are selected first to free the curve's own pen and brush for deletion. The brush
  // that comes back tells whether the curve's brush was still in place.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // a hollow-symbol style put the white brush in place of the curve's and deleted it
  if (brush == p.brush) DeleteObject(p.brush);
  DeleteObject(p.pen);
  p = Pens{};
}

// Either of the two low flag bits hides an entry. Hidden entries get no line, no legend row and no
// statistics.
bool Hidden(int entry) { return (GraphLegends.flags[entry] & 3) != 0; }

int StyleOf(int entry) { return GraphStyleIndex(GraphLegends.symbol[entry]); }

// The curve statistics of one curve, appended as a row.
struct CurveStats {
  int n = 0;
  // lo and hi start beyond ordinary data so that the first value replaces both of them.
  double sum = 0, sumSq = 0, lo = 9e99, hi = -9e99, previous = 0;
  bool fitting = false;
};

void StatsAdd(CurveStats& s, double y) {
  ++s.n;
  s.sum += y;
  s.sumSq += y * y;
  s.lo = std::fmin(s.lo, y);
  s.hi = std::fmax(s.hi, y);
}

// Builds one tab-separated row: legend, mean, standard deviation, minimum, maximum, range and
// count. A first-axis row starts with a line break, a second-axis row with a tab, so that the
// latter continues the line of the former.
std::string StatsRow(const CurveStats& s, const char* legend, bool second) {
  double mean = 0, sd = 0;
  // Mean and deviation stay 0 below two values, which also keeps n - 1 from being a zero divisor.
  if (s.n > 1) {
    mean = s.sum / s.n;
    // Sample variance from running sums: for 1, 2, 3 it is (3 * 14 - 6 * 6) / (3 * 2) = 1. The
    // product is taken in double because n * (n - 1) passes the range of a 32-bit int at about
    // 46,000 points.
    const double v = (s.n * s.sumSq - s.sum * s.sum) / (static_cast<double>(s.n) * (s.n - 1));
    // Rounding can push the variance of nearly equal values slightly below zero, and the square
    // root would then be NaN.
    sd = std::sqrt(v > 0 ? v : 0);
  }
  // With a fit the deviation is that of the residuals about the polynomial, so a smooth drift no
  // longer counts as scatter. Mean, minimum and maximum still describe the values themselves.
  if (s.fitting) {
    PolyFitXYW& f = GraphStatsFitter();
    // The order is capped at 8 whatever the setting asks for. The residuals below depend on this
    // fit having run first.
    f.PolyFitXYW_Fit(std::min(GraphStats.subtractionOrder, 8));
    double rs = 0, rss = 0;
    const int m = f.xyCount;
    for (int i = 0; i < m; ++i) {
      const double r = f.y[i] - f.PolyFitXYW_Eval(f.x[i]);
      rs += r;
      rss += r * r;
    }
    sd = 0;
    if (m > 1) {
      const double v = (m * rss - rs * rs) / (static_cast<double>(m) * (m - 1));
      sd = std::sqrt(v > 0 ? v : 0);
    }
  }
  char row[400];
  std::snprintf(row, sizeof row,
                second ? "\t%s\t%.8g\t%.8g\t%.8g\t%.8g\t%.8g\t%d" : "\r\n%s\t%.8g\t%.8g\t%.8g\t%.8g\t%.8g\t%d",
                legend, mean, sd, s.lo, s.hi, s.hi - s.lo, s.n);
  return row;
}

// Linear map from an axis value to a page coordinate; a negative scale turns the axis round.
struct Map {
  double scale, offset;
  double operator()(double v) const { return v * scale + offset; }
};

// Draws one curve of the store on a map, with statistics when asked.
void DrawCurve(HDC dc, int curve, const float* ys, const Map& xm, const Map& ym, int entry,
               std::string* statsOut, bool secondRow) {
  // A curve occupies the points from its own start up to the next curve's start, so curveStart
  // needs one entry more than there are curves. An empty curve leaves before any pen is made and
  // adds no row.
  const int first = GraphCurves.curveStart[curve], end = GraphCurves.curveStart[curve + 1];
  if (end <= first) return;
  Pens pens = CurvePens(dc, entry);
  GraphLine_SkipSetup(first + 1, end);
  const bool draw = !Hidden(entry);
  const float* xs = GraphCurves.x.data();
  if (draw) GraphLine_StartClamped(dc, I(xm(xs[first])), I(ym(ys[first])), StyleOf(entry));
  for (int i = first + 1; i < end && draw; ++i) {
    // The skipping is told about the last point, which is known here and not inside the line code.
    GraphLine_SkipStep(i == end - 1);
    GraphLine_ToClipped(xm(xs[i]), ym(ys[i]));
  }
  if (statsOut != nullptr && draw) {
    CurveStats s;
    const bool subtract = GraphStats.subtract != 0;
    s.fitting = GraphStats.subtractionOrder >= 0;
    if (s.fitting) {
      PolyFitXYW& f = GraphStatsFitter();
      const int slot = CurrentDataSlot;
      const int room = slot >= 0 && slot < kDataSlots ? ExpData[slot].numPoints : 0;
      // Room is reserved for the larger of the data slot's point count and this curve's length,
      // before any point is added. A slot outside the table counts as 0 and its entry is not read.
      f.PolyFitXYW_Reserve(std::max(room, end - first));
      if (!subtract) f.PolyFitXYW_AddPoint(xs[first], ys[first]);
    }
    if (subtract) {
      s.previous = ys[first];
    } else {
      StatsAdd(s, ys[first]);
    }
    for (int i = first + 1; i < end; ++i) {
      const double y = ys[i];
      if (subtract) {
        // Points are taken in pairs: odd ones are the base, even ones are counted as the
        // difference from it. Values 2, 5, 3, 7 give 5 - 2 = 3 and 7 - 3 = 4, so n is 2. An odd
        // point left over at the end adds nothing.
        const int number = i - first + 1;  // the first counts as 1
        if (number % 2 == 1) {
          s.previous = y;
        } else {
          StatsAdd(s, y - s.previous);
        }
      } else {
        StatsAdd(s, y);
        if (s.fitting) GraphStatsFitter().PolyFitXYW_AddPoint(xs[i], y);
      }
    }
    GraphAnalysisAppend(*statsOut, StatsRow(s, GraphLegends.text[entry], secondRow));
  }
  ReleasePens(dc, pens);
}
}  // namespace

// Draws the whole graph and returns 1 if the main font could be deleted at the end, else 0. The
// return value says nothing about the drawing itself.
int Graph2D_Draw(HDC dc) {
  GraphView& v = *GraphViewLive;
  GraphLayout& L = *GraphLayoutLive;
  const bool second = GraphSel.secondAxisActive != 0;
  // Drops whatever clip region the dc came with, since titles and tick labels lie outside the
  // plot.
  SelectClipRgn(dc, nullptr);
  GraphFonts_Prepare(dc);
  HFONT mainFont = CreateFontIndirect(&GraphMainFont);
  HGDIOBJ oldFont = SelectObject(dc, mainFont);
  // a metafile has no metrics of its own: text is measured on a screen
  // context of the graph window, mapped like the page
  HDC measure = dc;
  HWND window = static_cast<HWND>(GraphWindowHandle);
  if (GetDeviceCaps(dc, TECHNOLOGY) == DT_METAFILE && window != nullptr) {
    measure = GetDC(window);
    GraphPage_Map(measure);
  }

  GraphView_ClampSizes(&v);
  const GraphCurveStore& c = GraphCurves;
  // With two y axes the first takes the firstY limits and the second the limits of the y store.
  // The curves below follow the same split: y1Saved goes on the first axis, y on the second.
  if (second) {
    GraphAxis_Setup(&v, 1, c.xMin, c.xMax, c.firstYMin, c.firstYMax, c.yMin, c.yMax);
  } else {
    GraphAxis_Setup(&v, 0, c.xMin, c.xMax, c.yMin, c.yMax, c.yMin, c.yMax);
  }
  // A reversed axis has its limits swapped and its direction set to -1 after the setup. From here
  // to the end of the drawing, Min means the value at the left or bottom edge, not the smaller
  // one. These flags also steer the restoring at the end, so both places must change together.
  const bool revX = GraphSel.revx != 0, revY1 = GraphSel.revy1 != 0, revY2 = GraphSel.revy2 != 0;
  if (revX) { v.XDir = -1; std::swap(v.XMin, v.XMax); }
  if (revY1) { v.Y1Dir = -1; std::swap(v.Y1Min, v.Y1Max); }
  if (revY2) { v.Y2Dir = -1; std::swap(v.Y2Min, v.Y2Max); }

  HPEN framePen = CreatePen(PS_SOLID, 16 * GraphFramePen, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, framePen);

  // while a dynamic acquisition runs the graph is drawn over itself: the
  // page is cleared only when an axis limit moved since the last drawing
  if (ports::Hardware().DynamicAcquisitionRunning()) {
    double* last = GraphGeom.lastLimits;
    // Without a second axis the stored values stand in for its limits, so they compare equal and
    // cannot trigger a clearing.
    const double now[6] = {v.XMin, v.XMax, v.Y1Min, v.Y1Max, second ? v.Y2Min : last[4], second ? v.Y2Max : last[5]};
    if (!std::equal(now, now + 6, last)) {
      HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_PEN));
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
      // The rectangle reaches well past the 10000 x 6000 page on all sides, and the null pen keeps
      // it from leaving an outline.
      Rectangle(dc, -10000, -6000, 20000, 12000);
      SelectObject(dc, old);
    }
    std::copy(now, now + 6, last);
  }

  double ticks[kMaxTicks];
  char label[64];
  // widest tick labels of the y axes
  {
    // The widths have to be known before GraphLayout_Compute, which divides the page using them.
    // The font height is the same 3.3 times the label size used for drawing, or the reserved space
    // would not match the text.
    ScopedFont f(measure, v.Y1TickLabelSize * 3.3);
    const int n = GraphAxis_Ticks(v.Y1Min, v.Y1Max, v.Y1Span, v.Y1Eps, v.Y1Dir, v.Y1Divisions, ticks, kMaxTicks);
    double widest = 0;
    for (int i = 0; i < n; ++i) {
      std::snprintf(label, sizeof label, v.Y1Precision, ticks[i]);
      widest = std::fmax(widest, TextWidth(measure, label));
    }
    L.Y1TickLabelWidth = static_cast<float>(widest);
  }
  // Reset so that a width from an earlier two-axis drawing takes no space now.
  L.Y2TickLabelWidth = 0;
  if (second) {
    ScopedFont f(measure, v.Y2TickLabelSize * 3.3);
    const int n = GraphAxis_Ticks(v.Y2Min, v.Y2Max, v.Y2Span, v.Y2Eps, v.Y2Dir, v.Y2Divisions, ticks, kMaxTicks);
    double widest = 0;
    for (int i = 0; i < n; ++i) {
      std::snprintf(label, sizeof label, v.Y2Precision, ticks[i]);
      widest = std::fmax(widest, TextWidth(measure, label));
    }
    L.Y2TickLabelWidth = static_cast<float>(widest);
  }
  GraphLayout_Compute(&L, v, second ? 1 : 0);
  GraphGeometry& g = GraphGeom;
  const double left = L.LeftMargin + L.Y1TitleBand + L.Y1TitleGap + L.Y1TickLabelWidth + L.Y1TickGap;
  const double right = left + L.PlotWidth;
  const double top = L.TopMargin + L.TitleBand + L.TitleGap;
  const double bottom = top + L.PlotHeight;
  g.plotLeft = left; g.plotRight = right; g.plotTop = top; g.plotBottom = bottom;
  // Value to page. With a plot from 1000 to 9000 and a reversed axis running from 10 to 0, the
  // scale is 8000 / (-1 * 10) = -800 and the offset 1000 + 8000 + 0.5. Value 10 then lands at
  // 1000.5 and value 0 at 9000.5.
  g.xScale = (right - left) / (v.XDir * v.XSpan);
  g.xOffset = left - g.xScale * v.XMin + 0.5;
  // Page y grows downwards, so top - bottom is negative and larger values come out higher up.
  g.y1Scale = (top - bottom) / (v.Y1Dir * v.Y1Span);
  g.y1Offset = bottom - g.y1Scale * v.Y1Min + 0.5;
  g.y2Scale = (top - bottom) / (v.Y2Dir * v.Y2Span);
  g.y2Offset = bottom - g.y2Scale * v.Y2Min + 0.5;
  g.drawnStyle = kGraphStyle2D;
  const Map xm{g.xScale, g.xOffset}, y1m{g.y1Scale, g.y1Offset}, y2m{g.y2Scale, g.y2Offset};
  // A negative width marks a box as absent for the hit test. Both are filled in further down when
  // there is a second axis.
  g.y2Title.w = g.y2Band.w = -1;

  SetBkMode(dc, TRANSPARENT);
  double h = 0, w = 0;
  // title
  GraphText_Draw(dc, measure, 0, 0, L.TitleBand, nullptr, GraphMainTitle.load(), &h, &w, 0, 0);
  {
    // Its letters end the gap above the plot and reach no higher than the
    // top margin: a copy cut at the page's edge holds the whole title.
    double ascent = 0, descent = 0;
    GraphText_Reach(measure, L.TitleBand, &ascent, &descent);
    const double y = std::max(top - L.TitleGap - descent, L.TopMargin + ascent);
    const double x = (left + right) / 2 - w / 2;
    GraphText_Draw(dc, measure, x, y, L.TitleBand, nullptr, GraphMainTitle.load(), &h, &w, 1, 0);
    // The box starts one text height above the baseline and is 1.5 heights tall, so letters that
    // hang below the baseline can be hit as well.
    g.title = {x, y - h, w, 1.5 * h};
  }
  // frame
  Line(dc, left, top, right, top);
  Line(dc, right, top, right, bottom);
  Line(dc, right, bottom, left, bottom);
  Line(dc, left, bottom, left, top);
  // x title
  GraphText_Draw(dc, measure, 0, 0, L.XTitleBand, nullptr, GraphXTitle.load(), &h, &w, 0, 0);
  {
    const double x = (left + right) / 2 - w / 2, y = bottom + L.XTickGap + L.XTickLabelBand + h;
    GraphText_Draw(dc, measure, x, y, L.XTitleBand, nullptr, GraphXTitle.load(), &h, &w, 1, 0);
    g.xTitle = {x, y - h, w, 1.5 * h};
  }
  // Starts 150 above the bottom edge, the length of a labelled tick, so that clicking on the ticks
  // counts as clicking on the axis.
  g.xBand = {left, bottom - 150, right - left, L.XTickGap + L.XTickLabelBand + 150};
  // x ticks
  {
    ScopedFont f(dc, L.XTickLabelBand);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    double all[200];
    const int count = GraphAxis_Ticks(v.XMin, v.XMax, v.XSpan, v.XEps, v.XDir, v.XDivisions, all, 200);
    // Thins the labels: 60 ticks with a maximum of 50 give 60 / 50 + 1 = 2, so every second tick
    // is labelled. With 11 ticks the step is 1. A maximum of 0 or less falls back to 50.
    const int every = count / (GraphSet.maxXAxisLabels > 0 ? GraphSet.maxXAxisLabels : 50) + 1;
    // Half a division, signed with the axis direction, so that adding it moves towards Max on a
    // reversed axis too.
    const double half = v.XSpan * v.XDir / v.XDivisions / 2;
    for (int i = 0; i < count && i < kMaxTicks; ++i) {
      const double X = xm(all[i]);
      const bool labelled = i % every == 0;
      if (v.ShowTicksX) {
        const double len = labelled ? 150 : 75;
        Line(dc, X, bottom, X, bottom - len);
        Line(dc, X, top, X, top + len);
        const double mid = all[i] + half;
        // Leaves out the minor tick that would fall on or past the end of the axis. Multiplying by
        // the direction keeps the test right when Max is the smaller limit.
        if (v.XDir * (v.XMax - mid) > v.XEps) {
          const double M = xm(mid);
          Line(dc, M, bottom, M, bottom - 75);
          Line(dc, M, top, M, top + 75);
        }
      }
      if (labelled) {
        std::snprintf(label, sizeof label, v.XPrecision, all[i]);
        TextOut(dc, I(X), I(bottom + L.XTickGap), label, static_cast<int>(std::strlen(label)));
      }
      if (v.ShowGridX) Line(dc, X, top, X, bottom);
    }
  }
  // y titles
  GraphText_Draw(dc, measure, 0, 0, L.Y1TitleBand, "\\r\\r\\r", Y1Label, &h, &w, 0, 0);
  {
    // Reading upwards, the title's letters lie left of its baseline: the
    // baseline sits 0.9 h right of the margin (as the 3D graph's value
    // title), so that the letters stay on the page.
    const double x = L.LeftMargin + 0.9 * h, y = (top + bottom) / 2 + w / 2;
    GraphText_Draw(dc, measure, x, y, L.Y1TitleBand, "\\r\\r\\r", Y1Label, &h, &w, 1, 0);
    // The text is turned, so its width runs vertically and the box swaps the two extents.
    g.y1Title = {x - h, y - w, 1.5 * h, w};
  }
  if (second) {
    GraphText_Draw(dc, measure, 0, 0, L.Y2TitleBand, "\\r", GraphY2Title.load(), &h, &w, 0, 0);
    const double x = right + L.Y2Gap + L.Y2TickLabelWidth + h / 2, y = (top + bottom) / 2 - w / 2;
    GraphText_Draw(dc, measure, x, y, L.Y2TitleBand, "\\r", GraphY2Title.load(), &h, &w, 1, 0);
    g.y2Title = {x - 0.2 * h, y, 1.5 * h, w};
    g.y2Band = {right - 140, top, L.Y2TickLabelWidth + L.Y2Gap + 140, bottom - top};
  }
  g.y1Band = {left - L.Y1TickLabelWidth - L.Y1TickGap, top, L.Y1TickLabelWidth + L.Y1TickGap + 140, bottom - top};
  // first-y ticks
  {
    ScopedFont f(dc, v.Y1TickLabelSize * 3.3);
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    const int n = GraphAxis_Ticks(v.Y1Min, v.Y1Max, v.Y1Span, v.Y1Eps, v.Y1Dir, v.Y1Divisions, ticks, kMaxTicks);
    const double half = v.Y1Span * v.Y1Dir / v.Y1Divisions / 2;
    for (int i = 0; i < n; ++i) {
      const double Y = y1m(ticks[i]);
      if (v.ShowTicksY1) {
        Line(dc, left, Y, left + 140, Y);
        // The right edge repeats the first axis's ticks unless a second axis puts its own there.
        if (!second) Line(dc, right, Y, right - 140, Y);
        const double mid = ticks[i] + half;
        if (v.Y1Dir * (v.Y1Max - mid) > v.Y1Eps) {
          const double M = y1m(mid);
          Line(dc, left, M, left + 80, M);
          if (!second) Line(dc, right, M, right - 80, M);
        }
      }
      std::snprintf(label, sizeof label, v.Y1Precision, ticks[i]);
      // The text is aligned by its baseline, and the shift of 49.8 down brings the digits level
      // with the tick.
      TextOut(dc, I(left - L.Y1TickGap), I(Y + 49.8), label, static_cast<int>(std::strlen(label)));
      if (v.ShowGridY) Line(dc, left, Y, right, Y);
    }
  }
  if (second) {
    ScopedFont f(dc, v.Y2TickLabelSize * 3.3);
    SetTextAlign(dc, TA_LEFT | TA_BASELINE);
    double t2[201];
    const int n = GraphAxis_Ticks(v.Y2Min, v.Y2Max, v.Y2Span, v.Y2Eps, v.Y2Dir, v.Y2Divisions, t2, 201);
    const double half = v.Y2Span * v.Y2Dir / v.Y2Divisions / 2;
    for (int i = 0; i < n; ++i) {
      const double Y = y2m(t2[i]);
      if (v.ShowTicksY2) {
        Line(dc, right, Y, right - 140, Y);
        const double mid = t2[i] + half;
        if (v.Y2Dir * (v.Y2Max - mid) > v.Y2Eps) Line(dc, right, y2m(mid), right - 80, y2m(mid));
      }
      std::snprintf(label, sizeof label, v.Y2Precision, t2[i]);
      TextOut(dc, I(right + L.Y2Gap), I(Y + 49.8), label, static_cast<int>(std::strlen(label)));
    }
  }
  // The frame pen also drew the ticks and the grid, so it can go only after the last of them, and
  // must be deselected before that.
  SelectObject(dc, oldPen);
  DeleteObject(framePen);

  // legend
  {
    const double lx = g.legendPos[0], ly = g.legendPos[1];
    const double pitch = v.LegendSize * 2.7;
    std::vector<int> listed;
    auto collect = [&](int base, int count) {
      for (int i = 0; i < count; ++i) {
        const int e = base + i;
        // An entry number outside the legend table is passed over before the table is read.
        if (e < 0 || e >= kGraphMaxLegends) continue;
        if (Hidden(e) || GraphLegends.text[e][0] == '\0') continue;
        listed.push_back(e);
      }
    };
    collect(0, second ? GraphCurves.secondAxisLegendBase : GraphCurves.legendCount);
    if (second)
      collect(GraphCurves.secondAxisLegendBase,
              GraphCurves.legendCount - GraphCurves.secondAxisLegendBase);
    // A legend of more lines than the plot holds below its top stops above
    // the plot's bottom edge (never over the x tick labels): its last line
    // says how many curves it leaves out.
    const int rows = static_cast<int>(std::floor((bottom - ly) / pitch));
    // With a pitch of 500 and 2200 units of height there are 4 rows; 6 curves then give 3 entries
    // and the line "and 3 more curves". The test for at least one row keeps rows - 1 from wrapping
    // round to a huge unsigned number.
    const std::size_t fits = rows >= 1 && listed.size() > static_cast<std::size_t>(rows)
                                 ? static_cast<std::size_t>(rows - 1)
                                 : listed.size();
    int shown = 0;
    double widest = 0;
    // Reads shown by reference, so it writes on the current row and must be called before shown is
    // raised.
    const auto legendText = [&](const char* text) {
      SetTextAlign(dc, TA_LEFT | TA_BASELINE);
      double th = 0, tw = 0;
      GraphText_Draw(dc, measure, lx + 5.5 * v.LegendSize, ly + (shown + 0.8) * pitch,
                     v.LegendSize * 2.7, nullptr, text, &th, &tw, 1, 0);
      widest = std::fmax(widest, tw);
    };
    for (std::size_t k = 0; k < fits; ++k) {
      const int e = listed[k];
      Pens pens = CurvePens(dc, e);
      char text[kGraphLegendChars];
      std::snprintf(text, sizeof text, "%.49s", GraphLegends.text[e]);
      if (!g.legendHidden) {
        const int style = StyleOf(e);
        const double y = ly + (shown + 0.5) * pitch;
        GraphLine_SkipSetup(1, 1);
        // Styles of -7 and below get a single mark at 2.5 sizes, the middle of the sample. Those
        // from -6 to -1 get a short stroke from 1 to 4 sizes, and the rest the full stroke from 0
        // to 5.
        if (style <= -7) {
          GraphLine_Start(dc, I(lx + 2.5 * v.LegendSize), I(y), style);
        } else if (style < 0) {
          GraphLine_Start(dc, I(lx + v.LegendSize), I(y), style);
          GraphLine_To(lx + 4 * v.LegendSize, y);
        } else {
          GraphLine_Start(dc, I(lx), I(y), style);
          GraphLine_To(lx + 5 * v.LegendSize, y);
        }
        legendText(text);
      }
      ++shown;
      ReleasePens(dc, pens);
    }
    if (fits < listed.size()) {
      if (!g.legendHidden) {
        char more[64];
        std::snprintf(more, sizeof more, "and %zu more curves", listed.size() - fits);
        legendText(more);
      }
      ++shown;
    }
    // The 5.5 sizes are the sample's share to the left of the text. This size is what the hit test
    // and the drag outline use until the next drawing.
    g.legendBoxSize[0] = widest + 5.5 * v.LegendSize;
    g.legendBoxSize[1] = shown * pitch;
  }

  // curves
  {
    // Clips one unit inside the frame so that curves do not paint over it. The time marks below
    // are drawn under the same clip.
    IntersectClipRect(dc, I(left) + 1, I(top) + 1, I(right) - 1, I(bottom) - 1);
    std::string* stats = GraphStats.mode != 0 ? GraphStats.text : nullptr;
    // with a second axis each row holds both axes' columns: the text the
    // caller began (its column titles) is doubled first
    if (stats != nullptr && second) *stats += *stats;
    std::string secondRows;
    for (int i = 0; i < GraphCurves.curveCount; ++i) {
      if (!second) {
        DrawCurve(dc, i, GraphCurves.y.data(), xm, y1m, i, stats, false);
      } else {
        std::string firstRow, secondRow;
        DrawCurve(dc, i, GraphCurves.y1Saved.data(), xm, y1m, i, stats ? &firstRow : nullptr, false);
        DrawCurve(dc, i, GraphCurves.y.data(), xm, y2m, GraphCurves.secondAxisLegendBase + i,
                  stats ? &secondRow : nullptr, true);
        // The first row brings the line break and the second a leading tab, so the two join into
        // one line of the table.
        if (stats) GraphAnalysisAppend(*stats, firstRow + secondRow);
      }
    }
  }
  // time marks of a dynamic data set
  {
    const int slot = CurrentDataSlot;
    if (slot >= 0 && slot < kDataSlots && ExpData[slot].mode == kModeDynamic && ExpData[slot].savedMode == 0 &&
        GraphSel.trajplot == 0) {
      SelectObject(dc, GetStockObject(BLACK_PEN));
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      // At most ten selected groups are marked, each by a vertical line at its x value.
      const int marks = std::min(ExpData[slot].numSelGroups, 10);
      for (int i = 0; i < marks; ++i) {
        const double X = xm(ExpData[slot].selGroups[i]);
        Line(dc, X, bottom, X, top);
      }
      SelectObject(dc, GetStockObject(WHITE_BRUSH));
    }
  }
  SelectClipRgn(dc, nullptr);
  // The view is shared, so the limits and directions go back to ascending order before anyone else
  // reads them.
  if (revX) { v.XDir = 1; std::swap(v.XMin, v.XMax); }
  if (revY1) { v.Y1Dir = 1; std::swap(v.Y1Min, v.Y1Max); }
  if (revY2) { v.Y2Dir = 1; std::swap(v.Y2Min, v.Y2Max); }
  if (measure != dc) ReleaseDC(window, measure);
  // The main font must be out of the dc before it is deleted.
  SelectObject(dc, oldFont);
  return DeleteObject(mainFont) ? 1 : 0;
}

namespace {
// Edges do not count as inside, and a negative width, the mark for a part that was not drawn,
// rejects every point.
bool Inside(const GraphBox& b, double x, double y) {
  return b.w >= 0 && x > b.x && x < b.x + b.w && y > b.y && y < b.y + b.h;
}
}  // namespace

// The first match wins and sets one of the four codes, which is also the return value. The same
// number can come from several kinds of part, so a caller must look at the outputs to know which
// was hit; 0 means nothing was.
int GraphHitTest(double x, double y, int* legend, int* title, int* band, int* plot) {
  *legend = *title = *band = *plot = 0;
  const GraphGeometry& g = GraphGeom;
  const GraphBox legendBox{g.legendPos[0], g.legendPos[1], g.legendBoxSize[0], g.legendBoxSize[1]};
  if (g.drawnStyle == kGraphStyle3D) {
    const double e = g.shear;
    auto sheared = [&](const GraphBox& b, double sign) {
      if (b.w < 0) return false;
      // The box leans with the projected axis, so the lean is taken off y before an ordinary box
      // test. With a shear of 0.25 and a point 400 right of the box's left edge, sign 1 lowers y
      // by 100; sign -1 raises it for the axis that climbs to the right.
      const double yy = y - sign * (x - b.x) * e;
      return x > b.x && x < b.x + b.w && yy > b.y && yy < b.y + b.h;
    };
    if (sheared(g.xTitle, 1)) return *title = 2;
    if (sheared(g.xBand, 1)) return *band = 1;
    if (sheared(g.y2Title, -1)) return *title = 4;
    if (sheared(g.y2Band, -1)) return *band = 3;
    // the floor: a quadrilateral of four projected corners
    bool in = false;
    // Even-odd test: a ray from the point flips the state at each side it crosses. The first
    // comparison passes only for sides whose ends lie on different levels, so the division cannot
    // be by zero.
    for (int i = 0, j = 3; i < 4; j = i++) {
      const double* a = g.floor[i];
      const double* b = g.floor[j];
      if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
    }
    if (in) return *plot = 2;
    if (!g.legendHidden && Inside(legendBox, x, y)) return *legend = 1;
    if (Inside(g.title, x, y)) return *title = 1;
    if (Inside(g.y1Title, x, y)) return *title = 3;
    if (Inside(g.y1Band, x, y)) return *band = 2;
    return 0;
  }
  // The legend may lie over the plot, so it is tested first and the plot area last.
  if (!g.legendHidden && Inside(legendBox, x, y)) return *legend = 1;
  if (Inside(g.title, x, y)) return *title = 1;
  if (Inside(g.xTitle, x, y)) return *title = 2;
  if (Inside(g.y1Title, x, y)) return *title = 3;
  if (Inside(g.y2Title, x, y)) return *title = 4;
  if (Inside(g.xBand, x, y)) return *band = 1;
  if (Inside(g.y1Band, x, y)) return *band = 2;
  if (Inside(g.y2Band, x, y)) return *band = 3;
  const GraphBox plotBox{g.plotLeft, g.plotTop, g.plotRight - g.plotLeft, g.plotBottom - g.plotTop};
  if (Inside(plotBox, x, y)) return *plot = 1;
  return 0;
}

// The grab offset is the pointer's distance from the legend's corner when the drag began, so the
// outline keeps its place under the pointer. It is drawn with whatever pen and drawing mode the
// caller has set.
void GraphLegend_DragFrame(HDC dc, double x, double y, double grabX, double grabY) {
  const double l = x - grabX, t = y - grabY;
  const double r = l + GraphGeom.legendBoxSize[0], b = t + GraphGeom.legendBoxSize[1];
  Line(dc, l, t, r, t);
  Line(dc, r, t, r, b);
  Line(dc, r, b, l, b);
  Line(dc, l, b, l, t);
}
