/*
 * Draws the fit window from snapshots, scrolls it, builds its menus and turns menu ids and keys
 * into fit actions. FitWindowPublish copies the fit state into g_published under g_viewMutex and
 * posts a private message; FitWndProc answers it by invalidating the window, and the WM_PAINT that
 * follows draws the copy. Commands from the popup and the window meet in FitCommand, which starts
 * fits, searches, dialogs and studies. Painting, scroll bar and keys share FitFirstRow, which
 * ClampFirstRow brings back into range. FitWindow_Startup must have run before forgetting the fit
 * results can blank the window.
 */
#include "fit/regression/fit_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/fit_studies_port.h"
#include "core/log.h"
#include "core/shell_port.h"
#include "core/shell_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "core/window_port.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_commands.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_global.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/fit_results.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/marquardt.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "platform/draw/gdi.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/window.h"

int FitFirstRow = 0;
FitMenuSettings FitMenuFlags;

namespace {

using platform::AppendMenu;
using platform::MF_GRAYED;
using platform::MF_POPUP;
using platform::MF_SEPARATOR;
using platform::MF_STRING;

constexpr UINT kRepaintMessage = WM_USER + 0x51;  // the holder published a new snapshot
constexpr const char* kNoStudies = "The fit studies are not built yet";

// Null until FitWndProc or FitWindowPaint first runs. Atomic because a publish during a fit may
// read it on another thread than the window's own.
std::atomic<HWND> g_window{nullptr};
std::mutex g_viewMutex;
FitWindowView g_published;  // guarded by g_viewMutex

void Item(HMENU m, int id, const char* text, bool grayed = false) {
  AppendMenu(m, MF_STRING | (grayed ? UINT{MF_GRAYED} : UINT{0}), static_cast<std::uintptr_t>(id),
             text);
}
void Separator(HMENU m) { AppendMenu(m, MF_SEPARATOR, 0, ""); }
// The popup's handle travels in the id parameter, as MF_POPUP wants it. Once appended, the popup
// belongs to its parent and is destroyed with it.
void Popup(HMENU m, HMENU popup, const char* text) {
  AppendMenu(m, MF_POPUP, reinterpret_cast<std::uintptr_t>(popup), text);
}
// An item is gray exactly when it has a reason text, so the look and the explanation cannot
// disagree.
bool Grayed(int id) { return FitMenuStatusText(id)[0] != '\0'; }

// A record whose value pointer is null reads as 0, so its row can still be formatted.
double FitWindowValue(int k) {
  const FitParmRecord& parm = ProgramFitProblem().parms.records[k];
  return parm.value != nullptr ? *parm.value : 0.0;
}

void Repaint() {
  if (HWND w = g_window.load()) platform::InvalidateRect(w, nullptr, true);
}

// The global search of that kind followed by a fit of that type; the
// starting values shown are those before the search.
void GlobalSequence(int kind, int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  GlobalFitCmd(kind, type);
  while (GlobalFitThreadActive.load()) WaitWithMessages(200);
  // Fit can return while its worker thread still runs, so both steps are polled in waits of 200
  // ms: the fit must not begin before the search has ended, and the starting values below must not
  // change under a running fit.
  Fit(type);
  while (FitThreadActive.load()) WaitWithMessages(200);
  for (int k = 0; k < parms.nfit; ++k)
    parms.records[k].startValue = parms.records[k].globalSavedStart;
}

// Rows the client shows, at least 1, and the first row clamped to the last
// full page.
int VisibleRows(HWND hwnd, int lh) {
  // The 2.5 lines taken off hold the two heading lines and the rule under them: a client 200 high
  // with 16-pixel lines shows (200 - 40) / 16 = 10 rows. A null window, a line height of 0 or a
  // failed size query counts as one row.
  RECT r{};
  if (hwnd == nullptr || lh <= 0 || !platform::GetClientRect(hwnd, &r)) return 1;
  return std::max(1, static_cast<int>(((r.bottom - r.top) - 2.5 * lh) / lh));
}

// Returns the scroll range, not the row. With 12 free parameters and 5 rows, last is 7:
// FitFirstRow ends within 0 to 7 and the range is 7. With 3 parameters and 10 rows, last is -7:
// the row becomes 0, but the range stays at 1, because an empty range would remove the bar.
int ClampFirstRow(int rows) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const int last = std::max(parms.nfit2, 1) - rows;
  FitFirstRow = std::max(0, std::min(FitFirstRow, last));
  return std::max(last, 1);
}

