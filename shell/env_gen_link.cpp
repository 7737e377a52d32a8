#include "shell/env_gen_link.h"

#include <string>

#include "data/envgen/env_file_frame.h"
#include "data/envgen/gen_data.h"
#include "data/envgen/gen_window.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"

void RegisterEnvGenServices() {
  Services.env_load = [](const std::string& path) { EnvLoadSave(0, 1, path.c_str(), 0, 0); };
  Services.env_load_dialog = [] { EnvLoadSave(0, 0, nullptr, 0, 0); };
  Services.env_save_dialog = [] { EnvLoadSave(1, 0, nullptr, 0, 0); };
  Services.generate_data = [] { GenerateModelData(); };
  SetWindowMenuBuilder(kWinGen, [](HMENU menu, int) { GenMenuBuild(menu); });
  SetWindowCommandHandler(kWinGen, [](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND) return GenWndCommand(static_cast<int>(LOWORD(wp)));
    if (msg == WM_KEYDOWN) return GenWndKey(static_cast<int>(wp), 20);
    return 1;
  });
  SetWindowProcedure(kWinGen, &GenDataWndProc);
}
