// The motor objects without a controller: rounding, stop-switch words, the
// registry, the configuration keys of a motor's section, the positions from
// limits and the move result text; and, against the simulator, the motor
// commands byte for byte (fixtures/motor_frames.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include "hardware/motion/basic_motor.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using zt::MotionTest;

// The rows with halves rule out other rounding rules: 2.5 must give 3, where half-to-even would
// give 2, and -2.5 must give -3, where adding 0.5 and taking the floor would give -2.
TEST(StepRound, HalvesGoAwayFromZero) {
  const struct {
    double x;
    int steps;
  } cases[] = {{0.0, 0},    {0.5, 1}, {-0.5, -1}, {1.49, 1},
               {-1.49, -1}, {2.5, 3}, {-2.5, -3}, {18000.4, 18000}};
  for (const auto& c : cases) EXPECT_EQ(StepRound(c.x), c.steps) << c.x;
}

TEST(StopSwitchWord, FieldsByBit) {
  // The first number sits in bits 16 to 23, the second in the low byte, the third in bits 8 to 15
  // and the fourth in the top nibble: 40 is 0x28, 42 is 0x2A. An absent input leaves its byte 0
  // and is marked by a flag instead, 0x01000000 for the third and 0x02000000 where the first two
  // are both -1, so input 0 stays distinct from none.
  EXPECT_EQ(StopSwitchWord(40, 42, -1, 3), 0x3128002Au);
  EXPECT_EQ(StopSwitchWord(-1, -1, 48, 5), 0x52003000u);
  EXPECT_EQ(StopSwitchWord(-1, -1, -1, 3), 0x33000000u);
  // Negative counts travel as sign and magnitude, with bit 31 as the sign, not as two's
  // complement, which would be 0xFFFFFFFB.
  EXPECT_EQ(StepsOnWire(-5), 0x80000005u);
  EXPECT_EQ(StepsOnWire(5), 5u);
}

TEST(MotorRegistry, NamesByCountAndTheLastTakesAFreedPlace) {
  // Other motors may already be registered, so names, places and sizes are checked relative to
  // this count.
  const std::size_t before = MotorRegistry().size();
  std::vector<std::unique_ptr<Motor_Class>> motors;
  for (int i = 0; i < 5; ++i) motors.push_back(std::make_unique<Motor_Class>());
  EXPECT_EQ(motors[4]->name, "NoName" + std::to_string(before + 4));
  Motor_Class* fifth = motors[4].get();
  // Destroying a motor moves the last entry into its slot, so registry indexes do not stay fixed
  // while motors come and go.
  motors[2].reset();
  EXPECT_EQ(MotorRegistry()[before + 2], fifth);
  EXPECT_EQ(MotorRegistry().size(), before + 4);
  for (auto& m : motors)
    if (m) m->refsng = m->initsng = 1, m->mif = 7;
  MotorsUnInitAll();
  for (auto& m : motors) {
    if (!m) continue;
    EXPECT_EQ(m->refsng, -1);
    EXPECT_EQ(m->initsng, 0);
    // Of 7 only bit 0x4 is left: the lower two bits are cleared, while the bit that marks a stored
    // position as valid survives.
    EXPECT_EQ(m->mif, 4);
  }
}

TEST(SensorEdgeEstimate, TooFewSamplesOrUnequalArrays) {
  // The value 9 is one the function must overwrite: even a refused call sets the edge to 0 and its
  // deviation to -1.
  double edge = 9, edgestd = 9;
  EXPECT_EQ(BasicMotor_Class::SensorEdgeEstimate(&edge, &edgestd, 1, {0, 1, 2}, {0, 0, 1}, 2, 4),
            -1);
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(edgestd, -1);
  EXPECT_EQ(BasicMotor_Class::SensorEdgeEstimate(&edge, &edgestd, 1, {0, 1, 2, 3}, {0, 0, 1}, 2, 4),
            -2);
}

class MotorConfigTest : public MotionTest {};

