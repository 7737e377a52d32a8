// The hardware window as the program runs it: the hardware actions' title,
// "&Cancel" bar and status text, the layout of the painted status, the
// hardware menu, the command handler with Cancel while a procedure runs on
// another thread, the user messages, the motor file check and the remote
// "hardstatus", "hardinfo" and "hardcancel".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/app_busy.h"
#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/versions.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/mono/mono_select.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/link/top/hardware_menu.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/top/system_report.h"
#include "core/log.h"
#include "platform/clipboard.h"
#include "shell/shell_services.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/draw/display_list.h"
#include "platform/ui/window_dc.h"
#include "platform/dbus/remote_bus.h"
#include "shell/dde_server.h"
#include "shell/hardware_link.h"
#include "tests/shell/main_window_fixture.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/ctlsim.h"
#include "tests/support/ui_script.h"

namespace {

using namespace platform;

class HardwareWindowTest : public zt::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    zt::ResetRemoteCommands();  // this thread is the UI thread
    HardCancelFlag = 1;         // no procedure runs
    ResetProfileFilesState();   // hardware.cnf of this test's folder
    ResetLinkState();
    ResetVersions();  // a test that opened the link learned the controller's box
    ResetHardwareStatus();
    MonoReset();  // a model chosen by an earlier initialisation
    RegisterHardwareWindow();
    ports::RegisterShell(&ShellServicesOwner());
    ports::RegisterHardware(&HardwareTopOwner());
    Start("");
    hw_ = WindowTable[kWinHardware].hwnd;
    ASSERT_NE(hw_, nullptr);
    ASSERT_EQ(HardwareWindowHandle.load(), hw_);
  }
  void TearDown() override {
    if (tcp_) TCPStop();
    MainWindowTest::TearDown();
    ports::RegisterShell(nullptr);
    ports::RegisterHardware(nullptr);
    ResetLinkState();
    ResetVersions();
    ResetHardwareStatus();
    MonoReset();  // a model chosen by an earlier initialisation
    ResetInterpreter();
    ResetAppBusy();
    ResetProfileFilesState();
  }
  int StartTcp() {
    TcpLinkOptions options;
    options.command_port = 0;
    options.status_port = 0;
    EXPECT_TRUE(TCPStart(options));
    tcp_ = true;
    return TCPCommandPortBound();
  }
  std::string Title() const { return GetWindowTextS(hw_); }
  std::vector<draw::DrawOp> Texts() const {
    std::vector<draw::DrawOp> out;
    for (const draw::DrawOp& op : WindowContents(hw_).ops)
      if (op.kind == draw::OpKind::kText) out.push_back(op);
    return out;
  }
  void Metrics(double* lineHeight, double* charWidth) const {
    HDC dc = GetDC(hw_);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(hw_, dc);
    *lineHeight = tm.tmHeight + tm.tmExternalLeading;
    *charWidth = tm.tmAveCharWidth;
  }
  static std::vector<std::string> Labels(HMENU menu) {
    std::vector<std::string> out;
    for (const MenuItemInfo& item : GetMenuItems(menu)) out.push_back(item.text);
    return out;
  }
  static HMENU Built() {
    HMENU menu = CreatePopupMenu();
    HardwareMenuBuild(menu, 0);
    return menu;
  }
  static bool Greyed(HMENU menu, UINT id) {
    return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
  }

  HWND hw_ = nullptr;
  bool tcp_ = false;
};

TEST_F(HardwareWindowTest, AnActionTitlesTheWindowAndPutsTheCancelBarUpUntilItEnds) {
  ASSERT_EQ(Title(), "Hardware");
  {
    HardwareAction align("Align", 0, 1);
    EXPECT_EQ(Title(), "Hardware: Align");
    EXPECT_EQ(GetMenu(Main()), HardwareCancelMenu);
    EXPECT_EQ(GetMenuString(GetMenu(Main()), 8020, MF_BYCOMMAND), "&Cancel");
    EXPECT_EQ(ActiveWindowKind, kWinHardware);
    EXPECT_EQ(LongOperationMode.load(), 2);
    EXPECT_EQ(HardCancelFlag.load(), 0);
    EXPECT_EQ(AppBusyFlag.load(), 1);
    // The hardware menu holds only "&Cancel" meanwhile.
    EXPECT_EQ(Labels(Built()), std::vector<std::string>{"&Cancel"});
  }
  EXPECT_EQ(Title(), "Hardware");
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(HardCancelFlag.load(), 1);
  EXPECT_EQ(LongOperationMode.load(), 0);
  EXPECT_EQ(GetMenu(Main()), CurrentMenuBars[kWinHardware]);
  EXPECT_EQ(HardwareStatusTextGet(), "Hardware NOT Initialized");
  // An end without a start keeps the depth at 0 and still restores.
  HardwareActionEnd();
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(Title(), "Hardware");
}

