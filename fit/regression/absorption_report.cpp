/*
 * Tabulates how the light divides between reflection, the layers and the substrate over ranges of
 * wavelength, angle and layer, as a rich-text report, a graph and a generated data set.
 * AbsorptionReportCmd reads the command's keys into the shared range settings and calls
 * AbsorptionReport, which trims the ranges, opens or reuses the one report window, and calculates
 * point by point. The window in g_report stays open between calls, so later reports are added to
 * it until a close is asked for. The model and the data sets are those of the given slot.
 */
#include "fit/regression/absorption_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "core/app_busy.h"
#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/shell_state.h"
#include "core/spectral_units.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "fit/regression/fit_thread.h"
#include "hardware/scan/wvl_keys.h"
#include "model/absorption.h"
#include "model/optics/calc_context.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"
#include "reports/rtf_window.h"

// Points of the last report whose calculation returned an error; the command puts the number in
// its reply.
int AbsorptionCalcProblemCount = 0;

namespace {

RtfWindow* g_report = nullptr;  // the open report window, none at start

constexpr int kMaxPoints = 1000000;
constexpr char kDegree = '\xB0';  // code page 1252

std::string Fmt(const char* fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

// Counts the values of a range from start by step up to end (at least one),
// then makes end the last value and puts the range in ascending order.
int CountRange(double& start, double& end, double& step) {
  int n = 1;
  if (step != 0.0) {
    const double sign = step > 0 ? 1.0 : -1.0;
    n = 0;
    // Each value comes from start + n * step and not from a running sum, so rounding does not
    // build up; the small margin keeps an end value that rounding put just past the limit. The
    // count can reach 1000001, one above the limit, which lets the caller see that the range is
    // too long.
    for (double v = start; sign * v <= sign * end + 0.00001 && n <= kMaxPoints; v = start + n * step) ++n;
    // A step that leads away from end counts nothing; one value is kept and end becomes start.
    n = std::max(n, 1);
  }
  // 400 to 700 by 90 has the values 400, 490, 580 and 670, so end becomes 670. A range from 70 to
  // 60 by -5 has three values and is turned into 60 to 70 by 5.
  end = start + (n - 1) * step;
  if (end < start) {
    std::swap(start, end);
    step = -step;
  }
  return n;
}

}  // namespace

int AbsorptionReportOpen(const std::string& file) {
  // An open window is reused; a path is made up only when a new one is needed without a file name.
  if (g_report == nullptr) {
    std::string path = file;
    if (path.empty()) {
      const std::string folder = platform::ProgramFolder() + "absorption_reports";
      if (platform::MakeFolder(folder) < 0) {
        ShowErrorBoxS("Warning unable to create/find folder named '" + folder + "'");
        return 1;
      }
      std::string stamp;
      TimeStampFileName(stamp);
      path = folder + "/absorption_report_" + stamp + ".rtf";
    }
    g_report = RtfWindow_CreateEx(path.c_str(), 1, 0, "Times Roman", 10);
    // A report object without a window is deleted at once, so g_report is either null or was
    // created with a window.
    if (g_report == nullptr || g_report->window == nullptr) {
      if (g_report != nullptr) RtfWindow_Delete(g_report);
      g_report = nullptr;
      ShowErrorBox("Unable to create new report window");
      return -1;
    }
    RtfWindow_Margins(g_report, 1.75, 1.5, 1.5, 1.5);
    RtfWindow_Show(g_report);
    RtfWindow_TextLine(g_report, "Absorption Analysis Report", 1);
    RtfWindow_TextLine(g_report, path, 2);
    LogMessageS("Absorption Report opened as <" + path + ">");
  } else if (file.size() > 1) {
    // A new name moves the open report to that file, and its text so far stays in the window.
    g_report->file_name = file;
    RtfWindow_SetFile(g_report, file);
  }
  RtfWindow_MakeCurrent(g_report);
  RtfWindow_Save(g_report, nullptr);
  RtfWindow_Show(g_report);
  RtfWindow_End(g_report);
  return 0;
}

namespace {

int CloseReport() {
  if (g_report == nullptr) return 0;
  // The identity is read before the close, since the object may be gone afterwards and the check
  // below must not touch it.
  const int id = g_report->identity;
  // Zero means the close failed; g_report is kept so that a later close can try again.
  if (RtfWindow_Close(g_report) == 0) {
    ShowErrorBox("Could not close absorption report file.");
    return 1;
  }
  if (RtfWindow_FindById(id) != nullptr) {
    ShowErrorBox("Unknown problem closing absorption report file.");
    return 2;
  }
  g_report = nullptr;
  return 0;
}

// The value of one layer position: the layer's or the substrate's absorbed
// share, or at the ambient position the reflected share, each mixed from p
// and s by the polarizer angle.
double PositionValue(Model& m, int position, int top, double c2, double s2) {
  // Position top + 1 stands for the ambient. The reflected flux is negated here, so that it is
  // listed with the opposite sign to the stored one.
  if (position > top) return -(c2 * AbsReflectedFlux[0].re + s2 * AbsReflectedFlux[1].re);
  const LayerBase* l = Model_Layer(m, position);
  return l == nullptr ? 0.0 : c2 * l->calcE[0].re + s2 * l->calcE[1].re;
}

std::string PositionName(int position, int top) {
  if (position > top) return "R";
  if (position == 0) return "T";
  return "A#" + std::to_string(position);
}

// The graph of the report's points: titles and legends by what the rows and
// columns are.
ComputedSetGraph GraphOf(int slot, int first, int last, int top, int nL, int nW, int nA, int rows,
                         bool rows_are_wvl) {
  ComputedSetGraph g;
  g.slot = slot;
  char buf[120];
  auto wvl_legend = [&](int i) {
    std::snprintf(buf, sizeof buf, "%.3f %s", WvlStart + i * WvlBy, SpectralUnitSymbol());
    return std::string(buf);
  };
  auto ang_legend = [&](int i) {
    std::snprintf(buf, sizeof buf, "%.1f%c", AngStart + i * AngBy, kDegree);
    return std::string(buf);
  };
  auto position_title = [&](int k, bool spaced) {
    if (k > top) return std::string("Rambient");
    if (k == 0) return std::string("Tsubstrate");
    return (spaced ? "Absorption #" : "Absorption#") + std::to_string(k);
  };
  if (nL == 1) {
    std::snprintf(buf, sizeof buf, "Absorption Analysis: Layer#%d", first);
    g.title = buf;
    // One layer leaves two ranges: the longer runs along the x axis and the other gives one legend
    // per curve.
    g.byAngle = !rows_are_wvl;
    g.y1Title = position_title(first, true);
    const int cols = rows_are_wvl ? nA : nW;
    for (int c = 0; c < cols; ++c) g.legends.push_back(g.byAngle ? wvl_legend(c) : ang_legend(c));
    return g;
  }
  std::snprintf(buf, sizeof buf, "Absorption Analysis: Layer#%d to #%d", first, last);
  g.title = buf;
  g.y1Title = "R, T, A";
  // With fewer rows than positions the layers go along x: 3 wavelengths and 10 positions give 3
  // curves over the layer number.
  g.exchangeXY = rows < nL;
  if (g.exchangeXY) {
    g.xTitle = "Layer #";
    // With several layers at most one of the two ranges has more than one value, so this
    // comparison finds the one the rows follow.
    for (int r = 0; r < rows; ++r) g.legends.push_back(nW < nA ? ang_legend(r) : wvl_legend(r));
  } else {
    // Runs from last down to first, the order of the table's columns.
    for (int k = last; k >= first; --k) g.legends.push_back(position_title(k, false));
  }
  return g;
}

}  // namespace

int AbsorptionReport(const std::string& file, int slot, int first, int last, int close) {
  // Closing comes before the model checks, so it works whatever the slot holds.
  if (close != 0) return CloseReport();
  CalcContext& cx = CalcCx();
  if (slot < 0 || slot >= kModelCount) return 0;
  Model& m = Models[slot];
  int n = m.layerCount;
  if (n <= 0 || m.layers == nullptr) {
    ShowErrorBox("Need at least 1 layer to perform absorption analysis.");
    return 0;
  }
  // With the ambient stored as the top layer, that layer is not an absorbing position and is left
  // out of the count; a substrate must remain below it.
  if (ModelOptionsInUse(m).AmbientOnTop != 0) {
    if (n < 2) {
      ShowErrorBox("Need a substrate layer to perform absorption analysis.");
      return 0;
    }
    --n;
  }
  const int top = n - 1;
  // Positions run from 0, the substrate, to top + 1, the ambient. Four counted layers give top = 3
  // and positions 0 to 4, so a request for all layers yields five columns.
  first = std::clamp(first, 0, top + 1);
  last = std::clamp(last, 0, top + 1);
  if (last < first) std::swap(first, last);
  const int nL = last - first + 1;

  // CountRange rewrites the shared settings themselves, so the heading, the rows and the graph all
  // use the trimmed, ascending ranges.
  const int nW = CountRange(WvlStart, WvlEnd, WvlBy);
  int nA = CountRange(AngStart, AngEnd, AngBy);
  // The table has two dimensions. When layers take the columns and both ranges have several
  // values, the wavelengths keep the rows and the lowest angle is used.
  if (nL > 1 && nW > 1 && nA > 1) nA = 1;
  // Multiplied as long long, because two ranges near the limit would overflow an int before the
  // test.
  const long long points = static_cast<long long>(nW) * nA * nL;
  if (points > kMaxPoints) {
    ShowErrorBox("Maximum of 1000000 output points exceeded.");
    return 0;
  }
  if (DataPointCapacity.load() < points && GrowDataPointCapacity(static_cast<int>(points)) == 0) {
    ShowErrorBox("Unable to reallocate MAXDATA for report.");
    return 0;
  }
  DataSet& gen = GenData[slot];
  DataSet& exp = ExpData[slot];
  if (gen.points == nullptr) DataSet_Allocate(&gen, slot, 1);
  if (gen.points == nullptr) {
    ShowErrorBox("Unable to allocate working arrays for report.");
    return 0;
  }

  FitWindowBusyBegin("Absorption Analysis ...");
  AppBusyHoldFlag = 1;
  AppBusyOn();
  // Undoes the busy state on every way out from here, a failed opening included. It is declared
  // after the early returns above, which have nothing to undo.
  struct End {
    CalcContext& cx;
    ~End() {
      if (g_report != nullptr) RtfWindow_Save(g_report, nullptr);
      FitWindowBusyEnd();
      AppBusyHoldFlag = 0;
      AppBusyOff();
      ports::Shell().RebuildMenus();
      ports::Fit().ExpandParmNames();
      PrepareModelsForCalc(cx, nullptr);
      ports::Windows().RepaintWindows();
    }
  } end{cx};

  if (AbsorptionReportOpen(file) != 0) return 0;

  // Rows and columns.
  const bool rows_are_wvl = nL == 1 ? nW >= nA : nA <= 1;
  // For one layer, 5 wavelengths and 3 angles give 5 rows and 3 columns. For several layers the
  // columns are the positions.
  const int rows = nL == 1 ? (rows_are_wvl ? nW : nA) : (rows_are_wvl ? nW : nA);
  const int cols = nL == 1 ? (rows_are_wvl ? nA : nW) : nL;
  auto wvl_at = [&](int i) { return WvlStart + i * WvlBy; };
  auto ang_at = [&](int i) { return AngStart + i * AngBy; };
  const char* unit = SpectralUnitSymbol();

  std::string head = "Absorption Analysis:";
  char buf[400];
  if (nL == 1)
    std::snprintf(buf, sizeof buf, "Layer#%d, wvl=%.3f to %.3f by %.3f %s, ang=%.1f to %.1f by %.1f%c, pol=%.1f%c\r\n",
                  first, WvlStart, WvlEnd, WvlBy, unit, AngStart, AngEnd, AngBy, kDegree, PolStart, kDegree);
  else if (nA <= 1)
    std::snprintf(buf, sizeof buf, "Layer#%d to #%d, wvl=%.3f to %.3f by %.3f %s, ang=%.1f%c, pol=%.1f%c\r\n", first,
                  last, WvlStart, WvlEnd, WvlBy, unit, AngStart, kDegree, PolStart, kDegree);
  else
    std::snprintf(buf, sizeof buf, "Layer#%d to #%d, wvl=%.3f %s, ang=%.1f to %.1f by %.1f%c, pol=%.1f%c\r\n", first,
                  last, WvlStart, unit, AngStart, AngEnd, AngBy, kDegree, PolStart, kDegree);
  RtfWindow_Text(g_report, head);
  RtfWindow_Text(g_report, buf);
  RtfWindow_Text(g_report, std::string(m.title) + "\t");

  // The slot's sets are given up only now, after the range checks and the opening of the report
  // have succeeded.
  DataSet_Delete(&exp);
  exp.comment[0] = '\0';
  DataSet_Delete(&gen);
  gen.mode = kModeSpectroscopic;
  if (nL == 1)
    std::snprintf(gen.comment, sizeof gen.comment, "Absorption Analysis for layer#%d", first);
  else
    std::snprintf(gen.comment, sizeof gen.comment, "Absorption Analysis, Theta=-layer#");
  const std::string title = gen.comment;
  std::snprintf(gen.methodLine, sizeof gen.methodLine, "[%s, EllipsometerType=1]", title.c_str());
  DataSet_StoreSlotHeader(&gen, &gen, 0);

  DataPoint tmpl{};
  tmpl.selected = 1;
  tmpl.type = 3;
  tmpl.ellipsometerType = 1;
  tmpl.wvl = 3000.0f;
  // The point the calculation overwrites lives in a set of its own, so the
  // generated set only receives finished points.
  DataPoint scratch_point{};
  DataSet scratch{};
  scratch.points = &scratch_point;

  std::string table = rows_are_wvl ? "wvl" : "aoi";
  // Column c is position last - c, so the list starts nearest the ambient and ends nearest the
  // substrate. The loop over the points must use the same order.
  for (int c = 0; c < cols; ++c) {
    if (nL == 1)
      table += Fmt("\t%.3f", rows_are_wvl ? ang_at(c) : wvl_at(c));
    else
      table += "\t" + PositionName(last - c, top);
  }
  table += "\r\n";

  AbsorptionCalcProblemCount = 0;
  const double pol = PolStart * std::numbers::pi / 180.0;
  // The shares of p and s add up to 1: a polarizer at 0 degrees gives p alone, 90 gives s alone,
  // and 45 gives half of each.
  const double c2 = std::cos(pol) * std::cos(pol), s2 = std::sin(pol) * std::sin(pol);
  int stored = 0;
  for (int r = 0; r < rows; ++r) {
    table += Fmt("%.3f", rows_are_wvl ? wvl_at(r) : ang_at(r));
    for (int c = 0; c < cols; ++c) {
      const int position = nL == 1 ? first : last - c;
      const double wvl = nL == 1 ? (rows_are_wvl ? wvl_at(r) : wvl_at(c)) : (rows_are_wvl ? wvl_at(r) : wvl_at(0));
      const double ang = nL == 1 ? (rows_are_wvl ? ang_at(c) : ang_at(r)) : (rows_are_wvl ? ang_at(0) : ang_at(r));
      DataPoint p = tmpl;
      // The ranges are in the display unit, while the point carries angstroms.
      p.wvl = static_cast<float>(SpectralToAngstrom(wvl));
      p.angle = static_cast<float>(ang);
      // A failed point is counted but still gets its cell, which keeps the columns aligned.
      if (AbsorptionCalc(cx, &m, &scratch, p) != 0) ++AbsorptionCalcProblemCount;
      // Must follow the calculation directly, since it reads the fluxes left in the layers and in
      // AbsReflectedFlux.
      const double value = PositionValue(m, position, top, c2, s2);
      table += Fmt("\t%.6f", value);
      // The generated set takes the first 50 columns and stops at the capacity; the text table has
      // no such limit.
      if (c < 50 && stored < DataPointCapacity.load()) {
        p.value1 = static_cast<float>(value);
        // The negated position marks which layer a stored point belongs to, as the set's comment
        // says with Theta=-layer#.
        if (nL > 1) p.stamp = static_cast<float>(-position);
        gen.points[stored++] = p;
      }
    }
    table += "\r\n";
    // Looked at once per row, so the table ends with a whole row. The exchange also clears the
    // request, and the rows done so far are still graphed and written.
    if (AbortFlag.exchange(0) != 0) break;
  }
  // Set from the points stored, which an abort or the column limit can leave below the planned
  // number.
  gen.numPoints = stored;
  CurrentDataSlot = slot;
  ports::Graphs().ShowComputedSet(GraphOf(slot, first, last, top, nL, nW, nA, rows, rows_are_wvl));

  // The table is written in one piece after the loop, under the heading lines already in the
  // window.
  if (g_report != nullptr) {
    RtfWindow_Text(g_report, table);
    RtfWindow_NewLine(g_report, 2);
    RtfWindow_Show(g_report);
  }
  return 0;
}

void AbsorptionReportCmd() {
  // A file name cut short is refused before any setting changes.
  std::string file;
  if (DDE_HasKey("file=") && !DDE_GetFileName(file, "file=")) return;
  int first = 0, last = 0;
  double v = 0;
  WvlKeysParse(DDE_Args, &WvlStart, &WvlEnd, &WvlBy, nullptr, 0);
  // A single angle sets both ends; the start and end keys read after it can still override either.
  if (DDE_GetDouble(v, "ang=")) AngStart = AngEnd = v;
  DDE_GetDouble(AngStart, "angstart=");
  DDE_GetDouble(AngEnd, "angend=");
  // A step of 0 means one angle: the end is moved to the start and the step made 1.
  if (DDE_GetDouble(AngBy, "angby=") && AngBy == 0.0) {
    AngBy = 1.0;
    AngEnd = AngStart;
  }
  // The report itself reads PolStart alone.
  if (DDE_GetDouble(v, "pol=")) PolStart = PolEnd = v;
  DDE_GetDouble(PolStart, "polstart=");
  DDE_GetDouble(PolEnd, "polend=");
  if (DDE_GetDouble(PolBy, "polby=") && PolBy == 0.0) {
    PolBy = 1.0;
    PolEnd = PolStart;
  }
  // One layer number sets both ends. With no layer key at all both stay 0, the substrate.
  if (DDE_GetInt(first, "layer=")) last = first;
  DDE_GetInt(first, "layerstart=");
  DDE_GetInt(last, "layerend=");
  if (DDE_HasWord("alllayers")) {
    // Deliberately out of range: AbsorptionReport clamps the pair to the substrate and the
    // ambient.
    first = -999999;
    last = 999999;
  }
  TrimSpaces(file);
  const int close = DDE_HasWord("close") ? 1 : 0;
  // Cleared here too, because a report that returns early never reaches its own reset and an old
  // count would enter the reply.
  AbsorptionCalcProblemCount = 0;
  DDE_Return.clear();
  const int rtn = AbsorptionReport(file, CurrentDataSlot, first, last, close);
  char buf[64];
  if (rtn != 0) {
    std::snprintf(buf, sizeof buf, "Error: rtn=%d  ", rtn);
    DDE_Return += buf;
  }
  if (AbsorptionCalcProblemCount != 0) {
    std::snprintf(buf, sizeof buf, "Error: calcproblemcnt=%d  ", AbsorptionCalcProblemCount);
    DDE_Return += buf;
  }
  // A report that went through answers "OK" (an empty reply would read as
  // an unknown command).
  if (DDE_Return.empty()) DDE_Return = "OK";
}

void AbsorptionReport_ResetForTests() {
  // Deletes the window directly, without the checks and message boxes of CloseReport.
  if (g_report != nullptr) RtfWindow_Delete(g_report);
  g_report = nullptr;
  AbsorptionCalcProblemCount = 0;
}
