// What an on-screen view reads of the window layer. The layer holds all
// window and control state; a view shows it and sends input back as
// messages (platform/ui/controls.h, messages.h, input.h). These functions
// only read: they send no message, call no window procedure, create no
// control state and change nothing, so reading never disturbs the program.
//
// A view reads only this window-layer state, and does so on the main (UI)
// thread; it never reads models, data sets or options directly (the holder
// of the command lock may be changing them on another thread).
//
// Threads: window-level state (the tree, class, style, text, rectangles,
// visibility, enabled state, z-order, focus, pending paint) is read under
// the layer's lock and may be read from any thread. A control's contents are
// kept by its procedure on the window's own thread, so ReadControl runs the
// read there (directly when the caller is that thread, else the caller
// waits while that thread copies them out).
//
// A typical view: walk TopLevelWindows() and ChildWindows() to build its
// widgets, ReadWindow() each for geometry and flags, ReadControl() for the
// standard controls, ReadFocus() for focus and capture, and repaint what
// WindowsNeedingPaint() lists (the program validates by painting; the view
// only looks).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/window.h"
#include "platform/win_types.h"

namespace platform::view {

// Top-level windows in z-order, topmost first.
std::vector<HWND> TopLevelWindows();
// The child windows of a window in z-order, top first (the order of the
// dialog manager's Tab and group walks). Empty for a window that is gone.
std::vector<HWND> ChildWindows(HWND parent);

struct WindowInfo {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // a child's parent; nullptr for a top-level window
  HWND owner = nullptr;   // a top-level window's owner
  std::string class_name;
  DWORD style = 0;
  DWORD ex_style = 0;
  int id = 0;          // a child's control id
  std::string text;    // the stored window text (title, control text)
  RECT rect;           // in the parent's client area; the screen for a top-level window
  RECT screen_rect;    // on the screen
  bool visible = false;  // its own WS_VISIBLE
  bool shown = false;    // visible, and every ancestor too
  bool enabled = false;
  bool iconic = false;
  bool zoomed = false;
  bool is_dialog = false;
  bool modal = false;       // a dialog run modally
  int z_index = 0;          // position among its siblings, 0 = top
  bool needs_paint = false;  // an update region is pending
  RECT update;               // its bounds, client coordinates
  bool erase = false;        // the background is to be erased first
  // Standard scroll bars ([SB_HORZ], [SB_VERT]): shown when the style has
  // the bar and its range is not empty.
  struct ScrollBarInfo {
    bool shown = false;
    int min = 0, max = 0, pos = 0;
  } scroll[2];
};
// False (and `info` untouched) when the window is gone.
bool ReadWindow(HWND hwnd, WindowInfo* info);

// What the toolkit shows inside a window around its client area (a
// top-level window's menu bar and status line, a child's caption, frame and
// scroll bars), as left, top, right and bottom widths: the window's client
// rectangle leaves it out, so that what is drawn or laid out for the client
// area fits what the user sees of it. True when it changed.
bool SetClientInset(HWND hwnd, const RECT& inset);

struct FocusInfo {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND foreground = nullptr;
  HWND capture = nullptr;
};
FocusInfo ReadFocus();

// Windows of every thread with a pending paint, in tree order (top-level
// windows topmost first, each followed by its descendants).
std::vector<HWND> WindowsNeedingPaint();

enum class ControlKind { kNone, kButton, kStatic, kEdit, kListBox, kComboBox };

struct ControlEntry {
  std::string text;   // empty in an owner-drawn list without strings
  LONG_PTR data = 0;  // item data
  bool selected = false;
  int height = 0;     // pixels
};

struct ControlInfo {
  ControlKind kind = ControlKind::kNone;
  bool owner_draw = false;
  // Buttons: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; pushed while
  // the mouse holds it down.
  int check = BST_UNCHECKED;
  bool pushed = false;
  // Edits: the selection (caret at sel_end) and the text limit.
  std::size_t sel_start = 0;
  std::size_t sel_end = 0;
  std::size_t limit = 0;
  // List and combo boxes.
  std::vector<ControlEntry> entries;
  bool has_strings = true;
  int current = -1;  // the single selection / the combo box's choice
  int caret = 0;
  int anchor = -1;
  int top = 0;       // first shown entry
  bool dropped = false;         // a combo box's list is open
  int field_height = 0;         // a combo box's selection field, pixels
  std::vector<int> tab_stops;   // dialog template units; empty: every 2 units
  int column_width = 0;         // multi-column lists, pixels; 0 = not set
};
// False when the window is gone. A window of another class reads as kNone.
bool ReadControl(HWND hwnd, ControlInfo* info);

}  // namespace platform::view
