/*
 * Changes what the live graph shows and brings titles, ranges, legends and menu marks into line
 * before a repaint is asked for. Requests from menus, remote commands and setup files meet in
 * GraphSetData, GraphSetType and GraphSetStyle, which write the shared GraphSel record that the
 * drawing works from. While a remote command runs, these functions also take options from its
 * arguments. GraphInit has to come first, because it creates the view and layout records and sizes
 * the curve store.
 */
#include "graphs/graph_select.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/current_slot.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "graphs/graph_derivative.h"
#include "graphs/graph_dialogs.h"
#include "graphs/graph_general.h"
#include "graphs/graph_links.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_state.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"

namespace {
bool GraphSelectRemote() { return DDE_mode.load() != 0; }

// The fractions are the lasting setting and the position is derived from them: 0.5 and 0.25 give
// 5000 and 1500.
void LegendFromFractions() {
  GraphGeom.legendPos[0] = GraphGeom.legendFrac[0] * 10000;
  GraphGeom.legendPos[1] = GraphGeom.legendFrac[1] * 6000;
}

// A cleared flag lets the next drawing choose the range of that axis anew. The null test allows a
// selection before the view exists.
void ClearRangeSet(bool keepY) {
  if (GraphViewLive == nullptr) return;
  GraphViewLive->XRangeSet = 0;
  if (!keepY) GraphViewLive->Y1RangeSet = GraphViewLive->Y2RangeSet = 0;
}

// The steps every selection ends with.
void SelectionRefresh() {
  GraphQuantityTitles();
  GraphAxisLabels();
  GraphBuildTitle();
  ClearRangeSet(false);
  // The present legends belong to the previous selection, so the next drawing has to build its
  // own.
  GraphSel.rebuildLegends = 1;
  LegendFromFractions();
}

// This relies on the data classes having consecutive numbers between these two.
bool IsDataClass(int c) { return c >= kGraphGenAndExp && c <= kGraphExpOnly; }

// The larger of two needs decides: a wavelength capacity of 500 and a point capacity of 8000 ask
// for 10000 and 16000, so 16000 is taken.
int Capacity() {
  const long a = 20L * WvlCapacity.load(), b = 2L * DataPointCapacity.load();
  return static_cast<int>(a > b ? a : b);
}
}  // namespace

void GraphRepaint() {
  if (GraphWindowHandle != nullptr)
    platform::InvalidateRect(static_cast<HWND>(GraphWindowHandle), nullptr, true);
}

