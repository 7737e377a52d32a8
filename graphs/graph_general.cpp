/*
 * Turns computed arrays into points of a generated data set and sets up the live graph to show
 * them. The fill functions check the input, append points, sort the set and select its class. The
 * setup functions then choose style, quantity, titles and scaling on the shared GraphViewLive,
 * GraphSel and GraphCurves state. They paint in stages, because curve counts and axis ranges are
 * read from GraphCurves only after a paint has assembled the curves. A caller therefore fills
 * first and sets up afterwards.
 */
#include "graphs/graph_general.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/message_boxes.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "graphs/graph_links.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"

namespace {
// Null until SetGraphPaintNow is called; a later registration replaces the earlier one.
GraphPaintNowFn g_paintNow = nullptr;

// Drops the result, so a setup runs to its end without a painter and then works with whatever
// GraphCurves already holds.
void PaintNow() { GraphPaintNow(); }

// Must run before NewPoint, which copies the mode set here into each point. Without flag bit 0 the
// existing points stay and new ones are appended after them.
void PrepareSet(DataSet* g, int flags, int mode) {
  if (flags & 1) DataSet_Delete(g);
  g->mode = mode;
  g->comment[0] = '\0';
  g->methodLine[0] = '\0';
  DataSet_StoreSlotHeader(g, g, 1);
}

DataPoint NewPoint(const DataSet* g) {
  DataPoint p{};
  p.selected = 1;
  p.fileMode = static_cast<std::uint8_t>(g->mode);
  p.fileStamp1 = static_cast<std::uint8_t>(g->stamp1Kind);
  p.fileStamp2 = static_cast<std::uint8_t>(g->stamp2Kind);
  p.ellipsometerType = 1;
  p.type = 0;
  p.sigma1 = p.sigma2 = 1;
  return p;
}

// The caller keeps the points within the capacity; one that does not gets
// an error instead of a write past the point array.
bool Room(DataSet* g, int slot, long more) {
  // Allocates on first use; the second null test catches an allocation that failed.
  if (g->points == nullptr) DataSet_Allocate(g, slot, 1);
  // Points already in the set count too: with 900 present and 200 more, the capacity must be at
  // least 1100.
  if (g->points == nullptr || g->numPoints + more > DataPointCapacity.load()) {
    ShowErrorBox("GraphGeneral_Fill problem: more points than the data set can hold");
    return false;
  }
  return true;
}

// The order matters: the map's wavelength and angle come from the first point after sorting, and
// an empty set has no such point to read.
void SortAndGraph(DataSet* set, int graphClass) {
  GraphSortPoints(set, 0);
  ports::Fit().BuildWavelengthList(1);
  if (set->numPoints > 0) GraphSetMapWvlAngle(set->points[0].wvl, set->points[0].angle);
  GraphSetData(graphClass, 0);
}

// Each text is cut to its buffer size by snprintf. The name serves three times: in the set's
// comment, in its method line and as the main title.
void SetTitles(DataSet* g, const char* name, const char* xTitle, const char* y1Title, const char* y2Title) {
  std::snprintf(g->comment, sizeof g->comment, "GenGraph %s", name);
  std::snprintf(g->methodLine, sizeof g->methodLine, "[GenGraph, %s, EllipsometerType=1]", name);
  std::snprintf(GraphMainTitle.load(), kGraphTitleChars, "%s", name);
  std::snprintf(GraphXTitle.load(), kGraphTitleChars, "%s", xTitle);
  std::snprintf(Y1Label, kGraphTitleChars, "%s", y1Title);
  std::snprintf(GraphY2Title.load(), kGraphTitleChars, "%s", y2Title);
}
}  // namespace

void SetGraphPaintNow(GraphPaintNowFn fn) { g_paintNow = fn; }

bool GraphPaintNow() {
  GraphRepaint();
  if (g_paintNow == nullptr) return false;
  g_paintNow();
  return true;
}

void GraphGeneral_Fill(int slot, int flags, const std::vector<double>& X, const std::vector<double>& Y,
                       const std::vector<double>& V1, const std::vector<double>& V2) {
  const std::size_t n = X.size();
  if (X.empty()) {
    ShowErrorBox("GraphGeneral_Fill problem: invalid array pointer");
    return;
  }
  // X sets the point count. The other arrays may be longer, and their surplus is ignored.
  if (Y.size() < n || V1.size() < n || V2.size() < n) {
    ShowErrorBox("GraphGeneral_Fill problem: insufficient data");
    return;
  }
  GraphGeneral_FillData(slot, flags, static_cast<int>(n), X.data(), Y.data(), V1.data(), V2.data());
}

