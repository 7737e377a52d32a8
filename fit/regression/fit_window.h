// The fit window (window kind 5): the starting values, the iteration column
// while a fit runs, the progress text of global and point-by-point fits, the
// final values with their error bars and the percentage of the long
// studies; its menu, shown on the main window's bar while it is active and
// as a right-button popup, starts every fit action through FitCommand.
//
// What the window shows is a snapshot: the holder of the command lock
// takes it (FitWindowPublish, called by FitWindowRefresh while a fit runs,
// or the paint itself when it can take the lock), so the paint never reads
// the fit arrays while the fit thread changes them.
#pragma once

#include <string>
#include <vector>

#include "platform/menu.h"
#include "platform/win_types.h"

// The first parameter row shown; kept within 0 and the last full page.
extern int FitFirstRow;

// The settings that add items to the fit menu (section "Fit": "XFormMenu"
// the extended fits, "LRFlag" the MSE-surface items, "OlvanMenu" the Olvan
// items); the shell copies them in at start-up.
struct FitMenuSettings {
  int xformMenu = 0;
  int lrFlag = 0;
  int olvanMenu = 0;
};
extern FitMenuSettings FitMenuFlags;

// One row of the window: a free parameter.
struct FitWindowRow {
  std::string name;
  std::string start;    // the starting value
  std::string current;  // the current (final) value
  std::string error;    // " ± " and the error bar, or empty
};

// What the window draws.
struct FitWindowView {
  int state = 0;
  std::string progress;  // state 3; states 6 to 8: their line
  std::string startMse;  // 4 significant digits
  std::string mse;
  std::string iterLine;  // "Iter #%d%s%s"
  std::vector<FitWindowRow> rows;
};
FitWindowView FitWindowSnapshot();
// The snapshot of the current fit state, published for the paint, and the
// window asked to repaint. Called by the holder of the command lock.
void FitWindowPublish();
// The last published snapshot.
FitWindowView FitWindowPublished();

// Paints the window: live (the caller holds the command lock) from the fit
// state, else from the last published snapshot (what FitWndProc's own
// WM_PAINT does).
void FitWindowPaint(HWND hwnd, bool live);
LRESULT FitWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Appends the fit menu for the current menu mode (LongOperationMode) to a
// menu bar or popup.
void FitMenuBuild(HMENU menu);
// The command message (from the main window's command chain or the window)
// or the key-down message (the active fit window's keys): 0 handled, 1 not.
int FitCommand(UINT msg, WPARAM wp, LPARAM lp);
// Why an item is grayed ("" when it is available).
const char* FitMenuStatusText(int id);
// Ctrl+F and Ctrl+S of the main window.
void FitShortcutNormalFit();
void FitShortcutStats();

// Registers the window's part of forgetting the fit results (start-up).
void FitWindow_Startup();
void FitWindow_ResetForTests();
