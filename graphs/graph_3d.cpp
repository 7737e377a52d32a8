/*
 * Draws a set of equally long curves as a surface above a tilted floor. Graph3D_Draw fits the axis
 * limits, sizes the tick labels, builds a Projection from the space left over, then draws titles,
 * walls, ticks and finally the surface cells from back to front, so that nearer ones cover farther
 * ones. In the shared view the Y1 fields hold the value axis and the Y2 fields the depth axis. The
 * title boxes, tick bands, floor corners and shear go into GraphGeom, where GraphHitTest finds
 * them.
 */
#include "graphs/graph_3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphs/graph_axis.h"
#include "graphs/graph_page.h"
#include "graphs/graph_state.h"
#include "graphs/graph_text.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"

using namespace platform;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kGraph3dMaxTicks = 51;

int Graph3dI(double v) { return static_cast<int>(std::lround(v)); }

// Parallel projection on the page. Growing x moves right and down, growing z right and up, growing
// y straight up, since page y increases downwards. U and V place the whole box.
struct Projection {
  double Kx, Kz, Ox, Oz, R, U, V;
  double X(double x, double z) const { return Kx * x + Kz * z + U; }
  double Y(double x, double z, double y) const { return Ox * x - Oz * z - R * y + V; }
  POINT P(double x, double z, double y) const {
    return POINT{Graph3dI(X(x, z)), Graph3dI(Y(x, z, y))};
  }
};

void Line(HDC dc, POINT a, POINT b) {
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
}

// The order is x, z, y, with the value last, and the brace initialisers in this file rely on it.
struct Vtx {
  double x, z, y;
};

// The part of a polygon where the value lies between lo and hi.
std::vector<Vtx> ClipBand(const std::vector<Vtx>& poly, double lo, double hi) {
  // Cuts against one bound at a time by walking the edges: corners inside are kept, and a new
  // corner is set wherever an edge crosses. A triangle with values 0, 10, 10 cut at 5 becomes a
  // quadrilateral, with t = 0.5 on both crossing edges.
  auto clip = [](const std::vector<Vtx>& in, double bound, bool keepAbove) {
    std::vector<Vtx> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const Vtx& a = in[i];
      const Vtx& b = in[(i + 1) % in.size()];
      const bool ina = keepAbove ? a.y >= bound : a.y <= bound;
      const bool inb = keepAbove ? b.y >= bound : b.y <= bound;
      if (ina) out.push_back(a);
      if (ina != inb) {
        // The two ends lie on different sides of the bound, so their values differ and the divisor
        // is not zero. The new corner takes the bound itself as its value, so neighbouring bands
        // meet on the same line.
        const double t = (bound - a.y) / (b.y - a.y);
        out.push_back({a.x + t * (b.x - a.x), a.z + t * (b.z - a.z), bound});
      }
    }
    return out;
  };
  return clip(clip(poly, lo, true), hi, false);
}
}  // namespace

