// The window tree and its state. Every function takes the tree lock only to
// read or change state and calls window procedures without it, so a
// procedure may call back into the layer from any depth.
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/window_internal.h"

namespace platform {

namespace {

// Holds the process-wide window tree: registered classes, the set of live windows, their z-order
// lists and the focus, active, foreground and capture windows, all guarded by one recursive lock.
// A handle is the address of its WindowObject, and Live checks it against the live set before use.
// Operations that notify change state and copy what they need under the lock, then send their
// messages after releasing it, so a window may be gone by the next step and is looked up again.
// Painting is split: InvalidateRect only notes an update region, UpdateWindow sends WM_PAINT for
// it, and BeginPaint clears it and opens the drawing context that EndPaint releases.
struct ClassRecord {
  WNDCLASS wc;
};

// Folds ASCII letters only, independent of the locale; other bytes stay as they are. Class names
// are keyed this way, so lookups ignore case.
std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

// A function-local static is built on first use, so classes can be registered during static
// initialisation of another source file.
std::map<std::string, ClassRecord>& Classes() {
  static std::map<std::string, ClassRecord> classes;
  return classes;
}

// Membership here is what makes a handle valid. CreateWindowEx adds a window and DestroyWindow
// removes it just before deleting it.
std::unordered_set<HWND>& LiveSet() {
  static std::unordered_set<HWND> live;
  return live;
}

std::vector<HWND>& TopLevel() {
  static std::vector<HWND> top;  // z-order, top first
  return top;
}

HWND g_focus = nullptr;
HWND g_active = nullptr;
HWND g_foreground = nullptr;
HWND g_capture = nullptr;
int g_screen_cx = 1920;
int g_screen_cy = 1080;
// Only its address matters, as the "put at the bottom" value of SetWindowPos. It never enters the
// live set, so Live treats it as no window.
WindowObject g_bottom_marker;

// Offset of a window's client origin on the screen.
POINT ScreenOrigin(WindowObject* w) {
  POINT p;
  while (w) {
    // Child rectangles are relative to the parent, so the offsets add up: a child at (10, 20) in a
    // top-level window at (100, 50) starts at (110, 70). The client inset is not added.
    p.x += w->rect.left;
    p.y += w->rect.top;
    w = (w->style & WS_CHILD) ? detail::Live(w->parent) : nullptr;
  }
  return p;
}

// Climbs the parent links while WS_CHILD is set. A child whose parent is gone counts as its own
// top; a dead handle gives nullptr.
HWND TopLevelOf(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  while (w && (w->style & WS_CHILD) && detail::Live(w->parent)) {
    hwnd = w->parent;
    w = detail::Live(hwnd);
  }
  return w ? hwnd : nullptr;
}

// Follows parent links only, so an owned top-level window is not a descendant of its owner. A null
// hwnd gives false.
bool IsSelfOrDescendant(HWND ancestor, HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  while (hwnd) {
    if (hwnd == ancestor) return true;
    WindowObject* w = detail::Live(hwnd);
    if (!w || !(w->style & WS_CHILD)) return false;
    hwnd = w->parent;
  }
  return false;
}

// The caller holds the tree lock. WS_CHILD selects the list to search; a child whose parent is
// gone is in no list any more.
void RemoveFromZOrder(HWND hwnd, WindowObject* w) {
  std::vector<HWND>* list = nullptr;
  if (w->style & WS_CHILD) {
    if (WindowObject* p = detail::Live(w->parent)) list = &p->children;
  } else {
    list = &TopLevel();
  }
  if (list) list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
}

}  // namespace

namespace detail {

// Recursive because functions here call each other while holding it, as InvalidateRect does with
// GetClientRect.
std::recursive_mutex& TreeLock() {
  static std::recursive_mutex m;
  return m;
}

// Takes no lock itself: the caller must hold the tree lock, and the pointer may be followed only
// as long as it is held, since another thread could delete the window afterwards.
WindowObject* Live(HWND hwnd) {
  if (!hwnd) return nullptr;
  return LiveSet().count(hwnd) ? hwnd : nullptr;
}

// Lists only windows created by the given thread. The order is that of the hash set, so callers
// cannot rely on it, and visibility is not tested.
std::vector<HWND> WindowsNeedingPaint(std::thread::id thread) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  std::vector<HWND> out;
  for (HWND h : LiveSet()) {
    if (h->thread == thread && h->has_update && !h->destroying) out.push_back(h);
  }
  return out;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    WindowObject* w = Live(hwnd);
    if (!w) return 0;
    // Only the procedure pointer is taken out of the lock; the call itself runs without it. A
    // window without a procedure gets the default handling, a dead one gives 0.
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wp, lp) : DefWindowProc(hwnd, msg, wp, lp);
}

