/*
 * Lists the current data set one text line per point and turns mouse, key and menu input into
 * changes of that set. ExpDataWndProc receives the window messages; menu choices go on through
 * ExpWndCommand to the command handler, while keys enter at ExpWndCommand directly. Scrolling, by
 * mouse or key, mostly just changes the set's firstVisibleLine and invalidates the window; the
 * next paint brings the value back into range and derives the scroll bar state from it. The paint
 * also measures the font, and the cell size it stores is what hit testing and the visible line
 * count work with.
 */
#include "data/data_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "core/current_slot.h"
#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/shell_port.h"
#include "core/shell_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "core/window_port.h"
#include "data/data_file.h"
#include "data/data_info.h"
#include "data/data_type_change.h"
#include "data/data_types.h"
#include "data/fit_wvl_link.h"
#include "data/halvora.h"
#include "data/range_settings.h"
#include "platform/draw/gdi.h"
#include "platform/message_box.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

HWND ExpDataWindow = nullptr;
int ExpDiagnoseDisplay = 0;
int ExpScrollMax = 0;
int ExpScrollPos = 0;
int ExpDeveloperMode = 0;
int PoiSmear = 0;

namespace {

// Indexed by the set's mode code. ModeName checks against the fixed bound 6, so a new entry needs
// that bound, and the 0..6 test in Paint, raised along with the array.
const char* const kModeNames[7] = {
    "", "Dynamic", "RT-Scan", "XY-Scan", "Aniso_Special", "User-Scan", "DRUX-dynamic"};
const char* const kStampNames[11] = {"",          "Aniso_Theta", "Aniso_FixedPol", "Princ_Angle",
                                     "Vary_Parm", "User1",       "User2",          "FTIR_DRUX",
                                     "User12",    "Temp",        "Scatterometry"};

// The caption passes both mode and savedMode through here, so a code outside the table must yield
// a text and not an access past the array.
const char* ModeName(int m) { return m >= 0 && m <= 6 ? kModeNames[m] : ""; }
const char* StampName(int s) { return s >= 0 && s <= 10 ? kStampNames[s] : ""; }

// Character height and width of the listing font.
int g_ch = 16, g_cw = 8;

// The menu commands.
enum : int {
  kCmdOpen = 2000,
  kCmdAppend = 2001,
  kCmdMerge = 2002,
  kCmdSave = 2003,
  kCmdComment = 2004,
  kCmdInfo = 2005,
  kCmdClipboard = 2006,
  kCmdRange = 2007,
  kCmdAngles = 2008,
  kCmdDelete = 2009,
  kCmdChangeType = 2010,
  kCmdSort = 2011,
  // The recent files own the ids 2012 to 2031, which gives 20 entries; the menu builder takes its
  // limit from these two constants. The Halvora commands follow directly at 2032, so the range
  // cannot grow without renumbering them.
  kCmdRecentFirst = 2012,
  kCmdRecentLast = 2031,
  kCmdHalvoraExport = 2032,
  kCmdHalvoraImport = 2033,
  kCmdHalvoraScan = 2034,
};

// Clamps the slot, so a CurrentDataSlot outside the array still gives a valid set: -1 yields slot
// 0. The result is a reference, and what the handlers write goes straight into ExpData.
DataSet& DataWindowCurrent() { return ExpData[std::clamp(CurrentDataSlot, 0, kDataSlots - 1)]; }

// Builds the tail of a listing line from the point's own fileMode and stamp codes, not from those
// of the set, so points appended from different files can show different columns. Example:
// fileMode 0, fileStamp1 2, stamp 45, fileStamp2 5 and extra2 1.5 give "45.00, 1.500".
std::string ExtraText(const DataPoint& p) {
  char b[160] = "";
  switch (p.fileMode) {
    case 0: {
      const int s1 = p.fileStamp1;
      if (s1 == 2)
        std::snprintf(b, sizeof b, "%.2f", p.stamp);
      else if (s1 == 1 || s1 == 4 || s1 == 5 || s1 == 6 || s1 == 7 || s1 == 9 || s1 == 10)
        std::snprintf(b, sizeof b, "%.3f", p.stamp);
      // The text so far is copied out of b because the next snprintf writes into b; reading and
      // writing the same buffer in one call would be undefined.
      std::string t = b;
      if (p.fileStamp2 == 5) {
        std::snprintf(b, sizeof b, "%s, %.3f", t.c_str(), p.extra2);
        t = b;
      } else if (p.fileStamp2 == 8) {
        std::snprintf(b, sizeof b, "%s, %.3f, %.3f", t.c_str(), p.extra2, p.extra1);
        t = b;
      }
      return t;
    }
    case 1: std::snprintf(b, sizeof b, "%.3f", p.time); return b;
    case 2:
    case 3:
    case 4:
    case 5: std::snprintf(b, sizeof b, "%.2f,%.2f", p.time, p.stamp); return b;
    case 6: {
      const int s1 = p.fileStamp1;
      if (s1 == 1 || s1 == 2 || s1 == 4 || s1 == 6)
        std::snprintf(b, sizeof b, "%.3f, %.3f, %.3f", p.time, p.extra1, p.stamp);
      else
        std::snprintf(b, sizeof b, "%.3f, %.3f", p.time, p.extra1);
      std::string t = b;
      // As in mode 0, a second stamp is added to the text. Here extra1 is already part of the
      // first columns, so code 8 adds extra2 and stamp instead of extra2 and extra1.
      if (p.fileStamp2 == 5) {
        std::snprintf(b, sizeof b, "%s, %.3f", t.c_str(), p.extra2);
        t = b;
      } else if (p.fileStamp2 == 8) {
        std::snprintf(b, sizeof b, "%s, %.3f, %.3f", t.c_str(), p.extra2, p.stamp);
        t = b;
      }
      return t;
    }
    default: return "";
  }
}

// Run after a file was opened, appended or merged; the graphs are redrawn from here only if the
// link list has more angles than entries.
void AngleCheck() {
  FitWvlLink& list = FitWvls();
  if (list.AngleCount() > list.Count()) {
    ports::Graphs().Refresh();
  }
}

// The largest first line is numPoints - visible + 2: with 100 points and 20 visible lines it is
// 82. The 2 makes up for the heading rows, which the visible count includes. The test against 0
// has to come second, since a short set makes the limit negative (5 points give -13).
void ClampFirstLine(DataSet& set) {
  const int visible = ExpVisibleLines();
  if (set.firstVisibleLine > set.numPoints - visible + 2)
    set.firstVisibleLine = set.numPoints - visible + 2;
  if (set.firstVisibleLine < 0) set.firstVisibleLine = 0;
}

// Works in scroll units, not points, and must run after the first line was clamped so that the
// thumb matches what is drawn. With 100 points, 20 visible lines and the extra of -18 that Paint
// passes, the range ends at 82, the same limit as in ClampFirstLine.
void SetScrollFor(const DataSet& set, int extra) {
  const int unit = ExpScrollUnit(set.numPoints);
  ExpScrollMax = std::max(0, set.numPoints / unit + extra);
  ExpScrollPos = set.firstVisibleLine / unit;
}

void Paint(HWND hwnd) {
  DataSet& set = DataWindowCurrent();
  platform::PAINTSTRUCT ps;
  platform::HDC dc = platform::BeginPaint(hwnd, &ps);
  platform::TEXTMETRIC tm;
  // The measuring comes before anything that asks for the visible line count, which divides by
  // g_ch. Failed or zero metrics leave the previous cell size in place, so the divisions by g_ch
  // in the click handler keep a nonzero divisor.
  if (platform::GetTextMetrics(dc, &tm) && tm.tmHeight > 0) {
    g_ch = tm.tmHeight + tm.tmExternalLeading;
    g_cw = std::max(1, tm.tmAveCharWidth);
  }
  // An unknown mode is logged and then reset in the set itself, so the message appears once and
  // not at every repaint.
  if (set.mode < 0 || set.mode > 6) {
    LogMessageS("unknown data type = " + std::to_string(set.mode));
    set.mode = 0;
  }
  std::string modeText = set.savedMode != 0 ? "(Spectroscopic Mode)" : ModeName(set.mode);
  (void)modeText;
  platform::SetWindowText(hwnd, ExpCaption(set, CurrentDataSlot));
  ClampFirstLine(set);
  SetScrollFor(set, -ExpVisibleLines() + 2);
  platform::TextOut(dc, g_cw, g_ch / 5, set.comment, static_cast<int>(std::strlen(set.comment)));
  const std::string heading =
      std::string("Selected Type  ") + SpectralUnitSymbol() + "  Angle  Data";
  platform::TextOut(dc, g_cw, g_ch * 14 / 10, heading.c_str(), static_cast<int>(heading.size()));
  platform::MoveToEx(dc, 0, g_ch * 245 / 100, nullptr);
  platform::LineTo(dc, 50 * g_cw, g_ch * 245 / 100);
  const int visible = ExpVisibleLines();
  // Row j starts 2.5 + j line heights from the top, below the comment, the heading and the rule.
  // With a height of 16 the rule is at 39, row 0 at 40 and row 1 at 56. LeftClick inverts this
  // formula, so both must change together.
  for (int j = 0; j < visible && set.firstVisibleLine + j < set.numPoints; ++j) {
    const std::string line = ExpPointLine(set, set.firstVisibleLine + j);
    platform::TextOut(dc, g_cw, (2 * j + 5) * g_ch / 2, line.c_str(),
                      static_cast<int>(line.size()));
  }
  platform::EndPaint(hwnd, &ps);
}

bool BusyForMouse() { return LongOperationMode.load() != 0; }

// Moves the first line without checking the range; Paint clamps it before drawing. The codes are
// the Win32 scroll bar codes, and the key handler sends the same ones.
void Scroll(HWND hwnd, int code, int thumb) {
  DataSet& set = DataWindowCurrent();
  const int visible = ExpVisibleLines();
  switch (code) {
    case 0:  // line up
      --set.firstVisibleLine;
      break;
    case 1:  // line down
      ++set.firstVisibleLine;
      break;
    case 2:  // page up
      // A page keeps three lines of overlap: 20 visible lines move the listing by 17. Without the
      // test, a window of fewer than three lines would page the wrong way.
      if (visible > 3) set.firstVisibleLine -= visible - 3;
      break;
    case 3:  // page down
      set.firstVisibleLine += visible - 3;
      break;
    case 4:  // thumb position
    case 5:  // thumb track
      // The thumb counts scroll units, so it is multiplied back to a point index: at 100000 points
      // the unit is 3 and thumb 1000 means point 3000.
      set.firstVisibleLine = ExpScrollUnit(set.numPoints) * thumb;
      break;
    default: return;
  }
  // While the thumb is being dragged (code 5) only the position is stored; the listing is redrawn
  // by a later message.
  if (code != 5) platform::InvalidateRect(hwnd, nullptr, true);
}

// Toggles the selection mark of the clicked point; only the leftmost four character widths react.
// With a line height of 16 and the listing at its top, y = 60 gives 3.75 - 2.5 = 1.25 and so point
// 1. The data are flagged as changed and the range selection is run before the window and graphs
// are redrawn.
void LeftClick(HWND hwnd, int x, int y) {
  if (BusyForMouse()) return;
  DataSet& set = DataWindowCurrent();
  const int line = static_cast<int>(static_cast<double>(y) / g_ch - 2.5 + set.firstVisibleLine);
  if (line < 0 || line >= set.numPoints || x > 4 * g_cw) return;
  set.points[line].selected = set.points[line].selected != 0 ? 0 : 1;
  DataChanged = 1;
  RangeSelect(0, 0, 0);
  platform::InvalidateRect(hwnd, nullptr, true);
  ports::Graphs().Refresh();
}

// Switches a scan set into the spectroscopic view and back. A nonzero savedMode is the sign that
// the view is on: the first double click stores the mode there, the second restores it and clears
// savedMode. Sets in other modes are ignored unless a saved mode is waiting. The modes are handed
// to the hook before the range selection runs.
void DoubleClick() {
  DataSet& set = DataWindowCurrent();
  const bool scan = set.mode == kModeDynamic || set.mode == kModeRTScan || set.mode == kModeXYScan;
  if (!scan && set.savedMode == 0) return;
  if (set.savedMode != 0) {
    set.mode = set.savedMode;
    set.savedMode = 0;
  } else {
    set.savedMode = set.mode;
  }
  if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
  RangeSelect(1, 0, 0);
}

// Without Shift the file is loaded from point 0; with Shift it goes behind the existing points,
// and with Ctrl+Shift the third argument is 1, as in the merge command. Ctrl alone counts as a
// plain open. The list is a local copy, so path stays valid even if opening a file reorders the
// recent files.
void OpenRecent(int index) {
  const std::vector<std::string> recent = ports::Shell().Recent(RecentKind::kData);
  if (index < 0 || static_cast<std::size_t>(index) >= recent.size()) return;
  DataSet& set = DataWindowCurrent();
  const bool shift = platform::GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = platform::GetKeyState(VK_CONTROL) < 0;
  const std::string& path = recent[static_cast<std::size_t>(index)];
  if (ctrl && shift)
    ExpFileOpen(&set, set.numPoints, 1, path.c_str());
  else if (shift)
    ExpFileOpen(&set, set.numPoints, 0, path.c_str());
  else
    ExpFileOpen(&set, 0, 0, path.c_str());
  AngleCheck();
}

// The count is saved before the clear and put back after it, so that the sort covers all the
// points whatever the clear did to numPoints. The sort is stable: points that compare equal keep
// their order.
void SortAppended() {
  DataSet& set = DataWindowCurrent();
  const int count = set.numPoints;
  DataSet_ClearKeepFirstSlot(&set);
  set.numPoints = count;
  ports::Shell().RebuildMenus();
  std::stable_sort(set.points, set.points + set.numPoints, DataPointOrderLess);
}

// Returns 0 when the id was taken and 1 otherwise; a Halvora command also gives 1 when Halvora is
// not available. The recent file ids are a range and are tested after the switch.
LRESULT Command(int id) {
  DataSet& set = DataWindowCurrent();
  switch (id) {
    case kCmdOpen: ExpFileOpenShortcut(); return 0;
    case kCmdAppend:
      ExpFileOpen(&set, set.numPoints, 0, nullptr);
      AngleCheck();
      return 0;
    case kCmdMerge:
      ExpFileMerge(&set, set.numPoints, 1, nullptr);
      AngleCheck();
      return 0;
    case kCmdSave: DataFileSave(&set, 0, 0); return 0;
    case kCmdComment: ports::Windows().DataCommentDialog(4); return 0;
    case kCmdInfo: ShowExpInfo(); return 0;
    case kCmdClipboard: DataToClipboard(&set); return 0;
    case kCmdRange: ExpRangeSelectMenu(); return 0;
    case kCmdAngles: ShowAnglesDialog(); return 0;
    case kCmdDelete:
      if (platform::MessageBox(MainWindowHandle.load(), "Delete data in current window?",
                               "Delete Data",
                               platform::kMbYesNo | platform::kMbIconQuestion) == IDYES) {
        // After the set is emptied the wavelength list is rebuilt before the graphs are refreshed,
        // so they are not redrawn against the list of the deleted data.
        DataSet_Delete(&set);
        ports::Fit().BuildWavelengthList(1);
        ExpDataWindowRepaint();
        ports::Graphs().Refresh();
      }
      return 0;
    case kCmdChangeType: ShowChangeTypeDialog(); return 0;
    case kCmdSort: SortAppended(); return 0;
    case kCmdHalvoraExport:
      if (!HalvoraAvailable()) return 1;
      HalvoraExportFiles();
      return 0;
    case kCmdHalvoraImport:
      if (!HalvoraAvailable()) return 1;
      HalvoraImportFiles();
      return 0;
    case kCmdHalvoraScan:
      if (!HalvoraAvailable()) return 1;
      HalvoraExportScan();
      return 0;
    default: break;
  }
  if (id >= kCmdRecentFirst && id <= kCmdRecentLast) {
    OpenRecent(id - kCmdRecentFirst);
    return 0;
  }
  return 1;
}

bool Held(int vk) { return platform::GetKeyState(vk) < 0; }

// The arrow and page keys are sent through the window procedure as scroll messages, so they share
// the step sizes of the scroll bar; they do nothing before the window exists.
LRESULT Key(int vk) {
  HWND hwnd = ExpDataWindow;
  DataSet& set = DataWindowCurrent();
  switch (vk) {
    case VK_PRIOR:
      if (hwnd != nullptr) ExpDataWndProc(hwnd, WM_VSCROLL, 2, 0);
      return 0;
    case VK_NEXT:
      if (hwnd != nullptr) ExpDataWndProc(hwnd, WM_VSCROLL, 3, 0);
      return 0;
    case VK_END:
      // One past the last point on purpose: the clamp in Paint pulls it back to the last full
      // position, for example from 100 to 82 with 20 visible lines.
      set.firstVisibleLine = set.numPoints;
      ExpDataWindowRepaint();
      return 0;
    case VK_HOME:
      set.firstVisibleLine = 0;
      ExpDataWindowRepaint();
      return 0;
    case VK_UP:
      if (hwnd != nullptr) ExpDataWndProc(hwnd, WM_VSCROLL, 0, 0);
      return 0;
    case VK_DOWN:
      if (hwnd != nullptr) ExpDataWndProc(hwnd, WM_VSCROLL, 1, 0);
      return 0;
    default: break;
  }
  // Both developer toggles need developer mode and all three modifier keys held at the moment the
  // letter arrives.
  const bool devKeys = ExpDeveloperMode != 0 && Held(VK_CONTROL) && Held(VK_MENU) && Held(VK_SHIFT);
  if (devKeys && vk == 'D') {
    ExpDiagnoseDisplay = ExpDiagnoseDisplay != 0 ? 0 : 1;
    ShowInfoBoxS(ExpDiagnoseDisplay != 0
                     ? "Gen-Exp Diagnose Display IS Active\nAppend#, Class, Sub-class, Ellipse, "
                       "Time, By"
                     : "Gen-Exp Diagnose Display NOT Active");
    ExpDataWindowRepaint();
    return 0;
  }
  if (devKeys && vk == 'E') {
    PoiSmear = PoiSmear != 0 ? 0 : 1;
    ShowInfoBoxS(PoiSmear != 0 ? "POIsmear TRUE" : "POIsmear FALSE");
    return 1;
  }
  return 1;
}

}  // namespace

