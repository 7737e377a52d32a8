// Standard scroll bars: a range and a position per bar, kept with the
// window; a view shows them and reports the user's scrolling as messages.
#include <algorithm>
#include <mutex>

#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

namespace platform {

namespace {

WindowObject::ScrollBar* BarOf(WindowObject* w, int bar) {
  if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &w->scroll[bar];
}

}  // namespace

bool SetScrollRange(HWND hwnd, int bar, int min, int max, bool redraw) {
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject::ScrollBar* b = BarOf(detail::Live(hwnd), bar);
    if (b == nullptr) return false;
    b->min = min;
    b->max = std::max(min, max);
    b->pos = std::clamp(b->pos, b->min, b->max);
  }
  (void)redraw;  // a view shows the new range on its next look
  return true;
}

bool GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  const WindowObject::ScrollBar* b = BarOf(detail::Live(hwnd), bar);
  if (b == nullptr) return false;
  if (min) *min = b->min;
  if (max) *max = b->max;
  return true;
}

int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject::ScrollBar* b = BarOf(detail::Live(hwnd), bar);
  if (b == nullptr) return 0;
  const int previous = b->pos;
  b->pos = std::clamp(pos, b->min, b->max);
  (void)redraw;
  return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  const WindowObject::ScrollBar* b = BarOf(detail::Live(hwnd), bar);
  return b != nullptr ? b->pos : 0;
}

}  // namespace platform