void NotifyParent(HWND control, int code) {
  HWND parent = nullptr;
  int id = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    WindowObject* w = Live(control);
    if (!w || !(w->style & WS_CHILD)) return;
    parent = w->parent;
    id = w->id;
  }
  // The id goes in the low word and the code in the high word: id 5 with code 1 gives 0x10005.
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), static_cast<unsigned>(code)),
              reinterpret_cast<LPARAM>(control));
}

}  // namespace detail

bool RegisterClass(const WNDCLASS& wc) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  auto key = Lower(wc.name);
  // Names that differ only in case count as duplicates: after "List", "LIST" is refused. The
  // record keeps the first spelling.
  if (wc.name.empty() || Classes().count(key)) return false;
  Classes()[key] = ClassRecord{wc};
  return true;
}

// Existing windows go on working, because CreateWindowEx copied the name and procedure out of the
// class record.
bool UnregisterClass(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return Classes().erase(Lower(name)) > 0;
}

HWND CreateWindowEx(DWORD ex_style, const std::string& class_name, const std::string& name,
                    DWORD style, int x, int y, int cx, int cy, HWND parent, int id,
                    void* create_params) {
  // Makes the standard control classes known before the lookup below. It runs on every creation,
  // so it has to tolerate being repeated.
  RegisterControlClasses();
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    auto it = Classes().find(Lower(class_name));
    if (it == Classes().end()) return nullptr;
    // A child needs a live parent. For a top-level window the same argument names the owner, and a
    // dead one just means no owner.
    if ((style & WS_CHILD) && !detail::Live(parent)) return nullptr;
    hwnd = new WindowObject;
    hwnd->class_name = it->second.wc.name;
    hwnd->proc = it->second.wc.proc;
    hwnd->style = style;
    hwnd->ex_style = ex_style;
    hwnd->id = id;
    // Negative sizes become 0, so a rectangle is never inverted: x 10 with cx -5 gives left and
    // right both 10.
    hwnd->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    hwnd->normal_rect = hwnd->rect;
    hwnd->text = name;
    // The creating thread owns the window from here on; WindowsNeedingPaint selects windows by
    // this value.
    hwnd->thread = std::this_thread::get_id();
    LiveSet().insert(hwnd);
    // A new child goes to the bottom of its siblings, so they stand in creation order, which
    // dialog key walks follow. A new top-level window goes on top.
    if (style & WS_CHILD) {
      hwnd->parent = parent;
      parent->children.push_back(hwnd);
    } else {
      hwnd->owner = detail::Live(parent) ? parent : nullptr;
      TopLevel().insert(TopLevel().begin(), hwnd);
    }
  }
  CREATESTRUCT cs;
  cs.create_params = create_params;
  cs.parent = parent;
  cs.id = id;
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.style = style;
  cs.ex_style = ex_style;
  cs.name = name;
  cs.class_name = class_name;
  // The window is already live and linked, so its procedure can use the handle during WM_CREATE.
  // The structure is on the stack and must not be kept. A result of -1 refuses the creation and
  // the window is taken down again.
  if (detail::CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A window made visible wants its first paint, as one shown later does.
  if (style & WS_VISIBLE) InvalidateRect(hwnd, nullptr, true);
  return hwnd;
}

