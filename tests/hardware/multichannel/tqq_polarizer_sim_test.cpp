// The multichannel generator's stepped polarizer against the controller
// simulator: the home finds the simulator's true home switch, a move ends at
// the true step count, the family's motor file keeps it, and a move that is
// not made leaves the recorded position alone. The simulator's instrument:
// the polarizer on port 0x0405 at 200 steps per degree, starting at step
// 5000, its home switch on input 40 (active high) over steps 0 to 100 of
// every turn of 72000 steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/top/instrument_commands.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/motion_init.h"
#include "hardware/motion/motor.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/profile.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ctlsim.h"

namespace {

constexpr int kTqqSimPolPort = 0x0405;

class TqqPolarizerSimTest : public zt::LinkTest {
 protected:
  void SetUp() override {
    zt::LinkTest::SetUp();
    zt::TqqPsgPutBack();
    ResetMotorFile();
    InstrumentFamily = 1;
  }
  void TearDown() override {
    MotorFileUnregister("polarizer");
    AttachGeneratorUnregister("multichannel");
    ResetMotorFile();
    zt::TqqPsgPutBack();
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    TqqCoarsePol = 0;
    DDE_mode = 0;
    InstrumentFamily = 0;
    zt::LinkTest::TearDown();
  }

  std::string Instrument(bool withSwitch) {
    const std::string path = home.file("instrument.ini");
    platform::ProfileWriteString("CtlSim", "Firmware", "17035", path);
    platform::ProfileWriteString("CtlSimMotors", "Axis1", "0x0405 5000", path);
    if (withSwitch)
      platform::ProfileWriteString("CtlSimMotors", "Switch1", "40 0x0405 0 100 1 72000", path);
    return path;
  }

  // The simulator, the link, and the polarizer configured as the family's
  // initialisation configures it.
  std::unique_ptr<zt::CtlSim> Start(bool withSwitch = true) {
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    HardwareCnfPut("Motors", "Polarizer", "200 0.002 2 100 80 0 0");
    HardwareCnfPut("Pol", "home", "40 1");
    auto sim = std::make_unique<zt::CtlSim>(
        home.path(), std::vector<std::string>{"--config", Instrument(withSwitch)});
    if (!sim->started()) return nullptr;
    if (const int r = EstablishLink(0); r != 0) {
      ADD_FAILURE() << "link " << r << " " << (Boxes().empty() ? "" : Boxes()[0]) << sim->Log();
      return nullptr;
    }
    SysInitFlagAdd(0x3FFF);
    std::FILE* f = nullptr;
    if (MotorCnfOpen(&f, 1) == 0) std::fclose(f);
    MotorsUnInitAll();
    MasterOverrideConfig();
    ComputerSpeedGet();
    TqqPSG().Config();
    TqqPolStateRestore();
    return sim;
  }

  static long Axis(zt::CtlSim& sim) {
    return std::strtol(sim.Control("axis " + std::to_string(kTqqSimPolPort)).c_str(), nullptr, 10);
  }
  // The position the motor file keeps (its first four bytes).
  std::int32_t FilePosition() {
    const std::string bytes = zt::ReadFileBytes(home.file("motor_i.cnf"));
    if (bytes.size() < 4) return -999999;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    return static_cast<std::int32_t>(v);
  }
};

TEST_F(TqqPolarizerSimTest, HomeFindsTheTrueSwitchAndAMoveEndsAtTheTrueStep) {
  auto sim = Start();
  ASSERT_TRUE(sim) << "the simulator did not start";
  TqqPSG_Class& g = TqqPSG();
  EXPECT_EQ(g.homeSwitch, 1);
  ASSERT_EQ(g.PolHome(), 1) << sim->Log();
  // From 5000 the search turns forward onto the next turn's switch: 72000.
  const long home = Axis(*sim);
  EXPECT_EQ(home, 72000);
  EXPECT_EQ(g.polPosition, 0);
  EXPECT_EQ(g.TqqPolMoveTo(30), 1);
  EXPECT_EQ(Axis(*sim), home + 6000);
  EXPECT_EQ(g.polPosition, 6000);
  EXPECT_DOUBLE_EQ(static_cast<double>(TqqPolPos()), 30.0);
  EXPECT_EQ(FilePosition(), 6000);
  // Back by 10 degrees: the backlash is taken up, the polarizer ends on it.
  EXPECT_EQ(g.TqqPolMoveTo(20), 1);
  EXPECT_EQ(Axis(*sim), home + 4000);
  EXPECT_EQ(FilePosition(), 4000);
  // "CoarsePol" 2 turns only forward: 20 to 10 degrees is 350 degrees on.
  TqqCoarsePol = 2;
  EXPECT_EQ(g.TqqPolMoveTo(10), 1);
  EXPECT_EQ(Axis(*sim), home + 4000 + 70000);
  EXPECT_EQ(g.polPosition, 2000);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TqqPolarizerSimTest, TheHomeTestPassesOnTheSwitchEdge) {
  HardwareCnfPut("Pol", "homeextra", "1 0");
  auto sim = Start();
  ASSERT_TRUE(sim);
  TqqPSG_Class& g = TqqPSG();
  EXPECT_EQ(g.homeTestMode, 1);
  EXPECT_EQ(g.PolHome(), 1) << sim->Log();
  // The test pushes back onto the switch's edge and on by the push-on count.
  EXPECT_EQ(Axis(*sim), 72000 + 15);
}

TEST_F(TqqPolarizerSimTest, AMoveThatIsNotMadeLeavesThePositionAlone) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  TqqPSG_Class& g = TqqPSG();
  ASSERT_EQ(g.PolHome(), 1);
  ASSERT_EQ(g.TqqPolMoveTo(30), 1);
  sim->Kill();
  EXPECT_EQ(g.TqqPolMoveTo(45), 0);
  EXPECT_EQ(g.polPosition, 6000);
  EXPECT_EQ(FilePosition(), 6000);
}

