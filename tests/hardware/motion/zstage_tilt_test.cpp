// The Z stage and the sample tilt stage offline: the coordinate rotation,
// the rotation coupled to an r-theta translator, the allowed range with a
// focusing probe, the moves for an angle, the status lines and the
// position rule after a failed move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/ui_script.h"

namespace {

class ZStageTiltUnitTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    ResetTranslators();
    ResetPositioners();
    FocusingProbesCache = 0;
    OfflineMode = 1;
    SysInitFlagAdd(0x3FFF);
  }
  void TearDown() override {
    ResetTranslators();
    ResetPositioners();
    FocusingProbesCache = 0;
    OfflineMode = 0;
    MotionTest::TearDown();
  }
  // The first Z stage, offline, range 0..15 mm homing downwards, its
  // position known.
  ZStage_Class& OfflineZ() {
    HardwareCnfPut("ZStage", "motor1", "1000 0.003 10 2000 0");
    HardwareCnfPut("ZStage", "range1", "0 15");
    HardwareCnfPut("ZStage", "HomingDir", "-1");
    ZStage_Class& z = ZStageObject(1);
    z.Config("ZStage", 0);
    z.Init();
    ActiveZStageSet(&z);
    z.positionState = kZPosValid;
    return z;
  }
  SampleTilt_Class& OfflineTilt(const char* rotation) {
    HardwareCnfPut("SampleTilt", "motor1", "1000");
    HardwareCnfPut("SampleTilt", "range1", "-2 2");
    HardwareCnfPut("SampleTilt", "range2", "-2 2");
    HardwareCnfPut("SampleTilt", "rotation", rotation);
    SampleTilt_Class& t = SampleTiltObject(1);
    t.Config("SampleTilt", 0);
    t.Init();
    ActiveSampleTiltSet(&t);
    t.positionState = kTiltPosValid;
    return t;
  }
};

// The rotation between sample and motor coordinates, against values worked
// by hand: x = X cos - Y sin, y = X sin + Y cos.
TEST_F(ZStageTiltUnitTest, SampleToMotorRotationTable) {
  struct Case {
    double X, Y, rot, x, y;
  };
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      {1, 0, 90, 0, 1}, {0, 1, 90, -1, 0},     {1, 0, 0, 1, 0},      {1, 0, 180, -1, 0},
      {1, 0, 45, h, h}, {1, 1, -45, 2 * h, 0}, {2, -1, 270, -1, -2},
  };
  for (const Case& c : cases) {
    double x = 0, y = 0, X = 0, Y = 0;
    SampleTilt_Class::SampleToMotor(c.X, c.Y, c.rot, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-12) << c.X << "," << c.Y << " at " << c.rot;
    EXPECT_NEAR(y, c.y, 1e-12) << c.X << "," << c.Y << " at " << c.rot;
    SampleTilt_Class::MotorToSample(x, y, c.rot, &X, &Y);
    EXPECT_NEAR(X, c.X, 1e-12);
    EXPECT_NEAR(Y, c.Y, 1e-12);
  }
}

// With rotation 90 a move to sample (1, 0) drives the motor to (0, 1); the
// status line shows the sample coordinates.
TEST_F(ZStageTiltUnitTest, Rotation90MovesSampleXOntoMotorY) {
  SampleTilt_Class& t = OfflineTilt("90 0");
  ASSERT_TRUE(t.present);
  EXPECT_EQ(t.MoveXY(1, 0, 0), 1);
  EXPECT_EQ(t.curPos1, 0);
  EXPECT_EQ(t.curPos2, 1000);
  std::string text;
  SampleTilt_StatusText(text);
  EXPECT_EQ(text, "Sample Tilter  X = 1.000  Y = 0.000\n");
}

// A target outside the ranges is clamped in motor coordinates.
TEST_F(ZStageTiltUnitTest, ATargetOutsideTheRangesIsClampedInMotorCoordinates) {
  SampleTilt_Class& t = OfflineTilt("45 0");
  EXPECT_EQ(t.MoveXY(3, 0, 0), 1);
  EXPECT_EQ(t.curPos1, 2000);
  EXPECT_EQ(t.curPos2, 2000);
}

// Coupled to an r-theta translator (n = 1), the total rotation is the
// translator's theta and follows its later moves.
TEST_F(ZStageTiltUnitTest, TotalRotationFollowsTheTranslatorsTheta) {
  HardwareCnfPut("Hardware", "Translation", "r-theta");
  Translator1_Class& tr = SingleTranslator();
  tr.Configure("Translation", 0);
  ActiveTranslatorSet(&tr);
  ASSERT_NE(tr.isRTheta(), 0);
  tr.CurPos2 = static_cast<int>(30 * tr.k2);
  SampleTilt_Class& t = OfflineTilt("0 1");
  EXPECT_DOUBLE_EQ(t.TotalRotation(), 30);
  tr.CurPos2 = static_cast<int>(-15 * tr.k2);
  EXPECT_DOUBLE_EQ(t.TotalRotation(), -15);
  // Without the coupling the configured rotation alone counts.
  t.coupling = 0;
  t.rotation = 12;
  EXPECT_DOUBLE_EQ(t.TotalRotation(), 12);
}

