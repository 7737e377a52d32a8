// Drawing in windows. Every window keeps what was drawn in it as a display
// list: its last paint (BeginPaint/EndPaint record the whole window again)
// plus what was drawn through GetDC since, and an overlay of XOR figures. A
// view presents them; tests read them through the draw-call log.
#pragma once

#include "platform/draw/gdi.h"
#include "platform/ui/window.h"

namespace platform {

// A device context on the window's client area, outside a paint; what it
// draws is added to the window's contents when released.
HDC GetDC(HWND hwnd);
bool ReleaseDC(HWND hwnd, HDC dc);
// The paint's device context while the window is between BeginPaint and
// EndPaint, else nullptr.
HDC WindowPaintDC(HWND hwnd);
// What the window shows (empty for a window never drawn in or gone).
draw::DisplayList WindowContents(HWND hwnd);
draw::DisplayList WindowOverlay(HWND hwnd);

}  // namespace platform
