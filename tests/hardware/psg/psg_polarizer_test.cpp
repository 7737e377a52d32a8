// The polarizer's bookkeeping offline (no controller command is sent): the
// target of a move to whole-step grain, the grain's limits, the turn
// remainder, the home, and the record read back with its ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/record_bytes.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"

namespace {

// Checks the step arithmetic of the polarizer by calling its methods directly and reading
// PolPosition, which offline is updated without a motor moving. The fixture builds a new generator
// object for each test; configuration values or a position record are written first, then the
// method that uses them is called. Profile, motor file and flag state is global, so it is reset on
// both sides of a test. Unless configured otherwise, the expected numbers rest on 200 steps per
// degree, 72000 a turn.
class PsgPolarizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    ResetMotorFile();
    OfflineMode = 1;
    ResetSysInitFlags();
    SysInitFlagAdd(0x3FFF);  // initialised, offline
    psg_ = std::make_unique<PSG_Class>();
  }
  void TearDown() override {
    psg_.reset();
    OfflineMode = 0;
    ResetSysInitFlags();
    ResetMotorFile();
    ResetProfileFilesState();
  }
  zt::TestHome home;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgPolarizerTest, TargetsRoundToTheGrainTiesUpward) {
  PSG_Class& p = *psg_;
  p.PolStepsPerDegree = 200;
  const struct {
    int grain, offset;
    double position;
    int fine;
    int steps;
  } cases[] = {
      {4, 0, 10.0, 0, 2000}, {4, 3, 10.0, 0, 2003},  {4, 0, 10.01, 0, 2004},
      {1, 0, -0.004, 0, -1}, {4, 3, 10.01, 1, 2002}, {4, 0, -10.01, 0, -2000},
  };
  for (const auto& c : cases) {
    p.PolGrain = c.grain, p.PolGrainOffset = c.offset, p.PolPosition = 0;
    // The target is rounded in whole grains and the offset added afterwards: 10.0 is 2000 steps,
    // plus 3 gives 2003. 10.01 is 2002 steps or 500.5 grains, which goes up to 501 x 4 = 2004, and
    // -500.5 goes up to -500 x 4 = -2000. A fine move uses a grain of 1 without the offset, so
    // 2002 stays.
    EXPECT_EQ(p.PolMoveTo(c.position, c.fine), 1);
    EXPECT_EQ(p.PolPosition, c.steps) << c.position << " grain " << c.grain;
    EXPECT_EQ(p.PolGrain, c.grain);  // fine is for one move only
  }
}

TEST_F(PsgPolarizerTest, GrainComesFromTheWholeStepAndStaysWithinOneDegree) {
  for (auto [whole, grain, used] :
       {std::tuple{"0", 1, 1}, std::tuple{"1", 4, 4}, std::tuple{"100", 400, 200}}) {
    HardwareCnfPut("Pol", "wholestep", whole);
    psg_->PolConfig();
    EXPECT_EQ(psg_->PolGrain, grain) << whole;
    // The limit is applied by the move, not by PolConfig: 400 steps would be 2 degrees, so 200 is
    // used.
    psg_->PolMoveTo(1.0);
    EXPECT_EQ(psg_->PolGrain, used) << whole;
  }
  EXPECT_EQ(psg_->PolMotor.name, "Polarizer");
  EXPECT_EQ(psg_->PolMotor.scounthomc, 5);
  EXPECT_EQ(psg_->PolMotor.dir1, 16);  // "4 5 -1"
  EXPECT_EQ(psg_->PolMotor.backlash, 120);
}

TEST_F(PsgPolarizerTest, TheHomeOfflineTakesTheHomePosition) {
  HardwareCnfPut("Pol", "home", "40 1");
  HardwareCnfPut("Pol", "homepos", "12.5");
  psg_->PolConfig();
  psg_->PolPosition = 777;
  psg_->Polarizer.ps = 3;
  EXPECT_EQ(psg_->PolHomeDo(), 1);
  // 12.5 degrees x 200 steps; the ps of 3 is cleared along with the homing.
  EXPECT_EQ(psg_->PolPosition, 2500);
  EXPECT_EQ(psg_->Polarizer.ps, 0);
}

TEST_F(PsgPolarizerTest, TheRecordIsReadBackIntoItsRanges) {
  const struct {
    double ps, azoff;
    int steps;
    double psRead, azoffRead;
    int stepsRead;
  } cases[] = {{270, 5, 100, -90, 5, 100},
               {20000, 11, 100, 0, 0, 100},
               {0, 0, 40000, 0, 0, -32000},
               {0, 0, 3000000, 0, 0, 0}};
  // An angle of 270 wraps to -90, and 40000 steps lose one turn, 40000 - 72000 = -32000. Values
  // too far out become 0 instead of wrapping: 20000 degrees would wrap to -160 and 3000000 steps
  // to -24000.
  for (const auto& c : cases) {
    unsigned char r[44] = {};
    RecordPut32(r, c.steps);
    RecordPutDouble(r + 4, c.ps);
    RecordPutDouble(r + 28, c.azoff);
    psg_->GetPosition(r);
    EXPECT_EQ(psg_->Polarizer.ps, c.psRead) << c.ps;
    EXPECT_EQ(psg_->azoff, c.azoffRead);
    EXPECT_EQ(psg_->PolPosition, c.stepsRead) << c.steps;
    unsigned char back[44];
    psg_->SavePosition(back);
    EXPECT_EQ(RecordGet32(back), c.stepsRead);
    EXPECT_EQ(RecordGetDouble(back + 4), c.psRead);
  }
}

TEST_F(PsgPolarizerTest, StepsPerDegreeOutOfRangeAreRefusedForTheDefault) {
  // [Motors] Polarizer's first value; the count used; whether it is refused.
  const struct {
    const char* text;
    double used;
    bool refused;
  } cases[] = {
      {"400 0.002 2 100 120 0 0", 400, false},
      {"100000", 100000, false},
      {"-200 0.002 2 100 120 0 0", 200, true},
      {"0", 200, true},
      {"nan", 200, true},
      {"1e300", 200, true},
      {"100001", 200, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> boxes;
    platform::SetBoxResponder([&](const platform::BoxRequest& r) {
      boxes.push_back(r.text);
      return platform::DefaultBoxAnswer(r.flags);
    });
    HardwareCnfPut("Motors", "Polarizer", c.text);
    psg_->PolConfig();
    // The responder refers to boxes, which ends with this loop pass, so it must be removed first.
    platform::SetBoxResponder(nullptr);
    // A refused value falls back to 200; 0 and nan give it too, so -200 is not taken by its
    // magnitude.
    EXPECT_EQ(psg_->PolStepsPerDegree, c.used) << c.text;
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u) << c.text;
    if (c.refused) {
      EXPECT_NE(boxes[0].find("Invalid polarizer steps per degree"), std::string::npos) << boxes[0];
    }
    // A record read with the count used settles into one turn.
    unsigned char r[44] = {};
    RecordPut32(r, 12345);
    psg_->GetPosition(r);
    EXPECT_LE(std::fabs(psg_->PolPos()), 180.0) << c.text;
  }
}

}  // namespace
