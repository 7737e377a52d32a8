// The small motors on their own: the manual beam splitter's prompts, the
// source stage's home below its range, the ratchet's slots, map and moves.
// Expected values come from the stages' geometry (steps per unit, slot
// angles), worked out by hand in each row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/link_state.h"
#include "hardware/motion/stages/ratchet.h"
#include "hardware/motion/stages/stages.h"
#include "platform/message_box.h"
#include "tests/hardware/motion/motion_fixture.h"

namespace {

class StagesTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    ResetStages();
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      boxes_.push_back(box.text);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    ResetStages();
    SysInitFlagRmv(0x3FFF);
    MotionTest::TearDown();
  }
  std::vector<std::string> boxes_;
};

TEST_F(StagesTest, ManualBeamSplitterPromptsOnceEachWay) {
  SysInitFlagAdd(0x3FFF);
  DualBeamMotor_Class& m = DualBeam();
  m.mode = 0;
  // Never taken out: nothing to put back.
  EXPECT_EQ(m.ShimForward(nullptr, 0), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(m.ShimBack(nullptr, 0), 0);
  EXPECT_EQ(m.ShimBack(nullptr, 0), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Move DualBeam beam splitter out of beam path.");
  EXPECT_EQ(m.atHome, 1);
  EXPECT_EQ(m.ShimForward("Put it back, please.", 0), 0);
  EXPECT_EQ(m.ShimForward(nullptr, 0), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "Put it back, please.");
  EXPECT_EQ(m.atHome, 0);
}

TEST_F(StagesTest, ManualSourceStagePromptsNameTheSource) {
  MonoSourceMotor_Class& m = MonoSource2();
  m.mode = 0;
  m.ShimBack(nullptr, 0);
  m.ShimForward(nullptr, 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0], "Monochromator: Disable alternate light source #2");
  EXPECT_EQ(boxes_[1], "Monochromator: Enable alternate light source #2");
}

// A beam splitter that is not fitted, or whose system is not initialised,
// does nothing and asks nothing.
TEST_F(StagesTest, UnfittedOrUninitialisedStagesDoNothing) {
  DualBeamMotor_Class& m = DualBeam();
  EXPECT_EQ(m.mode, -1);  // not fitted unless configured
  SysInitFlagAdd(0x3FFF);
  EXPECT_EQ(m.ShimBack(nullptr, 0), 0);
  EXPECT_EQ(m.ShimForward(nullptr, 0), 0);
  m.mode = 0;
  SysInitFlagRmv(0x3FFF);
  EXPECT_EQ(m.ShimBack(nullptr, 0), 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(m.atHome, 0);
}

// The home of a motorised source stage lies one lash (10 steps of 53000
// per unit) below its range only for that lash and the default range.
TEST_F(StagesTest, SourceStageHomeIsTenStepsLowerOnlyWithBacklashTen) {
  struct Case {
    const char* mode;
    int backlash;
    const char* range;
    double home;
  } cases[] = {
      {"1", 10, nullptr, -10 / 53000.0},
      {"1", 12, nullptr, 0.0},
      {"0", 10, nullptr, 0.0},
      {"1", 10, "0 2", 0.0},
  };
  for (const Case& c : cases) {
    ResetStages();
    HardwareCnfPut("MonoSource", "mode", c.mode);
    HardwareCnfPut("MonoSource", "motor",
                   ("53000 0.006 15 2000 " + std::to_string(c.backlash)).c_str());
    HardwareCnfPut("MonoSource", "range", c.range != nullptr ? c.range : "0 1");
    MonoSource().BasicMotorConfig();
    EXPECT_EQ(MonoSource().backlash, c.backlash);
    EXPECT_DOUBLE_EQ(MonoSource().homePosition1, c.home)
        << "mode " << c.mode << " backlash " << c.backlash;
  }
}

TEST_F(StagesTest, QuadStageDefaultsAndSearchWords) {
  QuadMotor_Class& q = QuadMotor();
  EXPECT_EQ(q.mode, -1);
  EXPECT_DOUBLE_EQ(q.PulsePer1, 1023.0);
  HardwareCnfPut("QuadMotor", "mode", "1");
  q.QuadConfigFlag();
  EXPECT_EQ(HardwarePresence.quadMotor.load(), 1);
  EXPECT_EQ(q.dir1, 16);  // -1 on the wire
  const int search = q.HomeSearchSteps1();
  EXPECT_EQ(q.searchWords[0], 15);
  EXPECT_EQ(q.searchWords[1], 31);
  EXPECT_EQ(q.searchWords[2], StepRound(0.1 * search));
  EXPECT_EQ(q.searchWords[3], std::max(StepRound(0.005 * search), 16));  // 2^(5-1)
  EXPECT_EQ(q.searchWords[5], 0);
}

// The hardware status text's lines: only for a motorised stage, and only
// with the monochromator's diagnostic switch or UpdateExtra on.
TEST_F(StagesTest, StatusLinesOnlyForMotorisedStagesWithADiagnosticSwitch) {
  struct Case {
    int mode, mono, update;
    bool shown;
  } cases[] = {
      {1, 0, 0, false}, {1, 1, 0, true}, {1, 0, 1, true}, {0, 1, 1, false}, {-1, 1, 1, false},
  };
  for (const Case& c : cases) {
    DL_Mono = c.mono, DL_Update = c.update;
    DualBeam().mode = MonoSource().mode = QuadMotor().mode = c.mode;
    std::string text;
    for (int which = 0; which < 3; ++which) StagesStatusText(text, which);
    if (!c.shown) {
      EXPECT_EQ(text, "") << c.mode << c.mono << c.update;
      continue;
    }
    EXPECT_EQ(text,
              "QuadMotor  Q = 0.000 {0.00000,-360.00000,360.00000}\n"
              "MonoSource  X = 0.00000 {0.00000,-360.00000,360.00000}\n"
              "RefBeamSplitter  X = 0.000 {0.00000,-360.00000,360.00000}\n");
  }
  DL_Mono = 0, DL_Update = 0;
}

// ---- the ratchet ----

class RatchetTest : public StagesTest {
 protected:
  void SetUp() override {
    StagesTest::SetUp();
    motor_.PulsePer1 = motor_.PulsePer2 = 200;  // steps per degree
    motor_.backlash = 120;
    motor_.homecoarsebit1 = 40, motor_.homestate = 1;
    HardwareCnfPut("Pol", "ratchetmode", "1");
    HardwareCnfPut("Pol", "ratchetslots", "8 8");
  }
  Motor_Class motor_;
  Ratchet_Class r_;
};

TEST_F(RatchetTest, ConfigurationDerivesSlotsLockAndHome) {
  r_.RatchetConfig(&motor_, "Pol");
  ASSERT_EQ(r_.active, 1);
  EXPECT_DOUBLE_EQ(r_.slotAngle, 45.0);
  EXPECT_EQ(r_.stepsPerSlot, 9000);
  EXPECT_EQ(r_.stepsPerTurn, 72000);
  EXPECT_EQ(r_.lockSteps, 120);      // the motor's lash, 0.6 degree
  EXPECT_EQ(motor_.backlash, -120);  // taken up backward, against the pawl
  EXPECT_EQ(motor_.scountnow, 1);
  EXPECT_EQ(motor_.scounthomf, 1);
  EXPECT_EQ(r_.homeBit, 40);
  EXPECT_DOUBLE_EQ(r_.homeSpan, 39.0);
}

TEST_F(RatchetTest, InactiveConfigurations) {
  struct Case {
    const char* mode;
    const char* slots;
    const char* box;  // nullptr: no message
  } cases[] = {
      {"2", "8 8", nullptr},
      {"0", "8 8", nullptr},
      {"1", "", nullptr},
      {"1", "1 8", "RatchetConfig too few slots defined."},
      {"1", "8 1", "RatchetConfig too few slots defined."},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    HardwareCnfPut("Pol", "ratchetmode", c.mode);
    HardwareCnfPut("Pol", "ratchetslots", c.slots);
    motor_.backlash = 120;
    r_.RatchetConfig(&motor_, "Pol");
    EXPECT_EQ(r_.active, 0) << c.mode << " / " << c.slots;
    EXPECT_EQ(motor_.backlash, 120);
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes_.empty()) << c.mode << " / " << c.slots;
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0], c.box);
    }
  }
}

