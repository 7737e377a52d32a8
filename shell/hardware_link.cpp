/*
 * Plugs the hardware window into the shell and supplies the debug clipboard service.
 * RegisterHardwareWindow stores the window's procedure, menu builder and command handler, and puts
 * DebugClip into Services, so the shell reaches this code only through those entries. DebugClip
 * builds the report once and uses the same text for the optional file and for the clipboard.
 */
#include "shell/hardware_link.h"

#include <cstdio>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/link/top/hardware_wndproc.h"
#include "hardware/link/top/system_report.h"
#include "platform/clipboard.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "shell/command_dispatch.h"
#include "shell/menus.h"
#include "shell/shell_services.h"
#include "shell/window_table.h"

namespace {

constexpr int kDebugClipLimit = 68000;

// The debug clipboard (menu 7014): the whole local report, optionally also
// saved to a file the user names, on the clipboard as text.
void DebugClip() {
  std::string text;
  SystemInfoReport(text, kDebugClipLimit);
  // A remote command has nobody to answer a question, so it skips both the box and the file and
  // goes straight to the clipboard.
  if (DDE_mode.load() == 0) {
    const int answer = platform::MessageBox(
        MainWindowHandle.load(),
        "Debugging text will be placed on the clipboard.\nThis text can be then placed in a word "
        "processing program such as 'Word' or 'WordPad' using the 'Edit|Paste' menu item in the "
        "word processing program.\n\nDo you want to save this information to a text file now?\n",
        "Debug Information",
        platform::kMbYesNo | platform::kMbIconWarning | platform::kMbSystemModal, false);
    WaitWithMessages(5);
    if (answer == IDYES) {
      platform::FileDialogRequest request;
      request.open = false;
      request.proposed = platform::ProgramFolder() + "debuginfo.rtf";
      const platform::FileDialogAnswer chosen = platform::ShowFileDialog(request);
      if (chosen.result == 1) {
        std::string path = chosen.path;
        if (path.find('.') == std::string::npos) path += ".rtf";
        // Binary mode writes the report byte for byte, with no change of line ends.
        std::FILE* f = platform::OpenFile(path, "wb");
        if (f == nullptr) {
          ShowErrorBoxS("Could not write " + path);
        } else {
          std::fwrite(text.data(), 1, text.size(), f);
          std::fclose(f);
        }
      }
    }
  }
  // Reached on every path: after a remote call, a No, a cancelled file dialog or a file that could
  // not be opened, the text still goes to the clipboard.
  platform::SetClipboardText(text);
}

}  // namespace

void RegisterHardwareWindow() {
  Services.debug_clip = [] { DebugClip(); };
  SetWindowProcedure(kWinHardware, &HardwareWndProc);
  SetWindowMenuBuilder(kWinHardware, [](HMENU menu, int mode) {
    // The items must exist before the next call can grey them, so the order of these two calls
    // matters.
    HardwareMenuBuild(menu, mode);
    HardwareMenuGreyUnavailable(menu);
  });
  SetWindowCommandHandler(
      kWinHardware, [](UINT msg, WPARAM wp, LPARAM lp) { return HardwareCommand(msg, wp, lp); });
}
