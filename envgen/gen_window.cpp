/*
 * Runs the window that lists the generated data set of the current slot, and copies that set into
 * the experimental one. Menu choices, keys and scroll messages enter through GenDataWndProc, which
 * hands them to GenWndCommand and GenWndKey; Paint then draws the lines that GenListingLine
 * formats. The window and its commands find their set through GenWindowSlot, so they follow
 * CurrentDataSlot. The first visible line is kept in the set itself and is clamped after each move
 * and before each paint. A small adapter at the end offers some of these operations to the fit
 * through a port.
 */
#include "envgen/gen_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/gen_data_port.h"
#include "core/graph_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "core/version.h"
#include "core/window_port.h"
#include "data/data_file.h"
#include "data/data_types.h"
#include "envgen/gen_data.h"
#include "envgen/gen_dialogs.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/growth/growth_layers.h"
#include "model/optics/model.h"
#include "platform/draw/gdi.h"
#include "platform/message_box.h"
#include "platform/ui/window.h"
#include "platform/win_types.h"
#include "remote/dde_args.h"
#include "core/remote_state.h"

namespace {

// A current slot out of range falls back to slot 0, so the result can index the set and model
// arrays directly.
int GenWindowSlot() {
  return CurrentDataSlot >= 0 && CurrentDataSlot < kDataSlots ? CurrentDataSlot : 0;
}

// A set whose points are not allocated counts as empty, whatever numPoints says.
int Count(const DataSet* s) { return s->points != nullptr ? s->numPoints : 0; }

// Indexed by the mode code, 0 to 6; GenWindowTitle checks that range before it looks here.
const char* const kModeNames[] = {"",          "Dynamic",   "RT-Scan",     "XY-Scan",
                                  "Aniso_Special", "User-Scan", "DRUX-dynamic"};

}  // namespace

void GenDataSyncModes() {
  const int s = GenWindowSlot();
  DataSet* E = &ExpData[s];
  DataSet* G = &GenData[s];
  if (Count(E) == 0) return;
  if (E->mode == 0 && E->savedMode == 0) return;
  // Either code at 1 is enough to leave the generated set alone. With mode 2 and savedMode 0, both
  // codes are copied.
  if (E->mode == 1 || E->savedMode == 1) return;
  G->mode = E->mode;
  G->savedMode = E->savedMode;
}