TEST_F(HardwareWindowTest, AnInnerActionsEndRestoresTheOuterFlagAndOffset) {
  HardwareAction outer("Scan", 1, 2);
  {
    HardwareAction inner("Move", 0, 0);
    EXPECT_EQ(HardwareActionCancellable(), 0);
    EXPECT_EQ(HardwareStatusLineOffset(), 0);
    EXPECT_EQ(HardwareActionDepth(), 2);
    HardwareCancelIfCancellable();
    EXPECT_EQ(HardCancelFlag.load(), 0);  // not cancellable: goes on
  }
  EXPECT_EQ(HardwareActionDepth(), 1);
  EXPECT_EQ(HardwareActionCancellable(), 1);
  EXPECT_EQ(HardwareStatusLineOffset(), 2);
  EXPECT_EQ(GetMenu(Main()), HardwareCancelMenu);  // still the outer action's bar
  HardCancelFlag = 0;                              // the inner end told the procedure to stop
  HardwareStatusText("scanning");
  const std::vector<draw::DrawOp> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text->text, "<Esc> exits");
  EXPECT_EQ(draw::ColorText(texts[1].text->color), "#ff0000");
  HardwareCancelIfCancellable();
  EXPECT_EQ(HardCancelFlag.load(), 1);
}

// Where the status text goes: column 7 on line 1 + offset when no
// cancellable action runs, column 15 on line 0 + offset with the red
// "<Esc> exits" while one does.
TEST_F(HardwareWindowTest, TheStatusLayoutFollowsTheRunningAction) {
  double lh = 0, cw = 0;
  Metrics(&lh, &cw);
  ASSERT_GT(lh, 0);
  ASSERT_GT(cw, 0);
  struct Case {
    int action;  // -1 none, else its cancellable flag
    int offset;
    int column, line;
    bool esc;
  };
  const Case cases[] = {
      {-1, 0, 7, 1, false}, {0, 1, 7, 2, false}, {1, 1, 15, 1, true}, {1, 3, 15, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + " " + std::to_string(c.offset));
    std::unique_ptr<HardwareAction> action;
    if (c.action >= 0) action = std::make_unique<HardwareAction>("Test", c.action, c.offset);
    HardwareStatusText("first\nsecond");
    if (!action) {
      // Idle: the offset of the last action stays; start from 0 here.
      EXPECT_EQ(HardwareStatusLineOffset(), c.offset);
    }
    const std::vector<draw::DrawOp> texts = Texts();
    ASSERT_EQ(texts.size(), c.esc ? 3u : 2u);
    EXPECT_EQ(texts[0].text->text, "first" + std::string(63, ' '));
    EXPECT_EQ(texts[1].text->text, "second" + std::string(63, ' '));
    const double y0 = std::trunc((c.line + 0.1) * lh), y1 = std::trunc((c.line + 1.1) * lh);
    EXPECT_NEAR(texts[0].text->x, std::trunc(c.column * cw), 0.01);
    EXPECT_NEAR(texts[0].text->y - texts[0].text->ascent, y0, 1.0);
    EXPECT_NEAR(texts[1].text->y - texts[0].text->y, y1 - y0, 0.01);
    if (c.esc) {
      EXPECT_EQ(texts[2].text->text, "<Esc> exits");
    }
  }
}

TEST_F(HardwareWindowTest, TheStatusTextIsKeptWholeHoweverLong) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the port dump\n";
  ASSERT_GT(text.size(), 5008u);
  HardwareStatusText(text);
  EXPECT_EQ(HardwareStatusTextGet(), text);
  EXPECT_EQ(Texts().size(), 300u);
}

