// Who may change models, data sets and options: the holder of the command
// lock. TCP/IP commands wait for it on the runner thread, D-Bus requests
// and menu commands on the UI thread never wait and are answered busy. Run
// under ThreadSanitizer, the mixed test shows the model is only ever
// touched by one thread at a time.
#include "shell/process_dde.h"

#include <gtest/gtest.h>

#include "tests/shell/main_window_fixture.h"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/capacity_hooks.h"
#include "core/hard_cancel.h"
#include "core/hardware_state.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/shell_state.h"
#include "core/sys_init_flags.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/model_editor.h"
#include "platform/dbus/remote_bus.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "shell/command_dispatch.h"
#include "shell/dde_server.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/model_link.h"
#include "shell/recent_files.h"
#include "shell/shell_ports.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/startup.h"
#include "shell/tcp_link.h"
#include "shell/window_table.h"
#include "tests/model/test_model_env.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_paths.h"

namespace {

using namespace platform;
namespace bus = platform::dbus;

const std::string kFixtures = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
constexpr int kAddRecentLayer = 4031;  // the model menu's first recent layer

// The program as started, with the model's menu commands counted where
// they reach the model.
class CommandLockTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    zt::ResetRemoteCommands();
    zt::ResetShellForStart();
    shell_state::ResetShellState();
    HardCancelFlag = 0;
    SetScreenSize(1280, 1024);
    ASSERT_EQ(InitInstance(nullptr, nullptr, "", SW_SHOWNORMAL), 0);
    RegisterModelServices();
    // The shell's ports, as RegisterSubsystems registers them (the recent
    // layers the model menu reads go through the shell's).
    ports::RegisterShell(&ShellServicesOwner());
    ports::RegisterWindows(&ShellWindowsOwner());
    SetWindowCommandHandler(kWinModel, [this](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      if (msg == WM_COMMAND && LOWORD(wp) == kAddRecentLayer) ++model_adds_;
      return ModelCommand(msg, static_cast<int>(msg == WM_COMMAND ? LOWORD(wp) : wp));
    });
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = kFixtures;
    RecentList_Add(RecentLayer, kFixtures + "SiO2.mat", kFixtures + "SiO2.mat");
    ASSERT_EQ(RunCommandBuffer("modelopen(" + kFixtures + "si_sio2.mod)"), "OK");
  }
  void TearDown() override {
    TCPStop();
    ZOLTADdeUnInit();
    HWND main = WindowTable[kWinMain].hwnd;
    if (IsWindow(main)) {
      DDE_mode = 1;
      SendMessage(main, WM_CLOSE, 0, 0);
      DDE_mode = 0;
    }
    ResetMessageQueues();
    for (int k = 0; k < kWinCount; ++k)
      UnregisterClass(WindowTable[static_cast<std::size_t>(k)].class_name);
    ports::RegisterShell(nullptr);
    ports::RegisterWindows(nullptr);
    ResetCommandDispatch();
    ResetShellServices();
    ResetRecentLists();
    ResetMenusState();
    shell_state::ResetShellState();
    ResetInterpreter();
    ModelEnvTest::TearDown();
  }
  HWND Main() const { return WindowTable[kWinMain].hwnd; }
  int Layers() const { return Models[0].layerCount; }

  int model_adds_ = 0;  // UI thread only
};

TEST_F(CommandLockTest, AMenuCommandFindingTheLockHeldIsRefusedAndCancelStillPasses) {
  const int before = Layers();
  int cancels = 0;
  SetWindowCommandHandler(kWinFit, [&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND && LOWORD(wp) == kCmdFitCancel) ++cancels;
    return msg == WM_COMMAND && LOWORD(wp) == kCmdFitCancel ? 0 : 1;
  });
  {
    CommandLock remote = CommandLock::Try();  // a remote command runs
    ASSERT_TRUE(remote);
    EXPECT_FALSE(CommandLock::Try());
    EXPECT_EQ(CommandLock().Run("message(x)"), kDdeBusyReply);
    SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
    SendMessage(Main(), WM_COMMAND, kCmdFitCancel, 0);
    EXPECT_EQ(model_adds_, 0);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(Layers(), before);
  }
  // The lock went back with its holder.
  EXPECT_FALSE(InterpreterBusy());
  SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
  EXPECT_EQ(model_adds_, 1);
  EXPECT_EQ(Layers(), before + 1);
  // A running fit holds the models as well.
  LongOperationMode = 1;
  SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
  LongOperationMode = 0;
  EXPECT_EQ(Layers(), before + 1);
}

// TCP/IP buffers on the runner thread and D-Bus requests on this thread add
// and delete layers while this thread also takes menu commands and keys
// that add layers and move the selection.
TEST_F(CommandLockTest, RemoteAndMenuCommandsChangeTheModelOneAtATime) {
  zt::PrivateBus bus;
  if (!bus.ok()) ZT_SKIP_UNLESS_CI("no private D-Bus daemon: " + bus.why());
  ZT_REQUIRE_TOOL("busctl");
  ASSERT_TRUE(ZOLTADdeInitOn(bus.address()));
  TcpLinkOptions options;
  options.command_port = 0;
  options.status_port = 0;
  ASSERT_TRUE(TCPStart(options));
  ASSERT_TRUE(zt::PumpUntil([] { return TCPCommandPortBound() != 0; }));
  const int before = Layers();
  const std::string buffer = "addlayer(SiO2)\ndeletelayer";
  constexpr int kRounds = 24;

  const int port = TCPCommandPortBound();
  auto tcp = zt::Spawn<std::string>([port, buffer] {
    std::string bytes;
    for (int i = 0; i < kRounds; ++i) bytes += buffer + std::string(1, kTcpTerminator);
    return zt::TcpExchange(port, bytes, kRounds);
  });
  const std::string address = bus.address();
  auto dbus = zt::Spawn<std::vector<std::string>>([address, buffer] {
    std::vector<std::string> replies;
    for (int i = 0; i < kRounds; ++i) {
      replies.push_back(
          zt::BusctlCall(address, bus::kControlPath, bus::kControlInterface, "Request", &buffer)
              .out);
    }
    return replies;
  });
  // Menu work for as long as the clients run (the D-Bus requests are served
  // by the pumping in between).
  auto done = [&] {
    return tcp.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
           dbus.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  for (int i = 0; !done() && i < 100000; ++i) {
    if (i % 64 == 0 && model_adds_ < kRounds) SendMessage(Main(), WM_COMMAND, kAddRecentLayer, 0);
    SendMessage(Main(), WM_KEYDOWN, i % 2 == 0 ? VK_DOWN : VK_UP, 0);
    PumpPending();
  }
  const std::string tcp_replies = zt::PumpFor(tcp);
  const std::vector<std::string> bus_replies = zt::PumpFor(dbus);

  // The TCP/IP runner waited its turn every time.
  std::string expected;
  for (int i = 0; i < kRounds; ++i) expected += "OK\r\nOK" + std::string(1, kTcpTerminator);
  EXPECT_EQ(tcp_replies, expected);
  // A D-Bus request either ran whole or was told at once that another ran.
  ASSERT_EQ(bus_replies.size(), static_cast<std::size_t>(kRounds));
  for (const std::string& r : bus_replies) {
    EXPECT_TRUE(r == "OK\r\nOK" || r == kDdeBusyReply) << r;
  }
  // Remote buffers leave the count as it was; each menu add that reached the
  // model added one layer, and every layer is there.
  EXPECT_EQ(Layers(), before + model_adds_);
  for (int i = 0; i < Layers(); ++i) EXPECT_NE(Models[0].layers[i], nullptr) << i;
}

}  // namespace