void Graph3D_Draw(HDC dc) {
  GraphView& v = *GraphViewLive;
  GraphLayout& L = *GraphLayoutLive;
  GraphCurveStore& c = GraphCurves;
  v.Dimension = 3;
  SelectClipRgn(dc, nullptr);
  GraphFonts_Prepare(dc);
  // This changes the shared font description, and the label fonts below start as copies of it.
  GraphMainFont.lfHeight = 340;
  HFONT mainFont = CreateFontIndirect(&GraphMainFont);
  HGDIOBJ oldFont = SelectObject(dc, mainFont);
  // Selecting a stock pen and putting the old one straight back is a way to learn which pen the
  // caller set. That pen draws the mesh lines later.
  HGDIOBJ startPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, startPen);
  const bool plotter = GetDeviceCaps(dc, TECHNOLOGY) == DT_PLOTTER;

  double xLo = c.xMin, xHi = c.xMax, zLo = c.zMin, zHi = c.zMax, yLo = c.yMin, yHi = c.yMax;
  // A flat range is widened by 1 on both sides, so 5 to 5 becomes 4 to 6. The projection divides
  // by these spans.
  if (xLo == xHi) { xLo -= 1; xHi += 1; }
  if (zLo == zHi) { zLo -= 1; zHi += 1; }
  if (yLo == yHi) { yLo -= 1; yHi += 1; }
  GraphView_ClampSizes(&v);
  GraphAxis_Setup(&v, 0, xLo, xHi, zLo, zHi, yLo, yHi);

  double ticks[kGraph3dMaxTicks];
  char label[64];
  // value tick labels: one font for the tick labels of all three axes
  double labelHeight = 330;
  {
    const int n = GraphAxis_Ticks(v.Y1Min, v.Y1Max, v.Y1Span, v.Y1Eps, v.Y1Dir, v.Y1Divisions,
                                  ticks, kGraph3dMaxTicks);
    double t = 0;
    LOGFONT lf = GraphMainFont;
    lf.lfHeight = 330;
    HFONT f = CreateFontIndirect(&lf);
    HGDIOBJ o = SelectObject(dc, f);
    for (int i = 0; i < n; ++i) {
      std::snprintf(label, sizeof label, v.Y1Precision, ticks[i]);
      SIZE s{};
      GraphTextExtent(dc, label, static_cast<int>(std::strlen(label)), &s);
      t += s.cy;
    }
    SelectObject(dc, o);
    DeleteObject(f);
    // The value labels stand above one another, so their summed height is held to 2300: ten labels
    // of 330 make 3300, and the font shrinks to 330 * 2300 / 3300 = 230. It is not enlarged when
    // there is room to spare.
    labelHeight = 330 * std::min(1.0, t > 0 ? 2300 / t : 1.0);
  }
  LOGFONT labelFont = GraphMainFont;
  labelFont.lfHeight = Graph3dI(labelHeight);
  HFONT tickFont = CreateFontIndirect(&labelFont);
  // The width is measured with the final label font and before the layout, which reserves the left
  // band from it.
  SelectObject(dc, tickFont);
  {
    const int n = GraphAxis_Ticks(v.Y1Min, v.Y1Max, v.Y1Span, v.Y1Eps, v.Y1Dir, v.Y1Divisions,
                                  ticks, kGraph3dMaxTicks);
    double widest = 0;
    for (int i = 0; i < n; ++i) {
      std::snprintf(label, sizeof label, v.Y1Precision, ticks[i]);
      SIZE s{};
      GraphTextExtent(dc, label, static_cast<int>(std::strlen(label)), &s);
      widest = std::max(widest, static_cast<double>(s.cx));
    }
    L.Y1TickLabelWidth = static_cast<float>(widest);
  }
  GraphLayout_Compute(&L, v, 0);
  // Reversed values swap the limits as in the flat graph, so Y1Min is the value at the floor from
  // here on. R turns negative with Y1Dir, and the projection still rises from the floor.
  const bool revValue = GraphSel.rev3dz != 0;
  if (revValue) {
    v.Y1Dir = -1;
    std::swap(v.Y1Min, v.Y1Max);
  }
  // Both floor edges tilt by half the elevation, converted to radians: 60 degrees gives 30 for
  // each.
  const double e = GraphSel.elevation3d, a = e / 2 * kPi / 180;
  const double leftBands = L.LeftMargin + L.Y1TitleBand + L.Y1TitleGap + L.Y1TickLabelWidth + L.Y1TickGap;
  const double s = (10000 - leftBands) * 0.0001;
  // Length of a floor edge on the page. If the left bands take 2000, s is 0.8, and the two edges
  // together span 9000 * 0.8 = 7200 across, 3600 each.
  const double Ii = 9000 / (2 * std::cos(a)) * s;
  Projection pr;
  pr.Kx = Ii * std::cos(a) / v.XSpan;
  pr.Kz = Ii * std::cos(a) / v.Y2Span;
  pr.Ox = Ii * std::sin(a) / v.XSpan;
  pr.Oz = Ii * std::sin(a) / v.Y2Span;
  // The box is 4800 high on the page. What the two sloping edges use up is subtracted, and the
  // rest goes to the value axis.
  pr.R = (4800 - Ii * (std::sin(a) + std::sin(a))) / v.Y1Span * v.Y1Dir;
  pr.U = leftBands - (pr.Kx * v.XMin + pr.Kz * v.Y2Min);
  // U puts the corner of least x and depth at the end of the left bands. V puts the lowest corner,
  // greatest x and least depth at floor level, at 5340.
  pr.V = 5340 - pr.Ox * v.XMax + pr.R * v.Y1Min + pr.Oz * v.Y2Min;
  double x0 = v.XMin, x1 = v.XMax, z0 = v.Y2Min, z1 = v.Y2Max;
  if (GraphSel.rev3dx) {
    // Mirrors x by replacing it with XMax + XMin - x. The offsets have to be changed before the
    // signs are, as they use the old factors. Swapping x0 and x1 keeps x0 at the left edge for the
    // drawing below.
    pr.U += pr.Kx * (v.XMax + v.XMin);
    pr.V += pr.Ox * (v.XMax + v.XMin);
    pr.Kx = -pr.Kx;
    pr.Ox = -pr.Ox;
    std::swap(x0, x1);
  }
  if (GraphSel.rev3dy) {
    pr.U += pr.Kz * (v.Y2Max + v.Y2Min);
    // Subtracted here, where the x case adds, because Oz enters the projection with a minus sign.
    pr.V -= pr.Oz * (v.Y2Max + v.Y2Min);
    pr.Kz = -pr.Kz;
    pr.Oz = -pr.Oz;
    std::swap(z0, z1);
  }
  const double yFloor = v.Y1Min;
  GraphGeometry& g = GraphGeom;
  g.drawnStyle = kGraphStyle3D;
  g.shear = std::sin(a);
  // Negative widths switch off hits on the legend and the value band, which this graph does not
  // place. The depth title gets its real box further down.
  g.legendBoxSize[0] = -1;
  g.y1Band.w = g.y2Title.w = -1;
  SetBkMode(dc, TRANSPARENT);
  double h = 0, w = 0;
  // titles
  GraphText_Draw(dc, dc, 0, 0, L.TitleBand, nullptr, GraphMainTitle.load(), &h, &w, 0, 0);
  GraphText_Draw(dc, dc, 5200 - w / 2, 6 + h / 2, L.TitleBand, nullptr, GraphMainTitle.load(), &h, &w, 1, 0);
  g.title = {5200 - w / 2 - h / 2, 6 + h / 2 - h, w + h, 1.5 * h};
  {
    const double xm = 0.4 * x0 + 0.6 * x1, zm = z0 - 0.2 * (z1 - z0), ym = v.Y1Min - 0.05 * (v.Y1Max - v.Y1Min);
    GraphText_Draw(dc, dc, 0, 0, L.XTitleBand, nullptr, GraphXTitle.load(), &h, &w, 0, -e / 2);
    const double X = pr.X(xm, zm) - w / 2 * std::cos(a), Y = pr.Y(xm, zm, ym) - w / 2 * std::sin(a) * -1;
    GraphText_Draw(dc, dc, X, Y, L.XTitleBand, nullptr, GraphXTitle.load(), &h, &w, 1, -e / 2);
    g.xTitle = {X - h / 2, Y - h, w + h, 1.5 * h};
  }
  {
    // The depth title sits 40% along the depth, a fifth of the x range beyond the right edge and a
    // little below the floor.
    const double zm = z0 + 0.4 * (z1 - z0), xm = x1 + 0.2 * (x1 - x0), ym = v.Y1Min - 0.05 * (v.Y1Max - v.Y1Min);
    GraphText_Draw(dc, dc, 0, 0, L.Y2TitleBand, nullptr, GraphY2Title.load(), &h, &w, 0, e / 2);
    // Steps back half the text width along the slope, so that the rotated title is centred on the
    // point.
    const double X = pr.X(xm, zm) - w / 2 * std::cos(a), Y = pr.Y(xm, zm, ym) + w / 2 * std::sin(a);
    GraphText_Draw(dc, dc, X, Y, L.Y2TitleBand, nullptr, GraphY2Title.load(), &h, &w, 1, e / 2);
    g.y2Title = {X - h / 2, Y - h, w + h, 1.5 * h};
  }
  {
    GraphText_Draw(dc, dc, 0, 0, L.Y1TitleBand, "\\r\\r\\r", Y1Label, &h, &w, 0, 0);
    const double centre = e <= 35 ? 2760 : pr.Y(x0, z0, yFloor) - 1080;
    const double X = 0.9 * h + 10, Y = centre + w / 2;
    GraphText_Draw(dc, dc, X, Y, L.Y1TitleBand, "\\r\\r\\r", Y1Label, &h, &w, 1, 0);
    g.y1Title = {X - h, Y - w - h / 2, 1.5 * h, w + h};
  }
  // box: the two far walls and the floor
  HBRUSH wall = CreateSolidBrush(RGB(245, 245, 245));
  HBRUSH floorBrush = CreateSolidBrush(RGB(215, 215, 215));
  {
    const POINT wallX[4] = {pr.P(x0, z0, yFloor), pr.P(x0, z1, yFloor), pr.P(x0, z1, v.Y1Max), pr.P(x0, z0, v.Y1Max)};
    const POINT wallZ[4] = {pr.P(x0, z1, yFloor), pr.P(x1, z1, yFloor), pr.P(x1, z1, v.Y1Max), pr.P(x0, z1, v.Y1Max)};
    const POINT fl[4] = {pr.P(x0, z0, yFloor), pr.P(x1, z0, yFloor), pr.P(x1, z1, yFloor), pr.P(x0, z1, yFloor)};
    // On a plotter the fills are left out and the brush stays as it was.
    HGDIOBJ oldBrush = plotter ? nullptr : SelectObject(dc, wall);
    Polygon(dc, wallX, 4);
    Polygon(dc, wallZ, 4);
    if (!plotter) SelectObject(dc, floorBrush);
    Polygon(dc, fl, 4);
    // Takes the floor brush out of the dc, so that both brushes can be deleted below. White is
    // also the fill of the unbanded surface, whose nearer cells hide the ones behind.
    if (!plotter) SelectObject(dc, GetStockObject(WHITE_BRUSH));
    (void)oldBrush;
    // Keeps the corners in outline order, which the hit test's walk round the floor depends on.
    for (int i = 0; i < 4; ++i) {
      g.floor[i][0] = fl[i].x;
      g.floor[i][1] = fl[i].y;
    }
  }
  DeleteObject(wall);
  DeleteObject(floorBrush);
  // x ticks
  {
    SetTextAlign(dc, TA_RIGHT | TA_TOP);
    const int n = GraphAxis_Ticks(v.XMin, v.XMax, v.XSpan, v.XEps, v.XDir, v.XDivisions, ticks,
                                  kGraph3dMaxTicks);
    for (int i = 0; i < n; ++i) {
      const POINT p = pr.P(ticks[i], z0, yFloor);
      std::snprintf(label, sizeof label, v.XPrecision, ticks[i]);
      TextOut(dc, p.x - 40, p.y + 30, label, static_cast<int>(std::strlen(label)));
      if (v.ShowTicksX) Line(dc, p, POINT{p.x, p.y + 138});
      // A grid line runs across the floor and then up the far wall, so that it reads as one bent
      // line.
      if (v.ShowGridX) {
        Line(dc, p, pr.P(ticks[i], z1, yFloor));
        Line(dc, pr.P(ticks[i], z1, yFloor), pr.P(ticks[i], z1, v.Y1Max));
      }
    }
    const POINT s0 = pr.P(x0, z0, yFloor), s1 = pr.P(x1, z0, yFloor);
    // The box begins at the left end of the edge and is stored unslanted; the hit test takes the
    // slope off the pointer instead.
    g.xBand = {static_cast<double>(std::min(s0.x, s1.x)), static_cast<double>(s0.y), std::fabs(s1.x - s0.x), 495 * s};
  }
  // depth ticks
  {
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    const int n = GraphAxis_Ticks(v.Y2Min, v.Y2Max, v.Y2Span, v.Y2Eps, v.Y2Dir, v.Y2Divisions,
                                  ticks, kGraph3dMaxTicks);
    for (int i = 0; i < n; ++i) {
      const POINT p = pr.P(x1, ticks[i], yFloor);
      std::snprintf(label, sizeof label, v.Y2Precision, ticks[i]);
      TextOut(dc, p.x + 60, p.y + 30, label, static_cast<int>(std::strlen(label)));
      if (v.ShowTicksY2) Line(dc, p, POINT{p.x, p.y + 138});
      if (v.ShowGridX) {
        Line(dc, p, pr.P(x0, ticks[i], yFloor));
        Line(dc, pr.P(x0, ticks[i], yFloor), pr.P(x0, ticks[i], v.Y1Max));
      }
    }
    const POINT s0 = pr.P(x1, z0, yFloor), s1 = pr.P(x1, z1, yFloor);
    g.y2Band = {static_cast<double>(s0.x), static_cast<double>(std::min(s0.y, s1.y)), std::fabs(s1.x - s0.x), 495 * s};
  }
  const bool banded = GraphSet.surfaced3d != 0;
  const double xOut = x0 - 0.05 * (x1 - x0);
  // Seen from steeply above, the projected value axis gets short, so the banded graph uses an
  // upright scale of 2100 units instead. With limits 0 and 10, value 5 stands 1050 above the floor
  // corner, and a reversed axis gives the same height through Y1Dir.
  auto scaleY = [&](double value) { return pr.Y(x0, z0, yFloor) - (value - v.Y1Min) / v.Y1Span * v.Y1Dir * 2100; };
  // value ticks
  {
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    const int n = GraphAxis_Ticks(v.Y1Min, v.Y1Max, v.Y1Span, v.Y1Eps, v.Y1Dir, v.Y1Divisions,
                                  ticks, kGraph3dMaxTicks);
    for (int i = 0; i < n; ++i) {
      std::snprintf(label, sizeof label, v.Y1Precision, ticks[i]);
      if (e <= 45 || !banded) {
        const POINT p = pr.P(x0, z0, ticks[i]);
        const POINT outer = pr.P(xOut, z0, ticks[i]);
        if (v.ShowTicksY1) Line(dc, p, outer);
        if (v.ShowGridY) {
          Line(dc, p, pr.P(x0, z1, ticks[i]));
          Line(dc, pr.P(x0, z1, ticks[i]), pr.P(x1, z1, ticks[i]));
        }
        TextOut(dc, outer.x - 45, outer.y, label, static_cast<int>(std::strlen(label)));
      } else {
        TextOut(dc, Graph3dI(pr.X(xOut, z0) - 45), Graph3dI(scaleY(ticks[i])), label,
                static_cast<int>(std::strlen(label)));
      }
    }
  }
  // level brushes and boundaries
  HBRUSH levels[16];
  // The colours repeat after eight levels: k = 0 takes entry 1, k = 7 entry 0 and k = 8 entry 1
  // again. The brushes are made even for an unbanded graph, and the deletion at the end counts on
  // that.
  for (int k = 0; k < 16; ++k)
    levels[k] = CreateSolidBrush(GraphSet.surfaceGray3d ? GraphGrayColor((k + 1) % 8) : GraphPaletteColor((k + 1) % 8));
  double bounds[16];
  // One boundary per division, continued past the axis end to fill the array. Apart from the small
  // Eps term, 0 to 10 in five divisions gives 0, 2, 4 and so on.
  for (int i = 0; i < 16; ++i) bounds[i] = v.Y1Min + i * (v.Y1Span - v.Y1Eps * v.Y1Dir) * v.Y1Dir / v.Y1Divisions;
  double asc[16];
  // A reversed axis yields falling boundaries; turning them round lets the search below work on
  // ascending values.
  for (int i = 0; i < 16; ++i) asc[i] = v.Y1Dir > 0 ? bounds[i] : bounds[15 - i];
  auto levelOf = [&](double value) {
    for (int i = 0; i < 14; ++i)
      if (!(value > asc[i + 1])) return i;
    return 14;
  };
  // Undoes the turning of the boundaries, so that colours are counted from the floor in both
  // directions and agree with the colour scale.
  auto brushOf = [&](int level) { return levels[v.Y1Dir < 0 ? 14 - level : level]; };
  // colour scale
  if (banded) {
    SelectObject(dc, GetStockObject(NULL_PEN));
    const int n = GraphAxis_Ticks(v.Y1Min, v.Y1Max, v.Y1Span, v.Y1Eps, v.Y1Dir, v.Y1Divisions,
                                  ticks, kGraph3dMaxTicks);
    for (int i = 0; i + 1 < n; ++i) {
      // The number of divisions between the floor and the tick. Eps lifts a tick that rounding
      // left just short of its boundary, which the cast would otherwise drop into the level
      // before.
      const int k = static_cast<int>((ticks[i] - v.Y1Min + v.Y1Eps * v.Y1Dir) /
                                     ((v.Y1Span - v.Y1Eps * v.Y1Dir) * v.Y1Dir) * v.Y1Divisions);
      SelectObject(dc, levels[std::clamp(k, 0, 15)]);
      if (e <= 45) {
        const POINT band[4] = {pr.P(x0, z0, ticks[i]), pr.P(xOut, z0, ticks[i]), pr.P(xOut, z0, ticks[i + 1]),
                               pr.P(x0, z0, ticks[i + 1])};
        Polygon(dc, band, 4);
      } else {
        const int l = Graph3dI(pr.X(x0, z0)), r = Graph3dI(pr.X(xOut, z0));
        const POINT band[4] = {{l, Graph3dI(scaleY(ticks[i]))},
                               {r, Graph3dI(scaleY(ticks[i]))},
                               {r, Graph3dI(scaleY(ticks[i + 1]))},
                               {l, Graph3dI(scaleY(ticks[i + 1]))}};
        Polygon(dc, band, 4);
      }
    }
    SelectObject(dc, startPen);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
  }
  // the surface, back to front
  const int rows = c.curveCount;
  const int n = rows > 0 ? c.curveStart[1] - c.curveStart[0] : 0;
  // The curves are read as rows of a grid, with the first curve's length taken for every row. The
  // product check keeps the indices within the stored points.
  if (rows > 1 && n > 1 && rows * n <= c.pointCount) {
    const float* X = c.x.data();
    const float* Y = c.y.data();
    const float* Z = c.z.data();
    std::vector<double> keys;
    std::vector<int> cellAt;
    for (int r = 0; r + 1 < rows; ++r) {
      for (int k = 0; k + 1 < n; ++k) {
        const int gi = r * n + k;
        // The page height of the cell's middle on the floor, without the constant V. A smaller key
        // is higher on the page and so farther away.
        keys.push_back((X[gi] + X[gi + n + 1]) * pr.Ox / 2 - (Z[gi] + Z[gi + n + 1]) * pr.Oz / 2);
        cellAt.push_back(gi);
      }
    }
    for (std::size_t done = 0; done < keys.size(); ++done) {
      const std::size_t pick = static_cast<std::size_t>(std::min_element(keys.begin(), keys.end()) - keys.begin());
      // A drawn cell gets a key far above any page coordinate, so that later passes choose
      // another. Each pass searches the whole list, so the time grows with the square of the
      // number of cells.
      keys[pick] = 1e10;
      const int gi = cellAt[pick];
      // With manual x limits a cell is judged by its first corner. Its key is already spent, so
      // skipping it does not stall the loop.
      if (v.AutoScaleX == 0 && (X[gi] < std::min(v.XMin, v.XMax) || X[gi] > std::max(v.XMin, v.XMax))) continue;
      // The corners go round the cell; in storage order the outline would cross itself.
      const int corner[4] = {gi, gi + 1, gi + n + 1, gi + n};
      Vtx vx[4];
      POINT pt[4];
      for (int i = 0; i < 4; ++i) {
        vx[i] = {X[corner[i]], Z[corner[i]], Y[corner[i]]};
        pt[i] = pr.P(vx[i].x, vx[i].z, vx[i].y);
      }
      if (banded) {
        SelectObject(dc, GetStockObject(NULL_PEN));
        // Four corners need not lie in one plane, while a triangle does, so the bands cut it along
        // straight lines.
        for (const auto& tri : {std::vector<Vtx>{vx[0], vx[1], vx[2]}, std::vector<Vtx>{vx[0], vx[2], vx[3]}}) {
          double lo = tri[0].y, hi = tri[0].y;
          for (const Vtx& t : tri) {
            lo = std::min(lo, t.y);
            hi = std::max(hi, t.y);
          }
          const int l0 = levelOf(lo), l1 = levelOf(hi);
          for (int l = l0; l <= l1; ++l) {
            // The lowest and highest bands are left open at the outer side, so that no part of the
            // triangle beyond the boundaries is lost.
            const double bLo = l == l0 ? -1e300 : asc[l];
            const double bHi = l == l1 ? 1e300 : asc[l + 1];
            const std::vector<Vtx> part = l0 == l1 ? tri : ClipBand(tri, bLo, bHi);
            // Clipping can leave a point or an edge, which has no area to fill.
            if (part.size() < 3) continue;
            std::vector<POINT> pts;
            for (const Vtx& t : part) pts.push_back(pr.P(t.x, t.z, t.y));
            SelectObject(dc, brushOf(l));
            Polygon(dc, pts.data(), static_cast<int>(pts.size()));
          }
        }
        // The colours are already down, so the polygon below adds just the mesh lines.
        SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
        SelectObject(dc, startPen);
      }
      // both corners of one diagonal below (or above) both of the other: two triangles
      const int d1lo = std::min(pt[0].y, pt[2].y), d1hi = std::max(pt[0].y, pt[2].y);
      const int d2lo = std::min(pt[1].y, pt[3].y), d2hi = std::max(pt[1].y, pt[3].y);
      // Corners at page heights 100, 300, 120, 320 have one diagonal entirely above the other: 300
      // is greater than 120. The cell is then folded too sharply to be drawn as one outline.
      if (d1lo > d2hi || d2lo > d1hi) {
        const POINT t1[3] = {pt[0], pt[1], pt[2]}, t2[3] = {pt[0], pt[2], pt[3]};
        Polygon(dc, t1, 3);
        Polygon(dc, t2, 3);
      } else {
        Polygon(dc, pt, 4);
      }
      if (banded) SelectObject(dc, GetStockObject(WHITE_BRUSH));
    }
  }
  // Only the value axis changed the shared view. The x and depth reversals live in the projection
  // and need no undoing.
  if (revValue) {
    v.Y1Dir = 1;
    std::swap(v.Y1Min, v.Y1Max);
  }
  SelectClipRgn(dc, nullptr);
  // Stock and earlier objects go back into the dc before the fonts and level brushes are deleted.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, startPen);
  SelectObject(dc, oldFont);
  DeleteObject(tickFont);
  DeleteObject(mainFont);
  for (HBRUSH b : levels) DeleteObject(b);
  GraphSel.rebuildLegends = 0;
}
