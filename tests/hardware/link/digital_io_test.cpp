// The digital I/O: bits and their ranges, the soft switches and their
// rules, the debounced bit sets, the port bytes and the board set-up, with
// and without the controller simulator; frames against Python struct
// goldens (fixtures/digital_io_frames.py).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "hardware/link/digital_io.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/io_bit_set.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/sys_init.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;
using zt::LinkTest;

class DigitalIoTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetSoftSwitches();
    IoCardRegistersRead(0);
    InternalIoBoardOffset = -1;  // a run keeps it; each test starts afresh
  }
  void TearDown() override {
    ResetSoftSwitches();
    IoCardRegistersRead(0);
    LinkTest::TearDown();
  }
  // The link up as after an initialisation (bits 0 to 7).
  void Up() {
    ASSERT_EQ(EstablishLink(0), 0);
    SysInitFlagAdd(0xF0);
  }
  static std::string Hex(const CtlSim& sim, const std::string& prefix, std::size_t i = 0) {
    const std::vector<std::string> lines = sim.LogLines(prefix);
    if (lines.size() <= i) return "";
    return lines[i].substr(lines[i].rfind(" | ") + 3);
  }
  static std::map<std::string, std::string> Goldens() {
    std::map<std::string, std::string> out;
    std::ifstream in(zt::SourceDir() + "/tests/hardware/link/fixtures/digital_io_frames.txt");
    for (std::string name, hex; in >> name >> hex;) out[name] = hex;
    return out;
  }
};

TEST_F(DigitalIoTest, BitsOutsideTheControllerAnswerWithoutACommand) {
  SoftSwitchSet(5, 1);
  struct Case {
    int offline, bit, read, matches, strict;
  } cases[] = {
      {0, 1005, 1, 1, 1},  // soft switch 5
      {1, 1005, 1, 1, 1},  // also offline
      {0, 1006, 0, 0, 0},  // soft switch 6 is off
      {0, 500, 1, 1, 0},   // no such bit; state 0 asked below
      {0, -1, 1, 1, 0},    // negative counts as large
      {0, 1099, 0, 0, 0},  // a soft bit that addresses no switch
      {1, 3, 0, 1, 0},     // offline: 0, and the link bits are missing
      {0, 3, 1, 1, 0},     // link bits missing: cannot be read
  };
  for (const Case& c : cases) {
    OfflineMode = c.offline;
    EXPECT_EQ(ReadInputBit(c.bit), c.read) << c.bit;
    const int state = c.bit == 500 || c.bit == -1 ? 0 : 1;
    EXPECT_EQ(InputBitMatches(c.bit, state), c.matches) << c.bit;
    EXPECT_EQ(InputBitMatchesStrict(c.bit, state), c.strict) << c.bit;
    EXPECT_EQ(WriteOutputBit(c.bit == 1005 ? 1200 : c.bit, 1), 1);
  }
  OfflineMode = 0;
  EXPECT_EQ(ReadPioByte(0x310), 0);
  EXPECT_EQ(WritePioByte(0x310, 1), 1);
  EXPECT_EQ(SoftSwitchGet(10), 0);
  EXPECT_EQ(SoftSwitchSet(-1, 1), 0);
}

TEST_F(DigitalIoTest, TheSimulatorsInputsAreReadAndOutputsWritten) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  Up();
  ASSERT_EQ(sim.Control("in 5 0"), "OK");
  EXPECT_EQ(ReadInputBit(5), 0);
  ASSERT_EQ(sim.Control("in 5 1"), "OK");
  EXPECT_EQ(ReadInputBit(5), 1);
  EXPECT_EQ(sim.LogLines("> 0049 5 |").size(), 2u) << sim.Log();
  EXPECT_EQ(InputBitMatchesStrict(5, 1), 1);
  EXPECT_EQ(InputBitMatches(5, 0), 0);
  EXPECT_EQ(WriteOutputBit(7, 2), 1);
  EXPECT_EQ(sim.Control("out 7"), "0");
  EXPECT_EQ(WriteOutputBit(9, 3), 1);
  EXPECT_EQ(sim.Control("out 9"), "1");
  const std::size_t before = sim.LogLines("> 0050").size();
  EXPECT_EQ(WriteOutputBit(-1, 1), 1);
  EXPECT_EQ(WriteOutputBit(200, 1), 1);
  EXPECT_EQ(sim.LogLines("> 0050").size(), before);
  const std::map<std::string, std::string> golden = Goldens();
  EXPECT_EQ(Hex(sim, "> 0049 5 |"), golden.at("readbit_0049"));
  EXPECT_EQ(Hex(sim, "> 0050 7 0 0 |"), golden.at("setbit_0050"));
  // A debounced set on input 5 holds while the input reads 1.
  IoBitSet set;
  set.bit1 = 5;
  EXPECT_EQ(set.IoBitSetRead(0, 0.0, 1), 1);
  ASSERT_EQ(sim.Control("in 5 0"), "OK");
  EXPECT_EQ(set.IoBitSetRead(0, 0.0, 1), 0);
  // A lost link reads no data: bits 0 to 7 gone, nothing is sent.
  sim.Kill();
  SysInitFlagRmv(0x0F);
  EXPECT_EQ(ReadInputBit(5), 1);
  EXPECT_EQ(InputBitMatchesStrict(5, 1), 0);
}