// Tears a window down in a fixed order on its own thread: owned windows, WM_DESTROY, children,
// WM_NCDESTROY, timers, then the object itself. The procedure therefore still finds its children
// in WM_DESTROY, and they are gone by WM_NCDESTROY. Returns false for a window that is gone or
// already being destroyed.
bool DestroyWindow(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w || w->destroying) return false;
  }
  return detail::RunOnWindowThread(hwnd, [hwnd]() -> LRESULT {
           std::vector<HWND> owned;
           std::vector<HWND> children;
           {
             std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
             WindowObject* w = detail::Live(hwnd);
             // Checked again because the window may have gone between the first check and the
             // moment this runs on its thread.
             if (!w || w->destroying) return 0;
             // Set before any message goes out, so that a DestroyWindow call from inside
             // WM_DESTROY returns false instead of starting over.
             w->destroying = true;
             w->style &= ~WS_VISIBLE;
             // Collected first and destroyed later, since each destruction changes the top-level
             // list being walked.
             for (HWND h : TopLevel()) {
               if (h->owner == hwnd) owned.push_back(h);
             }
             // Focus and capture are dropped for descendants as well, without WM_KILLFOCUS. Active
             // and foreground are compared with the window itself only.
             if (IsSelfOrDescendant(hwnd, g_focus)) g_focus = nullptr;
             if (IsSelfOrDescendant(hwnd, g_capture)) g_capture = nullptr;
             if (g_active == hwnd) g_active = nullptr;
             if (g_foreground == hwnd) g_foreground = nullptr;
           }
           for (HWND h : owned) DestroyWindow(h);
           detail::CallProc(hwnd, WM_DESTROY, 0, 0);
           {
             std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
             // Read after WM_DESTROY, so children that the procedure added or destroyed there are
             // accounted for.
             if (WindowObject* w = detail::Live(hwnd)) children = w->children;
           }
           for (HWND c : children) DestroyWindow(c);
           detail::CallProc(hwnd, WM_NCDESTROY, 0, 0);
           detail::KillWindowTimers(hwnd);
           std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
           WindowObject* w = detail::Live(hwnd);
           // The two messages ran unlocked, so the window is looked up again before it is touched.
           if (!w) return 1;
           RemoveFromZOrder(hwnd, w);
           // Leaving the live set and being deleted happen under one lock, so no other thread can
           // find the handle live with its object gone.
           LiveSet().erase(hwnd);
           delete w;
           return 1;
         }) != 0;
}

bool IsWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return detail::Live(hwnd) != nullptr;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_USERDATA: return w->user_data;
    case DWLP_MSGRESULT: return w->msg_result;
    case DWLP_DLGPROC: return reinterpret_cast<LONG_PTR>(w->dlgproc);
    case DWLP_USER: return w->dlg_user;
    // Any other index is a slot in a map, created when first written and reading as 0 until then;
    // no size has to be reserved in the class.
    default: {
      auto it = w->extra.find(index);
      return it == w->extra.end() ? 0 : it->second;
    }
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_ID: w->id = static_cast<int>(value); break;
    // Only the stored bits change. Altering WS_VISIBLE or WS_DISABLED here sends no message and
    // clears no focus, unlike ShowWindow and EnableWindow.
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->ex_style = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: w->user_data = value; break;
    case DWLP_MSGRESULT: w->msg_result = value; break;
    case DWLP_DLGPROC: w->dlgproc = reinterpret_cast<DLGPROC>(value); break;
    case DWLP_USER: w->dlg_user = value; break;
    default: w->extra[index] = value; break;
  }
  return old;
}

// Returns the previous procedure, which a subclassing procedure passes to CallWindowProc for
// messages it does not handle.
WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  return reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

WNDPROC GetWindowProc(HWND hwnd) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!proc) return DefWindowProc(hwnd, msg, wp, lp);
  return proc(hwnd, msg, wp, lp);
}