TEST_F(MotorConfigTest, SectionKeysAsTheTableSays) {
  struct Case {
    const char* key;
    const char* value;
    std::function<void(const BasicMotor_Class&)> check;
  } cases[] = {
      {"motports", "4 5 -1", [](const BasicMotor_Class& m) { EXPECT_EQ(m.dir1, 16); }},
      {"motports", "4 5 2", [](const BasicMotor_Class& m) { EXPECT_EQ(m.dir1, 1); }},
      {"HomingDir", "0 5",
       [](const BasicMotor_Class& m) {
         // A direction of 0 counts as negative and 5 as positive, so only the sign side matters.
         // The coarse home bit then defaults to the limit input on that side, taken from limits1
         // and limits2 below.
         EXPECT_EQ(m.homedir1, -1.0);
         EXPECT_EQ(m.homedir2, 1.0);
         EXPECT_EQ(m.homecoarsebit1, 11);  // limlower1
         EXPECT_EQ(m.homecoarsebit2, 14);  // limupper2
       }},
      {"switchcount", "5",
       [](const BasicMotor_Class& m) {
         // A single value serves all four counts; with three values the first covers both
         // scountnow and scountlim.
         EXPECT_EQ(m.scountnow, 5);
         EXPECT_EQ(m.scountlim, 5);
         EXPECT_EQ(m.scounthomc, 5);
         EXPECT_EQ(m.scounthomf, 5);
       }},
      {"switchcount", "5 6 7",
       [](const BasicMotor_Class& m) {
         EXPECT_EQ(m.scountnow, 5);
         EXPECT_EQ(m.scountlim, 5);
         EXPECT_EQ(m.scounthomc, 6);
         EXPECT_EQ(m.scounthomf, 7);
       }},
      {"motor", "200 0.002 2 0", [](const BasicMotor_Class& m) { EXPECT_EQ(m.rampsize, 1); }},
      {"motor", "200 0.002 2 9000", [](const BasicMotor_Class& m) { EXPECT_EQ(m.rampsize, 5000); }},
      {"backoff", "0.5",
       [](const BasicMotor_Class& m) {
         // 0.5 unit at 200 steps per unit is 100 steps. The same 100 steps on axis 2, at 400 per
         // unit, are 0.25 unit.
         EXPECT_EQ(m.limback, 100);
         EXPECT_DOUBLE_EQ(m.limitBackoffUnits2, 0.25);
       }},
      {"HomePreMove", "5 5",
       [](const BasicMotor_Class& m) { EXPECT_NEAR(m.HomePreMove2, 4.68, 1e-12); }},
      {"range", "-10 80",
       [](const BasicMotor_Class& m) {
         // Axis 1 homes downward, so its home position is the lower end of the range.
         EXPECT_EQ(m.homePosition1, -10);
         EXPECT_EQ(m.homePosition2, 360);
       }},
  };
  for (const Case& c : cases) {
    // Without this reset, keys written for one row would still be present in the next.
    ResetProfileFilesState();
    HardwareCnfPut("TestMotor", "limits1", "11 12 0");
    HardwareCnfPut("TestMotor", "limits2", "13 14 0");
    HardwareCnfPut("TestMotor", "motor1", "200");
    HardwareCnfPut("TestMotor", "motor2", "400");
    if (std::string(c.key) == "range") HardwareCnfPut("TestMotor", "HomingDir", "-1 1");
    if (std::string(c.key) == "HomePreMove")
      HardwareCnfPut("TestMotor", "motor2", "200"), HardwareCnfPut("TestMotor", "HomingDir", "1 1");
    // Written after the shared keys and before BasicMotorConfig reads the section, so the row's
    // value is the one in force.
    HardwareCnfPut("TestMotor", c.key, c.value);
    BasicMotor_Class m;
    m.name = "TestMotor";
    m.BasicMotorConfig();
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    c.check(m);
  }
}

TEST_F(MotorConfigTest, PositionFromLimitsAndTheMoveResultText) {
  BasicMotor_Class m;
  m.name = "Stage";
  m.PulsePer1 = 100;
  m.limitrange1lo = -5, m.limitrange1hi = 7;
  m.initsng = 1;
  struct Case {
    // With 100 steps per unit the limits stand for -500 and 700. One active switch decides alone;
    // when both are active (0x05) the sign of the move picks the end, and with 0 steps or no
    // switch the count stays 123.
    int status, steps, count;
  } cases[] = {{0x05, 100, 700}, {0x05, -100, -500}, {0x05, 0, 123},
               {0x01, 0, -500},  {0x04, 0, 700},     {0x00, 50, 123}};
  for (const Case& c : cases) {
    m.stepcount1 = 123;
    m.PositionFromLimits(c.status, c.steps, 0);
    EXPECT_EQ(m.stepcount1, c.count) << c.status << " " << c.steps;
  }
  m.stepcount1 = 0;
  // The count was 0, yet the text reports pos=-5: the position is corrected from the limit before
  // the message is built.
  EXPECT_EQ(m.MoveResultCheck("caller text", 0x01, -10, 0), -101);
  EXPECT_EQ(LastMotorError().text,
            "Stage error:  Axis #1 low limit switch hit. status=0x1. pos=-5,0. caller text");
  EXPECT_EQ(LastMotorErrorText(),
            "Error#-101: Stage error:  Axis #1 low limit switch hit. status=0x1. pos=-5,0. caller "
            "text status=0x1");
}

