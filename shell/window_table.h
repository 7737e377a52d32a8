// The twelve windows the shell creates, indexed by window kind: the main
// frame (0), the model, graph, generated-data, experimental-data, fit and
// hardware windows (1..6), the static graph (7) and four work windows
// (8..11) that are created hidden. Each entry holds what start-up creates
// the window from and what the settings file keeps of it.
#pragma once
#include <array>
#include <string>

#include "platform/win_types.h"

enum WindowKind : int {
  kWinMain = 0,
  kWinModel = 1,
  kWinGraph = 2,
  kWinGen = 3,
  kWinExp = 4,
  kWinFit = 5,
  kWinHardware = 6,
  kWinStaticGraph = 7,
  kWinWork1 = 8,
  kWinCount = 12,
};

// Window styles as stored values.
inline constexpr DWORD kMainStyle = 0x12CF0000;
inline constexpr DWORD kMainStyleMaximized = 0x13CF0000;
inline constexpr DWORD kChildStyle = 0x44CD0000;
inline constexpr DWORD kChildStyleVScroll = 0x44ED0000;
// The fit window's: a value with its error bar may be wider than the
// window, so it scrolls across too (the bar shows only then).
inline constexpr DWORD kChildStyleBothScroll = kChildStyleVScroll | WS_HSCROLL;

using ShellWndProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct ShellWindow {
  const char* class_name;
  const char* title;  // initial title
  DWORD style;
  ShellWndProc proc;  // nullptr until the owner registers its procedure
  HWND hwnd;
  int visible;
  int left, top, width, height;  // main: screen; children: main client area
};

extern std::array<ShellWindow, kWinCount> WindowTable;

// The default rectangles and visible flags ("left top width height
// visible") in a 640 by 480 frame: the settings defaults and the layout
// reset.
const char* DefaultWindowRect(int kind);

// The main window was maximised at the last exit.
extern int MainMaximized;
// The active window kind: 0 (the main frame) or 1..6.
extern int ActiveWindowKind;
// The kind the settings file names as active ("Focus").
extern int SavedActiveWindowKind;

// Sets a window kind's procedure (the owners of kinds 1..7 at start-up).
void SetWindowProcedure(int kind, ShellWndProc proc);

// Restores the table (tests).
void ResetWindowTable();