TEST_F(DigitalIoTest, TheBoardsAreSetUpFromTheKeysAndLoggedWithTheirBytes) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  Up();
  // No PIO24 keys: board 1 at 784 with 136, nothing for the others.
  EXPECT_EQ(Pio24Config(0), 0);
  EXPECT_EQ(sim.Control("pio"), "setups=1 1:784,136");
  const std::map<std::string, std::string> golden = Goldens();
  EXPECT_EQ(Hex(sim, "> 6004"), golden.at("piostart_6004"));
  EXPECT_EQ(Hex(sim, "> 6002"), golden.at("pioboard_6002"));
  EXPECT_EQ(SysInitFlagsHave(0xF0), 1);
  EXPECT_EQ(InternalIoBoardOffset.load(), -1);
  // The hex key wins; board 6 at 664 takes the slot of board 5.
  HardwareCnfPut("Hardware", "PIO24hex", "310 137");
  HardwareCnfPut("Hardware", "PIO24", "800 1");
  HardwareCnfPut("Hardware", "PIO24#6", "664 155");
  EXPECT_EQ(Pio24Config(0), 0);
  EXPECT_EQ(sim.Control("pio"), "setups=2 1:784,137 6:664,155");
  EXPECT_EQ(InternalIoBoardOffset.load(), 104);
  // The registers read back, and the status log shows the boards.
  SysInitFlagAdd(0x3FFF);
  IoCardRegistersRead(1);
  EXPECT_EQ(PioBoards()[0].cnf, 137);
  EXPECT_EQ(PioBoards()[5].cnf, 155);
  EXPECT_EQ(PioBoards()[1].base, -1);
  ASSERT_EQ(sim.Control("port 787 136"), "OK");
  DasIoStatusLog();
  EXPECT_NE(CommLog().find("PIO#1[0x313]=0x88, was=0x00   PIO#6[0x29b]=0x9b, was=0x00"),
            std::string::npos)
      << CommLog();
}

TEST_F(DigitalIoTest, ByteGetAndByteSetOpenTheLinkThemselves) {
  CtlSim sim(home.path());
  ASSERT_TRUE(sim.started());
  DDE_mode = 1;
  struct Case {
    const char* args;
    void (*run)();
    const char* reply;
  } cases[] = {
      {"addr=0x310, val=0x88", DDE_ByteSet, "set addr= 784 (0x0310) ->  136 (0x0088)"},
      {"address=0x310", DDE_ByteGet, "get addr= 784 (0x0310) ->  136 (0x0088)"},
      {"address=785, value=-1", DDE_ByteSet, "set addr= 785 (0x0311) ->   -1 (0xFFFF)"},
      {"addr=785", DDE_ByteGet, "get addr= 785 (0x0311) ->  255 (0x00FF)"},
      {"val=1", DDE_ByteSet, "Error: Incorrect Parameters!"},
      {"addr=1", DDE_ByteSet, "Error: Incorrect Parameters!"},
      {"addr=-4, val=1", DDE_ByteSet, "Error: Invalid Address!"},
      {"", DDE_ByteGet, "Error: Incorrect Parameters!"},
      {"addr=-4", DDE_ByteGet, "Error: Invalid Address"},
  };
  for (const Case& c : cases) {
    DDE_Args = DDE_ArgsCase = c.args;
    DDE_Return.clear();
    c.run();
    EXPECT_EQ(DDE_Return, c.reply) << c.args;
    // Each command left the link as it found it: closed.
    EXPECT_EQ(SysInitFlags.load() & kSysInitLinkBits, 0u) << c.args;
  }
  EXPECT_EQ(sim.Control("port 784"), "136");
  // No controller: the link cannot be opened.
  sim.Kill();
  DDE_Args = DDE_ArgsCase = "addr=0x310";
  DDE_ByteGet();
  EXPECT_EQ(DDE_Return, "Error:  Hardware COULD NOT be Initialized!");
}

