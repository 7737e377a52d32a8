/*
 * Ties each window to a drawing surface held in its WindowObject. GetDC makes that surface on
 * first use, while the two readers only copy the shared pointer under the tree lock and read the
 * surface after releasing it.
 */
#include "platform/ui/window_dc.h"

#include <mutex>

#include "platform/ui/window_internal.h"

namespace platform {

namespace detail {
std::shared_ptr<Surface> WindowSurface(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(TreeLock());
  WindowObject* w = Live(hwnd);
  if (!w) return nullptr;
  // Made lazily, so a window never drawn in keeps a null surface.
  if (!w->surface) w->surface = MakeSurface();
  return w->surface;
}
}  // namespace detail

HDC GetDC(HWND hwnd) {
  std::shared_ptr<Surface> surface = detail::WindowSurface(hwnd);
  if (!surface) return nullptr;
  RECT client;
  GetClientRect(hwnd, &client);
  return CreateSurfaceDC(surface, client.right, client.bottom, false);
}

bool ReleaseDC(HWND, HDC dc) { return ReleaseSurfaceDC(dc); }

HDC WindowPaintDC(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  return w ? w->paint_dc : nullptr;
}

draw::DisplayList WindowContents(HWND hwnd) {
  std::shared_ptr<Surface> surface;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    // The copied pointer keeps the surface alive even if the window is destroyed once the lock is
    // dropped.
    if (w) surface = w->surface;
  }
  return SurfaceContents(surface);
}

draw::DisplayList WindowOverlay(HWND hwnd) {
  std::shared_ptr<Surface> surface;
  {
    std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
    WindowObject* w = detail::Live(hwnd);
    if (w) surface = w->surface;
  }
  return SurfaceOverlay(surface);
}

}  // namespace platform