std::string GetClassName(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  return w ? w->class_name : std::string();
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT: {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      WindowObject* w = detail::Live(hwnd);
      if (!w) return 0;
      const char* text = reinterpret_cast<const char*>(lp);
      // A null pointer clears the text.
      w->text = text ? text : "";
      return 1;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      WindowObject* w = detail::Live(hwnd);
      char* buffer = reinterpret_cast<char*>(lp);
      int room = static_cast<int>(wp);
      if (!w || !buffer || room <= 0) return 0;
      // Leaves space for the terminator: the text "Sample" with room 4 is copied as "Sam", and 3
      // is returned.
      int n = std::min(static_cast<int>(w->text.size()), room - 1);
      std::memcpy(buffer, w->text.data(), static_cast<size_t>(n));
      buffer[n] = '\0';
      return n;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      WindowObject* w = detail::Live(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty begin and end pair clears the pending update, which would otherwise stay set and
      // be reported again.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // A procedure that wants to ask first or stay open must handle WM_CLOSE itself and not pass it
    // on.
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_MOUSEWHEEL: {
      // Unhandled wheel messages travel up to the parent.
      HWND parent = nullptr;
      {
        std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
        WindowObject* w = detail::Live(hwnd);
        if (w && (w->style & WS_CHILD)) parent = w->parent;
      }
      return parent ? SendMessage(parent, msg, wp, lp) : 0;
    }
    case WM_ERASEBKGND:
      // Claims the background as erased without drawing anything; BeginPaint ignores the result.
      return 1;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // An owner that does not handle a list's key lets the list do it.
      return -1;
    default:
      return 0;
  }
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return nullptr;
  // For a top-level window this is the owner, so callers that need a true parent must check
  // WS_CHILD.
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

HWND GetOwner(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  return w && !(w->style & WS_CHILD) ? w->owner : nullptr;
}

// Walks the z-order list the window belongs to: its parent's children or the top-level windows.
// Next means further down and previous further up; nullptr marks either end.
HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return nullptr;
  if (relation == GW_OWNER) return (w->style & WS_CHILD) ? nullptr : w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  const std::vector<HWND>* list = &TopLevel();
  if (w->style & WS_CHILD) {
    WindowObject* p = detail::Live(w->parent);
    if (!p) return nullptr;
    list = &p->children;
  }
  if (list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

// Looks at direct children only. When ids repeat, the one highest in z-order wins.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    if (c->id == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  return w ? w->id : 0;
}

bool IsChild(HWND parent, HWND hwnd) {
  return hwnd != parent && IsSelfOrDescendant(parent, hwnd);
}

HWND GetTopWindow() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return TopLevel().empty() ? nullptr : TopLevel().front();
}

// Updates visibility, placement and activation in one locked step, then sends what changed.
// Returns whether the window was visible before, not whether the call succeeded.
bool ShowWindow(HWND hwnd, int cmd) {
  bool was = false;
  bool now = false;
  WPARAM size_kind = 0;
  bool send_size = false;
  int cx = 0, cy = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w) return false;
    was = (w->style & WS_VISIBLE) != 0;
    now = cmd != SW_HIDE;
    if (now) w->style |= WS_VISIBLE; else w->style &= ~WS_VISIBLE;
    bool top = !(w->style & WS_CHILD);
    if (cmd == SW_SHOWMAXIMIZED && !w->zoomed) {
      // An iconic window already has its normal placement saved, so it is not overwritten.
      if (!w->iconic) w->normal_rect = w->rect;
      w->zoomed = true;
      w->iconic = false;
      if (top) {
        w->rect = RECT{0, 0, g_screen_cx, g_screen_cy};
      } else if (WindowObject* p = detail::Live(w->parent)) {
        // A maximised child fills its parent's client area, as a
        // multiple-document frame shows it.
        const RECT& in = p->client_inset;
        // In a parent of 800 by 600 with insets of 20 at the top and 10 at the bottom, the child
        // becomes 800 by 570.
        w->rect = RECT{
            0, 0, std::max(0, static_cast<int>(p->rect.right - p->rect.left - in.left - in.right)),
            std::max(0, static_cast<int>(p->rect.bottom - p->rect.top - in.top - in.bottom))};
      }
      // The Win32 size codes in wParam: 2 is maximised, 1 minimised and 0 restored.
      size_kind = 2;
      send_size = true;
    } else if ((cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) && !w->iconic) {
      // Minimising leaves the rectangle alone. A zoomed window's current rectangle is the
      // maximised one, so saving it would lose the normal placement.
      if (!w->zoomed) w->normal_rect = w->rect;
      w->iconic = true;
      size_kind = 1;
      send_size = true;
    } else if ((cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && (w->iconic || w->zoomed)) {
      // Both flags are cleared, so a window minimised while maximised returns straight to its
      // normal rectangle.
      w->iconic = false;
      w->zoomed = false;
      w->rect = w->normal_rect;
      send_size = true;
    }
    // The size message carries the client area's size.
    const RECT& in = w->client_inset;
    cx = std::max(0, static_cast<int>(w->rect.right - w->rect.left - in.left - in.right));
    cy = std::max(0, static_cast<int>(w->rect.bottom - w->rect.top - in.top - in.bottom));
    // Only top-level windows become active, and not with the commands that show without activating
    // or that minimise.
    if (now && top && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWNA && cmd != SW_MINIMIZE &&
        cmd != SW_SHOWMINIMIZED) {
      g_active = hwnd;
      g_foreground = hwnd;
    }
    // A hidden window or its descendants cannot keep the focus; it is dropped without a
    // WM_KILLFOCUS.
    if (!now && IsSelfOrDescendant(hwnd, g_focus)) g_focus = nullptr;
  }
  if (was != now) SendMessage(hwnd, WM_SHOWWINDOW, now ? 1 : 0, 0);
  if (send_size) SendMessage(hwnd, WM_SIZE, size_kind, MAKELPARAM(static_cast<unsigned>(cx), static_cast<unsigned>(cy)));
  if (now && !was) InvalidateRect(hwnd, nullptr, true);
  return was;
}