// Works in three steps: choose where the copy starts, copy the points file by file with their
// headers, then take over the set's modes and texts. Replacing starts at 0, appending at the
// present count.
void CopyGenToExp(int kind) {
  const int s = GenWindowSlot();
  DataSet* E = &ExpData[s];
  DataSet* G = &GenData[s];
  // From here on generation runs at the experimental points instead of the grid.
  GenRangeSpecified = 0;
  if (E->points == nullptr) DataSet_Allocate(E, s, 0);
  if (E->points == nullptr) {
    ShowErrorBox("Maximum # of data points exceeded");
    return;
  }
  int start = 0;
  if (kind == 1) {
    if (Count(E) > 0) {
      const int answer = platform::MessageBox(nullptr, "Append to existing Experimental Data?",
                                              "Copy Generated Data",
                                              platform::kMbYesNoCancel | platform::kMbIconQuestion);
      if (answer == IDCANCEL) return;
      if (answer == IDYES) {
        start = E->numPoints;
        // The header of the file now current is stored before the set moves on to a new file slot,
        // so the appended points do not take over its place.
        DataSet_StoreSlotHeader(E, E, 1);
        DataSet_NextSlot(E);
      } else {
        DataSet_ClearSlots(E);
      }
    } else {
      DataSet_ClearSlots(E);
    }
  } else if (kind == 2) {
    start = Count(E);
    DataSet_StoreSlotHeader(E, E, 1);
    DataSet_NextSlot(E);
  } else {
    DataSet_ClearSlots(E);
  }
  // The count restarts here and grows with each copied point, so it matches the points in place
  // even if the loop stops early.
  E->numPoints = start;
  int lastFile = 0;
  for (int j = 0; j < Count(G); ++j) {
    // The capacity is tested again after growing, since a growth may succeed and still fall short.
    // With capacity 1000, start 990 and 20 generated points, growth is tried at j = 10; if it
    // fails, the first 10 points stay and the texts and last header are still copied below.
    if (start + j >= DataPointCapacity.load() &&
        (GrowDataPointCapacity(0) == 0 || start + j >= DataPointCapacity.load())) {
      ShowErrorBox("Maximum # of data points exceeded");
      break;
    }
    // Taken after the growth and through G->points, so a growth that moves the arrays leaves no
    // stale reference.
    const DataPoint& p = G->points[j];
    // A new file number closes the file before it: its header is stored in the current
    // experimental slot, and the set moves on. For file numbers 0, 0, 1 this happens at the third
    // point.
    if (p.fileSlot != lastFile) {
      if (lastFile >= 0 && lastFile < kFileSlots && G->slotHeaders[lastFile] != nullptr)
        DataSet_StoreSlotHeader(E, G->slotHeaders[lastFile], 1);
      DataSet_NextSlot(E);
      lastFile = p.fileSlot;
    }
    E->points[start + j] = p;
    E->points[start + j].selected = 1;
    // Renumbered to the experimental set's own slot, as the generated numbering need not match it
    // when data are appended.
    E->points[start + j].fileSlot = static_cast<std::uint8_t>(E->curSlot);
    E->numPoints = start + j + 1;
  }
  E->mode = G->mode;
  E->savedMode = G->savedMode;
  E->stamp1Kind = G->stamp1Kind;
  E->stamp2Kind = G->stamp2Kind;
  std::memcpy(E->comment, G->comment, sizeof E->comment);
  std::memcpy(E->fileName, G->fileName, sizeof E->fileName);
  std::memcpy(E->fileExt, G->fileExt, sizeof E->fileExt);
  std::memcpy(E->methodLine, G->methodLine, sizeof E->methodLine);
  std::memcpy(E->rtMethodLine, G->rtMethodLine, sizeof E->rtMethodLine);
  // The loop stores a header only when the next file begins, so the last file's header is still to
  // be stored.
  if (G->curSlot >= 0 && G->curSlot < kFileSlots && G->slotHeaders[G->curSlot] != nullptr)
    DataSet_StoreSlotHeader(E, G->slotHeaders[G->curSlot], 1);
  DataSet_LoadSlotHeader(E, E->curSlot);
  DataChanged = 1;
  ports::Windows().RepaintWindows();
  ports::Graphs().Refresh();
}

void DDE_CopyGenToExp() {
  // atoi gives 0 for an argument without a number, so such a command replaces the experimental
  // data without asking.
  CopyGenToExp(std::atoi(DDE_Args.c_str()));
  // The fit's wavelength list is rebuilt because the copy has changed the experimental points;
  // menu command 3007 does the same.
  BuildWavelengthList(ProgramFitProblem().wvls, 1, nullptr);
}

void BuildMethodDescription(char* out, std::size_t room, const std::string& title) {
  const Model& m = Models[GenWindowSlot()];
  const ModelOptions& o = ModelOptionsInUse(m);
  std::string d = StrPrintf("DRUXmethod[%s", title.c_str());
  d += StrPrintf(", EllipsometerType=%d, PolRT=%.2f", o.EllipsometerType, o.PolAngle);
  // This and the next three settings appear only when in use, so the number of items in the line
  // varies.
  if (o.FixedPolOn != 0) d += StrPrintf(", FixedPol=%.3f", o.FixedPolAngle);
  if (o.IrResolution != 0) d += StrPrintf(", Resolution=%.1f", o.IrResolution);
  if (o.BndWidth != 0) d += StrPrintf(", Bandwidth=%.3fnm", o.BndWidth);
  if (o.AngSprd != 0) d += StrPrintf(", AngleSprd=%.3f\xb0", o.AngSprd);
  d += StrPrintf(", ZOLTA=%s", ProgramVersion);
  d += ", " + TimeString24();
  d += "]";
  // Text longer than room is cut at the end, which loses the closing bracket first.
  StrCopyCut(out, room, d);
}