bool GraphArraysAllocate() {
  AllocStepCode = 200.00;
  // The wanted size is read again after each pass, so a capacity that changes during the
  // allocation leads to another pass. Nothing is reassigned when the size already fits.
  for (int n = Capacity(); n != GraphCurves.capacity; n = Capacity()) {
    try {
      GraphCurveStore& c = GraphCurves;
      AllocStepCode = 200.01;
      c.derivInput.assign(static_cast<std::size_t>(n), 0.f);
      AllocStepCode = 200.02;
      c.x.assign(static_cast<std::size_t>(n), 0.f);
      c.z.assign(static_cast<std::size_t>(n), 0.f);
      c.y.assign(static_cast<std::size_t>(n), 0.f);
      c.y1Saved.assign(static_cast<std::size_t>(n), 0.f);
      AllocStepCode = 200.03;
      c.indexA.assign(static_cast<std::size_t>(n), 0);
      c.indexB.assign(static_cast<std::size_t>(n), 0);
      // Stored only after the arrays have their new size, so that after a failure the old number
      // remains and a later call tries again.
      c.capacity = n;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  AllocStepCode = 200.04;
  AllocStepCode = 200.05;
  GraphRepaint();
  return true;
}

void GraphInit() {
  GraphSel.style = GraphSel.quantity = GraphSel.graphClass = 0;
  GraphArraysAllocate();
  delete GraphLayoutLive;
  GraphLayoutLive = nullptr;
  delete GraphViewLive;
  GraphViewLive = new GraphView{};
  GraphView_Init(GraphViewLive);
  GraphViewLive->LogScaleY = GraphViewLive->LogScaleX = 0;
  GraphLayoutLive = new GraphLayout{};
  // The layout is initialised from the view, which therefore has to be complete at this point.
  GraphLayout_Init(GraphLayoutLive, *GraphViewLive);
  std::strcpy(GraphSel.userName1, "User1");
  std::strcpy(GraphSel.userName2, "User2");
  GraphSel.quantity = kGraphQuantityPsi;
  GraphSel.graphClass = kGraphGenAndExp;
  GraphSel.style = kGraphStyle2D;
  GraphGeom.legendFrac[0] = GraphSet.legendX;
  GraphGeom.legendFrac[1] = GraphSet.legendY;
  GraphSel.elevation3d = GraphSet.elevation3d;
  LegendFromFractions();
}

// The pointers are set to null because other functions test them, and because GraphInit deletes
// them again when it runs later.
void GraphShutdown() {
  delete GraphLayoutLive;
  GraphLayoutLive = nullptr;
  delete GraphViewLive;
  GraphViewLive = nullptr;
  GraphCurves = GraphCurveStore{};
}

// This only prepares the next drawing; the caller asks for the repaint itself, as GraphSelectData
// does.
void GraphRefresh(int keep) {
  GraphQuantityTitles();
  GraphAxisLabels();
  GraphBuildTitle();
  ClearRangeSet(keep != 0);
  GraphSel.rebuildLegends = 1;
  LegendFromFractions();
}

// Remote options are read before the early return, so a command for the class already shown can
// still change them. A change of shift mode raises force, because the class number alone would not
// reveal that the content differs.
void GraphSetData(int graphClass, int force) {
  if (GraphSelectRemote()) {
    const int special = DDE_GetFlag("special", 0);
    // The previous special mode is dropped first, so that the same command without "special" leads
    // back to the plain view.
    if (GraphSel.shiftMode != 0) {
      GraphSel.shiftMode = 0;
      force = 1;
    }
    if (graphClass == kGraphDifference && special) {
      GraphSel.shiftMode = 1;
      force = 1;
    }
    if (graphClass >= kGraphCurrentLayer && graphClass <= kGraphDepthProfile) {
      DDE_GetInt(GraphSel.fulltensor, "fulltensor=");
      if (DDE_GetInt(GraphSel.subtensor, "subtensor=")) GraphSel.tensorShown = GraphSel.subtensor;
    }
    if (graphClass == kGraphPointByPoint && special) {
      GraphSel.shiftMode = 4;
      force = 1;
    }
    if (graphClass == kGraphCalibration && special) {
      GraphSel.shiftMode = 2;
      force = 1;
    }
    DDE_GetInt(GraphSel.optConstKind, "optconmode=");
    SelectionRefresh();
  } else if (GraphSel.applyingSetup) {
    SelectionRefresh();
  }
  // the class dialogs of the optical-constant, depth, parameter and
  // calibration classes come with those classes
  if (graphClass == GraphSel.graphClass && force == 0) return;
  // The class is stored before the style call, because GraphSetStyle reads it to decide which
  // styles are allowed.
  GraphSel.graphClass = graphClass;
  if (!IsDataClass(graphClass)) GraphSetStyle(kGraphStyle2D, 0);
  GraphMenuChecksRenew();
  if (GraphSelectRemote() && graphClass == kGraphPointByPoint) {
    DDE_GetInt(GraphSel.fitParameter, "parm=");
    DDE_GetInt(GraphSel.errorBars, "errbars=");
  }
  SelectionRefresh();
  GraphRepaint();
}

void GraphSetType(int quantity, int redraw) {
  // Numbers of the non-data classes are accepted too and passed on, so a caller such as
  // DDE_GraphType can use one number for both kinds.
  if (quantity >= kGraphCurrentLayer && quantity <= kGraphCalibration) {
    GraphSetData(quantity, 0);
    return;
  }
  // A quantity belongs to the data classes, so choosing one while another class is shown first
  // returns to generated and experimental data.
  if (!IsDataClass(GraphSel.graphClass)) {
    bool forced = false;
    if (GraphSelectRemote() || GraphSel.applyingSetup) {
      if (GraphSelectRemote()) {
        DDE_GetFlag("special", 0);
        DDE_GetInt(GraphSel.optConstKind, "optconmode=");
      }
      if (GraphSel.shiftMode != 0) {
        GraphSel.shiftMode = 0;
        forced = true;
      }
      SelectionRefresh();
    }
    if (GraphSel.graphClass != kGraphGenAndExp || forced) {
      GraphSel.graphClass = kGraphGenAndExp;
      GraphMenuChecksRenew();
      SelectionRefresh();
      GraphRepaint();
    }
  }
  // The shift is compared as well, so that a change of the shift alone still goes through the
  // steps below.
  if (quantity == GraphSel.quantity && GraphSel.quantityShift == GraphSel.previousShift) {
    GraphSel.previousShift = GraphSel.quantityShift;
    return;
  }
  GraphSel.previousShift = GraphSel.quantityShift;
  auto special = [](int q) { return (q >= 6032 && q <= 6037) || q == 6040 || (q >= 6056 && q <= 6058); };
  // Legends are rebuilt when the old or the new quantity is one of these, or when the second axis
  // is on. Going from 6019 to 6020 on a single axis keeps them.
  if (special(GraphSel.quantity) || special(quantity) || GraphSel.dblyaxis) GraphSel.rebuildLegends = 1;
  GraphSel.quantity = quantity;
  GraphMenuChecksRenew();
  GraphQuantityTitles();
  GraphAxisLabels();
  // GraphTypeCycle passes 0 because it paints by itself right afterwards.
  if (redraw) GraphRepaint();
}

int GraphStyleKeys() {
  int any = 0;
  if (DDE_HasWord("2d")) any = 1;
  if (DDE_HasWord("3d")) any = 1;
  struct IntKey {
    const char* key;
    int* target;
  } keys[] = {{"dblyaxis=", &GraphSel.dblyaxis},   {"byangle=", &GraphSel.byangle},
              {"trajplot=", &GraphSel.trajplot},   {"exchangexy=", &GraphSel.exchangexy},
              {"derivplot=", &GraphSel.derivplot}, {"derivorder=", &derivorder},
              {"derivpts=", &derivpts},            {"derivpolydegree=", &derivpolydegree},
              {"3drevx=", &GraphSel.rev3dx},       {"3drevy=", &GraphSel.rev3dy},
              {"3drevz=", &GraphSel.rev3dz},       {"3dcolor=", &GraphSel.color3d}};
  // The loop goes on after a hit, so one command can set several options.
  for (const IntKey& k : keys)
    if (DDE_GetInt(*k.target, k.key)) any = 1;
  if (DDE_GetDouble(GraphSel.elevation3d, "3delevation=")) any = 1;
  return any;
}

void GraphSetStyle(int style, int showDialog) {
  if (GraphSelectRemote()) {
    GraphStyleKeys();
    SelectionRefresh();
  }
  const int c = GraphSel.graphClass;
  const int mode = ExpData[CurrentDataSlot].mode;
  // 3D is granted to the data classes and to point by point fits of sets with mode 2 to 4; other
  // requests quietly become 2D. This comes before the dialogs, so the one that opens belongs to
  // the style granted.
  if (!(IsDataClass(c) || (c == kGraphPointByPoint && mode >= 2 && mode <= 4))) style = kGraphStyle2D;
  if (showDialog) {
    if (style == kGraphStyle2D) Graph2DDialog();
    if (style == kGraphStyle3D) Graph3DDlg();
  }
  GraphSel.style = style;
  GraphMenuChecksRenew();
  GraphQuantityTitles();
  GraphAxisLabels();
  GraphRepaint();
}

// Entry for callers that want a fresh, plain 2D graph. With keepScale set, the present class and
// quantity stay and the quantity argument is not used.
void GraphSelectData(int sort, int quantity, int doubleY, int copyDialog, int byAngle, int exchangeX,
                     int keepScale) {
  if (sort) {
    DataSet* e = &ExpData[CurrentDataSlot];
    GraphSortPoints(e, e->stamp1Kind == 3 ? 1 : 0);
  }
  // These are set before GraphSetStyle, because during a remote command that call reads the style
  // keys, which then take precedence.
  GraphSel.byangle = byAngle;
  GraphSel.dblyaxis = doubleY;
  GraphSel.exchangexy = exchangeX;
  GraphSel.trajplot = 0;
  GraphSel.derivplot = 0;
  if (GraphViewLive) GraphView_ResetScaling(GraphViewLive, keepScale ? 1 : 0);
  GraphSetStyle(kGraphStyle2D, 0);
  if (!keepScale) {
    // The class is set directly, so that GraphSetType below finds a data class and only has to
    // change the quantity.
    GraphSel.graphClass = kGraphGenAndExp;
    GraphMenuChecksRenew();
    SelectionRefresh();
    GraphSetType(quantity, 1);
  }
  GraphRefresh(keepScale);
  if (copyDialog) GraphCopyWidthDlg();
  GraphRepaint();
}

void GraphSelectDataSorted(int quantity, int doubleY, int copyDialog, int byAngle, int exchangeX, int keepScale) {
  GraphSelectData(1, quantity, doubleY, copyDialog, byAngle, exchangeX, keepScale);
}

namespace {
// Each row gives the neighbours of a position in two cyclic orders. Order A is for a graph with
// two y axes and steps over partners that are already shown: 6019, 6023, 6025, 6032, 6040, 6014.
// Order B visits each position in turn: 6019, 6020, 6023, 6024 and so on. A position without a row
// starts again at 6019.
int NextQuantity(int position, bool tableA, bool backward) {
  struct Row {
    int at, aFwd, aBack, bFwd, bBack;
  };
  static const Row kRows[] = {
      {6014, 6019, 6040, 6019, 6040}, {6019, 6023, 6014, 6020, 6014}, {6020, 6024, 6014, 6023, 6019},
      {6023, 6025, 6019, 6024, 6020}, {6024, 6026, 6020, 6025, 6023}, {6025, 6032, 6023, 6026, 6024},
      {6026, 6033, 6024, 6032, 6025}, {6032, 6040, 6025, 6033, 6026}, {6033, 6040, 6026, 6040, 6032},
      {6040, 6014, 6033, 6014, 6033}};
  for (const Row& r : kRows)
    if (r.at == position) return tableA ? (backward ? r.aBack : r.aFwd) : (backward ? r.bBack : r.bFwd);
  return 6019;
}
}  // namespace

void GraphTypeCycle(int backward) {
  const DataSet& e = ExpData[CurrentDataSlot];
  const bool tableA = e.stamp2Kind != 8 && e.mode != 5 && e.stamp1Kind != 8 && GraphSel.dblyaxis &&
                      e.stamp1Kind != 5 && e.stamp1Kind != 6 && e.stamp2Kind != 5 && e.stamp2Kind != 6;
  int position = IsDataClass(GraphSel.graphClass) ? GraphSel.quantity : GraphSel.graphClass;
  // 6032, 6033 and 6040 are stepped over when they draw no points. Going forward in order B from
  // 6026 with none of them present, the loop tries 6032, 6033 and 6040 and stops at 6014. The
  // guard exceeds the ten positions of the table, so the walk ends in any case.
  for (int guard = 0; guard < 12; ++guard) {
    const int next = NextQuantity(position, tableA, backward != 0);
    const int saved = GraphSel.applyingSetup;
    GraphSel.applyingSetup = 1;
    GraphSetType(next, 0);
    const bool painted = GraphPaintNow();
    // The earlier value is put back instead of 0, so a caller that had already raised the flag
    // keeps it.
    GraphSel.applyingSetup = saved;
    // without a window to paint nothing is drawn and the quantity stands
    if (!painted || GraphCurves.pointCount > 0) break;
    if (next != 6032 && next != 6033 && next != 6040) break;
    position = next;
  }
}

namespace {
// The integer value of the argument text; false when it has none.
bool ArgumentNumber(int& n) {
  const char* text = DDE_Args.c_str();
  while (*text == ' ') ++text;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The range is tested before the number is narrowed to int. Text after the number is accepted,
  // so "3 special" gives 3 and keys may follow.
  if (end == text || v < -1000 || v > 1000) return false;
  n = static_cast<int>(v);
  return true;
}

// These ranges have to match the quantities that GraphPointValue knows.
bool IsQuantity(int q) { return (q >= 6019 && q <= 6037) || q == 6040 || (q >= 6056 && q <= 6058); }
}  // namespace

// A number that names no class or quantity would leave the graph showing
// nothing it knows; such a command is refused and changes nothing.
void DDE_GraphData() {
  int n = 0;
  if (!ArgumentNumber(n) || n < 0 || n > 8) {
    ShowErrorBoxS("graphdata: the data class must be 0 to 8");
    return;
  }
  // Force is set, so repeating the command for the class already shown still refreshes and redraws
  // it.
  GraphSetData(kGraphGenAndExp + n, 1);
}

void DDE_GraphType() {
  int n = 0;
  // The argument counts from 6019, so 4 selects 6023. Text without a number becomes 0, which is
  // refused below.
  const int q = ArgumentNumber(n) ? 6019 + n : 0;
  if (!IsQuantity(q) && !(q >= kGraphCurrentLayer && q <= kGraphCalibration)) {
    ShowErrorBoxS("graphtype: no plot type has that number");
    return;
  }
  GraphSetType(q, 1);
}
void DDE_GraphStyle() { GraphSetStyle(kGraphStyle2D, 0); }

void DDE_GraphFormat() {
  GraphView* v = GraphViewLive;
  if (v == nullptr) return;
  // texts keep their case: read from the lower-cased arguments, then again
  // from the text as sent
  auto text = [](const char* key, char* target) {
    std::string value;
    if (!DDE_GetString(value, key)) return;
    DDE_GetStringCase(value, key);
    std::snprintf(target, kGraphTitleChars, "%s", value.c_str());
  };
  text("title=", GraphMainTitle.load());
  text("xlabel=", GraphXTitle.load());
  // Both keys write the same label, and y1label wins when both are given, because it is read
  // later. The size and autoscale keys of the first y axis work the same way.
  text("ylabel=", Y1Label);
  text("y1label=", Y1Label);
  text("y2label=", GraphY2Title.load());
  DDE_GetInt(v->ShowGridX, "xgrid=");
  DDE_GetInt(v->ShowGridY, "ygrid=");
  DDE_GetInt(v->LogScaleX, "xlogscale=");
  DDE_GetInt(v->LogScaleY, "ylogscale=");
  DDE_GetFloat(v->TitleSize, "titlescale=");
  DDE_GetFloat(v->XTitleSize, "xlabelscale=");
  DDE_GetFloat(v->Y1TitleSize, "ylabelscale=");
  DDE_GetFloat(v->Y1TitleSize, "y1labelscale=");
  DDE_GetFloat(v->Y2TitleSize, "y2labelscale=");
  DDE_GetInt(v->AutoScaleX, "xautoscale=");
  DDE_GetInt(v->AutoScaleY1, "yautoscale=");
  DDE_GetInt(v->AutoScaleY1, "y1autoscale=");
  DDE_GetInt(v->AutoScaleY2, "y2autoscale=");
  DDE_GetFloat(v->LegendSize, "legendscale=");
  double f = 0;
  if (DDE_GetDouble(f, "legendx=")) {
    // The fraction has to be stored along with the position, because the next selection computes
    // the position from the fraction again.
    GraphGeom.legendFrac[0] = f;
    GraphGeom.legendPos[0] = f * 10000;
  }
  if (DDE_GetDouble(f, "legendy=")) {
    GraphGeom.legendFrac[1] = f;
    GraphGeom.legendPos[1] = f * 6000;
  }
  DDE_GetInt(GraphSel.blackLegends, "legendbw=");
  DDE_GetInt(GraphSel.byangle, "byangle=");
  DDE_GetInt(GraphSel.exchangexy, "exchangexy=");
  if (DDE_GetInt(v->LineWeight, "lineweight=")) {
    // The weight is held between 1 and 10: 0 becomes 1 and 25 becomes 10.
    if (v->LineWeight <= 0) v->LineWeight = 1;
    if (v->LineWeight > 10) v->LineWeight = 10;
  }
  DDE_GetInt(v->LineSkipPts, "lineskippts=");
}