// The move for an angle: straight through (above 89.999 degrees) shims the
// sample back to the start of the travel; any other angle moves to the
// alignment position.
TEST_F(ZStageTiltUnitTest, SetForAngleTable) {
  struct Case {
    double angle;
    int steps;
  };
  const Case cases[] = {{90, 32}, {89.999, 4000}, {65, 4000}, {90.5, 32}};
  for (const Case& c : cases) {
    ZStage_Class& z = OfflineZ();
    z.alignPos[0] = 4;
    z.curPos1 = 7000;
    EXPECT_EQ(z.SetForAngle(c.angle), 1) << c.angle;
    EXPECT_EQ(z.curPos1, c.steps) << c.angle;
  }
}

// With a focusing probe fitted Z cannot go above zero-thickness position -
// |thickness| + the focus margin; the lower end stays the travel's start.
TEST_F(ZStageTiltUnitTest, AFocusingProbeLimitsZFromAbove) {
  HardwareCnfPut("ZStage", "zerothicknesspos", "10");
  HardwareCnfPut("ZStage", "searchfocusrange", "3 1");
  ZStage_Class& z = OfflineZ();
  z.alignPos[0] = 8;
  z.ThicknessUpdate();
  ASSERT_DOUBLE_EQ(z.thickness, 2);
  EXPECT_EQ(z.Move(12, 0, 0), 1);
  EXPECT_EQ(z.curPos1, 12000);
  FocusingProbesCache = 1;
  EXPECT_EQ(z.Move(12, 0, 0), 1);
  EXPECT_EQ(z.rangeMode, 1);
  EXPECT_EQ(z.curPos1, 9000);
  EXPECT_DOUBLE_EQ(z.allowed[1], 9);
  EXPECT_DOUBLE_EQ(z.allowed[0], 0.032);
  EXPECT_EQ(z.Move(0, 0, 0), 1);
  EXPECT_EQ(z.curPos1, 32);
}

// A range whose ends meet: the first move after the mode's change reports
// the senseless range, and the stage stays where it is.
TEST_F(ZStageTiltUnitTest, ASenselessRangeKeepsTheStageStill) {
  ZStage_Class& z = OfflineZ();
  z.curPos1 = 5000;
  z.askEstimatedHeight = 1;
  z.zeroThickness = 0;
  z.alignPos[0] = 0;
  z.cameraSpan = 0.5, z.cameraMargin = -20;
  z.ThicknessUpdate();
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  ui.BoxAnswer(IDOK);
  z.Move(7, 0, 0);
  EXPECT_EQ(z.curPos1, 5000);
  ASSERT_FALSE(ui.boxes_seen.empty());
  EXPECT_NE(ui.boxes_seen[0].text.find("does not make sense"), std::string::npos)
      << ui.boxes_seen[0].text;
  ui.BoxAnswer(IDOK);
  z.Move(3, 0, 0);  // not reported again while the mode stays
  for (std::size_t i = 1; i < ui.boxes_seen.size(); ++i)
    EXPECT_EQ(ui.boxes_seen[i].text.find("does not make sense"), std::string::npos);
  EXPECT_EQ(z.curPos1, 5000);
}

// A stage without a section never moves and answers 1.
TEST_F(ZStageTiltUnitTest, AStageWithoutASectionNeverMoves) {
  ZStage_Class& z = ZStageObject(2);
  z.Config("NoSuchZStage", 0);
  z.Init();
  EXPECT_EQ(z.configured, 0);
  EXPECT_EQ(z.Move(3, 0, 0), 1);
  EXPECT_EQ(z.curPos1, 0);
}

// The record read back without a motor position file: state 5, counts 0
// clamped into the range, the alignment position clamped too.
TEST_F(ZStageTiltUnitTest, GetPosWithoutAFileLeavesStateFiveAndClampedCounts) {
  ZStage_Class& z = OfflineZ();
  std::remove(MotorCnfPath().c_str());
  z.curPos1 = 9000;
  z.GetPos(nullptr);
  EXPECT_EQ(z.positionState, kZPosNoFile);
  EXPECT_EQ(z.curPos1, 32);
  EXPECT_DOUBLE_EQ(z.alignPos[0], 0.032);
  // Nothing moves until a home makes the position known.
  EXPECT_EQ(z.Move(3, 0, 0), 0);
  EXPECT_EQ(z.curPos1, 32);
  EXPECT_EQ(z.Home(), 1);
  EXPECT_EQ(z.positionState, kZPosValid);
  EXPECT_EQ(z.Move(3, 0, 0), 1);
  EXPECT_EQ(z.curPos1, 3000);
}

}  // namespace