int ExpLineHeight() { return g_ch; }

// Keeps scroll positions within the 16 bits a scroll message carries for the thumb. The division
// rounds down, so the unit stays 1 up to 63999 points and becomes 2 at 64000.
int ExpScrollUnit(int count) { return std::max(1, count / 32000); }

// Counts whole lines over the full client height, heading rows included: 400 pixels at a height of
// 16 give 25. Without a window the answer is 1, so callers can still calculate with it.
int ExpVisibleLines() {
  if (ExpDataWindow == nullptr) return 1;
  RECT r{};
  platform::GetClientRect(ExpDataWindow, &r);
  return std::max(0, (r.bottom - r.top) / std::max(1, g_ch));
}

void ExpDataWindowRepaint() {
  if (ExpDataWindow != nullptr) platform::InvalidateRect(ExpDataWindow, nullptr, true);
}

// The caller must keep i within the set's points; it is not checked here. The wavelength is stored
// in Angstrom and converted to the spectral unit in use, the one the heading names.
std::string ExpPointLine(const DataSet& set, int i) {
  const DataPoint& p = set.points[i];
  char prefix[128];
  const char mark = p.selected != 0 ? '#' : ' ';
  const double w = AngstromToSpectral(p.wvl);
  if (p.type < 0) {
    std::snprintf(prefix, sizeof prefix, "%c ?%d?: %.5g  %.2f", mark, p.type, w, p.angle);
  } else {
    std::snprintf(prefix, sizeof prefix, "%c %s: %.5g  %.2f", mark, DataTypeName(p.type), w,
                  p.angle);
  }
  const std::string extra = ExtraText(p);
  char line[400];
  // The type is checked against the table bounds before it is used as an index, since a point may
  // carry a code that is not in the table. Class 1 points show two values with their sigmas, the
  // others only the first, with more decimals for its sigma.
  const bool pair = p.type >= 0 && p.type < kDataTypeCount && DataTypeClass[p.type] == 1;
  if (pair) {
    std::snprintf(line, sizeof line, "%s  %.5g%c%.2f  %.5g%c%.2f  %s", prefix, p.value1, '\xB1',
                  p.sigma1, p.value2, '\xB1', p.sigma2, extra.c_str());
  } else {
    std::snprintf(line, sizeof line, "%s %.5g%c%.4f  %s", prefix, p.value1, '\xB1', p.sigma1,
                  extra.c_str());
  }
  std::string out = line;
  if (ExpDiagnoseDisplay != 0) {
    char d[200];
    std::snprintf(d, sizeof d, "[acs2etbx2][%d,%d,%d,%d,%d,%.2f,%.2f,%.2f,%.2f]", p.fileSlot,
                  p.fileMode, p.fileStamp1, p.fileStamp2, p.ellipsometerType, p.time, p.stamp,
                  p.extra1, p.extra2);
    out += d;
  }
  return out;
}

