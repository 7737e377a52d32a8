#include "shell/menu_commands.h"

#include "core/shell_state.h"
#include "platform/menu.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/window_table.h"

void DDE_MenuDisable() {
  MenusDisabled = 1;
  // Forgotten, so that nothing checks marks in a bar the user cannot see;
  // the next activation installs the bar of its window.
  CurrentMenuBar = nullptr;
  HWND main = WindowTable[kWinMain].hwnd;
  platform::SetMenu(main, nullptr);
  platform::DrawMenuBar(main);
}

void DDE_MenuEnable() {
  MenusDisabled = 0;
  ActivateWindow(ActiveWindowKind);
}