// True only if the window and every ancestor up to the top-level one are visible and none is being
// destroyed. A broken parent chain gives false.
bool IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  while (w) {
    if (!(w->style & WS_VISIBLE) || w->destroying) return false;
    if (!(w->style & WS_CHILD)) return true;
    w = detail::Live(w->parent);
  }
  return false;
}

bool IsIconic(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  return w && w->iconic;
}

bool IsZoomed(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  return w && w->zoomed;
}

bool EnableWindow(HWND hwnd, bool enable) {
  bool was_disabled = false;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w) return false;
    was_disabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
    if (!enable && IsSelfOrDescendant(hwnd, g_focus)) g_focus = nullptr;
  }
  // Equal values mean a real change: disabled and now enabled (both true), or enabled and now
  // disabled (both false). Repeating the current state sends nothing.
  if (was_disabled == enable) SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

bool IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  // Tests the window's own flag; a disabled parent does not make its children read as disabled.
  return w && !(w->style & WS_DISABLED);
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

HWND HwndBottom() { return &g_bottom_marker; }

// Applies position, size and z-order under the lock, each unless its flag excludes it, then sends
// the notifications. A pure z-order change sends no message and does not invalidate.
bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false;
  int w_cx = 0, w_cy = 0, left = 0, top = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w) return false;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      int width = r.right - r.left, height = r.bottom - r.top;
      r = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      // Measured from the left and top just set, so moving and sizing in one call combine
      // correctly.
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
            (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    w->rect = r;
    // While maximised or minimised the saved rectangle stays as it was, so restoring returns to
    // the last normal placement.
    if (!w->zoomed && !w->iconic) w->normal_rect = r;
    if (!(flags & SWP_NOZORDER)) {
      std::vector<HWND>* list = &TopLevel();
      if (w->style & WS_CHILD) list = detail::Live(w->parent) ? &w->parent->children : nullptr;
      if (list) {
        // Removed first, so the window is never listed twice and the insertion point is found in
        // the list without it.
        list->erase(std::remove(list->begin(), list->end(), hwnd), list->end());
        if (insert_after == HWND_TOP) {
          list->insert(list->begin(), hwnd);
        } else if (insert_after == HwndBottom()) {
          list->push_back(hwnd);
        } else {
          auto it = std::find(list->begin(), list->end(), insert_after);
          // The window goes directly below insert_after: in A, B, C, placing A after B gives B, A,
          // C. If insert_after is not a sibling, it goes to the bottom.
          list->insert(it == list->end() ? list->end() : it + 1, hwnd);
        }
      }
    }
    left = r.left;
    top = r.top;
    const RECT& in = w->client_inset;
    w_cx = std::max(0, static_cast<int>(r.right - r.left - in.left - in.right));
    w_cy = std::max(0, static_cast<int>(r.bottom - r.top - in.top - in.bottom));
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (moved || sized) SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
  // Each coordinate is packed into 16 bits, so a left of -5 travels as 0xFFFB and the receiver has
  // to read it as signed.
  if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(left), static_cast<unsigned>(top)));
  if (sized) SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<unsigned>(w_cx), static_cast<unsigned>(w_cy)));
  if ((moved || sized) && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, true);
  return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w || !rect) return false;
  POINT o = ScreenOrigin(w);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w || !rect) return false;
  // The inset is taken off the size only; the client area starts at (0, 0), and an inset larger
  // than the window gives 0, not a negative size.
  const RECT& in = w->client_inset;
  *rect =
      RECT{0, 0, std::max(0, static_cast<int>(w->rect.right - w->rect.left - in.left - in.right)),
           std::max(0, static_cast<int>(w->rect.bottom - w->rect.top - in.top - in.bottom))};
  return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w || !pt) return false;
  POINT o = ScreenOrigin(w);
  pt->x += o.x;
  pt->y += o.y;
  return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w || !pt) return false;
  POINT o = ScreenOrigin(w);
  pt->x -= o.x;
  pt->y -= o.y;
  return true;
}