TEST_F(DigitalIoTest, SoftSwitchesAndTheirRulesComeFromTheConfiguration) {
  HardwareCnfPut("Hardware", "softswitch1003", "1 1 Lamp");
  HardwareCnfPut("Hardware", "softswitch1004", "1");  // short: keeps the rest
  HardwareCnfPut("Hardware", "switchconnection0", "1 1002 1 1007 1");
  HardwareCnfPut("Hardware", "switchconnection1", "1 1002 1 1008");  // short: value 0
  SoftSwitchesConfig();
  SwitchConnectionsConfig();
  EXPECT_EQ(SoftSwitchAt(3).inMenu, 1);
  EXPECT_EQ(SoftSwitchAt(3).state, 1);
  EXPECT_EQ(SoftSwitchAt(3).name, "Lamp");
  EXPECT_EQ(SoftSwitchAt(4).inMenu, 1);
  EXPECT_EQ(SoftSwitchAt(4).state, 0);
  EXPECT_EQ(SoftSwitchAt(4).name, "Soft_Switch_#1004");
  EXPECT_EQ(SoftSwitchAt(0).name, "Soft_Switch_#1000");
  EXPECT_EQ(SwitchConnectionAt(1).outputValue, 0);
  SoftSwitchSet(8, 1);
  // Soft switch 2 turned on: output 1007 becomes 1 and 1008 becomes 0.
  EXPECT_EQ(OutputBitChangeCheck(1002, 1, 0), 0);
  EXPECT_EQ(SoftSwitchGet(7), 1);
  EXPECT_EQ(SoftSwitchGet(8), 0);
  // Only switches in the menu are saved.
  SoftSwitchSet(3, 0);
  EXPECT_EQ(HardwareCnfGet("Hardware", "softswitch1003", ""), "1 0 Lamp");
  EXPECT_EQ(HardwareCnfGet("Hardware", "softswitch1007", "none"), "none");
}

// A set whose raw test reads from a script.
class ScriptedSet : public IoBitSet {
 public:
  std::vector<int> readings;
  std::size_t next = 0;
  int IoBitSetTest() override { return next < readings.size() ? readings[next++] : 0; }
};

TEST_F(DigitalIoTest, ABitSetDebouncesAndCachesItsOutcome) {
  ScriptedSet s;
  s.readings = {1, 1, 0, 1, 1, 0, 0};
  EXPECT_EQ(s.IoBitSetRead(0, 500.0, 1), 1);
  EXPECT_EQ(s.next, 5u);  // the change, then samples 1, 0, 1, 1
  // Within the age the cache answers without a reading.
  EXPECT_EQ(s.IoBitSetRead(0, 1e9, 1), 1);
  EXPECT_EQ(s.next, 5u);
  s.trueValue = 7;
  EXPECT_EQ(s.IoBitSetRead(1, 0.0, 0), 7);
  // An even sample count becomes odd: 4 counts as 5.
  ScriptedSet even;
  even.samples = 4;
  even.readings = {1, 0, 0, 0};
  EXPECT_EQ(even.IoBitSetRead(0, 0.0, 1), 0);
  EXPECT_EQ(even.samples, 5);
  // Sets over soft switches: only bit 4, or the first bit.
  IoBitSet onlyFour;
  onlyFour.bit4 = 1007;
  onlyFour.state4 = 1;
  EXPECT_EQ(onlyFour.IoBitSetTest(), 1);
  SoftSwitchSet(7, 1);
  EXPECT_EQ(onlyFour.IoBitSetTest(), 0);  // a soft bit 4 matches strictly: excluded
  IoBitSet config;
  HardwareCnfPut("Hardware", "probe", "1005 1 -1 1");
  HardwareCnfPut("Hardware", "probe4", "1007 1");
  config.IoBitSetConfig4(1, "Hardware", "probe", "probe4");
  EXPECT_EQ(config.bit1, 1005);
  EXPECT_EQ(config.bit3, -1);
  EXPECT_EQ(config.IoBitSetOutput(1), 2);
  EXPECT_EQ(SoftSwitchGet(5), 1);
  EXPECT_EQ(SoftSwitchGet(7), 0);
  EXPECT_EQ(config.IoBitSetTest(), 1);
}

}  // namespace