// "10 1 55 0" on 8 slots: entry 0 is slot 0 (base 0) at 10 degrees and
// used; entry 1 at 55 is not used, so slot 1 reads its plain 45 degrees.
TEST_F(RatchetTest, MapEntriesAndTheirUsedFlags) {
  HardwareCnfPut("Pol", "ratchetmap", "10 1 55 0");
  r_.RatchetConfig(&motor_, "Pol");
  ASSERT_EQ(r_.active, 1);
  EXPECT_DOUBLE_EQ(r_.mapAngles[0], 10.0);
  EXPECT_EQ(r_.mapUsed[0], 1);
  EXPECT_DOUBLE_EQ(r_.mapAngles[1], 55.0);
  EXPECT_EQ(r_.mapUsed[1], 0);
  r_.storedSlot = 1;
  EXPECT_DOUBLE_EQ(r_.RatchetPolAngle(9000), 45.0);
  r_.storedSlot = 0;
  EXPECT_DOUBLE_EQ(r_.RatchetPolAngle(0), 10.0);
  // A map that starts one slot on: its base (45) comes off every entry.
  HardwareCnfPut("Pol", "ratchetmap", "50 1 100 1");
  r_.RatchetConfig(&motor_, "Pol");
  EXPECT_DOUBLE_EQ(r_.mapAngles[0], 5.0);
  EXPECT_DOUBLE_EQ(r_.mapAngles[1], 55.0);
}