void GenMenuBuild(HMENU menu) {
  HMENU file = platform::CreatePopupMenu();
  platform::AppendMenu(file, platform::MF_STRING, 3000, "&Open Gen. File");
  platform::AppendMenu(file, platform::MF_STRING, 3001, "&Append Gen. File");
  platform::AppendMenu(file, platform::MF_STRING, 3010, "&Merge Gen. File");
  // Sorting is offered only once the set has gone past its first file slot.
  const UINT sortFlags =
      GenData[GenWindowSlot()].curSlot <= 0 ? platform::MF_GRAYED : platform::MF_STRING;
  platform::AppendMenu(file, sortFlags, 3011, "Sor&t Appended Files");
  platform::AppendMenu(file, platform::MF_STRING, 3002, "&Save Gen. File");
  platform::AppendMenu(file, platform::MF_STRING, 3003, "&Comment Data");
  platform::AppendMenu(file, platform::MF_STRING, 3009, "&Information");
  platform::AppendMenu(file, platform::MF_STRING, 3004, "Copy to C&lipboard");
  platform::AppendMenu(menu, platform::MF_POPUP, reinterpret_cast<std::uintptr_t>(file), "&File");
  platform::AppendMenu(menu, platform::MF_STRING, 3005, "&Range");
  platform::AppendMenu(menu, platform::MF_STRING, 3006, "&Generate Data");
  platform::AppendMenu(menu, platform::MF_STRING, 3007, "&Copy to Exp");
  platform::AppendMenu(menu, platform::MF_STRING, 3008, "&Delete Data");
}

// A taken command ends in a repaint of the windows; an unknown one returns 1 before it.
int GenWndCommand(int command) {
  DataSet* G = &GenData[GenWindowSlot()];
  switch (command) {
    case 3000: DataFileOpen(G, 0, 0, nullptr); GenDataSyncModes(); break;
    // The present count is where the new points begin, so the file is added behind them. Command
    // 3000 passes 0 and starts over.
    case 3001: DataFileOpen(G, Count(G), 0, nullptr); GenDataSyncModes(); break;
    case 3010:
      DataFileOpen(G, Count(G), 1, nullptr);
      GenDataSyncModes();
      // A stable sort keeps points that compare equal in the order they were loaded, the older
      // ones first.
      if (G->points != nullptr) std::stable_sort(G->points, G->points + G->numPoints, DataPointOrderLess);
      break;
    case 3011: {
      // The count is saved and put back around the clearing, so the points are kept while the
      // division into files is dropped.
      const int keep = Count(G);
      DataSet_ClearSlots(G);
      G->numPoints = keep;
      if (G->points != nullptr) std::stable_sort(G->points, G->points + G->numPoints, DataPointOrderLess);
      break;
    }
    case 3002: DataFileSave(G, 0, 0); break;
    case 3006: GenerateModelData(); break;
    case 3005:
      ShowGenDialog();
      BuildWavelengthList(ProgramFitProblem().wvls, 1, nullptr);
      break;
    case 3007:
      CopyGenToExp(1);
      BuildWavelengthList(ProgramFitProblem().wvls, 1, nullptr);
      break;
    case 3008:
      if (platform::MessageBox(nullptr, "Delete data in current window?", "Delete Data",
                               platform::kMbYesNo) == IDYES) {
        DataSet_Delete(G);
        ports::Graphs().Refresh();
      }
      break;
    default: return 1;
  }
  ports::Windows().RepaintWindows();
  return 0;
}

