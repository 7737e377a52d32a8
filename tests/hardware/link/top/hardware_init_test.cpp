// The hardware initialisation against the controller simulator: the order
// of its commands, the state and texts it leaves, the "hardinit" options,
// offline mode, the controller's buffer failure, a wrong DMA list and card
// order, a simulator killed during the initialisation, the stop at exit,
// and the bit commands and the recording once the system is initialised.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "core/profile_files.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/link/bit_commands.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "platform/paths.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// True when want appears in codes in this order (other codes between).
bool InOrder(const std::vector<std::string>& codes, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const std::string& c : codes)
    if (at < want.size() && c == want[at]) ++at;
  return at == want.size();
}

std::string Joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& c : codes) out += c + " ";
  return out;
}

class HardwareInitTest : public zt::InitTest {
 protected:
  std::string CurrentLog() const { return zt::ReadFileBytes(home.file("current.log")); }
  double MotorFileVersionAt480() const {
    const std::string bytes = zt::ReadFileBytes(home.file("motor_s.cnf"));
    if (bytes.size() < 488) return -1;
    double v = 0;
    std::memcpy(&v, bytes.data() + 480, 8);
    return v;
  }
};

TEST_F(HardwareInitTest, HardinitFollowsTheOrderAndLeavesTheSystemInitialised) {
  CtlSim sim(home.path(), {"--box", "3", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  ScopeDlg.fnorm = 5;  // the Scope Display follows the generator at start-up
  EXPECT_EQ(Remote(DDE_HardInit, ""), "OK");
  ASSERT_GT(CurrentPsg()->ChopCount, 0);
  EXPECT_EQ(ScopeDlg.fnorm, CurrentPsg()->ChopCount);
  EXPECT_EQ(ScopeDlg.fmax, std::max(2 * CurrentPsg()->ChopCount, 20));
  SignalDisplay_ResetForTests();
  const std::vector<std::string> codes = Codes(sim);
  EXPECT_TRUE(InOrder(codes, {"0054", "600A", "6109", "0054", "B007", "B031", "B032", "0053",
                              "6004", "8009", "B000", "B003", "B021"}))
      << Joined(codes);
  EXPECT_EQ(sim.LogLines("> B031 0 768 0 |").size(), 1u) << sim.Log();
  EXPECT_FALSE(Has(sim.Log(), "unknown")) << sim.Log();
  EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=0");
  EXPECT_EQ(
      HardwareStatusTextGet().rfind("Hardware Initialized @ 127.000.000.001 but NOT Calibrated", 0),
      0u)
      << HardwareStatusTextGet();
  EXPECT_TRUE(Has(CurrentLog(), "Init User: (DDE link) (v3.698, 6.256 PL210)")) << CurrentLog();
  EXPECT_EQ(HardwareInitRunning.load(), 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(HardwareInitDone.load(), 1);

  // Initialised already: "conditional" sends nothing.
  const std::size_t before = Codes(sim).size();
  EXPECT_EQ(Remote(DDE_HardInit, "conditional"), "OK");
  EXPECT_EQ(Codes(sim).size(), before);

  // Program end: the motors stop, then the acquisition; the motor file
  // carries the program version.
  ExitPositioning();
  HardwareShutdown();
  const std::vector<std::string> after = Codes(sim);
  ASSERT_GE(after.size(), before + 2);
  EXPECT_EQ(after[after.size() - 2], "D002") << Joined(after);
  EXPECT_EQ(after.back(), "B007");
  EXPECT_DOUBLE_EQ(MotorFileVersionAt480(), 3.698);
  EXPECT_EQ(CommLibraryLoaded(), nullptr);
}

TEST_F(HardwareInitTest, Box4WithoutAcquisitionKeysSendsTheGoldenStartFrame) {
  CtlSim sim(home.path(), {"--box", "4", "--firmware", "6256"});
  ASSERT_TRUE(sim.started());
  EXPECT_EQ(Remote(DDE_HardInit, ""), "OK");
  std::ifstream in(zt::SourceDir() + "/tests/hardware/link/top/fixtures/start_frames.txt");
  std::map<std::string, std::string> golden;
  for (std::string name, hex; in >> name >> hex;) golden[name] = hex;
  const std::vector<std::string> lines = sim.LogLines("> B000");
  ASSERT_EQ(lines.size(), 1u) << sim.Log();
  EXPECT_EQ(lines[0].substr(lines[0].rfind(" | ") + 3), golden.at("box4_defaults"));
  // Box 4 takes neither the other cards nor the DMA list.
  EXPECT_TRUE(sim.LogLines("> B032").empty());
}

TEST_F(HardwareInitTest, WarmNofailAndComputerSpeedOptions) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  // "warm" before any initialisation runs cold.
  EXPECT_EQ(Remote(DDE_HardInit, "warm"), "OK");
  EXPECT_FALSE(Has(CurrentLog(), "Warm Init"));
  EXPECT_EQ(sim.LogLines("> B000").size(), 1u);
  // After one: warm ("warm" wins over "nofail"): no stop, no start.
  const std::size_t stops = sim.LogLines("> B007").size();
  EXPECT_EQ(Remote(DDE_HardInit, "warm, nofail"), "OK");
  EXPECT_TRUE(Has(CurrentLog(), "Warm Init"));
  EXPECT_EQ(sim.LogLines("> B000").size(), 1u);
  EXPECT_EQ(sim.LogLines("> B007").size(), stops);
  EXPECT_EQ(Remote(DDE_HardInit, "nofail"), "OK");
  EXPECT_TRUE(Has(CurrentLog(), "Special Test Init"));

  // A negative constant is written as 0, which makes the motors measure the
  // controller's timing again (the simulator's constant is then stored); a
  // positive one is kept as written.
  const struct {
    const char* args;
    const char* was;
    const char* stored;
  } speeds[] = {{"computerspeed=-5", "Computerspeed5 was", "1000000.000000"},
                {"computerspeed=100, computerspeed4=200", "Computerspeed5 was 1000000", "200"}};
  for (const auto& s : speeds) {
    SCOPED_TRACE(s.args);
    EXPECT_EQ(Remote(DDE_HardInit, s.args), "OK");
    EXPECT_TRUE(Has(CurrentLog(), s.was));
    EXPECT_EQ(HardwareCnfGet("Motors", "Computerspeed5", ""), s.stored);
  }
}

TEST_F(HardwareInitTest, OfflineSendsNothingAndSetsEveryBit) {
  HardwareCnfPut("Simulation", "Simulation", "1");
  HardwareCnfPut("Motors", "Computerspeed5", "7");
  EXPECT_EQ(Remote(DDE_HardInit, "computerspeed=100"), "OK");
  EXPECT_EQ(SysInitFlagsHave(0x3FFF), 1);
  EXPECT_TRUE(Has(CurrentLog(), "Simulation Init")) << CurrentLog();
  EXPECT_EQ(CommLibraryLoaded(), nullptr);  // no link, so no frame
  EXPECT_EQ(HardwareCnfGet("Motors", "Computerspeed5", ""), "7");
  // A configured load lock is read by the initialisation.
  HardwareCnfPut("loadlock", "waitforpurgebit", "12 1 0 0");
  EXPECT_EQ(Remote(DDE_HardInit, ""), "OK");
  EXPECT_EQ(PurgeRequestOut.bit, 12);
  EXPECT_EQ(PurgeDoneIn.bit, 0);
  EXPECT_FALSE(Has(CurrentLog(), "this version does not drive it"));
  // The start-up option initialises the same way.
  PutBackInit();
  HardwareTopOwner().AutoInitialise();
  EXPECT_EQ(HardwareInitDone.load(), 1);
}

TEST_F(HardwareInitTest, BufferFailureClosesTheLinkAndTheNextHardinitWorks) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(sim.Control("reply 0xB000 0A400E000000"), "OK");
  EXPECT_EQ(Remote(DDE_HardInit, ""),
            "Error: Could not allocate a DMA Buffer for data acquisition.");
  EXPECT_EQ(HardwareStatusTextGet(), kHardwareNotInitialized);
  EXPECT_EQ(CommLibraryLoaded(), nullptr);
  EXPECT_EQ(HardwareInitRunning.load(), 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_EQ(HardwareInitDone.load(), 0);
  EXPECT_EQ(Remote(DDE_HardInit, ""), "OK");
  EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=0");
}

TEST_F(HardwareInitTest, DmaListAndCardOrderFailuresRemoveTheirBit) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  HardwareCnfPut("Hardware", "dmalist", "1 2");
  HardwareCnfPut("Hardware", "DAS#1", "800 0");
  EXPECT_EQ(Remote(DDE_HardInit, ""),
            "Error: Invalid DMA List in the 'Hardware.cnf'!\n\tDMA List => 1 2");
  EXPECT_EQ(sim.LogLines("> B032 0 0 0 0 |").size(), 2u)
      << sim.Log();  // set-up, then after the check
  EXPECT_EQ(sim.LogLines("> B031 1 800 0 |").size(), 1u) << sim.Log();
  EXPECT_EQ(sim.LogLines("> B032 0 1 1 1 |").size(), 1u) << sim.Log();
  EXPECT_EQ(SysInitFlags.load() & 0x200u, 0u);

  // A good list, and the cards answering out of order.
  HardwareCnfPut("Hardware", "dmalist", "");
  ASSERT_EQ(sim.Control("reply 0xB028 0A4000000200000000000000"), "OK");
  const std::string reply = Remote(DDE_HardInit, "");
  EXPECT_EQ(reply, "Error: Error Cards Order = >2 0 0 0  (2 0 0 0)&0x2");
  EXPECT_EQ(SysInitFlags.load() & 0x200u, 0u);
  EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=0, Cal=0");
}

TEST_F(HardwareInitTest, ASimulatorKilledDuringHardinitIsAnErrorAndARestartWorks) {
  HardwareCnfPut("Hardware", "CmdWaitConst", "2");  // a check every second
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  ASSERT_EQ(sim.Control("delay 0xB000 600000"), "OK");
  std::atomic<bool> done{false};
  std::string reply;
  std::thread runner([&] {
    reply = Remote(DDE_HardInit, "");
    done = true;
  });
  ASSERT_TRUE(WaitFor([&] { return !sim.LogLines("> B000").empty(); }));
  sim.Kill();
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  runner.join();
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_EQ(HardwareInitRunning.load(), 0);
  EXPECT_EQ(HardwareActionDepth(), 0);
  // The keep-alive thread judges the lost link at its next check.
  EXPECT_TRUE(WaitFor([&] { return (SysInitFlags.load() & 0x8u) == 0; }));
  ASSERT_TRUE(sim.Restart());
  EXPECT_EQ(Remote(DDE_HardInit, ""), "OK");
  EXPECT_EQ(Remote(DDE_HardStatus, ""), "Init=1, Cal=0");
}

TEST_F(HardwareInitTest, BitCommandsAndRecordingAfterTheInitialisation) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  EXPECT_EQ(Remote(DDE_GetBit, "bit=5"), "Error:  Hardware is NOT Initialized.");
  EXPECT_EQ(Remote(DDE_SetBit, "bit=12, val=1"), "Error:  Hardware is NOT Initialized!");
  EXPECT_EQ(Remote(DDE_PortDump, ""), "Error:  Hardware is NOT Initialized!");
  ASSERT_EQ(Remote(DDE_HardInit, ""), "OK");
  ASSERT_EQ(sim.Control("in 5 1"), "OK");
  EXPECT_EQ(Remote(DDE_GetBit, "bit=5"), "1");
  ASSERT_EQ(sim.Control("in 5 0"), "OK");
  EXPECT_EQ(Remote(DDE_GetBit, "bitnum=5"), "0");
  EXPECT_EQ(Remote(DDE_GetBit, "bit=-1"), "Error: Invalid value for bitnum!");
  EXPECT_EQ(Remote(DDE_GetBit, ""), "Error: Incorrect Parameters.");
  EXPECT_EQ(Remote(DDE_SetBit, "bit=12"), "Error: Incorrect Parameters.");
  EXPECT_EQ(Remote(DDE_SetBit, "bit=12, val=1"), "OK");
  EXPECT_EQ(sim.LogLines("> 0050 12 1 0 |").size(), 1u) << sim.Log();
  EXPECT_EQ(sim.Control("out 12"), "1");

  ASSERT_EQ(sim.Control("in 0 1"), "OK");
  ASSERT_EQ(sim.Control("in 17 1"), "OK");
  // Bit 16 is the filter wheel's direction output, read back through the
  // I/O card's loop.
  EXPECT_EQ(Remote(DDE_PortDump, ""),
            "OK\r\n10000000 00000000\r\n11000000 00000000\r\n00000000 00000000\r\n"
            "00000000 00000000\r\n00000000 00000000\r\n");

  // The recording's file is named relative to the current folder.
  ASSERT_TRUE(platform::SetCurrentFolder(home.path()));
  EXPECT_EQ(Remote(DDE_ScriptRecord, "start, file=rec.txt"), "Record Started in rec.txt.");
  EXPECT_EQ(Remote(DDE_GetBit, "bit=5"), "0");
  EXPECT_EQ(Remote(DDE_ScriptRecord, "end"), "Record Ended");
  const std::string recorded = zt::ReadFileBytes(home.file("rec.txt"));
  EXPECT_EQ(recorded.rfind("> ", 0), 0u) << recorded;
  EXPECT_TRUE(Has(recorded, "\n< ")) << recorded;
  // Never through a symbolic link: the link's target stays untouched.
  const std::string target = home.file("target.txt");
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), home.file("link.txt").c_str()), 0);
  EXPECT_EQ(Remote(DDE_ScriptRecord, "start, file=link.txt"), "Error: Incorrect Parameters!");
  EXPECT_EQ(zt::ReadFileBytes(target), "keep");
  platform::ResetCurrentFolderForTests();
}

}  // namespace