std::string ExpCaption(const DataSet& set, int slot) {
  const std::string modeText = set.savedMode != 0 ? "(Spectroscopic Mode)" : ModeName(set.mode);
  std::string d1, d2;
  if (ExpDiagnoseDisplay != 0) {
    d1 = std::string("dt=") + ModeName(set.mode) + " sm=" + ModeName(set.savedMode);
    d2 = std::string("s1=") + StampName(set.stamp1Kind) + " s2=" + StampName(set.stamp2Kind);
  }
  char b[600];
  // The first slot has no number; the others show slot + 1, so slot 1 reads "#2".
  if (slot == 0) {
    std::snprintf(b, sizeof b, "Experimental Data:%s  %s %s %s", set.fileName, modeText.c_str(),
                  d1.c_str(), d2.c_str());
  } else {
    std::snprintf(b, sizeof b, "Experimental Data #%d:%s  %s %s %s", slot + 1, set.fileName,
                  modeText.c_str(), d1.c_str(), d2.c_str());
  }
  return b;
}

LRESULT ExpDataWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // The handle is stored first, because the repaint and the line count depend on it; the fall
    // through then sets a first scroll range, which the next paint replaces by one that allows for
    // the window height.
    case WM_CREATE: ExpDataWindow = hwnd; [[fallthrough]];
    case WM_SIZE: {
      const DataSet& set = DataWindowCurrent();
      ExpScrollMax = std::max(0, set.numPoints / ExpScrollUnit(set.numPoints) - 1);
      platform::InvalidateRect(hwnd, nullptr, true);
      return 0;
    }
    case WM_PAINT: Paint(hwnd); return 0;
    // Closing only hides the window, so its handle stays valid and the listing can be shown again;
    // the handle is dropped at WM_DESTROY.
    case WM_CLOSE: platform::ShowWindow(hwnd, platform::SW_HIDE); return 0;
    case WM_DESTROY:
      if (ExpDataWindow == hwnd) ExpDataWindow = nullptr;
      return 0;
    case WM_COMMAND: ExpWndCommand(WM_COMMAND, wp, lp); return 0;
    case WM_VSCROLL:
      Scroll(hwnd, static_cast<int>(LOWORD(wp)), static_cast<int>(HIWORD(wp)));
      return 0;
    case WM_LBUTTONDOWN:
      // The casts to short keep the sign, as mouse coordinates can be negative; read as unsigned,
      // -1 would become 65535.
      LeftClick(hwnd, static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      return 0;
    case WM_LBUTTONDBLCLK: DoubleClick(); return 0;
    case WM_RBUTTONDOWN: {
      if (BusyForMouse()) return 0;
      HMENU popup = platform::CreatePopupMenu();
      ExpMenuBuild(popup);
      POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      platform::ClientToScreen(hwnd, &pt);
      // The menu is built anew for each right click, so its graying and recent files match the
      // current set. The chosen id comes back as the return value, 0 meaning no choice, and is
      // then run like a normal menu command.
      const UINT id = platform::TrackPopupMenu(popup, pt.x, pt.y, hwnd, true);
      platform::DestroyMenu(popup);
      if (id != 0) ExpWndCommand(WM_COMMAND, id, 0);
      return 0;
    }
    default: return platform::DefWindowProc(hwnd, msg, wp, lp);
  }
}