platform::TEXTMETRIC FitWindowMetrics(HWND hwnd) {
  // Without a DC the metrics stay zero; callers raise the sizes they take from them to at least 1
  // before dividing.
  platform::HDC dc = platform::GetDC(hwnd);
  platform::TEXTMETRIC tm{};
  if (dc != nullptr) platform::GetTextMetrics(dc, &tm);
  if (dc != nullptr) platform::ReleaseDC(hwnd, dc);
  return tm;
}

int LineHeight(HWND hwnd) {
  const platform::TEXTMETRIC tm = FitWindowMetrics(hwnd);
  return std::max(1, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
}

// Draws a text and moves *right to its right edge when that is further, so
// that the horizontal scroll bar reaches the end of the widest text.
void Text(platform::HDC dc, double x, double y, const std::string& s, int* right) {
  const int n = static_cast<int>(s.size());
  platform::TextOut(dc, static_cast<int>(x), static_cast<int>(y), s.c_str(), n);
  // Measured in logical coordinates, so the right edge does not depend on how far the window is
  // scrolled across.
  platform::SIZE extent{};
  if (n > 0 && platform::GetTextExtentPoint32(dc, s.c_str(), n, &extent))
    *right = std::max(*right, static_cast<int>(x) + static_cast<int>(extent.cx));
}
void Line(platform::HDC dc, double x0, double y0, double x1, double y1) {
  platform::MoveToEx(dc, static_cast<int>(x0), static_cast<int>(y0), nullptr);
  platform::LineTo(dc, static_cast<int>(x1), static_cast<int>(y1));
}

void Paint(HWND hwnd, const FitWindowView& v) {
  platform::PAINTSTRUCT ps{};
  platform::HDC dc = platform::BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  platform::TEXTMETRIC tm{};
  platform::GetTextMetrics(dc, &tm);
  const double cw = std::max(1, static_cast<int>(tm.tmAveCharWidth));
  const double lh = std::max(1, static_cast<int>(tm.tmHeight + tm.tmExternalLeading));
  // Columns are placed in units of X, 18 average characters: names at 0.05 X, starting or final
  // values at X, running values at 2 X.
  const double X = 18 * cw;
  const int rows = VisibleRows(hwnd, static_cast<int>(lh));
  const int range = ClampFirstRow(rows);
  // The clamp above goes by the present nfit2, while the snapshot may be older and hold fewer
  // rows; this limit keeps row() inside v.rows. With 12 rows in the snapshot, FitFirstRow 7 and 10
  // visible rows, 5 are drawn.
  const int shown = std::max(0, std::min(rows, static_cast<int>(v.rows.size()) - FitFirstRow));
  const auto scroll = [&] {
    platform::SetScrollRange(hwnd, platform::SB_VERT, 0, range, false);
    platform::SetScrollPos(hwnd, platform::SB_VERT, FitFirstRow, true);
  };
  const auto row = [&](int k) -> const FitWindowRow& {
    return v.rows[static_cast<std::size_t>(FitFirstRow + k)];
  };
  // Across, the window scrolls by character widths: the drawing moves left
  // by the bar's position.
  const int across = platform::GetScrollPos(hwnd, platform::SB_HORZ);
  // At position 5 with 8-pixel characters the origin is 40, so a text drawn at x = 40 starts at
  // the window's left edge.
  platform::SetWindowOrgEx(dc, static_cast<int>(across * cw), 0, nullptr);
  int textRight = 0;
  const auto text = [&](double x, double y, const std::string& s) {
    Text(dc, x, y, s, &textRight);
  };
  switch (v.state) {
    case 3: {
      std::size_t at = 0;
      // Draws one line for each part between line feeds. When no line feed is left, end is the
      // text's size, at moves past it and the loop stops; an empty text still takes one pass.
      for (int j = 1; at <= v.progress.size(); ++j) {
        const std::size_t end = std::min(v.progress.find('\n', at), v.progress.size());
        text(2 * cw, (j + 0.1) * lh, v.progress.substr(at, end - at));
        at = end + 1;
      }
      break;
    }
    case 4:
      scroll();
      text(X, 0.1 * lh, "Final");
      text(0.05 * X, 1.2 * lh, "MSE");
      text(X, 1.2 * lh, v.mse);
      for (int k = 0; k < shown; ++k) {
        text(0.05 * X, (k + 2.3) * lh, row(k).name);
        text(X, (k + 2.3) * lh, row(k).current + row(k).error);
      }
      Line(dc, 0.95 * X, 0, 0.95 * X, (rows + 2.5) * lh);
      Line(dc, 0, 2.25 * lh, 2.1 * X, 2.25 * lh);
      break;
    case 6:
    case 7:
    case 8: text(0.1 * X, 0.1 * lh, v.progress); break;
    // States 1, 2 and 5 share the table of starting values: 5 leaves out the MSE, and 2 adds the
    // iteration column.
    case 1:
    case 2:
    case 5:
      scroll();
      text(X, 0.1 * lh, "Init");
      if (v.state != 5) {
        text(0.05 * X, 1.2 * lh, "MSE");
        text(X, 1.2 * lh, v.startMse);
      }
      for (int k = 0; k < shown; ++k) {
        text(0.05 * X, (k + 2.3) * lh, row(k).name);
        text(X, (k + 2.3) * lh, row(k).start);
      }
      Line(dc, 0.95 * X, 0, 0.95 * X, (rows + 2.5) * lh);
      Line(dc, 0, 2.25 * lh, 3 * X, 2.25 * lh);
      if (v.state == 2) {
        text(2 * X, 0.1 * lh, v.iterLine);
        text(2 * X, 1.2 * lh, v.mse);
        for (int k = 0; k < shown; ++k) text(2 * X, (k + 2.3) * lh, row(k).current);
      }
      // The colour stays in the DC for every later text, so the red hint has to come after the
      // table.
      platform::SetTextColor(dc, platform::RGB(255, 0, 0));
      text(0.2 * cw, 0.1 * lh, "<Esc> exits");
      break;
    default: break;
  }
  // The range lets the widest text's end come into the window; once the
  // texts fit, the bar goes. A position beyond a narrower range is drawn
  // again at the range's end.
  RECT client{};
  platform::GetClientRect(hwnd, &client);
  const int wider = textRight - (client.right - client.left);
  // A text ending 50 pixels beyond the client needs ceil(50 / 8) = 7 steps of 8 pixels; rounding
  // down would keep its last pixels out of reach.
  const int acrossRange = wider > 0 ? static_cast<int>(std::ceil(wider / cw)) : 0;
  platform::SetScrollRange(hwnd, platform::SB_HORZ, 0, acrossRange, false);
  platform::SetScrollPos(hwnd, platform::SB_HORZ, across, true);
  platform::EndPaint(hwnd, &ps);
  if (across > acrossRange) Repaint();
}

void Scroll(HWND hwnd, int request, int thumb) {
  const int rows = VisibleRows(hwnd, LineHeight(hwnd));
  switch (request) {
    case platform::SB_LINEUP: --FitFirstRow; break;
    case platform::SB_LINEDOWN: ++FitFirstRow; break;
    case platform::SB_PAGEUP:
      // A page is one row less than the window shows, so one row stays in view: with 10 visible
      // rows, paging down from row 7 leads to row 16.
      if (rows > 1) FitFirstRow -= rows - 1;
      break;
    case platform::SB_PAGEDOWN:
      if (rows > 1) FitFirstRow += rows - 1;
      break;
    case platform::SB_THUMBPOSITION:
    case platform::SB_THUMBTRACK: FitFirstRow = thumb; break;
    default: return;
  }
  ClampFirstRow(rows);
  // While the thumb is dragged only FitFirstRow follows; the drawing waits for the position
  // request sent when the thumb is released.
  if (request != platform::SB_THUMBTRACK) Repaint();
}

// The horizontal bar: a line is a character width, a page the client's
// width less one.
void ScrollAcross(HWND hwnd, int request, int thumb) {
  int low = 0, high = 0;
  platform::GetScrollRange(hwnd, platform::SB_HORZ, &low, &high);
  RECT client{};
  platform::GetClientRect(hwnd, &client);
  const int cw = std::max(1, static_cast<int>(FitWindowMetrics(hwnd).tmAveCharWidth));
  const int page = std::max(1, (client.right - client.left) / cw - 1);
  // The bar itself holds the horizontal position, with no variable like FitFirstRow beside it;
  // Paint reads it back from there.
  int pos = platform::GetScrollPos(hwnd, platform::SB_HORZ);
  switch (request) {
    case platform::SB_LINEUP: --pos; break;
    case platform::SB_LINEDOWN: ++pos; break;
    case platform::SB_PAGEUP: pos -= page; break;
    case platform::SB_PAGEDOWN: pos += page; break;
    case platform::SB_THUMBPOSITION:
    case platform::SB_THUMBTRACK: pos = thumb; break;
    case platform::SB_TOP: pos = low; break;
    case platform::SB_BOTTOM: pos = high; break;
    default: return;
  }
  platform::SetScrollPos(hwnd, platform::SB_HORZ, std::clamp(pos, low, high), true);
  if (request != platform::SB_THUMBTRACK) Repaint();
}

void RightButtonMenu(HWND hwnd, LPARAM lp) {
  if (LongOperationMode.load() != 0) return;
  HMENU popup = platform::CreatePopupMenu();
  Item(popup, 5001, "&Normal Fit\tCtrl+F");
  Item(popup, 5002, "&Pt by Pt");
  Item(popup, 5004, "&Reset", !FitResetEnabled);
  Item(popup, 5007, "&Stats\tCtrl+S", Grayed(5007));
  Item(popup, 5008, "&Defaults");
  Separator(popup);
  Item(popup, 5000, "Copy to C&lipboard");
  Separator(popup);
  FitMenuBuild(popup);
  POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  platform::ClientToScreen(hwnd, &at);
  // The return value is taken as the chosen id and handed straight to FitCommand; 0 means that
  // nothing was chosen. The menu is destroyed first, since the command may open a dialog or wait
  // for a whole fit.
  const UINT command = platform::TrackPopupMenu(popup, at.x, at.y, hwnd, true);
  platform::DestroyMenu(popup);
  if (command != 0 && command != platform::kMenuNoItem) FitCommand(WM_COMMAND, command, 0);
}

// The hook that FitWindow_Startup registers. State and flags are cleared before publishing, so the
// new snapshot already carries state 0, for which Paint draws no text.
void ForgetResults() {
  FitWindowState = 0;
  FitStatsEnabled = 0;
  FitResetEnabled = 0;
  FitWindowPublish();
}

}  // namespace

