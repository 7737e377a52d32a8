/*
 * Routes a window's messages to ModelWndProc, taking a command lock first for painting and for
 * mouse and scroll input; the lock object lives until its case returns, so the whole call runs
 * under it.
 */
#include "shell/model_window_link.h"

#include "model/model_window.h"
#include "shell/main_window.h"
#include "shell/process_dde.h"

LRESULT ModelWindowUnderLock(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      CommandLock lock = CommandLock::TryToRead();
      if (!lock) {
        ModelWndDeferPaint(hwnd);
        return 0;
      }
      return ModelWndProc(hwnd, message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_VSCROLL: {
      CommandLock lock = UserActionLock();
      if (!lock) return 0;
      return ModelWndProc(hwnd, message, wParam, lParam);
    }
    default:
      // Commands arrive from the popup, inside the click that holds the lock.
      return ModelWndProc(hwnd, message, wParam, lParam);
  }
}
