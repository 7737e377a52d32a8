#include "shell/window_commands.h"

#include <cstdio>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"
#include "core/shell_state.h"
#include "platform/menu.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/window_table.h"

namespace {

// A child that "maximize" moved to fill the main window's client area, and
// where it stood before: "restore" puts it back there, as a maximised
// window's restore does, while it still fills that area (a window the user
// has moved since stays where it is).
struct Filled {
  bool set = false;
  RECT before{}, filled{};
};
Filled g_filled[kWinCount];

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND hwnd) {
  using namespace platform;
  RECT r{};
  GetWindowRect(hwnd, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  MapWindowPoints(nullptr, GetParent(hwnd), corners, 2);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void DDE_Window() {
  using namespace platform;
  HWND focus = GetFocus();
  struct Choice {
    const char* key;
    int kind;
  };
  static const Choice kChoices[] = {{"hard", kWinHardware}, {"exp", kWinExp}, {"gen", kWinGen},
                                    {"graph", kWinGraph},   {"fit", kWinFit},   {"model", kWinModel}};
  int kind = kWinMain;
  for (const Choice& c : kChoices) {
    if (DDE_HasKey(c.key)) {
      kind = c.kind;
      break;
    }
  }
  HWND target = WindowTable[static_cast<std::size_t>(kind)].hwnd;
  if (kind != kWinMain) {
    ActivateWindow(kind);
    SetWindowPos(target, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  if (DDE_HasKey("maximize")) {
    if (kind == kWinMain) {
      ShowWindow(target, SW_SHOWMAXIMIZED);
    } else {
      RECT client{};
      GetClientRect(WindowTable[kWinMain].hwnd, &client);
      Filled& f = g_filled[kind];
      const RECT now = RectInParent(target);
      // Maximised twice, it still goes back to where it stood first.
      if (!f.set || !SameRect(now, f.filled)) f.before = now;
      MoveWindow(target, 0, 0, client.right - client.left, client.bottom - client.top, true);
      f.filled = RectInParent(target);
      f.set = true;
    }
  }
  const std::size_t size_at = DDE_Args.find("size=");
  if (size_at != std::string::npos) {
    int x = 0, y = 0, w = 0, h = 0;
    if (std::sscanf(DDE_Args.c_str() + size_at + 5, "%d,%d,%d,%d", &x, &y, &w, &h) == 4) {
      MoveWindow(target, x, y, w, h, true);
    } else {
      ShowErrorBoxS("size= needs x,y,width,height");
    }
  }
  if (DDE_HasKey("minimize")) ShowWindow(target, SW_MINIMIZE);
  if (DDE_HasKey("restore")) {
    Filled& f = g_filled[kind];
    if (IsZoomed(target) || IsIconic(target)) {
      ShowWindow(target, SW_RESTORE);
    } else if (f.set && SameRect(RectInParent(target), f.filled)) {
      MoveWindow(target, f.before.left, f.before.top, f.before.right - f.before.left,
                 f.before.bottom - f.before.top, true);
    }
    f.set = false;
  }
  if (DDE_HasKey("hide")) {
    if (kind == kWinMain) ShowWindow(target, SW_HIDE);
    else HideChildWindow(kind);  // keeps the window table and the active window in step
  }
  if (DDE_HasKey("reset")) ResetWindowLayout();
  SetFocus(focus);
}

void DDE_MenuDisable() {
  MenusDisabled = 1;
  // Forgotten, so that nothing checks marks in a bar the user cannot see;
  // the next activation installs the bar of its window.
  CurrentMenuBar = nullptr;
  HWND main = WindowTable[kWinMain].hwnd;
  platform::SetMenu(main, nullptr);
  platform::DrawMenuBar(main);
}

void DDE_MenuEnable() {
  MenusDisabled = 0;
  ActivateWindow(ActiveWindowKind);
}
