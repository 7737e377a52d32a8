/*
 * Joins the environment file and the generated data window to the shell. RegisterEnvGenServices
 * hands out g_link and fills the Services slots, the menu builder, the command handler and the
 * window procedure. Menu commands then reach EnvLoadSave through Services, while the environment
 * code reads and changes the window table through the link. GetLayout and SetLayout share one
 * array format and must be changed together.
 */
#include "shell/env_gen_link.h"

#include <string>

#include "envgen/env_file_frame.h"
#include "envgen/gen_data.h"
#include "envgen/gen_window.h"
#include "core/shell_port.h"
#include "platform/ui/window.h"
#include "shell/command_dispatch.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"

namespace {

// One maximized flag plus 7 windows of 5 values fills the 36 entries exactly.
constexpr int kLayoutWindows = 7;  // main, model, graph, generated, experimental, fit, hardware

// The shell's side of the environment file: the window table, the main
// window's title and the recent-environment list.
class ShellEnvLink final : public EnvShellLink {
 public:
  // Entry 0 is the maximized flag and window w starts at 1 + 5 * w, so the graph (w = 2) takes
  // entries 11 to 15.
  bool GetLayout(std::int32_t windows[36], std::int32_t* active) override {
    int k = 0;
    windows[k++] = MainMaximized;
    for (int w = 0; w < kLayoutWindows; ++w) {
      const ShellWindow& sw = WindowTable[static_cast<std::size_t>(w)];
      windows[k++] = sw.left;
      windows[k++] = sw.top;
      windows[k++] = sw.width;
      windows[k++] = sw.height;
      windows[k++] = sw.visible;
    }
    *active = ActiveWindowKind;
    return true;
  }
  // A remote load takes over positions and sizes only; visibility and the maximized state stay as
  // they are.
  void SetLayout(const std::int32_t windows[36], bool remote) override {
    int k = 1;
    for (int w = 0; w < kLayoutWindows; ++w, k += 5) {
      ShellWindow& sw = WindowTable[static_cast<std::size_t>(w)];
      sw.left = windows[k];
      sw.top = windows[k + 1];
      sw.width = windows[k + 2];
      sw.height = windows[k + 3];
      // The table is updated even when the window does not exist; only the calls on the window
      // itself need a handle.
      if (sw.hwnd != nullptr)
        platform::MoveWindow(sw.hwnd, sw.left, sw.top, sw.width, sw.height, true);
      if (remote) continue;
      sw.visible = windows[k + 4] != 0 ? 1 : 0;
      if (sw.hwnd == nullptr) continue;
      // Maximizing wins over the main window's own visible value. The others are shown without
      // activation, so restoring them does not change which window is active.
      if (w == kWinMain && windows[0] != 0) platform::ShowWindow(sw.hwnd, platform::SW_SHOWMAXIMIZED);
      else if (sw.visible != 0) platform::ShowWindow(sw.hwnd, platform::SW_SHOWNOACTIVATE);
    }
    if (!remote) MainMaximized = windows[0] != 0 ? 1 : 0;
  }
  void Activate(int kind) override {
    // Kinds outside 1 to 6, the main window among them, are ignored.
    if (kind >= 1 && kind <= 6) ActivateWindow(kind);
  }
  void ShowName(const std::string& name) override {
    HWND main = WindowTable[kWinMain].hwnd;
    if (main == nullptr) return;
    // Starting from the table's title keeps names from piling up over several loads; an empty name
    // brings the plain title back.
    const std::string title = WindowTable[kWinMain].title;
    platform::SetWindowText(main, name.empty() ? title : title + " [" + name + "]");
  }
};

// Static, because its address is handed out at registration and must stay valid afterwards.
ShellEnvLink g_link;

}  // namespace

void RegisterEnvGenServices() {
  SetEnvShellLink(&g_link);
  // The second argument is 1 where a path is supplied and 0 for the dialogs; the first is 0 to
  // load and 1 to save.
  Services.env_load = [](const std::string& path) { EnvLoadSave(0, 1, path.c_str(), 0, 0); };
  Services.env_load_dialog = [] { EnvLoadSave(0, 0, nullptr, 0, 0); };
  Services.env_save_dialog = [] { EnvLoadSave(1, 0, nullptr, 0, 0); };
  Services.generate_data = [] { GenerateModelData(); };
  SetWindowMenuBuilder(kWinGen, [](HMENU menu, int) { GenMenuBuild(menu); });
  // Returning 1 for other messages lets OfferToCommandChain go on to the next kind.
  SetWindowCommandHandler(kWinGen, [](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND) return GenWndCommand(static_cast<int>(LOWORD(wp)));
    if (msg == WM_KEYDOWN) return GenWndKey(static_cast<int>(wp), 20);
    return 1;
  });
  SetWindowProcedure(kWinGen, &GenDataWndProc);
}