TEST_F(RatchetTest, MapWithMorePairsThanEntriesIgnoresTheSurplus) {
  HardwareCnfPut("Pol", "ratchetslots", "8 2");
  HardwareCnfPut("Pol", "ratchetmap", "1 1 46 1 91 1 136 1");
  r_.RatchetConfig(&motor_, "Pol");
  ASSERT_EQ(r_.mapAngles.size(), 2u);
  EXPECT_DOUBLE_EQ(r_.mapAngles[1], 46.0);
}

// Every move runs forward by whole slots to the slot nearest the target:
// on 8 slots (9000 steps each, 72000 a turn) from slot 0.
TEST_F(RatchetTest, MovesRunForwardByWholeSlots) {
  r_.RatchetConfig(&motor_, "Pol");
  struct Case {
    double target;
    int from;      // current steps
    int slot;      // target slot
    int relative;  // forward steps
    int position;  // the slot's steps, -180..180 degrees
  } cases[] = {
      {-45, 0, 7, 7 * 9000, -9000},      // the Part's case: 7 slots forward
      {30, 0, 1, 9000, 9000},            // 30 is nearest to 45
      {0, 0, 0, 0, 0},                   // already there
      {-170, 9000, 4, 3 * 9000, 36000},  // 180, reached from slot 1
      {22.4, 18000, 0, 6 * 9000, 0},     // back to 0 the long way round
  };
  for (const Case& c : cases) {
    r_.RatchetSyncStablePos(c.from);
    int position = -1, relative = -1;
    r_.RatchetPolMove(c.target, c.from, &position, &relative);
    EXPECT_EQ(r_.storedSlot, c.slot) << c.target;
    EXPECT_EQ(relative, c.relative) << c.target;
    EXPECT_EQ(position, c.position) << c.target;
    EXPECT_GE(relative, 0);
  }
}

TEST_F(RatchetTest, ScaleAndOffsetMapSlotsToPolarizerAngles) {
  // Two motor turns per polarizer turn, 10 degrees offset: slot 1 (45 on
  // the wheel) is 22.5 + 10 on the polarizer.
  HardwareCnfPut("Pol", "ratchetscale", "2 10");
  r_.RatchetConfig(&motor_, "Pol");
  EXPECT_EQ(motor_.backlash, -240);
  const int steps = static_cast<int>(32.5 * 200);
  r_.RatchetSyncStablePos(steps);
  EXPECT_EQ(r_.storedSlot, 1);
  EXPECT_DOUBLE_EQ(r_.RatchetPolAngle(steps), 32.5);
  int position = 0, relative = 0;
  r_.RatchetPolMove(55, steps, &position, &relative);  // (55-10)*2 = 90: slot 2
  EXPECT_EQ(r_.storedSlot, 2);
  EXPECT_EQ(relative, 2 * 9000);
  EXPECT_EQ(position, static_cast<int>(55 * 200));
}

}  // namespace
