/*
 * Handles the messages of the hardware window. Painting runs the status painter and then the live
 * plot painter under one guard, while commands from the keyboard and the popup menu go to
 * HardwareCommand. The WM_USER messages pass work from other code to this window: publishing
 * dynamic data, setting the jog step, and feeding the WM_USER2 values that WM_USER + 3 applies.
 * The atomic flags are the state shared with the drawing and measuring code.
 */
#include "hardware/link/top/hardware_wndproc.h"

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/measurement/signal/signal_display.h"
#include "platform/menu.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

std::atomic<int> LiveDisplayDrawing{0};
std::atomic<int> HardwareWindowResized{0};
std::atomic<int> DynDataPublishing{0};

namespace {

int g_painting = 0;  // the paint guard (UI thread)

void Paint(HWND hwnd) {
  // The region is validated without drawing, because Windows keeps sending WM_PAINT as long as
  // part of the window is invalid.
  if (LiveDisplayDrawing.load() == 1) {
    platform::ValidateRect(hwnd, nullptr);
    return;
  }
  if (g_painting != 0) return;
  g_painting = 1;
  platform::PAINTSTRUCT ps;
  platform::HDC dc = platform::BeginPaint(hwnd, &ps);
  HardwareStatusPaint(dc);
  HardwareLivePlotPaint(dc);
  platform::EndPaint(hwnd, &ps);
  g_painting = 0;
}

void Popup(HWND hwnd, LPARAM lp) {
  // The high bit of the key state says that the key is down now; the mask drops the low bits,
  // which include "pressed since the last call".
  const bool shift = (platform::GetAsyncKeyState(VK_SHIFT) & 0xFFF0) != 0;
  HMENU popup = platform::CreatePopupMenu();
  HardwareMenuBuild(popup, 0);
  HardwareMenuGreyUnavailable(popup);
  if (shift && HardwarePresence.prism.load() == 0) {
    // (The monochromator's manual control joins here once the monochromator
    // models exist.)
    platform::AppendMenu(popup, platform::MF_SEPARATOR, 0, "");
    platform::AppendMenu(popup, platform::MF_STRING | platform::MF_GRAYED, 8056,
                         "Prism Deviation Testing");
  }
  // The casts to short keep the sign, so a coordinate of 0xFFFF reads as -1 and not as 65535.
  POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  platform::ClientToScreen(hwnd, &pt);
  platform::TrackPopupMenu(popup, pt.x, pt.y, hwnd, false);
  platform::DestroyMenu(popup);
}

int Sign(int w) { return w >= 0 ? 1 : -1; }

}  // namespace

LRESULT HardwareWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE: HardwareWindowResized = 1; return 0;
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_CLOSE: ports::Shell().HideWindow(6); return 0;
    case WM_MOUSEACTIVATE: ports::Shell().ActivateWindow(6); return 0;
    case WM_KEYDOWN:
      if (HardwareCommand(msg, wp, lp) == 0) return 0;
      return platform::DefWindowProc(hwnd, msg, wp, lp);
    case WM_COMMAND: HardwareCommand(WM_COMMAND, wp, lp); return 0;
    case WM_RBUTTONDOWN: Popup(hwnd, lp); return 0;
    case WM_USER:
      DDE_PostDynamicData();
      // The flag drops after the post has returned, so code that tests it sees 1 until then.
      DynDataPublishing = 0;
      return 0;
    case WM_USER + 1: {
      const int w = static_cast<int>(wp);
      const int size = w < 0 ? -w : w;
      // The sign gives the direction and the size picks the step: 50 gives 3, -10 gives -2, and
      // another size, 0 included, gives 1 or -1.
      ZStageJog.firstAxis = size == 50 ? 3 * Sign(w) : (size == 10 ? 2 * Sign(w) : Sign(w));
      return 0;
    }
    case WM_USER + 2: WmUser2Push(static_cast<int>(wp)); return 0;
    case WM_USER + 3:
      if (wp == 1) {
        LogMessageS(
            StrPrintf("case0001: WM_USER+3: message=%d, wParam=%d, lParam=%d, gWM_USER2_cnt=%d, "
                      "gWM_USER2[0]=%d, gWM_USER2[1]=%d, gWM_USER2[2]=%d, xx=%.9f",
                      1027, 1, static_cast<int>(lp), gWM_USER2_cnt, gWM_USER2[0], gWM_USER2[1],
                      gWM_USER2[2], user1x.load()));
      }
      // The log entry above is written first, so it shows the queue as it stood before this call.
      WmUser3Apply(static_cast<int>(wp));
      return 0;
    default: return platform::DefWindowProc(hwnd, msg, wp, lp);
  }
}