TEST_F(HardwareWindowTest, UserMessagesKeepTheNewestTwentyValuesAndSteerTheJog) {
  for (int i = 1; i <= 21; ++i) SendMessage(hw_, WM_USER + 2, static_cast<WPARAM>(i), 0);
  EXPECT_EQ(gWM_USER2_cnt, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(gWM_USER2[static_cast<std::size_t>(i)], 21 - i);
  struct Case {
    int a, code;
    std::atomic<int>* field;
    int expected;
  };
  const Case cases[] = {{7, 200, &ZStageJog.firstAxis, 3},
                        {7, 201, &ZStageJog.firstAxis, -3},
                        {2, 210, &TiltJog.firstAxis, -2},
                        {-9, 213, &TiltJog.secondAxis, -3},
                        {9, 215, &TiltJog.stopRequest, 9},
                        {1, 222, &TranslatorJog.secondAxis, -1},
                        {5, 111, &user1off, 5},
                        {5, 150, &user1off, 5}};
  for (const Case& c : cases) {
    SendMessage(hw_, WM_USER + 2, static_cast<WPARAM>(c.a), 0);
    SendMessage(hw_, WM_USER + 3, static_cast<WPARAM>(c.code), 0);
    EXPECT_EQ(c.field->load(), c.expected) << c.code;
  }
  // The scale: (C + B / 2^31) * 10^(A - 256), B unsigned.
  for (int v : {3, 1 << 30, 257}) SendMessage(hw_, WM_USER + 2, static_cast<WPARAM>(v), 0);
  SendMessage(hw_, WM_USER + 3, 101, 0);
  EXPECT_DOUBLE_EQ(user1x.load(), 35.0);
  for (auto [w, speed] : {std::pair{-50, -3}, {7, 1}, {10, 2}, {-1, -1}}) {
    SendMessage(hw_, WM_USER + 1, static_cast<WPARAM>(static_cast<std::intptr_t>(w)), 0);
    EXPECT_EQ(ZStageJog.firstAxis.load(), speed) << w;
  }
}

TEST_F(HardwareWindowTest, TheMotorFileVersionGivesItsState) {
  zt::WriteFileBytes(home_.file("hardware.cnf"), "[Hardware]\n");
  struct Case {
    double version;
    int state;
  };
  for (const Case& c : {Case{3.6, 2}, Case{3.633, 0}, Case{3.7, 0}}) {
    MotorFileState[0] = 0;
    std::string bytes(488, '\0');
    std::memcpy(bytes.data() + 480, &c.version, 8);  // little-endian on this machine
    zt::WriteFileBytes(home_.file("motor_s.cnf"), bytes);
    EXPECT_EQ(HardwareCnfCheck(), 1);
    EXPECT_EQ(MotorFileState[0].load(), c.state) << c.version;
    EXPECT_DOUBLE_EQ(MotorFileVersion[0].load(), c.version);
  }
  std::remove(home_.file("motor_s.cnf").c_str());
  EXPECT_EQ(HardwareCnfCheck(), 1);
  EXPECT_EQ(MotorFileState[0].load(), 1);
  // Without hardware.cnf the user is asked; Cancel stops the initialisation.
  std::remove(home_.file("hardware.cnf").c_str());
  answer_ = IDCANCEL;
  EXPECT_EQ(HardwareCnfCheck(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("No hardware configuration file was found.  The configuration file", 0),
            0u);
}

// The operator's name is asked for and logged; a remote command asks
// nothing.
TEST_F(HardwareWindowTest, InitUserLogAsksForTheNameUnlessARemoteCommandRuns) {
  {
    zt::UiScript ui;
    ui.Dialog([](const DialogRequest& r) {
      EXPECT_EQ(GetWindowTextS(r.dialog), "ZOLTA32 Hardware Log");
      SetDlgItemText(r.dialog, 296, "Ada");
      SendMessage(r.dialog, WM_COMMAND, 200, 0);
    });
    EXPECT_EQ(InitUserLog(), 0);
  }
  EXPECT_EQ(HardwareUserNameGet(), "Ada");
  DDE_mode = 1;
  InitUserLog();
  DDE_mode = 0;
  const std::string log = zt::ReadFileBytes(home_.file("current.log"));
  EXPECT_NE(log.find("Init User: Ada (v3.698,"), std::string::npos);
  EXPECT_NE(log.find("Init User: (DDE link) (v3.698,"), std::string::npos);
}

TEST_F(HardwareWindowTest, TheMenuFollowsTheConfiguration) {
  HMENU menu = Built();
  EXPECT_EQ(Labels(menu),
            (std::vector<std::string>{"&File", "&Initialize", "&Acquire Data", "&Move", "&Setup"}));
  EXPECT_EQ(InstrumentFamily.load(), 0);
  HMENU acquire = GetSubMenu(menu, 2);
  EXPECT_EQ(GetMenuString(acquire, 8002, MF_BYCOMMAND), "&Align Sample");
  EXPECT_FALSE(Greyed(acquire, 8002));
  EXPECT_TRUE(Greyed(acquire, 8007));  // no translation scan possible
  DestroyMenu(menu);

  HardwareCnfPut("Hardware", "BaseType", "manual");
  HardwareCnfPut("Hardware", "QuadConfig", "0");
  menu = Built();
  EXPECT_TRUE(Greyed(GetSubMenu(menu, 2), 8002));
  DestroyMenu(menu);
  HardwareCnfPut("Hardware", "QuadConfig", "1 0 1 -1 0 1");
  menu = Built();
  EXPECT_FALSE(Greyed(GetSubMenu(menu, 2), 8002));
  DestroyMenu(menu);

  // Development items and presence flags.
  HardwareCnfPut("Hardware", "Development", "1");
  HardwarePresence.zStage = 1;
  menu = Built();
  HMENU move = GetSubMenu(menu, 3);
  EXPECT_EQ(Labels(move),
            (std::vector<std::string>{"&Monochromator", "&Angle of Incidence", "&Polarizer",
                                      "&Translator", "&Z-Stage", "T&ilter", "&Quad Motor",
                                      "Mono&Source", "&Beam Splitter", "Home &Veltrin"}));
  EXPECT_TRUE(Greyed(move, 8042));
  DestroyMenu(menu);

  HardwareCnfPut("hardware", "type", "tqq");
  menu = Built();
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"&File", "&Initialize", "&Align", "&Calibrate",
                                                    "Ellipsometric &Data", "&Signal"}));
  EXPECT_EQ(InstrumentFamily.load(), 1);
  DestroyMenu(menu);
  // Their procedures are not built: the bar greys them and chosen anyway
  // they say so.
  MBM(-1);
  HMENU bar = CurrentMenuBars[kWinHardware];
  // Its system calibration, dynamic acquisition and signal are built.
  for (UINT id : {8017u, 8018u, 8019u}) EXPECT_FALSE(Greyed(bar, id)) << id;
  for (UINT id : {8015u, 8016u}) {
    EXPECT_TRUE(Greyed(bar, id)) << id;
    EXPECT_EQ(HardwareCommand(WM_COMMAND, id, 0), 0);
    EXPECT_NE(HardwareStatusTextGet().find("is not available yet"), std::string::npos) << id;
    EXPECT_EQ(HardwareBusyBits.load(), 0);
  }
  EXPECT_EQ(HardwareStatusTextGet(), "Align is not available yet");
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8022, 0), 1);  // no row
  EXPECT_EQ(HardwareCommand(WM_KEYDOWN, 'A', 0), 1);
}