std::string GenWindowTitle(int slot) {
  const DataSet& g = GenData[slot];
  const char* modeText = "";
  // A nonzero savedMode takes precedence over the name of the mode. Slots are numbered from 1 in
  // the title, so slot 1 reads "#2" and slot 0 has no number.
  if (g.savedMode != 0) modeText = "(Spectroscopic Mode)";
  else if (g.mode >= 0 && g.mode <= 6) modeText = kModeNames[g.mode];
  if (slot == 0) return StrPrintf("Generated Data:%s  %s  ", g.fileName, modeText);
  return StrPrintf("Generated Data #%d:%s  %s  ", slot + 1, g.fileName, modeText);
}

// The caller must pass an index below the set's count, as nothing is checked here. Wavelengths are
// held in angstroms and converted to the chosen unit for display.
std::string GenListingLine(const DataSet& set, int i) {
  const DataPoint& p = set.points[i];
  std::string head = p.type >= 0 ? StrPrintf("%s: %.5g  %.2f", DataTypeName(p.type),
                                             AngstromToSpectral(p.wvl), p.angle)
                                 : StrPrintf("?%d?: %.5g  %.2f", p.type, AngstromToSpectral(p.wvl), p.angle);
  std::string tail;
  // The tail depends on the point's own fileMode: time alone for 1, time and stamp for 2 to 5, and
  // nothing otherwise.
  if (p.fileMode == 1) tail = StrPrintf("%.3f", p.time);
  else if (p.fileMode >= 2 && p.fileMode <= 5) tail = StrPrintf("%.2f,%.2f", p.time, p.stamp);
  // Types of class 1 carry two values, so both are listed; the range check keeps an unknown type
  // from indexing DataTypes.
  const bool pair = p.type >= 0 && p.type < kDataTypeCount && DataTypes[p.type].typeClass == 1;
  if (pair) return StrPrintf("%s  %.5g  %.5g  %s", head.c_str(), p.value1, p.value2, tail.c_str());
  return StrPrintf("%s %.5g  %s", head.c_str(), p.value1, tail.c_str());
}

namespace {

// Rows of points the window shows (at least 1).
int VisibleRows(HWND hwnd, int lineHeight) {
  RECT r{};
  if (hwnd == nullptr || lineHeight <= 0 || !platform::GetClientRect(hwnd, &r)) return 1;
  return std::max(1, (r.bottom - r.top) / lineHeight);
}

void ClampTopLine(DataSet& g, int rows) {
  const int count = Count(&g);
  // The two extra lines make up for the heading above the listing. With 100 points and 25 rows the
  // top line can reach 77; with 10 points it stays at 0.
  g.firstVisibleLine = std::clamp(g.firstVisibleLine, 0, std::max(0, count - rows + 2));
}

void Paint(HWND hwnd) {
  platform::PAINTSTRUCT ps{};
  platform::HDC dc = platform::BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  platform::TEXTMETRIC tm{};
  platform::GetTextMetrics(dc, &tm);
  const int h = std::max(1, tm.tmHeight), w = std::max(1, tm.tmAveCharWidth);
  const int slot = GenWindowSlot();
  DataSet& g = GenData[slot];
  // Put right before the title is made. Since the mode is reset to 0, the same bad code is logged
  // once and not at each paint.
  if (g.mode < 0 || g.mode > 6) {
    LogMessageS(StrPrintf("unknown data type = %d", g.mode));
    g.mode = 0;
  }
  platform::SetWindowText(hwnd, GenWindowTitle(slot));
  const int rows = VisibleRows(hwnd, h);
  ClampTopLine(g, rows);
  const std::string comment = g.comment;
  platform::TextOut(dc, 0, h / 5, comment.c_str(), static_cast<int>(comment.size()));
  const std::string head = StrPrintf("Type  %s  Angle  Data", SpectralUnitSymbol());
  platform::TextOut(dc, 0, h * 14 / 10, head.c_str(), static_cast<int>(head.size()));
  platform::MoveToEx(dc, 0, h * 245 / 100, nullptr);
  platform::LineTo(dc, 45 * w, h * 245 / 100);
  for (int i = g.firstVisibleLine; i < Count(&g) && i - g.firstVisibleLine < rows; ++i) {
    const std::string line = GenListingLine(g, i);
    // The rows start 2.5 line heights down, just below the rule at 2.45. With h = 16 the rule is
    // at 39, the first row at 40 and the next at 56.
    platform::TextOut(dc, w, (2 * (i - g.firstVisibleLine) + 5) * h / 2, line.c_str(),
                      static_cast<int>(line.size()));
  }
  platform::EndPaint(hwnd, &ps);
}

}  // namespace