TEST_F(MotorConfigTest, HomeMode1OnASingleAxisMotorIsRefusedWithoutMoving) {
  BasicMotor_Class m;
  m.HomeMode = 1;
  // The motor is marked as initialized and referenced, so the refusal concerns the home mode.
  m.initsng = 1, m.refsng = m.refnum = 1;
  EXPECT_EQ(m.HomeByMode(), -1410);
}

// ---- golden frames ----

std::map<std::string, std::string> GoldenFrames() {
  std::map<std::string, std::string> out;
  // A file that cannot be opened gives an empty map, which the size comparison in the frame test
  // then catches.
  std::ifstream in(zt::SourceDir() + "/tests/hardware/motion/fixtures/motor_frames.txt");
  for (std::string name, hex; in >> name >> hex;) out[name] = hex;
  return out;
}

std::string Hex(const std::string& line) {
  const std::size_t bar = line.rfind(" | ");
  return bar == std::string::npos ? "" : line.substr(bar + 3);
}

TEST_F(MotionTest, MotorCommandsCrossTheWireByteForByte) {
  auto started = StartLinkOnly();
  ASSERT_TRUE(started);
  zt::CtlSim& sim = *started;
  Motor_Class m;
  m.name = "TestMotor";
  // The switches are set before InitSng because the initialization frame carries them.
  m.SetStopSwitchesSng(40, 42, -1, 3);
  ASSERT_EQ(m.InitSng(6, 7, 1), 1);
  EXPECT_EQ(m.refsng, 1);
  m.MoveSng(-5, kMoveNormal);
  m.backlash = 20;
  // With a backlash of 20 a negative move takes two frames and a positive one a single frame.
  // lashalways makes the positive move take two as well, and the home approach takes one despite
  // its sign: 1 + 2 + 1 + 2 + 1 = 7 frames.
  m.MoveSng(-100, kMoveNormal);
  m.MoveSng(100, kMoveNormal);
  m.lashalways = 1;
  m.MoveSng(100, kMoveNormal);
  m.lashalways = 0;
  m.MoveSng(-100, kMoveHomeApproach);
  Motor_Class other;
  other.name = "Other";
  // A motor that already holds a reference is sent 800A on InitSng, not the 7FFF of a first
  // initialization.
  other.refsng = other.refnum = 3, other.initsng = 1;
  other.SetStopSwitchesSng(-1, -1, 48, 5);
  other.InitSng(6, 7, 1);

  const std::vector<std::string> moves = sim.LogLines("> 8001");
  ASSERT_EQ(moves.size(), 7u) << sim.Log();
  const std::map<std::string, std::string> seen = {
      {"init_40_42_none_3", Hex(sim.LogLines("> 7FFF")[0])},
      {"reinit_ref3_none_none_48_5", Hex(sim.LogLines("> 800A")[0])},
      {"move_minus5", Hex(moves[0])},
      {"lash_minus100_a", Hex(moves[1])},
      {"lash_minus100_b", Hex(moves[2])},
      {"lash_plus100", Hex(moves[3])},
      {"lashalways_plus100_a", Hex(moves[4])},
      {"lashalways_plus100_b", Hex(moves[5])},
      {"approach_minus100", Hex(moves[6])},
  };
  const std::map<std::string, std::string> golden = GoldenFrames();
  ASSERT_EQ(golden.size(), seen.size());
  for (const auto& [name, hex] : golden) {
    EXPECT_EQ(seen.at(name), hex) << name;
    std::string altered = hex;
    // One changed hex digit must make the comparison fail.
    altered[altered.size() / 2] = altered[altered.size() / 2] == '0' ? '1' : '0';
    EXPECT_NE(seen.at(name), altered) << name;
  }
  EXPECT_TRUE(sim.LogLines("> 8000").empty());
  // A local move against its one-shot lash: past by the lash, then back.
  BasicMotor_Class local;
  local.InitSng(8, 9, 1);
  local.locallash1 = 10;
  local.LocalMoveLash(-50, 0, kMoveNormal);
  // The lash of 10 turns -50 into -60 and then 10; both counters below hold only the net -50.
  EXPECT_EQ(sim.LogLines("> 8001 2 8004 -60 |").size(), 1u) << sim.Log();
  EXPECT_EQ(sim.LogLines("> 8001 2 8004 10 |").size(), 1u);
  EXPECT_EQ(local.localpos1, -50);
  EXPECT_EQ(local.stepcount1, -50);
}