// Reads the live fit state, so the caller must hold the command lock. Only free parameters get
// rows: i counts the free ones and freeIndex[i] names the record, so with freeIndex {0, 2} the
// second row shows record 2. Without an index array there are no rows.
FitWindowView FitWindowSnapshot() {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitWindowView v;
  v.state = FitWindowState.load();
  v.progress = FitProgressText();
  v.startMse = StrPrintf("%.4g", ProgramFitProblem().startMse);
  v.mse = StrPrintf("%.4g", ProgramFitProblem().mse);
  // The iteration count starts at 0 and is shown from 1.
  v.iterLine =
      StrPrintf("Iter #%d%s%s", ProgramFitProblem().iter + 1,
                ProgramFitProblem().iterControl.inversion.useAlt ? " (Alt. Mode)" : "", "");
  for (int i = 0; i < parms.nfit2 && ProgramFitProblem().system.freeIndex != nullptr; ++i) {
    const int k = ProgramFitProblem().system.freeIndex[i];
    // An index outside the records is passed over. Below, da is taken by i, since it follows the
    // free parameters, while names and values are taken by k.
    if (k < 0 || k >= parms.nfit) continue;
    FitWindowRow r;
    r.name = parms.records[k].name;
    r.start = FitParmFormatValue(k, parms.records[k].startValue);
    r.current = FitParmFormatValue(k, FitWindowValue(k));
    // The fit's error bar belongs to the fit's value: none beside a value
    // changed since.
    if (FitErrorBarsMatchValues(ProgramFitProblem()) && ProgramFitProblem().system.da != nullptr)
      r.error = " \xb1 " + FitParmFormatError(k, ProgramFitProblem().system.da[i]);
    v.rows.push_back(std::move(r));
  }
  return v;
}

