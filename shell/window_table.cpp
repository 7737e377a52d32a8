/*
 * Keeps the shell's window table as a changeable copy of a constant one, so that a reset is a
 * plain assignment. The owners of the windows put their procedures into the copy, and the
 * remaining state says which window is active. The default rectangles are kept apart as text in
 * the same order of kinds, behind a lookup that checks its index.
 */
#include "shell/window_table.h"

#include <cstdio>

namespace {

constexpr std::array<ShellWindow, kWinCount> kInitialTable = {{
    {"MAIN", "D.R.U.X. for Windows", kMainStyle, nullptr, nullptr, 0, 0, 0, 640, 416},
    {"MODEL", "Model #1: ", kChildStyleVScroll, nullptr, nullptr, 1, 0, 0, 330, 158},
    {"GRAPH", "Graph", kChildStyle, nullptr, nullptr, 1, 261, 158, 379, 284},
    {"GEN", "Generated Data: ", kChildStyleVScroll, nullptr, nullptr, 1, 0, 158, 261, 99},
    {"EXP", "Experimental Data: ", kChildStyleVScroll, nullptr, nullptr, 1, 330, 0, 310, 158},
    {"FIT", "Fit", kChildStyleBothScroll, nullptr, nullptr, 1, 0, 257, 261, 185},
    {"HARDWARE", "Hardware", kChildStyle, nullptr, nullptr, 0, 50, 50, 500, 300},
    {"STATICGRAPH", "Static Graph", kChildStyle, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"WORK1", "WORK1", kChildStyle, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"WORK2", "WORK2", kChildStyle, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"WORK3", "WORK3", kChildStyle, nullptr, nullptr, 0, 0, 0, 0, 0},
    {"WORK4", "WORK4", kChildStyle, nullptr, nullptr, 0, 0, 0, 0, 0},
}};

// Kinds 7 to 11 differ from the table above: here they get 50 50 500 300, while their table
// entries start with width and height 0.
constexpr const char* kDefaultRects[kWinCount] = {
    "0 0 640 416 0",  "0 0 330 158 1",  "261 158 379 284 1", "0 158 261 99 1",
    "330 0 310 158 1", "0 257 261 185 1", "50 50 500 300 0",  "50 50 500 300 0",
    "50 50 500 300 0", "50 50 500 300 0", "50 50 500 300 0",  "50 50 500 300 0",
};

}  // namespace

std::array<ShellWindow, kWinCount> WindowTable = kInitialTable;
int MainMaximized = 0;
int ActiveWindowKind = 0;
int SavedActiveWindowKind = 1;

const char* DefaultWindowRect(int kind) {
  return kind >= 0 && kind < kWinCount ? kDefaultRects[kind] : "";
}

// Kind 0 and kinds out of range are ignored without a report.
void SetWindowProcedure(int kind, ShellWndProc proc) {
  if (kind >= 1 && kind < kWinCount) WindowTable[static_cast<std::size_t>(kind)].proc = proc;
}

// This also sets each procedure and window handle back to nullptr, and destroys no window, so
// procedures must be registered again afterwards.
void ResetWindowTable() {
  WindowTable = kInitialTable;
  MainMaximized = 0;
  ActiveWindowKind = 0;
  SavedActiveWindowKind = 1;
}