// The homing test tools on the polarizer's axis (its switch on input 40 at
// 0 to 100 steps, active high). Each round of the repeat test comes back one
// step above where it began, so the switch is met one step (1/200 unit)
// sooner each time: stops of -1, -2, -3 steps against the first.
TEST_F(MotionTest, TheHomeRepeatTestMeasuresTheSpreadOfTheHomeStops) {
  auto started = StartLinkOnly();
  ASSERT_TRUE(started);
  zt::CtlSim& sim = *started;
  BasicMotor_Class b;
  b.name = "PolarizerTest";
  b.PulsePer1 = 200;
  b.homecoarsebit1 = 40;
  b.homestate = b.homestatecoarse = 1;
  b.homebackfinecnf = 7;
  b.SetStopSwitchesSng(-1, -1, 40, 3);
  ASSERT_EQ(b.InitSng(4, 5, 16), 1);
  b.MoveSng(-2500, kMoveNormal);  // 0.5 degree above the switch
  // An arbitrary count, to show below that the repeat test puts the caller's count back.
  b.stepcount1 = 1234;
  double mn = 0, mx = 0, mean = 0, sd = 0;
  EXPECT_EQ(b.HomeRepeatTest(2, 3, &mn, &mx, &mean, &sd), 0);  // a single axis
  EXPECT_EQ(b.HomeRepeatTest(1, 3, &mn, &mx, &mean, &sd), 1);
  EXPECT_DOUBLE_EQ(mn, -3.0 / 200);
  EXPECT_DOUBLE_EQ(mx, -1.0 / 200);
  // The deviation divides by the number of rounds: -1, -2 and -3 steps have variance 2/3, and one
  // step is 0.005 unit.
  EXPECT_NEAR(sd, 0.005 * std::sqrt(2.0 / 3.0), 1e-12);
  EXPECT_EQ(b.stepcount1, 1234);
  EXPECT_EQ(b.homeback, 7);
  // The thirteen moves include the positioning move made before the test.
  EXPECT_EQ(sim.LogLines("> 8001").size(), 13u) << sim.Log();
  // The overshoot test ends at the mean stop less the search length.
  const long before = std::strtol(sim.Control("axis 1029").c_str(), nullptr, 10);
  b.HomeOvershootTest(2, 5.0);
  EXPECT_EQ(sim.LogLines("> 8001").size(), 13u + 7u);
  EXPECT_LT(std::strtol(sim.Control("axis 1029").c_str(), nullptr, 10), before);
}

TEST_F(MotionTest, AMoveIsCheckedByTheIoCardLoopAndTheOverrides) {
  Configure();
  // Input 50 blocks moves while it reads 1; the second input, -1, is unused. The keys must be in
  // place before MasterOverrideConfig is called.
  HardwareCnfPut("motors", "override", "50 1 -1 1");
  HardwareCnfPut("motors", "overridemessage", "Door open.");
  zt::CtlSim sim(home.path(), {"--modulation", "closed", "--config", Instrument()});
  ASSERT_EQ(EstablishLink(0), 0);
  SysInitFlagAdd(0x3FFF);
  MasterOverrideConfig();
  Motor_Class m;
  m.name = "Pol";
  m.InitSng(4, 5, 16);
  ASSERT_EQ(sim.Control("in 50 1"), "OK");
  // A refused move still returns 0, so a caller has to look at moveRefused to tell it from a
  // completed one.
  EXPECT_EQ(m.MoveSng(100, kMoveNormal), 0);
  EXPECT_EQ(m.moveRefused, 1);
  EXPECT_TRUE(
      BoxSeen("Can not move motor: Pol.\nMaster Override Active: bits=50,-1, "
              "states=1,1\nDoor open."));
  EXPECT_TRUE(sim.LogLines("> 8001").empty());
  ASSERT_EQ(sim.Control("in 50 0"), "OK");
  m.MoveSng(100, kMoveNormal);
  // The flag describes the latest move only; an accepted move clears it.
  EXPECT_EQ(m.moveRefused, 0);
  EXPECT_EQ(sim.LogLines("> 8001").size(), 1u);
  EXPECT_EQ(sim.Control("axis 0x0405"), "3100");
  // Before each move the direction output is written 0, then 1, and read
  // back through the card's loop.
  EXPECT_EQ(sim.LogLines("> 0050").size(), 4u) << sim.Log();
}

}  // namespace
