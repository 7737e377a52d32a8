// Reads the layer's state for a view without changing it: window state
// under the tree lock, control contents on the control's own thread.
#include "platform/ui/view_state.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/ui/control_state.h"
#include "platform/ui/window_internal.h"

namespace platform::view {

namespace {

// Builds copies of window and control state that a display can read without holding on to the live
// objects. The tree and window readers keep the recursive tree lock for a whole walk, so the
// handles they follow stay valid and nested calls such as GetWindow can take the lock again.
// ReadControl goes through RunOnWindowThread instead, and CopyControl picks the state structure
// there by class name. Results are built in a local and handed over only on success.
// SetClientInset is the one function here that writes window state.
std::vector<HWND> Siblings(HWND first) {
  std::vector<HWND> out;
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
  return out;
}

// Adds a window before its children, which gives the tree order. The caller must hold the tree
// lock. A window being destroyed is left out, but its children are still visited.
void AddSubtree(HWND hwnd, std::vector<HWND>* out) {
  WindowObject* w = detail::Live(hwnd);
  if (!w) return;
  if (w->has_update && !w->destroying) out->push_back(hwnd);
  for (HWND c : w->children) AddSubtree(c, out);
}

// Copies the contents of a standard control. Runs on the control's thread.
void CopyControl(HWND hwnd, ControlInfo* info) {
  // Shared ownership keeps the control state alive after the lock is released, even if the window
  // lets go of it meanwhile.
  std::shared_ptr<void> state;
  std::string cls;
  DWORD style = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (!w) return;
    state = w->control;
    cls = w->class_name;
    style = w->style;
  }
  ControlInfo out;
  // An exact comparison is enough although class lookup ignores case: CreateWindowEx stores the
  // name as registered, not as the caller spelled it.
  if (cls == kButtonClass) {
    out.kind = ControlKind::kButton;
    // The button type is a number in the masked bits, not a flag, so the whole value is compared.
    out.owner_draw = (style & BS_TYPEMASK) == BS_OWNERDRAW;
    if (state) {
      const auto& st = *std::static_pointer_cast<detail::ButtonState>(state);
      out.check = st.check;
      out.pushed = st.pushed;
    }
  } else if (cls == kStaticClass) {
    out.kind = ControlKind::kStatic;
  } else if (cls == kEditClass) {
    out.kind = ControlKind::kEdit;
    // A control that has no state yet reads as a default EditState; none is created for it.
    const detail::EditState st = state ? *std::static_pointer_cast<detail::EditState>(state) : detail::EditState{};
    out.sel_start = st.sel_start;
    out.sel_end = st.sel_end;
    out.limit = st.limit;
  } else if (cls == kListBoxClass || cls == kComboBoxClass) {
    const bool combo = cls == kComboBoxClass;
    out.kind = combo ? ControlKind::kComboBox : ControlKind::kListBox;
    // The LBS_ bits serve combo boxes too, because Win32 gives the matching CBS_ owner-draw styles
    // the same values. The has-strings bits differ, hence the choice below.
    out.owner_draw = (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
    out.has_strings = !out.owner_draw || (style & (combo ? CBS_HASSTRINGS : LBS_HASSTRINGS)) != 0;
    const bool variable = (style & LBS_OWNERDRAWVARIABLE) != 0;
    // Combo boxes are excluded because the same bit can mean something else there: in Win32,
    // LBS_EXTENDEDSEL equals CBS_DISABLENOSCROLL.
    const bool multi = !combo && (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
    const detail::ListState st = state ? *std::static_pointer_cast<detail::ListState>(state) : detail::ListState{};
    for (size_t i = 0; i < st.entries.size(); ++i) {
      const detail::ListEntry& e = st.entries[i];
      ControlEntry c;
      c.text = e.text;
      c.data = e.data;
      // With several selections each entry carries its own flag; otherwise only the entry at cur
      // counts. With cur 2 only the third entry is selected, with -1 none is.
      c.selected = multi ? e.selected : st.cur == static_cast<int>(i);
      c.height = variable ? e.height : st.item_height;
      out.entries.push_back(c);
    }
    out.current = multi ? -1 : st.cur;
    out.caret = st.caret;
    out.anchor = st.anchor;
    out.top = st.top;
    out.dropped = st.dropped;
    out.field_height = combo ? st.field_height : 0;
    out.tab_stops = st.tab_stops;
    out.column_width = st.column_width;
  }
  *info = std::move(out);
}

}  // namespace

std::vector<HWND> TopLevelWindows() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  return Siblings(GetTopWindow());
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  if (!detail::Live(parent)) return {};
  return Siblings(GetWindow(parent, GW_CHILD));
}

// Returns true only for a real change, so a caller can skip its layout work otherwise. It neither
// sends WM_SIZE nor invalidates the window; that is left to the caller.
bool SetClientInset(HWND hwnd, const RECT& inset) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w) return false;
  RECT& now = w->client_inset;
  if (now.left == inset.left && now.top == inset.top && now.right == inset.right &&
      now.bottom == inset.bottom)
    return false;
  now = inset;
  return true;
}

