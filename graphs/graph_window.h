// The graph window: its menu bar (commands 6000..6063) and check marks,
// the command handler the main window's dispatch chain offers graph
// commands to, and the window procedure with the cursor read-out, legend
// dragging, double-click editing, the context menu and the time markers of
// dynamic data.
#pragma once

#include "platform/menu.h"
#include "platform/win_types.h"

int GraphMenuBuild(HMENU menu);
// menu nullptr: the graph window's own bar (0 without one).
int GraphMenuCheck(HMENU menu);
// 0 when the command was taken, 1 when not.
int GraphWndCommand(UINT msg, int command);
LRESULT GraphWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The read-out line of the last mouse position ("" when none).
const char* GraphReadoutText();

// The graph window's menu bar (the shell installs it).
extern HMENU GraphMenuBar;

// Whether Shift is held (the window layer answers; tests set it).
using GraphShiftFn = bool (*)();
void SetGraphShiftFunction(GraphShiftFn fn);

void GraphWindow_ResetForTests();
