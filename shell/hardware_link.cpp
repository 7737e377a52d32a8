#include "shell/hardware_link.h"

#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/link/top/hardware_wndproc.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/window_table.h"

void RegisterHardwareWindow() {
  SetWindowProcedure(kWinHardware, &HardwareWndProc);
  SetWindowMenuBuilder(kWinHardware, [](HMENU menu, int mode) {
    HardwareMenuBuild(menu, mode);
    HardwareMenuGreyUnavailable(menu);
  });
  SetWindowCommandHandler(
      kWinHardware, [](UINT msg, WPARAM wp, LPARAM lp) { return HardwareCommand(msg, wp, lp); });
}