// Converts by way of screen coordinates, nullptr on either side meaning the screen. A window that
// is gone leaves the points unchanged on its side.
void MapWindowPoints(HWND from, HWND to, POINT* pts, int count) {
  for (int i = 0; i < count; ++i) {
    if (from) ClientToScreen(from, &pts[i]);
    if (to) ScreenToClient(to, &pts[i]);
  }
}

bool PtInRect(const RECT& r, POINT pt) {
  // Right and bottom are outside: a rectangle from 0 to 10 contains 9 but not 10, and an empty one
  // contains nothing.
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

int GetSystemMetrics(int index) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  if (index == SM_CXSCREEN) return g_screen_cx;
  if (index == SM_CYSCREEN) return g_screen_cy;
  return 0;
}

// Only stores the values. Windows already maximised keep their rectangle until they are placed
// again.
void SetScreenSize(int cx, int cy) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  g_screen_cx = cx;
  g_screen_cy = cy;
}

bool SetWindowText(HWND hwnd, const std::string& text) {
  // Goes through the window procedure, so a control can react to new text. The pointer only has to
  // last for the call, as the sender waits.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

int GetWindowText(HWND hwnd, char* buffer, int room) {
  if (!buffer || room <= 0) return 0;
  // Terminated up front, so the caller reads an empty string when the window is gone and nothing
  // is written.
  buffer[0] = '\0';
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(room), reinterpret_cast<LPARAM>(buffer)));
}

std::string GetWindowTextS(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  // One byte more than the length, for the terminator that WM_GETTEXT writes; the resize below
  // cuts the string to what was really copied.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  int got = GetWindowText(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(got, 0)));
  return s;
}

int GetWindowTextLength(HWND hwnd) {
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Moves the focus and tells the old window before the new one, each message naming the other
// window. Null just removes the focus. Returns the previous window, also when nothing changes.
HWND SetFocus(HWND hwnd) {
  HWND previous = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    previous = g_focus;
    if (hwnd && !detail::Live(hwnd)) return previous;
    if (hwnd == previous) return previous;
    // Set before the messages go out, so GetFocus already gives the new window inside
    // WM_KILLFOCUS.
    g_focus = hwnd;
  }
  if (previous && IsWindow(previous)) SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) {
    // Looked up only after WM_KILLFOCUS, whose handler may have changed the tree. Focusing a
    // control makes its top-level window the active one.
    HWND top = TopLevelOf(hwnd);
    {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      g_active = top;
    }
    SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return detail::Live(g_focus);
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return detail::Live(g_active);
}

HWND SetActiveWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  HWND previous = detail::Live(g_active);
  // A null or dead handle leaves the active window as it is.
  if (detail::Live(hwnd)) g_active = hwnd;
  return previous;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return detail::Live(g_foreground);
}

bool SetForegroundWindow(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  if (!detail::Live(hwnd)) return false;
  g_foreground = hwnd;
  g_active = hwnd;
  return true;
}