void FitWindowPublish() {
  // Built before the mutex is taken, so a paint waits only for the move. The message goes out
  // after the store, and posting it keeps a fit thread from waiting for the user interface.
  FitWindowView v = FitWindowSnapshot();
  {
    std::lock_guard<std::mutex> lock(g_viewMutex);
    g_published = std::move(v);
  }
  if (HWND w = g_window.load()) platform::PostMessage(w, kRepaintMessage, 0, 0);
}

// Returns a copy, so the paint draws without the mutex while a newer snapshot may be stored.
FitWindowView FitWindowPublished() {
  std::lock_guard<std::mutex> lock(g_viewMutex);
  return g_published;
}

const char* FitMenuStatusText(int id) {
  switch (id) {
    case 5004: return FitResetEnabled ? "" : "There are no starting values to go back to";
    case 5007: return FitStatsEnabled ? "" : "There are no fit statistics yet";
    case 5021:
    case 5023:
    case 5024:
    case 5031:
    case 5032: return ports::FitStudiesIsDefault() ? kNoStudies : "";
    default: return "";
  }
}

void FitMenuBuild(HMENU menu) {
  // Mode 1 leaves only the two cancel items and mode 2 adds nothing, so the menu built during a
  // long operation cannot start another fit.
  const int mode = LongOperationMode.load();
  if (mode == 1) {
    Item(menu, 5009, "&Cancel");
    Item(menu, 5025, "Cancel &Immediately");
    return;
  }
  if (mode == 2) return;
  HMENU file = platform::CreatePopupMenu();
  Item(file, 5000, "Copy to C&lipboard");
  Popup(menu, file, "&File");
  HMENU normal = platform::CreatePopupMenu();
  Item(normal, 5001, "&Normal Fit\tCtrl+F");
  Separator(normal);
  Item(normal, 5008, "&Defaults");
  Item(normal, 5007, "&Stats\tCtrl+S", Grayed(5007));
  Item(normal, 5004, "&Reset", Grayed(5004));
  Separator(normal);
  Item(normal, 5002, "&Pt by Pt");
  Item(normal, 5010, "&Grid Global Fit");
  Item(normal, 5011, "R&andom Global Fit");
  Popup(menu, normal, "&Normal Fits");
  if (FitMenuFlags.xformMenu) {
    HMENU ext = platform::CreatePopupMenu();
    Item(ext, 5019, "Data &Transform #1");
    Separator(ext);
    Item(ext, 5012, "E&xtended Norm Fit");
    Separator(ext);
    Item(ext, 5026, "&Grid Global Fit");
    Item(ext, 5027, "R&andom Global Fit");
    Item(ext, 5014, "&Perturbing Global Fit");
    Popup(menu, ext, "E&xtended Fits");
    // Must follow the attaching of the popup, because the item is looked up by id from the parent
    // menu down into its submenus.
    if (ProgramFitProblem().xform.transform1)
      platform::CheckMenuItem(menu, 5019, platform::MF_CHECKED);
  }
  Item(menu, 5004, "&Reset", Grayed(5004));
  Item(menu, 5006, "&Edit Parms");
  HMENU studies = platform::CreatePopupMenu();
  Item(studies, 5005, "&MSE");
  Item(studies, 5023, "&Uniqueness Fit", Grayed(5023));
  if (FitMenuFlags.lrFlag) {
    Item(studies, 5024, "MSE S&urface", Grayed(5024));
    Item(studies, 5031, "Monte Carlo Fit-Result Analysis", Grayed(5031));
  }
  if (FitMenuFlags.olvanMenu) {
    Item(studies, 5021, "Olvan Monte Carlo", Grayed(5021));
    Item(studies, 5032, "Olvan Monte Carlo Fit-Result Analysis", Grayed(5032));
  }
  Popup(menu, studies, "Fit &Studies");
}

