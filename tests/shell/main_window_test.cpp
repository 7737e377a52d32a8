// Start-up in process, the main frame's messages, window activation and the
// close request with its refusals.
#include "shell/main_window.h"

#include "tests/shell/main_window_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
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
#include "core/current_slot.h"
#include "data/data_set.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/model.h"
#include "core/hard_cancel.h"
#include "shell/shell_ports.h"
#include "shell/tcp_link.h"
#include "shell/menus.h"
#include "shell/process_dde.h"
#include "shell/recent_files.h"
#include "shell/settings.h"
#include "shell/shell_services.h"
#include "shell/startup.h"
#include "shell/subsystems.h"
#include "shell/window_table.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

using namespace platform;

using MainWindowTest = zt::MainWindowTest;

// Only a port other than 2000 adds the suffix: 2001 gives ", Port #2001", while the empty command
// line of the next test gives port 2000 and the bare title.
TEST_F(MainWindowTest, TitleNamesAPortOtherThan2000) {
  Start("TCPPORT=2001");
  EXPECT_EQ(TCPPort, 2001);
  EXPECT_EQ(GetWindowTextS(Main()), "D.R.U.X. for Windows, Port #2001");
}

TEST_F(MainWindowTest, StartUpWithAFreshFolderShowsTheDefaultLayout) {
  Start("");
  EXPECT_EQ(TCPPort, 2000);
  EXPECT_EQ(GetWindowTextS(Main()), "D.R.U.X. for Windows");
  EXPECT_TRUE(IsZoomed(Main()));  // "Maximize" defaults to 1
  // Window kinds run from 0, the frame, upwards. A fresh start shows kinds 1 to 5 and leaves kind
  // 6, the hardware window, and those above it hidden.
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(IsWindowVisible(WindowTable[k].hwnd)) << k;
  for (int k = 6; k < kWinCount; ++k) EXPECT_FALSE(IsWindowVisible(WindowTable[k].hwnd)) << k;
  EXPECT_EQ(GetWindowTextS(WindowTable[kWinModel].hwnd), "Model #1: ");
  EXPECT_EQ(ActiveWindowKind, kWinModel);
  // The help context follows the active window but is not its kind number: the tests here see 7
  // for the model window, 6 for the experiment window, 4 for the hardware window and 10 for the
  // fit window.
  EXPECT_EQ(HelpContext.load(), 7);
  EXPECT_EQ(GetMenu(Main()), CurrentMenuBars[kWinModel]);
  // Menu ids 7000 to 7005 stand for window kinds 1 to 6, so the checked entry is the kind plus
  // 6999: the model window, kind 1, has 7000. The tests below send the same ids to activate
  // windows.
  EXPECT_EQ(GetMenuState(GetMenu(Main()), 7000, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(HardwareMainWindow.load(), Main());
}

// The version record is read at start-up; the command-link lock exists from
// start-up until after the message loop (the remote threads, stopped after
// the loop, may still use it).
TEST_F(MainWindowTest, StartUpReadsTheVersionAndTheLinkLockOutlivesTheMessageLoop) {
  // The callbacks capture nothing, so the results must be static. The start value 99 is neither of
  // the results expected below, so a callback that never ran fails the checks.
  static int at_start = 99, at_stop = 99;
  ResetWindowsVersion();
  // A wrong platform is put in first: IsWin32sPlatform() can only be false afterwards if start-up
  // has overwritten the record.
  WindowsVersion.platform = kPlatformWin32s;
  Services.tcp_init = [] {
    at_start = CommandLinkLockEnter();
    CommandLinkLockLeave();
    // The quit message is posted before the message loop begins, so the loop ends by itself and
    // WinMain returns the 7. Without it the call would wait for messages and the test would hang.
    PostQuitMessage(7);
  };
  Services.tcp_stop = [] {
    // Each successful enter is paired with a leave, so that the probe does not keep the lock from
    // the code that runs after it.
    at_stop = CommandLinkLockEnter();
    CommandLinkLockLeave();
  };
  EXPECT_EQ(WinMain(nullptr, nullptr, "", SW_SHOWNORMAL), 7);
  EXPECT_EQ(WindowsVersion.size, 148u);
  EXPECT_FALSE(IsWin32sPlatform());
  EXPECT_EQ(at_start, 0);
  EXPECT_EQ(at_stop, 0);
  // Entering gives 0 while the lock exists and -2 once it has been deleted, which tells the two
  // stages apart.
  EXPECT_EQ(CommandLinkLockEnter(), -2);  // deleted after the loop
}

TEST_F(MainWindowTest, CloseAsksAndWritesTheSettings) {
  Start("");
  // The same window is closed twice. With No it must survive and nothing may be written, so the
  // settings entry still reads as the fixture's "<missing>" default; with Yes everything below
  // must happen.
  answer_ = IDNO;
  SendMessage(Main(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(Main()));
  EXPECT_EQ(boxes_, std::vector<std::string>{"Exit the ZOLTA program?"});
  EXPECT_EQ(Cnf("Windows", "Focus"), "<missing>");

  answer_ = IDYES;
  int positioned = 0;
  zt::FakeHardwarePort hardware;
  hardware.shutdownPositioning = [&] { ++positioned; };
  zt::ScopedPort<HardwarePort> registered(hardware);
  // Main() reads the window table anew at each call, so the handle is kept to ask about this very
  // window once it is closed.
  HWND main = Main();
  // With all the bits of the mask set the program counts the hardware as initialised, and the
  // close is then expected to call the port's shutdownPositioning exactly once.
  SysInitFlags = SysInitUseMask.load();  // the hardware initialised
  SendMessage(main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(positioned, 1);
  EXPECT_EQ(Cnf("Windows", "Focus"), "1");
  EXPECT_EQ(Cnf("Windows", "Maximize"), "1");
  // Maximised: the main rectangle is the screen less two icon heights.
  EXPECT_EQ(Cnf("Windows", "MAIN"), "0 0 1280 960 0");
  // The numbers are left, top, width, height and a last one that for a child window says whether
  // it is shown: the graph window stands at 261,158, is 379 by 284 and visible.
  EXPECT_EQ(Cnf("Windows", "GRAPH"), "261 158 379 284 1");
  MSG msg;
  // GetMessage returns false only for the quit message, whose wParam carries the exit code, here
  // 0.
  EXPECT_FALSE(GetMessage(&msg, nullptr));  // the quit message
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(LastHelpRequest().command, HelpCommand::kQuit);
}

TEST_F(MainWindowTest, TheActiveWindowIsSavedAsFocus) {
  Start("");
  // 7003 activates window kind 4, and that kind number, not the menu id, is what the close stores
  // as Focus.
  SendMessage(Main(), WM_COMMAND, 7003, 0);
  // DDE_mode marks the close as a remote one, so it goes through without the exit question. It is
  // put back to 0 at once because it is program-wide and would silence later closes too.
  DDE_mode = 1;
  SendMessage(Main(), WM_CLOSE, 0, 0);
  DDE_mode = 0;
  EXPECT_EQ(Cnf("Windows", "Focus"), "4");
}

TEST_F(MainWindowTest, DialogsLeaveTheHelpContextAsItWas) {
  Start("");
  EXPECT_EQ(HelpContext.load(), 7);
  // A template that does not exist gives -1. Even on this failing path the context has to be back
  // at the model window's 7.
  EXPECT_EQ(ShowDialog("NO_SUCH_TEMPLATE", nullptr, 0), -1);
  EXPECT_EQ(HelpContext.load(), 7);
}

TEST_F(MainWindowTest, RecentEntriesFillAListBox) {
  Start("");
  RecentList_Add(RecentMod, "c:\\m\\a.mod", "c:\\m\\a.mod");
  RecentList_Add(RecentMod, "c:\\m\\b.mod", "c:\\m\\b.mod");
  HWND box = CreateWindowEx(0, kListBoxClass, "", WS_CHILD, 0, 0, 100, 100, Main(), 1);
  // The function returns how many entries it added, and the list box is asked as well, so that the
  // count is not taken on trust.
  EXPECT_EQ(RecentList_FillListBox(RecentMod, box), 2);
  EXPECT_EQ(SendMessage(box, LB_GETCOUNT, 0, 0), 2);
}

TEST_F(MainWindowTest, CloseIsRefusedWhileAHardwareOperationRuns) {
  Start("");
  // Two separate refusals are tried in turn. Mode 2 without the cancel flag gives the "Must
  // cancel" text; below, mode 0 with the flag set and a busy bit gives the "Must finish" text.
  LongOperationMode = 2;  // a hardware procedure runs, not cancelled
  HardCancelFlag = 0;
  SendMessage(Main(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(Main()));
  LongOperationMode = 0;
  HardCancelFlag = 1;
  HardwareBusyBits = 4;
  SendMessage(Main(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(Main()));
  // Exactly two boxes means that a refused close never gets as far as the exit question, even
  // though the fixture would answer it with Yes.
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "Must cancel current Hardware operation before closing ZOLTA",
                        "Must finish current Hardware operation before closing ZOLTA"}));
  EXPECT_EQ(Cnf("Windows", "Focus"), "<missing>");
}

TEST_F(MainWindowTest, ARemoteCloseAsksNothing) {
  Start("");
  // A busy bit makes a user's close be refused, as the test before shows. A remote close goes
  // ahead in spite of it and still writes the settings.
  HardwareBusyBits = 1;
  DDE_mode = 1;
  HWND main = Main();
  SendMessage(main, WM_CLOSE, 0, 0);
  DDE_mode = 0;
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Cnf("Windows", "Focus"), "1");
}

TEST_F(MainWindowTest, StartsAgainFromTheSavedLayout) {
  // The file has to be there before Start, which reads the layout while it makes the windows.
  zt::WriteFileBytes(home_.file("zolta.cnf"),
                     "[Windows]\nMaximize=0\nMAIN=10 20 800 600 0\nFocus=9\nHARDWARE=5 6 300 200 1\n"
                     "[DRUX]\nMenuMode=1\n");
  Start("");
  RECT r{};
  GetWindowRect(Main(), &r);
  EXPECT_EQ(r.left, 10);
  // The third number of MAIN is a width, not a right edge: the window runs from 10 to 810, so the
  // difference is 800.
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_FALSE(IsZoomed(Main()));
  EXPECT_EQ(ActiveWindowKind, kWinHardware);  // 9 clamped to 6
  EXPECT_EQ(HelpContext.load(), 4);
  // The menu set comes from MenuMode in the other section of the file, so both sections have been
  // read.
  EXPECT_EQ(CurrentMenuSet, 1);
  EXPECT_EQ(GetMenuItemCount(GetMenu(Main())), 8);
}

TEST_F(MainWindowTest, HidingTheOnlyVisibleActiveChildActivatesTheFrame) {
  // The four other windows that a fresh start would show are saved as hidden (last number 0),
  // which leaves the fit window, kind 5, as the only visible one and the one named by Focus.
  zt::WriteFileBytes(home_.file("zolta.cnf"),
                     "[Windows]\nMODEL=0 0 330 158 0\nGRAPH=1 1 2 2 0\nGEN=1 1 2 2 0\n"
                     "EXP=1 1 2 2 0\nFIT=1 1 2 2 1\nFocus=5\n");
  Start("");
  EXPECT_EQ(ActiveWindowKind, kWinFit);
  // With no other visible child to pass the activation to, the frame itself becomes the active
  // window and brings its own menu bar.
  HideChildWindow(kWinFit);
  EXPECT_EQ(ActiveWindowKind, kWinMain);
  EXPECT_EQ(GetMenu(Main()), CurrentMenuBars[kWinMain]);
  // The frame has no entry among the window commands, so after the change none of the six may keep
  // its check mark.
  for (UINT id = 7000; id <= 7005; ++id)
    EXPECT_EQ(GetMenuState(GetMenu(Main()), id, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_FALSE(IsWindowVisible(WindowTable[kWinFit].hwnd));
  // The table keeps its own visible flag beside the window's real state; both must change
  // together.
  EXPECT_EQ(WindowTable[kWinFit].visible, 0);
}

TEST_F(MainWindowTest, WindowCommandsActivateAndLongOperationsBlockThem) {
  Start("");
  SendMessage(Main(), WM_COMMAND, 7003, 0);
  EXPECT_EQ(ActiveWindowKind, kWinExp);
  EXPECT_EQ(HelpContext.load(), 6);
  SendMessage(Main(), WM_COMMAND, 7005, 0);
  EXPECT_EQ(ActiveWindowKind, kWinHardware);
  EXPECT_TRUE(IsWindowVisible(WindowTable[kWinHardware].hwnd));
  // During a long operation the command is dropped. 7001 would otherwise make the graph window
  // active, so an unchanged hardware window proves the refusal.
  LongOperationMode = 1;
  SendMessage(Main(), WM_COMMAND, 7001, 0);
  EXPECT_EQ(ActiveWindowKind, kWinHardware);
}

// A client takes the menu bar away; activations install none until
// "menuenable" or Alt+M puts the active window's bar back.
TEST_F(MainWindowTest, RemoteMenuDisableAndEnable) {
  Start("");
  EXPECT_EQ(RunCommandBuffer("menudisable"), "OK");
  EXPECT_EQ(MenusDisabled.load(), 1);
  EXPECT_EQ(GetMenu(Main()), nullptr);
  EXPECT_EQ(CurrentMenuBar, nullptr);
  // The activation itself still works while the menus are off; only the bar is held back.
  SendMessage(Main(), WM_COMMAND, 7001, 0);
  EXPECT_EQ(ActiveWindowKind, kWinGraph);
  EXPECT_EQ(GetMenu(Main()), nullptr);
  EXPECT_EQ(RunCommandBuffer("menuenable"), "OK");
  EXPECT_EQ(MenusDisabled.load(), 0);
  // The bar put back belongs to the window active now, the graph window, and not to the model
  // window that was active when the menus were disabled.
  EXPECT_EQ(GetMenu(Main()), CurrentMenuBars[kWinGraph]);
  EXPECT_EQ(RunCommandBuffer("menudisable"), "OK");
  // WM_SYSCHAR is the character message of a key pressed with Alt, so 'm' here is Alt+M.
  SendMessage(Main(), WM_SYSCHAR, 'm', 0);
  EXPECT_EQ(MenusDisabled.load(), 0);
  EXPECT_EQ(GetMenu(Main()), CurrentMenuBars[kWinGraph]);
}

TEST_F(MainWindowTest, RemoteWindowCommandArrangesOneWindow) {
  Start("");
  // The focus is noted before the first command and compared after the last one: arranging windows
  // remotely must not move the user's keyboard focus.
  HWND focus = GetFocus();
  RECT main_client{};
  GetClientRect(Main(), &main_client);
  EXPECT_EQ(RunCommandBuffer("window(graph, maximize)"), "OK");
  EXPECT_EQ(ActiveWindowKind, kWinGraph);
  RECT r{};
  GetClientRect(WindowTable[kWinGraph].hwnd, &r);
  // A client rectangle starts at 0,0, so right and bottom are its width and height. A maximised
  // child fills the client area of the frame, measured above before the command.
  EXPECT_EQ(r.right, main_client.right);
  EXPECT_EQ(r.bottom, main_client.bottom);
  // Keys are found without regard to case (the argument text is lower case).
  EXPECT_EQ(RunCommandBuffer("window(Exp, size=10,20,300,200)"), "OK");
  EXPECT_EQ(ActiveWindowKind, kWinExp);
  GetClientRect(WindowTable[kWinExp].hwnd, &r);
  // Of size=10,20,300,200 the first two numbers are the position and the last two the size, so the
  // client area is 300 by 200.
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  EXPECT_EQ(RunCommandBuffer("window(exp, hide)"), "OK");
  EXPECT_FALSE(IsWindowVisible(WindowTable[kWinExp].hwnd));
  EXPECT_EQ(WindowTable[kWinExp].visible, 0);
  // Two numbers instead of four are refused with a message that names the expected form.
  EXPECT_EQ(RunCommandBuffer("window(size=1,2)"), "Error: size= needs x,y,width,height");
  // No window key: the main window is the target.
  EXPECT_EQ(RunCommandBuffer("window(minimize)"), "OK");
  EXPECT_TRUE(IsIconic(Main()));
  EXPECT_EQ(RunCommandBuffer("window(restore)"), "OK");
  EXPECT_FALSE(IsIconic(Main()));
  EXPECT_EQ(GetFocus(), focus);
}

// "input" shows the prompt with the variable's value as the default answer
// and stores what the user answered; Cancel keeps the default.
TEST_F(MainWindowTest, ScriptInputAsksTheUser) {
  // The port is registered by hand because this test does not call RegisterSubsystems; the guard
  // takes it away again at the end of the test.
  zt::ScopedPort<WindowPort> windows(ShellWindowsOwner());  // as RegisterSubsystems does
  Start("");
  zt::UiScript script;
  // Two answers are queued for the two input commands. The first types 12 over the default 5 and
  // presses OK, the second presses Cancel.
  script.Dialog([](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "MAIN_INPUT_DLG");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3001), "Thickness?");
    EXPECT_EQ(GetDlgItemTextS(r.dialog, 3002), "5");
    SetDlgItemText(r.dialog, 3002, "12");
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  script.Dialog([](const DialogRequest& r) { UserClick(GetDlgItem(r.dialog, IDCANCEL)); });
  // Each command replies with the variable's value. The second prompt starts from the 12 just
  // stored, so Cancel leaves 12 and does not go back to the 5 of the let command.
  EXPECT_EQ(RunCommandBuffer("let(t=5)\ninput(t=Thickness?)\ninput(t=Again?)"),
            "t = 5\r\nt = 12\r\nt = 12");
}

TEST_F(MainWindowTest, ResetLayoutScalesTheDefaultRectangles) {
  // The screen height differs from the fixture's 1024, and it must be set before Start, since the
  // scale depends on it.
  SetScreenSize(1280, 960);
  Start("");
  ResetWindowLayout();
  RECT r{};
  GetWindowRect(WindowTable[kWinGraph].hwnd, &r);
  RECT m{};
  GetWindowRect(Main(), &m);
  // Positions are taken relative to the frame. The graph window's saved default of 261 158 379 284
  // is doubled across, giving 522 and 758, and multiplied by about 2.133 down: 158 gives 337 and
  // 284 gives 605.9, cut to 605.
  EXPECT_EQ(r.left - m.left, 522);
  EXPECT_EQ(r.top - m.top, 337);
  EXPECT_EQ(r.right - r.left, 758);
  EXPECT_EQ(r.bottom - r.top, 605);
}

TEST_F(MainWindowTest, KeysOfTheMainWindow) {
  Start("");
  std::vector<std::string> seen;
  // The handler stands in for the hardware window and notes only key presses, so that other
  // messages sent to the window do not disturb the list.
  SetWindowCommandHandler(kWinHardware, [&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
    if (msg == WM_KEYDOWN) seen.push_back(std::string(1, static_cast<char>(wp)));
    return 0;
  });
  int correlation = 0;
  Services.fit_correlation = [&] { ++correlation; };
  SendMessage(Main(), WM_COMMAND, 7005, 0);
  // Escape sets the abort flag and still reaches the active child.
  SendMessage(Main(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(AbortFlag.load(), 1);
  EXPECT_EQ(seen, std::vector<std::string>{std::string(1, static_cast<char>(VK_ESCAPE))});
  // Ctrl+S in the hardware window is the hardware window's.
  SetKeyDown(VK_CONTROL, true);
  SendMessage(Main(), WM_KEYDOWN, 'S', 0);
  // The key press must reach one owner only: the correlation service stays uncalled while the
  // hardware window is active and gets the key.
  EXPECT_EQ(correlation, 0);
  EXPECT_EQ(seen.back(), "S");
  // 7004 activates the fit window. There the same Ctrl+S is taken by the main window and runs the
  // correlation service once.
  SendMessage(Main(), WM_COMMAND, 7004, 0);
  SendMessage(Main(), WM_KEYDOWN, 'S', 0);
  EXPECT_EQ(correlation, 1);
  // The key state is global to the program, so Ctrl is released before F1 is tried.
  SetKeyDown(VK_CONTROL, false);
  // F1 opens the help at the active window's context.
  SendMessage(Main(), WM_KEYDOWN, VK_F1, 0);
  EXPECT_EQ(LastHelpRequest().context, 10);
  EXPECT_EQ(LastHelpRequest().file, home_.file("zolta.hlp"));
}

TEST_F(MainWindowTest, F1InADialogOrMenuPostsTheHelpCommand) {
  Start("");
  MSG key{nullptr, WM_KEYDOWN, VK_F1, 0};
  // True means that the filter has taken the message and the dialog or menu does not see it; other
  // keys, like the 'A' below, pass through.
  EXPECT_TRUE(CallMessageFilter(key, MSGF_DIALOGBOX));
  MSG other{nullptr, WM_KEYDOWN, 'A', 0};
  EXPECT_FALSE(CallMessageFilter(other, MSGF_MENU));
  // The count is taken after the filter call but before the pump. Had the filter opened the help
  // directly, the request would already be in this number and the increase of one below would
  // fail.
  const int before = HelpRequestCount();
  PumpWindowMessages();
  EXPECT_EQ(HelpRequestCount(), before + 1);
}

TEST_F(MainWindowTest, AltDigitPicksASlotOnTheCurrentPage) {
  // The arguments are the current slot, the pages in use and the digit. A page has ten slots,
  // digit 1 is its first and digit 0 its tenth, so 0 on page 0 gives 9.
  EXPECT_EQ(AltDigitSlot(0, 1, 0), 9);
  // Slot 15 lies on page 1, whose slots start at 10; digit 3 is the third of them: 10 + 3 - 1 =
  // 12.
  EXPECT_EQ(AltDigitSlot(15, 2, 3), 12);
  EXPECT_EQ(AltDigitSlot(45, 2, 1), 10);  // page clamped to the pages in use
  Start("");
  int selected = -1;
  Services.current_slot = [] { return 15; };
  Services.slot_ready = [](int slot) { return slot != 13; };
  Services.select_slot = [&](int slot) { selected = slot; };
  // With two pages and slot 15 current, '3' picks slot 12 as worked out above and '4' picks 13,
  // the one slot that slot_ready refuses, so select_slot must not be called for it.
  Settings.num_pages = 2;
  EXPECT_EQ(SendMessage(Main(), WM_SYSCHAR, '3', 0), 0);
  EXPECT_EQ(selected, 12);
  SendMessage(Main(), WM_SYSCHAR, '4', 0);  // a slot whose sets cannot be had
  EXPECT_EQ(selected, 12);
}

// Every slot of the shell's service table, registered or not after start-up.
std::map<std::string, bool> ServicesRegistered() {
  const ShellServices& s = Services;
  // A std::function converts to true once it holds a target, so each entry tells whether its slot
  // was filled. A new slot needs a row here, as the caller compares the number of rows with the
  // size of the structure.
  return {
      {"env_load", bool(s.env_load)},
      {"exp_file_open", bool(s.exp_file_open)},
      {"model_file_open", bool(s.model_file_open)},
      {"env_load_dialog", bool(s.env_load_dialog)},
      {"env_save_dialog", bool(s.env_save_dialog)},
      {"defaults_dialog", bool(s.defaults_dialog)},
      {"run_tools_dialog", bool(s.run_tools_dialog)},
      {"about_dialog", bool(s.about_dialog)},
      {"debug_clip", bool(s.debug_clip)},
      {"generate_data", bool(s.generate_data)},
      {"add_layer_from_file", bool(s.add_layer_from_file)},
      {"start_fit", bool(s.start_fit)},
      {"exp_info", bool(s.exp_info)},
      {"exp_open_current", bool(s.exp_open_current)},
      {"range_select", bool(s.range_select)},
      {"fit_correlation", bool(s.fit_correlation)},
      {"current_slot", bool(s.current_slot)},
      {"slot_ready", bool(s.slot_ready)},
      {"select_slot", bool(s.select_slot)},
      {"dde_init", bool(s.dde_init)},
      {"dde_uninit", bool(s.dde_uninit)},
      {"tcp_init", bool(s.tcp_init)},
      {"tcp_stop", bool(s.tcp_stop)},
      {"publish_dynamic_data", bool(s.publish_dynamic_data)},
      {"menu_enable", bool(s.menu_enable)},
      {"announce_ready", bool(s.announce_ready)},
  };
}

// The services start-up leaves unregistered, and why.
const std::map<std::string, std::string>& AllowedUnregistered() {
  // The key must be spelled as in the table above; the text records the reason for the reader and
  // is not compared.
  static const std::map<std::string, std::string> allowed = {
      {"announce_ready", "the executable's own ready line, registered by its main"},
  };
  return allowed;
}

// The program's own start-up (the executable's registrations, then the
// window start) leaves no service of the shell unregistered but those on
// the allow-list.
TEST_F(MainWindowTest, EveryShellServiceIsRegisteredOrOnTheAllowList) {
  RegisterSubsystems();
  Start("");
  // The executable registers the remote servers too (after the start here,
  // so that no server is opened).
  RegisterRemoteServices();
  const std::map<std::string, bool> registered = ServicesRegistered();
  // The table above names every slot (all are functions of one size).
  EXPECT_EQ(sizeof(ShellServices), registered.size() * sizeof(std::function<void()>));
  for (const auto& [name, is] : registered) {
    const bool allowed = AllowedUnregistered().count(name) == 1;
    // The check fails both ways: for an empty slot that is not listed, and for a listed slot that
    // has been filled since, so the list cannot go stale.
    EXPECT_NE(is, allowed) << name << (is ? " is registered now" : " is left unregistered");
  }
  // The fixture does not undo RegisterSubsystems, so the data sets, calculation hooks and ports
  // are cleared here before the next test.
  DataSets_FreeAll();
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

// Alt+digit with the data slots' own services: a slot first used gets its
// sets and becomes the current one, no layer selected; the model window
// is repainted with it.
TEST_F(MainWindowTest, AltDigitAllocatesAndSelectsTheSlotWithTheDataServices) {
  RegisterSubsystems();
  Start("");
  // The third slot must start without data, otherwise the pointers found after the key would prove
  // nothing.
  ASSERT_EQ(ExpData[2].points, nullptr);
  CurrentLayerIndex = 1;
  // Start leaves the model window waiting to be painted. Clearing that first means that an update
  // region found later comes from the slot change.
  ValidateRect(WindowTable[kWinModel].hwnd, nullptr);
  EXPECT_EQ(SendMessage(Main(), WM_SYSCHAR, '3', 0), 0);
  EXPECT_NE(ExpData[2].points, nullptr);
  EXPECT_NE(GenData[2].points, nullptr);
  // From slot 0, on page 0, the digit 3 gives 0 + 3 - 1 = 2.
  EXPECT_EQ(CurrentSlotIndex, 2);
  EXPECT_EQ(CurrentLayerIndex, -1);
  EXPECT_TRUE(GetUpdateRect(WindowTable[kWinModel].hwnd, nullptr, false));
  // The slot and layer indexes are program-wide, so they are put back by hand before the sets are
  // freed.
  CurrentSlotIndex = 0;
  CurrentLayerIndex = 0;
  DataSets_FreeAll();
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

TEST_F(MainWindowTest, CommandLineFilesAreHandedToTheirOwners) {
  std::vector<std::string> calls;
  Services.env_load = [&](const std::string& p) { calls.push_back("env " + p); };
  Services.exp_file_open = [&](const std::string& p) { calls.push_back("exp " + p); };
  Services.model_file_open = [&](const std::string& p) { calls.push_back("mod " + p); };
  int inits = 0;
  zt::FakeHardwarePort hardware;
  hardware.autoInitialise = [&] { ++inits; };
  zt::ScopedPort<HardwarePort> registered(hardware);
  Start("AUTOINIT=0 \"c:\\runs\\s.env\" \"c:\\data\\si.dat\" \"c:\\m\\stack.mod\"");
  // The file name's extension decides the owner, and the files are handed over in the order of the
  // command line.
  EXPECT_EQ(calls, (std::vector<std::string>{"env c:\\runs\\s.env", "exp c:\\data\\si.dat",
                                             "mod c:\\m\\stack.mod"}));
  // Each opened file would set another folder; the one that stays is that of the last, stack.mod.
  EXPECT_EQ(Settings.dir, "c:\\m");
  // The argument was AUTOINIT=0, yet the initialisation ran once: the value 0 does not switch it
  // off.
  EXPECT_EQ(inits, 1);
}

TEST_F(MainWindowTest, StartUpRunsTheOwnersInOrder) {
  std::vector<std::string> calls;
  // The helper makes a callback that adds a fixed name to the list. The list is captured by
  // reference, so hooks, ports and services all write into one sequence and their order can be
  // compared across owners.
  auto note = [&calls](const char* what) { return [&calls, what] { calls.push_back(what); }; };
  CapacityHooks& hooks = GetCapacityHooks();
  hooks.allocate_exp_set0 = note("exp set 0");
  hooks.allocate_gen_set0 = note("gen set 0");
  // This hook and the wavelength table hook return a bool, which the helper's callbacks do not, so
  // they are written out.
  hooks.fit_arrays = [&] { calls.push_back("fit arrays"); return true; };
  hooks.init_data_types = note("data types");
  hooks.reset_all_models = note("models");
  hooks.model_wavelength_tables = [&](int n) {
    calls.push_back("wavelength tables " + std::to_string(n));
    return true;
  };
  zt::FakeFitPort fit;
  fit.buildWavelengthList = [&](int) { calls.push_back("wavelength list"); };
  zt::ScopedPort<FitPort> fitRegistered(fit);
  Services.dde_init = note("dde");
  zt::FakeGraphPort graphs;
  graphs.init = note("graph init");
  graphs.refresh = note("graph refresh");
  zt::ScopedPort<GraphPort> registered(graphs);
  Services.exp_file_open = [&](const std::string&) {
    EXPECT_TRUE(IsWindowVisible(Main()));  // files load once the windows stand
    calls.push_back("data file");
  };
  Services.tcp_init = note("tcp");
  Start("\"c:\\d\\x.dat\"");
  // The sequence to keep is: data arrays and models first, then the graphs and the wavelength
  // list, then the command line's file, and the TCP server last, so that no client is served
  // before the file is loaded.
  EXPECT_EQ(calls, (std::vector<std::string>{"exp set 0", "gen set 0", "fit arrays", "data types",
                                             "models", "wavelength tables 500", "graph init",
                                             "wavelength list", "dde", "graph refresh", "data file",
                                             "tcp"}));
}

TEST_F(MainWindowTest, AutoInitIsIgnoredForTheMultichannelFamily) {
  int inits = 0;
  zt::FakeHardwarePort hardware;
  hardware.autoInitialise = [&] { ++inits; };
  zt::ScopedPort<HardwarePort> registered(hardware);
  // The family is set after the fixture's resets and before Start, which is when the argument is
  // acted on. The same argument with value 0 did initialise in the command line test, so the
  // family alone makes the difference here.
  InstrumentFamily = 1;
  Start("AUTOINIT=1");
  EXPECT_EQ(inits, 0);
}

}  // namespace