// The menu greys exactly the commands without a procedure: each one it
// greys answers "... is not available yet" and starts nothing, in both
// families. (A procedure built without the menu learning of it would stay
// greyed for the user: chosen here, it would not say it is unavailable.)
TEST_F(HardwareWindowTest, EveryCommandTheMenuGreysSaysItIsNotAvailable) {
  for (const char* type : {"rae", "tqq"}) {
    SCOPED_TRACE(type);
    HardwareCnfPut("hardware", "type", type);
    DestroyMenu(Built());
    int greyed = 0;
    for (int id = 8000; id <= 8069; ++id) {
      if (HardwareCommandAvailable(id)) continue;
      ++greyed;
      HardwareStatusText("", 0);
      HardwareCommand(WM_COMMAND, static_cast<WPARAM>(id), 0);
      const std::string text = HardwareStatusTextGet();
      EXPECT_TRUE(text.empty() || text.find("is not available yet") != std::string::npos)
          << id << ": " << text;
      EXPECT_EQ(HardwareBusyBits.load(), 0) << id;
    }
    EXPECT_GT(greyed, 0);
  }
  // What the user meets most: the system calibration's set-up, the signal
  // display and the monochromator's manual control are offered.
  HardwareCnfPut("hardware", "type", "rae");
  DestroyMenu(Built());
  for (int id : {8003, 8008, 8013, 8054}) EXPECT_TRUE(HardwareCommandAvailable(id)) << id;
}

