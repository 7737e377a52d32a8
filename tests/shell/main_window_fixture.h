// The program started in process on a fresh program folder, with the
// windows, menus and settings of a real start and every box answered from
// answer_; closed again after the test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/shell_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link_lock.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/ui/dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/windows_version.h"
#include "shell/command_dispatch.h"
#include "core/capacity_hooks.h"
#include "core/hard_cancel.h"
#include "shell/shell_ports.h"
#include "shell/tcp_link.h"
#include "shell/menus.h"
#include "shell/process_dde.h"
#include "shell/recent_files.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/startup.h"
#include "shell/window_table.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace zt {

using namespace platform;

// The shell's program-wide state as before a start: windows, settings,
// recent lists, menus, dispatch, services, capacity hooks, hardware and
// initialisation flags, help and keys.
inline void ResetShellForStart() {
  ResetWindowTable();
  ResetSettings();
  ResetRecentLists();
  ResetSettingsTarget();
  ResetMenus();
  ResetMenusState();
  ResetCommandDispatch();
  ResetShellServices();
  ResetCapacityHooks();
  ResetHardwareState();
  ResetSysInitFlags();
  ResetHelp();
  ResetKeyState();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellForStart();
    shell_state::ResetShellState();
    remote::ResetRemoteState();
    HardCancelFlag = 0;
    SetScreenSize(1280, 1024);
    SetBoxResponder([this](const BoxRequest& r) {
      boxes_.push_back(r.text);
      return answer_;
    });
  }
  void TearDown() override {
    HWND main = WindowTable[kWinMain].hwnd;
    if (IsWindow(main)) {
      DDE_mode = 1;
      SendMessage(main, WM_CLOSE, 0, 0);
      DDE_mode = 0;
    }
    ResetMessageQueues();
    SetBoxResponder(nullptr);
    // A test may leave a hardware operation or a long operation marked, or
    // the hardware marked initialised.
    ResetHardwareState();
    ResetSysInitFlags();
    shell_state::ResetShellState();
    for (int k = 0; k < kWinCount; ++k) UnregisterClass(WindowTable[static_cast<std::size_t>(k)].class_name);
  }
  void Start(const std::string& command_line) {
    ASSERT_EQ(InitInstance(nullptr, nullptr, command_line, SW_SHOWNORMAL), 0);
  }
  HWND Main() const { return WindowTable[kWinMain].hwnd; }
  std::string Cnf(const char* section, const char* key) {
    ProfileFlushCache();
    return ProfileGet(section, key, "<missing>", home_.file("zolta.cnf"));
  }

  zt::TestHome home_;
  std::vector<std::string> boxes_;
  int answer_ = IDYES;
};

}  // namespace zt