// Takes the lengths on trust: all four arrays must hold n values. X goes into the angle and Y into
// the wavelength, both narrowed to float.
void GraphGeneral_FillData(int slot, int flags, int n, const double* X, const double* Y, const double* V1,
                           const double* V2) {
  if (slot < 0 || slot >= kDataSlots) return;
  DataSet* g = &GenData[slot];
  PrepareSet(g, flags, 0);
  // On failure the header is already reset, and the set already emptied if bit 0 was given;
  // nothing is regraphed.
  if (!Room(g, slot, n)) return;
  for (int i = 0; i < n; ++i) {
    DataPoint p = NewPoint(g);
    p.angle = static_cast<float>(X[i]);
    p.wvl = static_cast<float>(Y[i]);
    p.value1 = static_cast<float>(V1[i]);
    p.value2 = static_cast<float>(V2[i]);
    g->points[g->numPoints++] = p;
  }
  GenDataSortAndGraph(slot, kGraphGenOnly);
}

void GraphGeneral_Fill2D(int slot, int flags, const std::vector<double>& X, const std::vector<double>& Y,
                         const std::vector<double>& V1, const std::vector<double>& V2) {
  const std::size_t nx = X.size(), ny = Y.size();
  if (X.empty() || Y.empty()) {
    ShowErrorBox("GraphGeneral_Fill2D problem: invalid array pointer");
    return;
  }
  // Both value arrays need a full grid: 3 X values and 4 Y values require 12 entries each.
  if (V1.size() < nx * ny || V2.size() < nx * ny) {
    ShowErrorBox("GraphGeneral_Fill2D problem: insufficient data");
    return;
  }
  GraphGeneral_Fill2DData(slot, flags, static_cast<int>(nx), static_cast<int>(ny), X.data(), Y.data(), V1.data(),
                          V2.data());
}

void GraphGeneral_Fill2DData(int slot, int flags, int nx, int ny, const double* X, const double* Y,
                             const double* V1, const double* V2) {
  if (slot < 0 || slot >= kDataSlots) return;
  DataSet* g = &GenData[slot];
  PrepareSet(g, flags, kModeXYScan);
  if (!Room(g, slot, static_cast<long>(nx) * ny)) return;
  for (int r = 0; r < nx; ++r) {
    for (int c = 0; c < ny; ++c) {
      // Every grid point gets the same wavelength and angle, so the grid position is carried by
      // time (X) and stamp (Y) alone. The file mode copied from the set is overridden with 3.
      DataPoint p = NewPoint(g);
      p.fileMode = 3;
      p.wvl = 5000;
      p.angle = 0;
      // Y runs fastest: with ny = 4, row 2 and column 1 read element 9.
      p.value1 = static_cast<float>(V1[r * ny + c]);
      p.value2 = static_cast<float>(V2[r * ny + c]);
      p.stamp = static_cast<float>(Y[c]);
      p.time = static_cast<float>(X[r]);
      g->points[g->numPoints++] = p;
    }
  }
  GenDataSortAndGraph(slot, kGraphGenOnly);
}