HWND SetCapture(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  HWND previous = detail::Live(g_capture);
  // A null or dead handle ends the capture. The window losing it gets no message.
  g_capture = detail::Live(hwnd);
  return previous;
}

HWND GetCapture() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return detail::Live(g_capture);
}

bool ReleaseCapture() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  g_capture = nullptr;
  return true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return false;
  RECT client{};
  GetClientRect(hwnd, &client);
  RECT r = rect ? *rect : client;
  // Pending areas merge into one bounding box: (0, 0, 10, 10) and (20, 20, 30, 30) become (0, 0,
  // 30, 30), including the space between them.
  if (w->has_update) {
    w->update.left = std::min(w->update.left, r.left);
    w->update.top = std::min(w->update.top, r.top);
    w->update.right = std::max(w->update.right, r.right);
    w->update.bottom = std::max(w->update.bottom, r.bottom);
  } else {
    w->update = r;
  }
  w->has_update = true;
  // An erase request sticks until the next paint or validation, even if a later call passes false.
  w->erase = w->erase || erase;
  return true;
}

// The rectangle is ignored: the whole pending update is dropped, whatever part was named.
bool ValidateRect(HWND hwnd, const RECT*) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return false;
  w->has_update = false;
  w->erase = false;
  return true;
}

namespace {
// The windows whose paint this thread's DeferredUpdates scopes hold back.
thread_local int t_defer_depth = 0;
// One list per thread, so it needs no lock.
thread_local std::vector<HWND> t_deferred;
}  // namespace

bool UpdateWindow(HWND hwnd) {
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w) return false;
    if (!w->has_update) return true;
  }
  if (t_defer_depth > 0) {
    // Each window is noted once, however often it is updated within the scope, and is painted once
    // when the scope ends.
    if (std::find(t_deferred.begin(), t_deferred.end(), hwnd) == t_deferred.end())
      t_deferred.push_back(hwnd);
    return true;
  }
  SendMessage(hwnd, WM_PAINT, 0, 0);
  return true;
}

DeferredUpdates::DeferredUpdates() { ++t_defer_depth; }

DeferredUpdates::~DeferredUpdates() {
  // Nested scopes only count down; the outermost one does the painting.
  if (--t_defer_depth > 0) return;
  std::vector<HWND> noted;
  // Emptied before painting, because a paint may open a scope of its own and note windows while
  // the loop runs. The depth is 0 by now, so UpdateWindow really sends WM_PAINT.
  noted.swap(t_deferred);
  // A window destroyed meanwhile is no longer live: UpdateWindow skips it.
  for (HWND h : noted) UpdateWindow(h);
}

bool GetUpdateRect(HWND hwnd, RECT* rect, bool) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w || !w->has_update) {
    if (rect) *rect = RECT{};
    return false;
  }
  if (rect) *rect = w->update;
  return true;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  bool erase = false;
  HDC dc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w || !ps) return nullptr;
    RECT client{};
    GetClientRect(hwnd, &client);
    // With no update pending, the whole client area is to be painted.
    ps->paint = w->has_update ? w->update : client;
    erase = w->erase;
    ps->erase = erase;
    // Cleared before any drawing, so an InvalidateRect call made during the paint stays pending
    // and leads to another one.
    w->has_update = false;
    w->erase = false;
    if (!w->surface) w->surface = MakeSurface();
    // A paint records the whole window again: what it draws takes the place
    // of the window's contents when it ends.
    dc = CreateSurfaceDC(w->surface, client.right, client.bottom, true);
    w->paint_dc = dc;
  }
  ps->hdc = dc;
  // Sent outside the lock and with the new context, so the background is recorded ahead of what
  // the caller draws.
  if (erase) SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  return dc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    // Cleared only if it is still this paint's context; a nested paint may have replaced it. The
    // context is released below even when the window is gone.
    if (w && w->paint_dc == ps->hdc) w->paint_dc = nullptr;
  }
  return ReleaseSurfaceDC(ps->hdc);
}

// Counts children as well as top-level windows, and those still being destroyed.
int LiveWindowCount() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return static_cast<int>(LiveSet().size());
}

}  // namespace platform
