#include "shell/fit_link.h"

#include "fit/regression/fit_window.h"
#include "platform/ui/messages.h"
#include "shell/command_dispatch.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/process_dde.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"

namespace {

bool IsCancel(WPARAM wp) { return LOWORD(wp) == 5009 || LOWORD(wp) == 5025; }

// Commands and the popup change models like a menu command: they run for
// the holder of the command lock; the two Cancel items only raise flags and
// reach a running fit.
LRESULT FitWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    // While another holder may be changing the fit arrays, the window shows
    // what that holder published.
    CommandLock lock = CommandLock::TryToRead();
    FitWindowPaint(hwnd, lock.held());
    return 0;
  }
  if ((msg == WM_COMMAND && !IsCancel(wp)) || msg == WM_RBUTTONDOWN) {
    CommandLock lock = UserActionLock();
    if (!lock) return 0;
    return FitWndProc(hwnd, msg, wp, lp);
  }
  return FitWndProc(hwnd, msg, wp, lp);
}

}  // namespace

void RegisterFitWindow() {
  FitWindow_Startup();
  SetWindowProcedure(kWinFit, &FitWindowProc);
  SetWindowMenuBuilder(kWinFit, [](HMENU menu, int) { FitMenuBuild(menu); });
  // The main window's chain has taken the lock for every command but the
  // Cancel items, and for the keys it offers the active fit window.
  SetWindowCommandHandler(
      kWinFit, [](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT { return FitCommand(msg, wp, lp); });
  Services.start_fit = [] { FitShortcutNormalFit(); };
  Services.fit_correlation = [] { FitShortcutStats(); };
  FitWindowSettingsApply();
}

void FitWindowSettingsApply() {
  FitMenuFlags.xformMenu = Settings.xform_menu[0];
  FitMenuFlags.lrFlag = Settings.lr_flag;
  FitMenuFlags.olvanMenu = Settings.olvan_menu;
}