// Paints three times: to assemble the curves, to show the legends and let the ranges be read, and
// to apply the fixed divisions. Does nothing without a live view or with a slot out of range.
void GenGraph_Setup(int slot, int flags, int xDivisions, int yDivisions, int refreshMode, const char* name,
                    const char* xTitle, const char* y1Title, const char* y2Title,
                    const std::vector<std::string>& legends, const std::vector<int>& symbols,
                    const std::vector<int>& colours) {
  GraphView* v = GraphViewLive;
  if (v == nullptr || slot < 0 || slot >= kDataSlots) return;
  GraphSetStyle(kGraphStyle2D, 0);
  if (refreshMode != 3) GraphRefresh(0);
  // Only switches the double axis on; a call without this bit keeps the earlier state until
  // GenGraph_ResetLabels clears it.
  if (flags & 2) GraphSel.dblyaxis = 1;
  GraphSetData(kGraphGenOnly, 0);
  // Stays set through all three paints and is cleared at the end, so an early return added in
  // between must clear it too.
  GraphSel.applyingSetup = 1;
  // Flags 3 give Delta with the double axis, 2 gives Psi with it, and 17 gives Delta because
  // higher bits are masked off.
  const int low = flags & 15;
  GraphSetType(low == 1 || low == 3 ? kGraphQuantityDelta : kGraphQuantityPsi, 0);
  SetTitles(&GenData[slot], name, xTitle, y1Title, y2Title);
  v->LogScaleX = v->LogScaleY = 0;
  v->ShowGridX = v->ShowGridY = 1;
  v->TitleSize = 85;
  v->LegendSize = 90;
  v->LineSkipPts = 0;
  v->LineWeight = 1;
  // Autoscaling is on for the first paints, so the ranges frozen further down come from the data
  // and not from earlier fixed limits.
  v->AutoScaleX = v->AutoScaleY1 = v->AutoScaleY2 = 1;
  GraphGeom.legendPos[0] = 1200;
  GraphGeom.legendPos[1] = 600;
  PaintNow();
  // Valid only after the paint above has assembled the curves.
  const int curves = GraphCurves.curveCount;
  const int count = std::min({static_cast<int>(legends.size()), curves, kGraphMaxLegends});
  // A missing symbol or colour leaves the current one in place; the legend text must exist, which
  // the loop bounds ensure.
  auto style = [&](int i, int from) {
    if (from < static_cast<int>(symbols.size())) GraphLegends.symbol[i] = static_cast<std::int8_t>(symbols[from]);
    if (from < static_cast<int>(colours.size())) GraphLegends.color[i] = static_cast<std::uint8_t>(colours[from]);
    std::snprintf(GraphLegends.text[i], kGraphLegendChars, "%s", legends[from].c_str());
  };
  for (int i = 0; i < count; ++i) style(i, i);
  // With two y axes the entries after the first set of curves are filled as well: 3 curves and 8
  // legends style 0 to 2 above and 3 to 5 here, within kGraphMaxLegends.
  if (GraphSel.dblyaxis)
    for (int i = curves; i < std::min({2 * curves, static_cast<int>(legends.size()), kGraphMaxLegends}); ++i)
      style(i, i);
  PaintNow();
  // Halved until at most 10, dropping remainders: 24 becomes 12, then 6; 11 becomes 5.
  int xd = xDivisions, yd = yDivisions;
  while (xd > 10) xd /= 2;
  while (yd > 10) yd /= 2;
  // A count of 1 or less leaves its own axis autoscaled, but either count above 1 fixes Y1 at 10
  // divisions.
  if (xDivisions > 1 || yDivisions > 1) {
    v->AutoScaleY1 = 0;
    v->Y1RangeSet = 1;
    v->Y1Divisions = 10;
  }
  if (xDivisions > 1) {
    v->AutoScaleX = 0;
    v->XRangeSet = 1;
    v->XDivisions = xd;
    v->XMin = GraphCurves.keptXMin;
    v->XMax = GraphCurves.keptXMax;
  }
  if (yDivisions > 1) {
    v->AutoScaleY2 = 0;
    v->Y2RangeSet = 1;
    v->Y2Divisions = yd;
    v->Y2Min = GraphCurves.yMin;
    v->Y2Max = GraphCurves.yMax;
  }
  PaintNow();
  GraphSel.applyingSetup = 0;
}