int FitCommand(UINT msg, WPARAM wp, LPARAM) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (msg == WM_KEYDOWN) {
    HWND w = g_window.load();
    const int rows = VisibleRows(w, w != nullptr ? LineHeight(w) : 1);
    switch (static_cast<int>(wp)) {
      // Scroll clamps and repaints by itself, so these keys return at once; Home and End only set
      // the row and leave the switch for the clamp below.
      case VK_PRIOR: Scroll(w, platform::SB_PAGEUP, 0); return 0;
      case VK_NEXT: Scroll(w, platform::SB_PAGEDOWN, 0); return 0;
      case VK_UP: Scroll(w, platform::SB_LINEUP, 0); return 0;
      case VK_DOWN: Scroll(w, platform::SB_LINEDOWN, 0); return 0;
      case VK_HOME: FitFirstRow = 0; break;
      case VK_END: FitFirstRow = parms.nfit2; break;  // clamped to the last page
      default: return 1;
    }
    ClampFirstRow(rows);
    Repaint();
    return 0;
  }
  if (msg != WM_COMMAND) return 1;
  const int id = static_cast<int>(LOWORD(wp));
  HWND owner = BoxOwnerWindow();
  switch (id) {
    case 5000: FitResultsCopy(); return 0;
    case 5001: Fit(1); return 0;
    case 5002:
      // Stored before Fit is called, so the fit gets the key's state at the moment of the command.
      PtByPtShiftHeld = ports::Windows().ShiftHeld() ? 1 : 0;
      Fit(0);
      return 0;
    case 5004: FitRestoreStartValues(); return 0;
    case 5005: CalcMSE(0, 0); return 0;
    case 5006:
      FitEditDlg_Show(owner);
      // The dialog only records the wish for a global fit; the grid search and the normal fit
      // after it start once the dialog has returned.
      if (FitEditDlg.globalFitRequest != 0) GlobalSequence(0, 1);
      return 0;
    case 5007: FitCorrelationDlg(owner); return 0;
    case 5008: FitDefaultsDlg_Show(owner); return 0;
    case 5009:
    case 5025: return static_cast<int>(FitCancelCommandHandler(WM_COMMAND, wp, 0));
    case 5010:
    // The offset is the search kind: 5010 gives 0, the grid, and 5011 gives 1, the random search.
    case 5011: GlobalSequence(id - 5010, 1); return 0;
    case 5012: Fit(6); return 0;
    case 5014: AgitationFit(1000.0); return 0;
    case 5019:
      ProgramFitProblem().xform.transform1 = ProgramFitProblem().xform.transform1 ? 0 : 1;
      // The check mark on this item is set only while a menu is built, so the switch shows after a
      // rebuild.
      ports::Shell().RebuildMenus();
      return 0;
    case 5021:
    case 5023:
    case 5024:
    case 5028:
    case 5033: ports::FitStudies().RunStudy(id); return 0;
    case 5031:
    case 5032: ports::FitStudies().RepeatedFitAnalysis(id == 5032 ? 1 : 0, 1); return 0;
    case 5026:
    // The same two kinds, followed by an extended fit: 5027 becomes GlobalSequence(1, 6).
    case 5027: GlobalSequence(id - 5026, 6); return 0;
    default: return 1;
  }
}