TEST_F(HardwareWindowTest, ARightClickOffersTheMenuAndItsChoiceReachesTheHandler) {
  std::vector<std::string> shown;
  SetPopupResponder([&](HMENU popup, int, int, HWND) -> UINT {
    shown = Labels(popup);
    return 8066;  // a positioner install entry: the status is rebuilt
  });
  HardwareStatusText("old");
  SendMessage(hw_, WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10));
  ASSERT_TRUE(zt::PumpUntil([] { return HardwareStatusTextGet() != "old"; }));
  SetPopupResponder(nullptr);
  EXPECT_EQ(shown,
            (std::vector<std::string>{"&File", "&Initialize", "&Acquire Data", "&Move", "&Setup"}));
  EXPECT_EQ(HardwareStatusTextGet(), "Hardware NOT Initialized");
  // Closing the window only hides it.
  ShowWindow(hw_, SW_SHOW);
  SendMessage(hw_, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hw_));
  EXPECT_FALSE(IsWindowVisible(hw_));
}

// A procedure on a second thread, as the TCP/IP runner runs them, holds a
// cancellable action and polls the flag while the UI thread goes on.
TEST_F(HardwareWindowTest, CancelStopsAProcedureOnAnotherThreadAndOtherCommandsAreDeclined) {
  zt::PrivateBus bus;
  const bool withBus = bus.ok() && zt::HaveTool("busctl");
  if (!withBus && zt::InCI()) FAIL() << "no private D-Bus daemon or busctl (CI runs every test)";
  for (const std::string how : {"menu", "hardcancel", "dbus"}) {
    SCOPED_TRACE(how);
    if (how == "dbus" && !withBus) continue;
    std::atomic<int> started{0}, polls{0};
    auto procedure = zt::Spawn<int>([&] {
      HardwareBusyBits = 3;  // as for a procedure its command started
      HardwareAction action("Test Procedure", 1, 1);
      started = 1;
      while (HardCancelFlag.load() == 0) {
        ++polls;
        HardwareStatusText("step " + std::to_string(polls.load()));
        WaitWithMessages(1);
      }
      HardwareBusyBits = 0;
      return polls.load();
    });
    ASSERT_TRUE(zt::PumpUntil([&] { return started.load() == 1 && polls.load() > 2; }));
    EXPECT_EQ(Title(), "Hardware: Test Procedure");
    EXPECT_EQ(GetMenu(Main()), HardwareCancelMenu);
    // Another hardware command is declined and starts nothing.
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8003, 0), 1);
    EXPECT_EQ(HardwareStatusTextGet().find("not available"), std::string::npos);
    // Closing is refused.
    boxes_.clear();
    SendMessage(Main(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(Main()));
    EXPECT_EQ(boxes_, std::vector<std::string>{
                          "Must cancel current Hardware operation before closing ZOLTA"});
    if (how == "menu") {
      SendMessage(Main(), WM_COMMAND, 8020, 0);
      EXPECT_EQ(HardCancelFlag.load(), 1);
      EXPECT_TRUE(Greyed(HardwareCancelMenu, 8020));
    } else if (how == "dbus") {
      ASSERT_TRUE(ZOLTADdeInitOn(bus.address()));
      const std::string address = bus.address();
      auto call = zt::Spawn<zt::ToolResult>([address] {
        const std::string command = "hardcancel";
        return zt::BusctlCall(address, platform::dbus::kControlPath,
                              platform::dbus::kControlInterface, "Request", &command);
      });
      EXPECT_EQ(zt::PumpFor(call).out, "OK");
      ZOLTADdeUnInit();
    } else {
      const int port = StartTcp();
      const std::string end(1, kTcpTerminator);
      auto tcp = zt::Spawn<std::string>([port, end] {
        return zt::TcpExchange(port, "hardcancel" + end + "hardstatus" + end, 1);
      });
      EXPECT_EQ(zt::PumpFor(tcp), "Init=0, Cal=0" + end);
    }
    EXPECT_GT(zt::PumpFor(procedure), 2);
    EXPECT_EQ(HardwareActionDepth(), 0);
    EXPECT_EQ(Title(), "Hardware");
    EXPECT_EQ(GetMenu(Main()), CurrentMenuBars[kWinHardware]);
  }
}