bool ReadWindow(HWND hwnd, WindowInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  if (!w || !info) return false;
  WindowInfo out;
  out.hwnd = hwnd;
  // WS_CHILD decides which link is reported, so parent and owner are never both set.
  const bool child = (w->style & WS_CHILD) != 0;
  out.parent = child ? w->parent : nullptr;
  out.owner = child ? nullptr : w->owner;
  out.class_name = w->class_name;
  out.style = w->style;
  out.ex_style = w->ex_style;
  out.id = w->id;
  out.text = w->text;
  out.rect = w->rect;
  GetWindowRect(hwnd, &out.screen_rect);
  out.visible = (w->style & WS_VISIBLE) != 0;
  out.shown = IsWindowVisible(hwnd);
  out.enabled = (w->style & WS_DISABLED) == 0;
  out.iconic = w->iconic;
  out.zoomed = w->zoomed;
  out.is_dialog = w->is_dialog;
  out.modal = w->is_dialog && w->modal;
  std::vector<HWND> siblings = Siblings(GetWindow(hwnd, GW_HWNDFIRST));
  // Counting starts at the topmost sibling, so the third window from the top gets 2.
  out.z_index = static_cast<int>(std::find(siblings.begin(), siblings.end(), hwnd) - siblings.begin());
  out.needs_paint = w->has_update;
  if (w->has_update) out.update = w->update;
  out.erase = w->has_update && w->erase;
  for (int bar : {SB_HORZ, SB_VERT}) {
    const auto& b = w->scroll[bar];
    const DWORD style_bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    // A bar whose range is empty (min equals max) reads as not shown even when the style asks for
    // it.
    out.scroll[bar] = WindowInfo::ScrollBarInfo{(w->style & style_bit) != 0 && b.min != b.max, b.min, b.max, b.pos};
  }
  *info = std::move(out);
  return true;
}

FocusInfo ReadFocus() {
  FocusInfo f;
  f.focus = GetFocus();
  f.active = GetActiveWindow();
  f.foreground = GetForegroundWindow();
  f.capture = GetCapture();
  return f;
}

std::vector<HWND> WindowsNeedingPaint() {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  std::vector<HWND> out;
  for (HWND top : Siblings(GetTopWindow())) AddSubtree(top, &out);
  return out;
}

bool ReadControl(HWND hwnd, ControlInfo* info) {
  if (!info || !IsWindow(hwnd)) return false;
  ControlInfo out;
  // Stays false unless the window is still there when the read runs on its thread; it may be
  // destroyed after the first check, while the caller waits.
  bool alive = false;
  detail::RunOnWindowThread(hwnd, [&]() -> LRESULT {
    alive = IsWindow(hwnd);
    if (alive) CopyControl(hwnd, &out);
    return 0;
  });
  if (!alive) return false;
  *info = std::move(out);
  return true;
}

}  // namespace platform::view