// The entry for callers that hold a menu command or a key. ExpDataWndProc does not pass WM_KEYDOWN
// on to it, so keys have to be handed in here.
LRESULT ExpWndCommand(UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND) return Command(static_cast<int>(LOWORD(wp)));
  if (msg == WM_KEYDOWN) return Key(static_cast<int>(wp));
  return 1;
}

void ExpMenuBuild(HMENU menu) {
  HMENU file = platform::CreatePopupMenu();
  platform::AppendMenu(file, platform::MF_STRING, kCmdOpen, "&Open Exp. File\tCtrl+O");
  platform::AppendMenu(file, platform::MF_STRING, kCmdAppend, "&Append Exp. File");
  platform::AppendMenu(file, platform::MF_STRING, kCmdMerge, "&Merge Exp. File");
  platform::AppendMenu(file,
                       DataWindowCurrent().curSlot == 0 ? platform::MF_GRAYED : platform::MF_STRING,
                       kCmdSort, "Sor&t Appended Files");
  platform::AppendMenu(file, platform::MF_STRING, kCmdSave, "&Save Exp. File");
  if (HalvoraAvailable()) {
    HMENU h = platform::CreatePopupMenu();
    platform::AppendMenu(h, platform::MF_STRING, kCmdHalvoraImport, "&Import Data from Halvora");
    platform::AppendMenu(h, platform::MF_STRING, kCmdHalvoraExport, "&Export Data to Halvora");
    platform::AppendMenu(h, platform::MF_STRING, kCmdHalvoraScan,
                         "&Export Scanvoy Scan to Halvora");
    platform::AppendMenu(file, platform::MF_POPUP, reinterpret_cast<std::uintptr_t>(h),
                         "&Halvora Data Transfer");
  }
  platform::AppendMenu(file, platform::MF_STRING, kCmdComment, "&Comment Data");
  platform::AppendMenu(file, platform::MF_STRING, kCmdInfo, "&Information\tCtrl+I");
  platform::AppendMenu(file, platform::MF_STRING, kCmdClipboard, "Copy to C&lipboard");
  const std::vector<std::string> recent = ports::Shell().Recent(RecentKind::kData);
  int added = 0;
  // The command id carries the position in the list, and OpenRecent fetches the list again and
  // uses that position. Entries must therefore be added in list order, without skipping any.
  for (std::size_t i = 0; i < recent.size() && added < kCmdRecentLast - kCmdRecentFirst + 1; ++i) {
    platform::AppendMenu(file, platform::MF_STRING,
                         static_cast<std::uintptr_t>(kCmdRecentFirst + added),
                         "&" + std::to_string(added + 1) + " " + recent[i]);
    ++added;
  }
  if (added > 0) platform::AppendMenu(file, platform::MF_SEPARATOR, 0, "");
  platform::AppendMenu(menu, platform::MF_POPUP, reinterpret_cast<std::uintptr_t>(file), "&File");
  platform::AppendMenu(menu, platform::MF_STRING, kCmdRange, "&Range Select");
  platform::AppendMenu(menu, platform::MF_STRING, kCmdAngles, "&Angles");
  platform::AppendMenu(menu, platform::MF_STRING, kCmdDelete, "&Delete Data");
  platform::AppendMenu(menu, platform::MF_STRING, kCmdChangeType, "&Change Data Type");
}

// Replaces the set from point 0, then brings the rest into line: first the modes, then the
// wavelength list, and the angle check last so that it runs after the rebuild. The steps run
// whatever the open returned, and the result is always 0.
int ExpFileOpenShortcut() {
  DataSet& set = DataWindowCurrent();
  DataFileOpen(&set, 0, 0, nullptr);
  if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
  ports::Fit().BuildWavelengthList(1);
  AngleCheck();
  return 0;
}

void ExpDataWindow_ResetForTests() {
  ExpDataWindow = nullptr;
  ExpDiagnoseDisplay = 0;
  ExpScrollMax = ExpScrollPos = 0;
  ExpDeveloperMode = 0;
  PoiSmear = 0;
  // Paint overwrites the cell size with the measured font, so the starting values are restored to
  // keep line counts independent of earlier paints.
  g_ch = 16;
  g_cw = 8;
}