TEST_F(HardwareWindowTest, StatusCommandsOverTheCommandPort) {
  const int port = StartTcp();
  const std::string end(1, kTcpTerminator);
  auto tcp = zt::Spawn<std::string>([port, end] {
    return zt::TcpExchange(port, "hardstatus" + end + "hardinfo" + end + "hardinfo(dl_dde=1)" + end,
                           3);
  });
  EXPECT_EQ(zt::PumpFor(tcp),
            "Init=0, Cal=0" + end + "$sysinit=0, $syscal=0" + end + "$sysinit=0, $syscal=0" + end);
  EXPECT_EQ(dl_dde.load(), 1);
  dl_dde = 0;
  HardwareStatusShow();
  EXPECT_EQ(HardwareStatusTextGet(), "Hardware NOT Initialized");
  // Initialised over TCP/IP: the address and the calibration state.
  SysInitFlags = SysInitUseMask.load();
  ControllerIpTextSet("127.000.000.001");
  DL_Mono = 1;  // shown with the others, but does not bring the line alone
  HardwareStatusShow();
  // The generator's polarizer block follows the state.
  const std::string polarizer = StrPrintf("Polarizer = %.2f\xB0\n\n", CurrentPsg()->PolAzimuth());
  EXPECT_EQ(HardwareStatusTextGet(),
            "Hardware Initialized @ 127.000.000.001 but NOT Calibrated\n\n" + polarizer);
  EXPECT_EQ(RunCommandBuffer("hardstatus"), "Init=1, Cal=0");
  EXPECT_EQ(RunCommandBuffer("hardinfo"),
            "$sysinit=1, $syscal=0, $sysar=0, $pl210=0, $sysxy=0, $sysrt=0, $autoaoi=0, $autoz=0, "
            "$autotilt=0, $syswindows=0, ");
  ControllerIpTextSet("");
  SystemNotCalibrated = 0;
  DL_Calib = 2;
  HardwareStatusShow();
  EXPECT_EQ(HardwareStatusTextGet(), "Hardware Initialized  & Calibrated\n\n" + polarizer +
                                         "\nDL_Update=0,Calib=2,Acquire=0,Align=0,Mono=1,Meas=0\n"
                                         "DL_Fit=0,File=0,Gen=0,Exp=0,Model=0");
  SysInitFlags = 0;
}

// The port-byte commands open the link themselves and leave it closed.
TEST_F(HardwareWindowTest, PortBytesOverTheCommandPort) {
  zt::CtlSim sim(home_.path());
  ASSERT_TRUE(sim.started());
  ResetProfileFilesState();
  const int port = StartTcp();
  const std::string end(1, kTcpTerminator);
  auto tcp = zt::Spawn<std::string>([port, end] {
    return zt::TcpExchange(port,
                           "byteset(addr=0x310, val=0x88)" + end + "byteget(addr=0x310)" + end +
                               "byteget" + end + "byteget(addr=-1)" + end,
                           4);
  });
  EXPECT_EQ(zt::PumpFor(tcp), "set addr= 784 (0x0310) ->  136 (0x0088)" + end +
                                  "get addr= 784 (0x0310) ->  136 (0x0088)" + end +
                                  "Error: Incorrect Parameters!" + end + "Error: Invalid Address" +
                                  end);
  EXPECT_EQ(sim.Control("port 784"), "136");
  EXPECT_EQ(sim.LogLines("> 0053 784 136 |").size(), 1u) << sim.Log();
  EXPECT_EQ(SysInitFlags.load() & 0x0F, 0u);
}

