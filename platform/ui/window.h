// Headless windows: classes, procedures, the window tree, geometry, focus,
// text and paint requests. All window state lives here; a view observes it
// and injects input as messages. A window belongs to the thread that made
// it; its procedure always runs on that thread.
#pragma once
#include <string>

#include "platform/win_types.h"

namespace platform {

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
  std::string name;
  WNDPROC proc = nullptr;
  UINT style = 0;         // class styles (double clicks ...)
  int window_extra = 0;   // bytes of per-window storage (by offset)
};
enum : UINT { CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8 };

// The classes of the standard controls, registered by the layer itself.
inline constexpr const char* kButtonClass = "Button";
inline constexpr const char* kStaticClass = "Static";
inline constexpr const char* kEditClass = "Edit";
inline constexpr const char* kListBoxClass = "ListBox";
inline constexpr const char* kComboBoxClass = "ComboBox";
inline constexpr const char* kDialogClass = "#32770";

// False when a class of that name (case-insensitive) is already registered.
bool RegisterClass(const WNDCLASS& wc);
bool UnregisterClass(const std::string& name);

struct CREATESTRUCT {
  void* create_params = nullptr;
  HWND parent = nullptr;
  int id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::string name;
  std::string class_name;
};

// Creates a window. For a child (WS_CHILD) `parent` is its parent and `id`
// its control id; for a top-level window `parent` is its owner. Returns
// nullptr when the class is unknown or WM_CREATE answers -1.
HWND CreateWindowEx(DWORD ex_style, const std::string& class_name, const std::string& name,
                    DWORD style, int x, int y, int cx, int cy, HWND parent, int id,
                    void* create_params = nullptr);
// Sends WM_DESTROY to the window and then its descendants, then frees them.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);

// Procedures and per-window storage.
enum : int {
  GWLP_WNDPROC = -4,
  GWLP_ID = -12,
  GWL_STYLE = -16,
  GWL_EXSTYLE = -20,
  GWLP_USERDATA = -21,
  DWLP_MSGRESULT = -100,  // dialog windows only
  DWLP_DLGPROC = -101,
  DWLP_USER = -102,
};
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
// Subclassing: install a new procedure, returning the one it replaces, which
// the new one chains to through CallWindowProc.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc);
WNDPROC GetWindowProc(HWND hwnd);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
std::string GetClassName(HWND hwnd);

// The tree.
HWND GetParent(HWND hwnd);  // parent of a child, owner of a top-level window
HWND GetOwner(HWND hwnd);
enum : UINT { GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5 };
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
bool IsChild(HWND parent, HWND hwnd);
// Top-level windows in z-order, topmost first.
HWND GetTopWindow();

// Show, enable, geometry. Coordinates of a child are relative to its
// parent's client area; of a top-level window, the screen. Windows have no
// non-client frame in the headless layer: the client area is the whole window.
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWNA = 8,
  SW_RESTORE = 9,
};
// Returns whether the window was visible before.
bool ShowWindow(HWND hwnd, int cmd);
bool IsWindowVisible(HWND hwnd);  // the window and all its ancestors
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
// Returns whether the window was disabled before.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint);
inline HWND const HWND_TOP = nullptr;
HWND HwndBottom();  // the z-order position "bottom"
enum : UINT {
  SWP_NOSIZE = 0x1,
  SWP_NOMOVE = 0x2,
  SWP_NOZORDER = 0x4,
  SWP_NOREDRAW = 0x8,
  SWP_NOACTIVATE = 0x10,
  SWP_SHOWWINDOW = 0x40,
  SWP_HIDEWINDOW = 0x80,
};
bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
bool GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
bool GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
// Maps points from one window's client coordinates to another's (nullptr =
// the screen).
void MapWindowPoints(HWND from, HWND to, POINT* pts, int count);
bool PtInRect(const RECT& r, POINT pt);

// Screen metrics (settable for tests and by a view).
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
int GetSystemMetrics(int index);
void SetScreenSize(int cx, int cy);

// Text: WM_SETTEXT / WM_GETTEXT. Safe from any thread (sent to the owner).
bool SetWindowText(HWND hwnd, const std::string& text);
// Copies at most room - 1 bytes and a terminator; returns the length copied.
int GetWindowText(HWND hwnd, char* buffer, int room);
std::string GetWindowTextS(HWND hwnd);
int GetWindowTextLength(HWND hwnd);

// Focus and activation (one focus for the program, on the UI thread).
HWND SetFocus(HWND hwnd);  // returns the previous focus
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND hwnd);
HWND SetCapture(HWND hwnd);
HWND GetCapture();
bool ReleaseCapture();

// Paint requests. A window with an update region receives WM_PAINT once its
// thread's queue has nothing else; BeginPaint/EndPaint validate it.
// BeginPaint hands a device context that records the whole window again;
// EndPaint puts the recording in place of what the window showed
// (platform/ui/window_dc.h).
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
bool ValidateRect(HWND hwnd, const RECT* rect);
bool UpdateWindow(HWND hwnd);
// While one is alive, UpdateWindow on this thread paints nothing at once: it
// notes the window, and the outermost scope's end paints each noted window
// that still has an update region, once. A routine that changes several
// things a window shows, each change asking for a repaint with nothing
// drawn between them, so paints them together instead of once per change.
class DeferredUpdates {
 public:
  DeferredUpdates();
  ~DeferredUpdates();
  DeferredUpdates(const DeferredUpdates&) = delete;
  DeferredUpdates& operator=(const DeferredUpdates&) = delete;
};
bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase);
using HDC = void*;
struct PAINTSTRUCT {
  HDC hdc = nullptr;
  bool erase = false;
  RECT paint;
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// The standard scroll bars of a window made with WS_VSCROLL or WS_HSCROLL:
// a range (0 to 100 at first) and a position kept inside it; a range whose
// minimum equals its maximum hides the bar. The user's scrolling arrives as
// WM_VSCROLL / WM_HSCROLL with the request in the low word of wParam (and,
// for the thumb, its position in the high word).
enum : int { SB_HORZ = 0, SB_VERT = 1 };
enum : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};
// False for a window that is gone or a bar other than SB_HORZ / SB_VERT.
bool SetScrollRange(HWND hwnd, int bar, int min, int max, bool redraw);
bool GetScrollRange(HWND hwnd, int bar, int* min, int* max);
// Returns the previous position (0 for a window that is gone).
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw);
int GetScrollPos(HWND hwnd, int bar);

// Number of live windows (tests check that nothing leaks).
int LiveWindowCount();

}  // namespace platform
