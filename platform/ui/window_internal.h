// Internal state of the window layer shared by its .cpp files (not for the
// program: it reaches windows only through the functions of window.h).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/draw/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

struct WindowObject {
  std::string class_name;  // as registered
  platform::WNDPROC proc = nullptr;
  HWND parent = nullptr;          // child windows
  HWND owner = nullptr;           // top-level windows
  std::vector<HWND> children;     // z-order, top first
  DWORD style = 0;
  DWORD ex_style = 0;
  int id = 0;
  RECT rect;                      // in the parent's client area, or the screen
  RECT normal_rect;               // before maximising
  RECT client_inset{};            // the toolkit's bars around a top-level client area
  bool iconic = false;
  bool zoomed = false;
  std::string text;
  std::thread::id thread;
  LONG_PTR user_data = 0;
  std::map<int, LONG_PTR> extra;  // class window bytes, by offset
  bool has_update = false;
  bool erase = false;
  RECT update;
  unsigned paint_serial = 0;      // the pump that last painted it
  std::shared_ptr<platform::Surface> surface;  // what was drawn in it, made on first drawing
  platform::HDC paint_dc = nullptr;  // between BeginPaint and EndPaint
  bool destroying = false;
  std::shared_ptr<void> control;  // state of a standard control
  // Dialog windows.
  bool is_dialog = false;
  platform::DLGPROC dlgproc = nullptr;
  LONG_PTR msg_result = 0;
  LONG_PTR dlg_user = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR end_result = 0;
  int def_id = IDOK;
  // Standard scroll bars (WS_VSCROLL / WS_HSCROLL), [SB_HORZ] and [SB_VERT].
  struct ScrollBar {
    int min = 0;
    int max = 100;
    int pos = 0;
  } scroll[2];
};

namespace platform::detail {

// The tree lock: held only while reading or changing window state, never
// while a procedure runs.
std::recursive_mutex& TreeLock();
// The window when it is alive (call with the tree lock held).
WindowObject* Live(HWND hwnd);
// Calls the window's current procedure on the calling thread (0 once the
// window is gone).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Runs fn on the window's own thread (directly when that is the caller's)
// and returns its result; the caller waits, handling messages sent to it.
LRESULT RunOnWindowThread(HWND hwnd, const std::function<LRESULT()>& fn);
// The windows of a thread that want painting.
std::vector<HWND> WindowsNeedingPaint(std::thread::id thread);
// Timers of a destroyed window are dropped.
void KillWindowTimers(HWND hwnd);
// Current program time in milliseconds.
std::uint64_t NowMs();
// A control's state, created on first use.
// Shared, so a procedure whose notification destroys the window keeps a
// valid state until it returns.
template <class T>
std::shared_ptr<T> ControlState(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  WindowObject* w = Live(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_shared<T>();
  return std::static_pointer_cast<T>(w->control);
}
// PumpWindowMessages with a hook that may take a message before dispatch
// (modal loops: the message filter and the dialog manager).
int PumpWith(const std::function<bool(MSG&)>& handled);
// The window's drawing surface, made on first use (nullptr once it is gone).
std::shared_ptr<Surface> WindowSurface(HWND hwnd);
// Notifies the parent of a control with WM_COMMAND (id, code).
void NotifyParent(HWND control, int code);

}  // namespace platform::detail