// Port and bit arguments that are not whole numbers, or beyond the words
// the link carries (which would wrap into another port, byte or bit), are
// refused with the range in the reply and send nothing.
TEST_F(HardwareWindowTest, PortAndBitArgumentsBeyondTheirWordsAreRefused) {
  zt::CtlSim sim(home_.path());
  ASSERT_TRUE(sim.started());
  ResetProfileFilesState();
  ASSERT_EQ(EstablishLink(0), 0);
  SysInitFlagAdd(0xFF);
  ASSERT_EQ(RunCommandBuffer("byteset(addr=0x310, val=0x88)"),
            "set addr= 784 (0x0310) ->  136 (0x0088)");
  ASSERT_EQ(RunCommandBuffer("setbit(bit=7, val=1)"), "OK");
  const int port = StartTcp();
  const std::string end(1, kTcpTerminator);
  struct Case {
    const char* command;
    const char* reply;
  };
  const Case cases[] = {
      {"byteset(addr=nan, val=1)", "Error: Incorrect Parameters!"},
      {"byteset(addr=0x310, val=nan)", "Error: Incorrect Parameters!"},
      {"byteset(addr=784.5, val=1)", "Error: Incorrect Parameters!"},
      {"byteset(addr=0x10310, val=0x11)",
       "Error: Invalid Address! The address lies in 0 to 65535 (0xFFFF)."},
      {"byteset(addr=99999999999999999999, val=1)", "Error: Incorrect Parameters!"},
      {"byteset(addr=0x310, val=0x10088)",
       "Error: Invalid Value! The value lies in -32768 to 65535 (0xFFFF)."},
      {"byteget(addr=65536)", "Error: Invalid Address. The address lies in 0 to 65535 (0xFFFF)."},
      {"setbit(bit=nan, val=0)", "Error: Incorrect Parameters."},
      {"setbit(bit=7, val=nan)", "Error: Incorrect Parameters."},
      {"setbit(bit=65543, val=0)",
       "Error: Invalid value for bitnum. A bit number lies in 0 to 32767."},
      {"setbit(bit=7, val=2)", "Error: Invalid value. A bit is set to 0 or 1."},
  };
  std::string commands, expected;
  for (const Case& c : cases) {
    commands += c.command + end;
    expected += c.reply + end;
  }
  const std::size_t frames = sim.LogLines("> ").size();
  const int count = static_cast<int>(std::size(cases));
  auto tcp = zt::Spawn<std::string>(
      [port, commands, n = count] { return zt::TcpExchange(port, commands, n); });
  EXPECT_EQ(zt::PumpFor(tcp), expected);
  EXPECT_EQ(sim.LogLines("> ").size(), frames) << sim.Log();
  EXPECT_EQ(sim.Control("port 784"), "136");
  EXPECT_EQ(sim.Control("out 7"), "1");
  SysInitFlags = 0;
}

// "hardinit" runs on the TCP/IP runner while the keep-alive thread checks
// the controller every second; a "hardcancel" that arrives meanwhile is
// taken by the receiver at once and stops nothing: the initialisation is
// not cancellable.
// The headings of a report and whether each section ends with its row
// before the next heading begins.
bool HwReportSectionsEndWithTheirRow(const std::string& r, int* sections) {
  *sections = 0;
  for (std::size_t at = r.find("***** "); at != std::string::npos; ++*sections) {
    const std::size_t next = r.find("\n***** ", at + 1);
    const std::string section =
        r.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
    if (section.size() < std::strlen(kReportRow) ||
        section.compare(section.size() - std::strlen(kReportRow), std::string::npos, kReportRow) !=
            0)
      return false;
    at = next == std::string::npos ? next : next + 1;
  }
  return true;
}