void FitWindowPaint(HWND hwnd, bool live) {
  g_window = hwnd;
  Paint(hwnd, live ? FitWindowSnapshot() : FitWindowPublished());
}

LRESULT FitWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  g_window = hwnd;
  switch (msg) {
    case WM_CREATE:
    case WM_SIZE: {
      // A new height changes how many rows fit. Enlarging the window at the end of the list pulls
      // FitFirstRow back, so the last page stays full.
      const int range = ClampFirstRow(VisibleRows(hwnd, LineHeight(hwnd)));
      platform::SetScrollRange(hwnd, platform::SB_VERT, 0, range, false);
      platform::SetScrollPos(hwnd, platform::SB_VERT, FitFirstRow, true);
      // No horizontal bar until a paint finds a text wider than the window.
      if (msg == WM_CREATE) platform::SetScrollRange(hwnd, platform::SB_HORZ, 0, 0, false);
      Repaint();
      return 0;
    }
    case WM_PAINT: FitWindowPaint(hwnd, false); return 0;
    case kRepaintMessage: Repaint(); return 0;
    // Returning here keeps DefWindowProc from destroying the window, so g_window stays usable for
    // later repaints.
    case WM_CLOSE: ports::Shell().HideWindow(5); return 0;
    // Leaves the switch instead of returning, so DefWindowProc still gives the answer to the mouse
    // activation.
    case WM_MOUSEACTIVATE: ports::Shell().ActivateWindow(5); break;
    case WM_COMMAND: return FitCommand(msg, wp, lp);
    case WM_VSCROLL: Scroll(hwnd, LOWORD(wp), static_cast<short>(HIWORD(wp))); return 0;
    case WM_HSCROLL: ScrollAcross(hwnd, LOWORD(wp), static_cast<short>(HIWORD(wp))); return 0;
    case WM_RBUTTONDOWN: RightButtonMenu(hwnd, lp); return 0;
    default: break;
  }
  return platform::DefWindowProc(hwnd, msg, wp, lp);
}

void FitShortcutNormalFit() { Fit(1); }
void FitShortcutStats() { FitCorrelationDlg(BoxOwnerWindow()); }

void FitWindow_Startup() { SetFitStateInvalidateHook(&ForgetResults); }

void FitWindow_ResetForTests() {
  FitFirstRow = 0;
  FitMenuFlags = FitMenuSettings{};
  g_window = nullptr;
  std::lock_guard<std::mutex> lock(g_viewMutex);
  g_published = FitWindowView{};
}
