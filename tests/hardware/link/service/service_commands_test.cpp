// The controller's service commands and the I/O dump against the
// simulator: each command's precondition, its frame and its reply; the dump
// against a Python rendering of the simulator's bits
// (fixtures/port_dump.py); bad arguments as a table.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/hard_cancel.h"
#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/service/firmware_update.h"
#include "hardware/link/service/port_dump.h"
#include "hardware/link/service/service_commands.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_command.h"
#include "platform/clipboard.h"
#include "platform/message_pump.h"
#include "platform/ui/input.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

class ServiceCommandsTest : public zt::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    InternalIoBoardOffset = -1;
  }
  void TearDown() override {
    InternalIoBoardOffset = -1;
    LinkTest::TearDown();
  }
  static std::string Run(void (*handler)(), const std::string& args) {
    DDE_mode = 1;
    DDE_Args = DDE_ArgsCase = args;
    DDE_Return = "OK";
    handler();
    DDE_mode = 0;
    return DDE_Return;
  }
  // The link up and every initialisation bit set, as after "hardinit".
  void Initialised() {
    ASSERT_EQ(EstablishLink(0), 0);
    SysInitFlagAdd(0x3FFF);
  }
};

TEST_F(ServiceCommandsTest, WithoutTheHardwareTheCommandsSayWhatIsMissing) {
  struct Case {
    void (*handler)();
    const char* args;
    const char* reply;
  } cases[] = {
      {DDE_DmaList, "ch0=1", "Error:  Hardware is NOT Initialized."},
      {DDE_RemoteDelay, "100", "Error:  Hardware is NOT Initialized."},
      {DDE_CmosTime, "win", "Error:  Hardware is NOT Initialized."},
      {DDE_CalcComputerSpeed, "", "Error:  Hardware is NOT Initialized."},
      {DDE_PortDump2, "", "Error:  Hardware is NOT Initialized."},
      // No controller to open a link to.
      {DDE_MultiPacketTest, "", "Error:  Hardware COULD NOT be Initialized!"},
      {DDE_RemoteQuit, "", "Error:  Hardware COULD NOT be Initialized!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.handler, c.args), c.reply) << c.args;
  OfflineMode = 1;
  EXPECT_EQ(Run(DDE_CalcComputerSpeed, ""), "Simulation Mode");
  EXPECT_EQ(Run(DDE_CmosTime, ""), "Simulation Mode");
}

TEST_F(ServiceCommandsTest, ThePortDumpMatchesThePythonRenderingOfTheSimulatorsBits) {
  CtlSim sim(home.path(), {"--modulation", "closed", "--box", "3"});
  ASSERT_TRUE(sim.started());
  for (const char* line : {"in 0 1", "in 3 0", "in 17 1", "in 130 1", "in 199 0"})
    ASSERT_EQ(sim.Control(line), "OK");
  Initialised();
  InternalIoBoardOffset = 32;  // a PL210 with the internal board in slot 32
  const std::string want =
      zt::ReadFileBytes(zt::SourceDir() + "/tests/hardware/link/service/fixtures/port_dump.txt");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(Run(DDE_PortDump2, "switchcount=9"), want);
  // The switch count is limited to 5; the group is 0.
  EXPECT_EQ(sim.LogLines("> 6019 0 5 |").size(), 1u) << sim.Log();
  EXPECT_EQ(Run(DDE_PortDump2, ""), want);
  EXPECT_EQ(sim.LogLines("> 6019 0 3 |").size(), 1u);
  // A dump that does not come is an error, not a dump of zeros.
  ASSERT_EQ(sim.Control("garble 0x6019 cut"), "OK");
  EXPECT_EQ(Run(DDE_PortDump2, "").rfind("Error: ", 0), 0u);
}

// The multichannel family's I/O dump chord (Ctrl+Alt+Shift+N over a
// remote link): the simulator's ports, as the Python rendering has them,
// stand in the status until Escape; a killed simulator ends the dump too.
TEST_F(ServiceCommandsTest, TheIoDumpChordShowsThePortsUntilEscapeOrALostLink) {
  ports::RegisterHardware(&HardwareServiceOwner());
  const int keptFamily = InstrumentFamily.load();
  CtlSim sim(home.path(), {"--modulation", "closed", "--box", "3"});
  ASSERT_TRUE(sim.started());
  for (const char* line : {"in 0 1", "in 3 0", "in 17 1", "in 130 1", "in 199 0"})
    ASSERT_EQ(sim.Control(line), "OK");
  Initialised();
  InternalIoBoardOffset = 32;
  ASSERT_EQ(RemoteLink.load(), 1);
  InstrumentFamily = 1;
  // The lines of the bits set in the simulator (the multichannel family
  // marks no board bits).
  const char* const want[] = {"000.  1__0____", "016.  _1__1___", "128.  __1_____",
                              "192.  _______0"};
  const auto shown = [&] {
    const std::string status = HardwareStatusTextGet();
    for (const char* line : want)
      if (status.find(line) == std::string::npos) return false;
    return true;
  };
  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "Escape");
    HardCancelFlag = 0;
    HardwareStatusText("");
    const std::size_t before = sim.LogLines("> 6019 0 3 |").size();
    for (int m : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(m, true);
    auto run = std::async(std::launch::async,
                          [] { return HardwareCommand(WM_KEYDOWN, static_cast<WPARAM>('N'), 0); });
    EXPECT_TRUE(waitFor([&] {
      return shown() && sim.LogLines("> 6019 0 3 |").size() >= before + 2;
    })) << HardwareStatusTextGet();
    if (kill)
      sim.Kill();
    else
      HardwareCommand(WM_KEYDOWN, VK_ESCAPE, 0);
    // The lost link's error box comes to this thread, the user-interface
    // thread, which answers it while it waits.
    EXPECT_TRUE(waitFor([&] {
      platform::PumpMessages();
      return run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    run.get();
    for (int m : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(m, false);
    EXPECT_EQ(HardwareBusyBits.load(), 0);
  }
  InstrumentFamily = keptFamily;
  ports::RegisterHardware(nullptr);
}

TEST_F(ServiceCommandsTest, TheServiceCommandsSendTheirFramesAndReply) {
  CtlSim sim(home.path(), {"--modulation", "closed"});
  ASSERT_TRUE(sim.started());
  Initialised();

  // Channel numbers outside 0 to 3 are sent as 0.
  EXPECT_EQ(Run(DDE_DmaList, "ch0=9, ch1=2, ch2=-1, ch3=3"), "OK");
  EXPECT_EQ(sim.LogLines("> B032 0 2 0 3 |").size(), 1u) << sim.Log();

  EXPECT_EQ(Run(DDE_MultiPacketTest, "numints=3, pktsize=5"), "ModeFlag=0 PktSize=10 NumInts=3");
  EXPECT_EQ(sim.LogLines("> 6021 0 10 3 |").size(), 1u);
  EXPECT_EQ(platform::GetClipboardText(), "     0\r\n     1\r\n     2\r\n");

  // The controller waits 300 ms before it answers.
  const std::string delay = Run(DDE_RemoteDelay, "300");
  ASSERT_EQ(delay.rfind("Delay Time -> ", 0), 0u) << delay;
  EXPECT_GE(std::atof(delay.c_str() + 14), 0.3);

  const std::string speed = Run(DDE_CalcComputerSpeed, "");
  EXPECT_EQ(sim.LogLines("> 6007").size(), 1u);
  int count = -1;
  double minutes = -1;
  EXPECT_EQ(std::sscanf(speed.c_str(), "%d  %lf", &count, &minutes), 2) << speed;

  const std::string cmos = Run(DDE_CmosTime, "win");
  EXPECT_EQ(cmos.rfind("  Windows Time Correction\r\nCMOS ", 0), 0u) << cmos;
  EXPECT_NE(cmos.find("\r\nWin "), std::string::npos);
  EXPECT_EQ(Run(DDE_CmosTime, "").rfind("  Windows Time Correction", 0), 0u);  // kept
  EXPECT_EQ(Run(DDE_CmosTime, "none").rfind("  No Time Correction", 0), 0u);

  // The controller restarts: the link closed, every initialisation bit gone.
  EXPECT_EQ(Run(DDE_RemoteQuit, ""), "OK");
  EXPECT_EQ(sim.LogLines("> FFFF").size(), 1u);
  EXPECT_EQ(SysInitFlags.load() & 0x3FFFu, 0u);
  EXPECT_EQ(Run(DDE_RemoteDelay, "10"), "Error:  Hardware is NOT Initialized.");
}

TEST_F(ServiceCommandsTest, ALostLinkIsAnErrorReplyNeverAValue) {
  CtlSim sim(home.path(), {"--modulation", "closed"});
  ASSERT_TRUE(sim.started());
  Initialised();
  sim.Kill();
  EXPECT_EQ(Run(DDE_RemoteDelay, "10"), "Error: The controller did not answer.");
  EXPECT_EQ(Run(DDE_CmosTime, "dos"), "Error: The controller did not answer.");
  EXPECT_EQ(Run(DDE_MultiPacketTest, ""), "Error: The controller did not answer.");
}

}  // namespace