// The 3D counterpart of GenGraph_Setup, without legends. Here flags 3 select Psi, since only the
// value 1 gives Delta.
void GenGraph_SetupBasic(int slot, int flags, double elevation, int xDivisions, int yDivisions, const char* name,
                         const char* xTitle, const char* y1Title, const char* y2Title) {
  GraphView* v = GraphViewLive;
  if (v == nullptr || slot < 0 || slot >= kDataSlots) return;
  GraphSetStyle(kGraphStyle3D, 0);
  GraphRefresh(0);
  GraphSetData(kGraphGenOnly, 0);
  GraphSel.elevation3d = elevation;
  GraphSel.applyingSetup = 1;
  GraphSetType((flags & 15) == 1 ? kGraphQuantityDelta : kGraphQuantityPsi, 0);
  SetTitles(&GenData[slot], name, xTitle, y1Title, y2Title);
  v->LogScaleX = v->LogScaleY = 0;
  v->ShowGridX = v->ShowGridY = 1;
  v->TitleSize = 85;
  v->LegendSize = 100;
  v->LineSkipPts = 0;
  v->LineWeight = 1;
  v->AutoScaleX = v->AutoScaleY1 = v->AutoScaleY2 = 1;
  PaintNow();
  // Cleared before the final paint here, whereas GenGraph_Setup clears it after.
  GraphSel.applyingSetup = 0;
  v->AutoScaleY1 = 0;
  v->Y1RangeSet = 1;
  v->Y1Divisions = 10;
  if (xDivisions > 1) {
    v->AutoScaleX = 0;
    v->XRangeSet = 1;
    // Halved once only, so 30 becomes 15, where GenGraph_Setup would go on to 7.
    v->XDivisions = xDivisions < 11 ? xDivisions : xDivisions / 2;
    v->XMin = GraphCurves.keptXMin;
    v->XMax = GraphCurves.keptXMax;
  }
  if (yDivisions > 1) {
    v->AutoScaleY2 = 0;
    v->Y2RangeSet = 1;
    v->Y2Divisions = yDivisions < 11 ? yDivisions : yDivisions / 2;
    v->Y2Min = GraphCurves.yMin;
    v->Y2Max = GraphCurves.yMax;
  }
  PaintNow();
}

void GenGraph_ResetLabels() {
  GraphSel.dblyaxis = 0;
  GraphSel.byangle = 1;
}

// GenGraph_SetupBasic overwrites this elevation with its own argument, so the reset must come
// before it.
void GenGraph_Reset3D() {
  GraphSel.elevation3d = 60;
  GraphSel.rev3dx = GraphSel.rev3dy = GraphSel.rev3dz = 0;
  GraphSel.exchangexy = 0;
}

void GraphComputedSet(const ComputedSetGraph& g) {
  GraphView* v = GraphViewLive;
  if (v == nullptr || g.slot < 0 || g.slot >= kDataSlots) return;
  GenDataSortAndGraph(g.slot, kGraphGenOnly);
  GraphSetStyle(kGraphStyle2D, 0);
  GraphRefresh(0);
  GraphSetData(kGraphGenOnly, 0);
  GraphSetType(kGraphQuantityPsi, 0);
  GraphSel.byangle = g.byAngle ? 1 : 0;
  GraphSel.exchangexy = g.exchangeXY ? 1 : 0;
  GraphTitlePointers();
  // An empty title keeps the current main title, while empty axis titles do blank theirs.
  if (!g.title.empty()) std::snprintf(GraphMainTitle.load(), kGraphTitleChars, "%s", g.title.c_str());
  std::snprintf(GraphXTitle.load(), kGraphTitleChars, "%s", g.xTitle.c_str());
  std::snprintf(Y1Label, kGraphTitleChars, "%s", g.y1Title.c_str());
  v->LogScaleX = v->LogScaleY = 0;
  v->AutoScaleX = v->AutoScaleY1 = v->AutoScaleY2 = 1;
  v->ShowGridX = v->ShowGridY = 1;
  v->TitleSize = static_cast<float>(g.titleSize);
  v->LegendSize = static_cast<float>(g.legendSize);
  v->LineSkipPts = 0;
  v->LineWeight = 1;
  GraphGeom.legendPos[0] = g.legendX;
  GraphGeom.legendPos[1] = g.legendY;
  PaintNow();
  // Read after the paint, so that legends beyond the curves actually assembled are dropped.
  const int count = std::min({static_cast<int>(g.legends.size()), GraphCurves.curveCount, kGraphMaxLegends});
  for (int i = 0; i < count; ++i)
    std::snprintf(GraphLegends.text[i], kGraphLegendChars, "%s", g.legends[static_cast<std::size_t>(i)].c_str());
  PaintNow();
}

void GenDataSortAndGraph(int slot, int graphClass) {
  if (slot < 0 || slot >= kDataSlots) return;
  SortAndGraph(&GenData[slot], graphClass);
}

void ExpDataSortAndGraph(int slot, int graphClass) {
  if (slot < 0 || slot >= kDataSlots) return;
  SortAndGraph(&ExpData[slot], graphClass);
}