TEST_F(TqqPolarizerSimTest, HomeWithoutASwitchFailsWithItsMessage) {
  auto sim = Start(false);
  ASSERT_TRUE(sim);
  TqqPSG_Class& g = TqqPSG();
  g.polPosition = 1234;
  EXPECT_EQ(g.PolHome(), 0);
  EXPECT_TRUE(BoxSeen("Could not Home Polarizer!  Error #2"));
  EXPECT_EQ(g.polPosition, 0);
  // A configuration without a home switch says so and homes nothing.
  HardwareCnfPut("Pol", "home", "-1 1");
  g.Config();
  EXPECT_EQ(g.homeSwitch, 0);
  EXPECT_EQ(g.PolHome(), 0);
  EXPECT_TRUE(
      BoxSeen("Current hardware configuration does not support automatic homing of polarizer"));
}

TEST_F(TqqPolarizerSimTest, NonlinearityAndShutdownReachTheController) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  TqqPSG_Class& g = TqqPSG();
  g.nl[0] = 0.25, g.nl[1] = -0.375;
  EXPECT_EQ(g.TqqSendNl(), 0);
  EXPECT_EQ(sim->Control("array"), "nl=0.25 -0.375 nlcommands=1 stops=0");
  ASSERT_EQ(g.PolHome(), 1);
  ASSERT_EQ(g.TqqPolMoveTo(10), 1);
  EXPECT_EQ(TqqShutdownController(), 1);  // the link closed
  EXPECT_EQ(sim->Control("array"), "nl=0.25 -0.375 nlcommands=1 stops=1");
  EXPECT_FALSE(sim->LogLines("> B007").empty());
  EXPECT_EQ(SysInitFlagsHave(0x0B00), 0);
  EXPECT_EQ(FilePosition(), 2000);
}

TEST_F(TqqPolarizerSimTest, MovesRoundToWholeStepsSignTimesTheRoundedMagnitude) {
  HardwareCnfPut("Pol", "home", "-1 1");
  OfflineMode = 1;
  TqqPSG_Class& g = TqqPSG();
  g.Config();
  const struct {
    double angle;
    int steps;
  } cases[] = {{0, 0}, {-0.4, -80}, {10.0025, 2001}, {-10.0025, -2001}, {0.0024, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(g.TqqPolMove(c.angle), 1);
    EXPECT_EQ(g.polPosition, c.steps) << c.angle;
  }
  OfflineMode = 0;
}

}  // namespace

// "movepol" in the multichannel family: a number moves to that angle from
// the calibrated zero (Az1, here 1.5 degrees) and the reply names the angle
// reached from it; "query" moves nothing; "loghome" only switches the
// home's log on; "home" homes and moves no further. "moveretarder" does
// nothing in this family. Before the initialisation the reply is the error.
TEST_F(TqqPolarizerSimTest, MovePolMovesFromTheCalibratedZeroAndRepliesTheAngle) {
  const auto run = [](const char* args, void (*command)() = DDE_MovePolAny) {
    DDE_mode = 1;
    DDE_Args = args;
    DDE_Return = "OK";
    command();
    return DDE_Return;
  };
  ResetSysInitFlags();
  EXPECT_EQ(run("30"), "Error: Hardware not initialized");
  auto sim = Start();
  ASSERT_TRUE(sim);
  TqqPSG_Class& g = TqqPSG();
  ASSERT_EQ(g.PolHome(), 1);
  const long home = Axis(*sim);
  g.Az1 = 1.5;
  EXPECT_EQ(run("30"), "OK, Pol=30.000");
  EXPECT_EQ(Axis(*sim), home + 6300);  // (30 + 1.5) degrees at 200 steps a degree
  EXPECT_EQ(run("query"), "OK, Pol=30.000");
  EXPECT_EQ(run("moveretarder", DDE_MoveRetarderAny), "OK");
  EXPECT_EQ(Axis(*sim), home + 6300);
  EXPECT_EQ(run("loghome"), "OK");
  EXPECT_EQ(g.homeLog, 1);
  EXPECT_EQ(Axis(*sim), home + 6300);
  EXPECT_EQ(run("home"), "OK, Pol=-1.500");
  EXPECT_EQ(g.polPosition, 0);
  EXPECT_NE(zt::ReadFileBytes(this->home.file("current.log"))
                .find("TqqPSG_Class::PolHome, HomeSwitchCount="),
            std::string::npos);
  EXPECT_EQ(run("-10"), "OK, Pol=-10.000");
  EXPECT_TRUE(Boxes().empty());
}