// "getdebugstuff" over the command port after "hardinit" on the simulator:
// the About text and the version ranges, the detailed status and the
// hardware's own sections of hardware.cnf, within 28,000 characters; a
// secret-looking key in another section or in [Hardware], and what the log
// holds of other commands, are absent. The menu's copy holds the whole
// configuration and the logs; a limit of 100 leaves the logs' headings only.
TEST_F(HardwareWindowTest, GetdebugstuffGivesWhatDiagnosisNeedsAndNoOtherKeys) {
  zt::CtlSim sim(home_.path());
  ASSERT_TRUE(sim.started());
  HardwareCnfPut("Network", "Password", "hunter2-remote");
  HardwareCnfPut("Hardware", "ServicePassword", "kept-at-home");
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  ResetProfileFilesState();
  LogMessage("another client: filesend(name=private.txt)");
  const int port = StartTcp();
  const std::string end(1, kTcpTerminator);
  auto tcp = zt::Spawn<std::string>(
      [port, end] { return zt::TcpExchange(port, "hardinit" + end + "getdebugstuff" + end, 2); });
  const std::string both = zt::PumpFor(tcp);
  ASSERT_EQ(both.rfind("OK" + end, 0), 0u) << both;
  const std::string r = both.substr(3, both.size() - 4);
  EXPECT_LE(r.size(), 28000u);
  for (const char* part :
       {"***** About Box: \n", "ZOLTA32 Version 3.698", "***** Hardware Version Info: \n",
        "ZOLTA32: hardware=[", "***** Enhanced Hardware Window Display: \n", "Hardware Initialized",
        "[Hardware]", "CmdWaitConst=2"})
    EXPECT_NE(r.find(part), std::string::npos) << part << "\n" << r;
  for (const char* absent : {"hunter2-remote", "[Network]", "kept-at-home", "filesend",
                             "***** Current Log", "***** DruxCM32 Log"})
    EXPECT_EQ(r.find(absent), std::string::npos) << absent;
  int sections = 0;
  EXPECT_TRUE(HwReportSectionsEndWithTheirRow(r, &sections)) << r;
  EXPECT_EQ(sections, 5);

  // The menu's copy (No to saving a file): everything, the logs included.
  {
    zt::UiScript ui;
    ui.BoxAnswer(IDNO);
    ASSERT_TRUE(Services.debug_clip);
    Services.debug_clip();
  }
  // The clipboard holds CR LF line ends.
  std::string clip;
  for (char ch : GetClipboardText())
    if (ch != '\r') clip.push_back(ch);
  for (const char* part : {"[Network]", "hunter2-remote", "kept-at-home", "***** Current Log:\n",
                           "filesend(name=private.txt)", "***** DruxCM32 Log:\n"})
    EXPECT_NE(clip.find(part), std::string::npos) << part;
  EXPECT_TRUE(HwReportSectionsEndWithTheirRow(clip, &sections));
  EXPECT_EQ(sections, 6);

  std::string small;
  SystemInfoReport(small, 100);
  EXPECT_NE(small.find(std::string("***** DruxCM32 Log:\n") + kReportRow), std::string::npos);
  const std::string tail = std::string("***** Current Log:\n") + kReportRow;
  ASSERT_GE(small.size(), tail.size());
  EXPECT_EQ(small.substr(small.size() - tail.size()), tail);
  HardwareShutdown();
  ResetHardwareInit();
  SysInitFlags = 0;
}

TEST_F(HardwareWindowTest, HardinitOnTheCommandPortWhileTheKeepAliveChecks) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");
  zt::CtlSim sim(home_.path());
  ASSERT_TRUE(sim.started());
  ResetProfileFilesState();
  ASSERT_EQ(sim.Control("delay 0xB000 1500"), "OK");
  const int port = StartTcp();
  const std::string end(1, kTcpTerminator);
  auto tcp = zt::Spawn<std::string>([port, end] {
    return zt::TcpExchange(port, "hardinit" + end + "hardcancel" + end + "hardstatus" + end, 2);
  });
  EXPECT_EQ(zt::PumpFor(tcp), "OK" + end + "Init=1, Cal=0" + end);
  EXPECT_EQ(sim.LogLines("> B000").size(), 1u);
  EXPECT_EQ(sim.LogLines("> B021").size(), 1u) << sim.Log();
  EXPECT_EQ(HardwareActionDepth(), 0);
  // The keep-alive thread checks again once the initialisation is over.
  const std::size_t checks = sim.LogLines("> 6107").size();
  EXPECT_TRUE(zt::PumpUntil([&] { return sim.LogLines("> 6107").size() > checks; }));
  HardwareShutdown();
  ResetHardwareInit();
  SysInitFlags = 0;
}

}  // namespace
