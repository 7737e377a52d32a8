#include "shell/data_services_link.h"

#include "data/data_services.h"
#include "data/data_window.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/window_table.h"

void RegisterDataServices() {
  DataServices_Register();
  SetWindowProcedure(kWinExp, &ExpDataWndProc);
  SetWindowMenuBuilder(kWinExp, [](HMENU menu, int) { ExpMenuBuild(menu); });
  SetWindowCommandHandler(kWinExp, [](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    return ExpWndCommand(msg, wp, lp);
  });
}