int GenWndKey(int key, int rows) {
  DataSet& g = GenData[GenWindowSlot()];
  switch (key) {
    // A page moves three rows less than the window holds, so some lines stay in view; in a very
    // low window it still moves by one.
    case VK_PRIOR: g.firstVisibleLine -= std::max(1, rows - 3); break;
    case VK_NEXT: g.firstVisibleLine += std::max(1, rows - 3); break;
    case VK_UP: g.firstVisibleLine -= 1; break;
    case VK_DOWN: g.firstVisibleLine += 1; break;
    // Set past the end on purpose: ClampTopLine brings it back to the last allowed line.
    case VK_END: g.firstVisibleLine = Count(&g); break;
    case VK_HOME: g.firstVisibleLine = 0; break;
    default: return 1;
  }
  ClampTopLine(g, rows);
  return 0;
}

LRESULT GenDataWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_KEYDOWN:
      // No device context is at hand here, so a line height of 16 is assumed; Paint measures the
      // real one and clamps again.
      if (GenWndKey(static_cast<int>(wp), VisibleRows(hwnd, 16)) == 0)
        platform::InvalidateRect(hwnd, nullptr, true);
      return 0;
    case WM_VSCROLL: {
      const int rows = VisibleRows(hwnd, 16);
      DataSet& g = GenData[GenWindowSlot()];
      const int step = std::max(1, Count(&g) / 32000);
      switch (LOWORD(wp)) {
        // Codes 0 to 3 are line up, line down, page up and page down, and 4 is the thumb's final
        // position. Other codes, such as those sent during a drag, are ignored.
        case 0: GenWndKey(VK_UP, rows); break;
        case 1: GenWndKey(VK_DOWN, rows); break;
        case 2: if (rows > 3) GenWndKey(VK_PRIOR, rows); break;
        case 3: if (rows > 3) GenWndKey(VK_NEXT, rows); break;
        case 4: g.firstVisibleLine = step * HIWORD(wp); ClampTopLine(g, rows); break;
        default: return 0;
      }
      platform::InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_RBUTTONDOWN: {
      HMENU popup = platform::CreatePopupMenu();
      GenMenuBuild(popup);
      POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      platform::ClientToScreen(hwnd, &at);  // the menu's place is on the screen
      // The choice comes back as the return value, so the menu can be destroyed before the command
      // runs; 0 means none was made.
      const UINT command = platform::TrackPopupMenu(popup, at.x, at.y, hwnd, true);
      platform::DestroyMenu(popup);
      if (command != 0 && command != platform::kMenuNoItem) GenWndCommand(static_cast<int>(command));
      return 0;
    }
    // Closing only hides the window, so it can be shown again without being created anew.
    case WM_CLOSE: platform::ShowWindow(hwnd, platform::SW_HIDE); return 0;
    default: return platform::DefWindowProc(hwnd, msg, wp, lp);
  }
}

namespace {
class GenDataOwner final : public GenDataPort {
 public:
  // The leading :: below selects the free function; without it the method would call itself.
  void BuildMethodDescription(char* out, std::size_t room, const std::string& title) override {
    ::BuildMethodDescription(out, room, title);
  }
  void SyncModes() override { GenDataSyncModes(); }
  void Regenerate() override { GenerateModelData(); }
  int SubstrateFit(int display) override { return GrowthSubstrateFit(display); }
};
// The port is given this object's address, so it must have static storage and not be a local of
// InstallGenDataPort.
GenDataOwner g_genDataOwner;
}  // namespace

void InstallGenDataPort() { ports::RegisterGenData(&g_genDataOwner); }
