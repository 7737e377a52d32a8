// The Z stage and the sample tilt stage offline: the coordinate rotation,
// the rotation coupled to an r-theta translator, the allowed range with a
// focusing probe, the moves for an angle, the status lines and the
// position rule after a failed move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/motion/translator/zstage_coarse_align.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/input.h"
#include "platform/win_types.h"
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
    for (int vk : {VK_SHIFT, VK_CONTROL}) platform::SetKeyDown(vk, false);
    ResetKBMove();
    ResetJoystick();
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

namespace {

// ---- keyboard jogging ----

// The Z jog: Left lowers, Right raises, by the speed table's level (1, 10,
// 50 units of the fine search step, 0.02 mm) that Shift and Ctrl choose;
// above the last alignment position the fastest level is the second.
// Values worked by hand from the table and the step.
TEST_F(ZStageTiltUnitTest, ZJogLevelsAndTheirLimitAboveTheAlignment) {
  struct ZJogCase {
    double from, lastAlign;
    bool shift, ctrl;
    int key;
    int toSteps;
  };
  const ZJogCase cases[] = {
      {5, 6, false, false, VK_RIGHT, 5020}, {5, 6, true, false, VK_LEFT, 4800},
      {5, 6, false, true, VK_RIGHT, 5200},  {5, 6, true, true, VK_LEFT, 4000},
      {5, 6, true, true, VK_RIGHT, 6000},   {7, 6, true, true, VK_RIGHT, 7200},
      {7, 6, true, true, VK_LEFT, 6800},
  };
  ZStage_Class& z = OfflineZ();
  z.searchMode = 0;
  ZStageJog_Class& jog = ZStageJogObject(1);
  ASSERT_EQ(jog.BindZStage(&z), 1);
  CurrentZStageJogSet(&jog);
  for (const ZJogCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.from << " key " << c.key << " shift " << c.shift << " ctrl " << c.ctrl);
    ASSERT_EQ(z.Move(c.from, 0, 0), 1);
    z.lastAlign = c.lastAlign;
    jog.InitZStage(0, nullptr, nullptr);
    ASSERT_EQ(jog.enabled, 1);
    platform::SetKeyDown(VK_SHIFT, c.shift);
    platform::SetKeyDown(VK_CONTROL, c.ctrl);
    EXPECT_TRUE(KBMoveKeyDown(c.key));
    EXPECT_EQ(jog.Tick(0, 0), 1);
    EXPECT_EQ(z.curPos1, c.toSteps);
    EXPECT_EQ(jog.jogCount, 1);
    // No key since: the next tick moves nothing.
    jog.Tick(0, 0);
    EXPECT_EQ(z.curPos1, c.toSteps);
    jog.UnHook();
  }
}

// A Z jog narrower than one motor step still moves by one (1.01 steps);
// a stage that does not search (mode -1) takes no keys.
TEST_F(ZStageTiltUnitTest, AZJogMovesAtLeastOneStepAndNeedsTheSearchMode) {
  ZStage_Class& z = OfflineZ();
  ZStageJog_Class& jog = ZStageJogObject(1);
  jog.BindZStage(&z);
  CurrentZStageJogSet(&jog);
  ASSERT_EQ(z.Move(5, 0, 0), 1);
  z.searchMode = -1;
  jog.InitZStage(0, nullptr, nullptr);
  EXPECT_EQ(jog.enabled, 0);
  EXPECT_FALSE(KBMoveKeyDown(VK_RIGHT));
  z.searchMode = 0;
  jog.InitZStage(0, nullptr, nullptr);
  jog.width[0] = 0.0004;
  EXPECT_TRUE(KBMoveKeyDown(VK_RIGHT));
  jog.Tick(0, 0);
  EXPECT_EQ(z.curPos1, 5001);
  // The alternate keys are "." (down) and "," (up).
  jog.UnHook();
  jog.InitZStage(1, nullptr, nullptr);
  jog.width[0] = 0.02;
  EXPECT_FALSE(KBMoveKeyDown(VK_RIGHT));
  EXPECT_TRUE(KBMoveKeyDown(190));
  jog.Tick(0, 0);
  EXPECT_EQ(z.curPos1, 4981);
  jog.UnHook();
}

// The tilt jog works in sample coordinates: with the stage turned by 30
// degrees a jog of -0.05 about X (Ctrl+Shift+Right: 50 x 0.001) drives the
// motors by (-0.05 cos 30, -0.05 sin 30) = (-0.0433, -0.025); Up then jogs
// Y by -0.001 and keeps X, each within the whole motor steps' rounding.
TEST_F(ZStageTiltUnitTest, TheTiltJogMovesInSampleCoordinates) {
  SampleTilt_Class& t = OfflineTilt("30 0");
  t.searchMode = 0;
  TiltJog_Class& jog = TiltJogObject(1);
  ASSERT_EQ(jog.BindTilt(&t), 1);
  CurrentTiltJogSet(&jog);
  jog.InitTilt(0, nullptr, nullptr);
  ASSERT_EQ(jog.enabled, 1);
  platform::SetKeyDown(VK_SHIFT, true);
  platform::SetKeyDown(VK_CONTROL, true);
  EXPECT_TRUE(KBMoveKeyDown(VK_RIGHT));
  jog.Tick(0, 0);
  EXPECT_EQ(t.curPos1, -43);
  EXPECT_EQ(t.curPos2, -25);
  platform::SetKeyDown(VK_SHIFT, false);
  platform::SetKeyDown(VK_CONTROL, false);
  const double x = t.GetPosRotated(1), y = t.GetPosRotated(2);
  EXPECT_TRUE(KBMoveKeyDown(VK_UP));
  jog.Tick(0, 0);
  EXPECT_NEAR(t.GetPosRotated(1), x, 0.0011);
  EXPECT_NEAR(t.GetPosRotated(2), y - 0.001, 0.0011);
  EXPECT_EQ(jog.jogCount, 2);
  jog.UnHook();
}

}  // namespace

namespace {

// The Z stage's debug keys of "movezstage" reach the motor's wiring: the
// limit, coarse-home, direction and move bits, and the states; a key not
// given keeps its value.
TEST_F(ZStageTiltUnitTest, SetFromCommandTakesTheMotorsWiring) {
  ZStage_Class& z = OfflineZ();
  const int keptUpper2 = z.motor.limupper2;
  DDE_mode = 1;
  DDE_Args =
      "limitlower1=52, limitupper1=53, limitlower2=54, limitstate=1, coarsebit1=60, "
      "coarsebit2=61, coarsestate=1, directionbit1=8, movebit1=9, direction1=-1, "
      "directionbit2=10, movebit2=11, direction2=-1, zmax=12.5";
  z.SetFromCommand();
  DDE_mode = 0;
  DDE_Args.clear();
  struct WiringCase {
    const char* name;
    int value, expected;
  };
  const WiringCase cases[] = {
      {"limlower1", z.motor.limlower1, 52},
      {"limupper1", z.motor.limupper1, 53},
      {"limlower2", z.motor.limlower2, 54},
      {"limupper2", z.motor.limupper2, keptUpper2},
      {"limstate", z.motor.limstate, 1},
      {"homecoarsebit1", z.motor.homecoarsebit1, 60},
      {"homecoarsebit2", z.motor.homecoarsebit2, 61},
      {"homestatecoarse", z.motor.homestatecoarse, 1},
      {"dirbit1", z.motor.dirbit1, 8},
      {"movbit1", z.motor.movbit1, 9},
      {"dir1", z.motor.dir1, -1},
      {"dirbit2", z.motor.dirbit2, 10},
      {"movbit2", z.motor.movbit2, 11},
      {"dir2", z.motor.dir2, -1},
  };
  for (const WiringCase& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  EXPECT_DOUBLE_EQ(z.max1, 12.5);
}

}  // namespace

namespace {

// The coarse alignment dialog offline: it shows Z and the estimated
// alignment position; Move To never goes above the last alignment
// position; Right (jogged through the hidden notification edit) raises the
// stage one fine step; an unreadable value keeps the dialog open; OK moves
// and gives the keys back.
TEST_F(ZStageTiltUnitTest, TheCoarseAlignmentDialog) {
  ZStage_Class& z = OfflineZ();
  ZStageJog_Class& jog = ZStageJogObject(1);
  jog.BindZStage(&z);
  CurrentZStageJogSet(&jog);
  ASSERT_EQ(z.Move(5, 0, 0), 1);
  z.lastAlign = 8;
  auto text = [](const platform::DialogRequest& r, int id) {
    return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
  };
  auto press = [](const platform::DialogRequest& r, int id) {
    platform::SendMessage(r.dialog, WM_COMMAND, id, 0);
  };
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  ui.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "HARD_ZSTAGECOARSEALIGN_DLG");
    EXPECT_EQ(text(r, 3000), "&ZStage is at 5.000 mm");
    EXPECT_EQ(text(r, 306), "Estimated Alignment Postion: 8.00 mm");
    platform::SetDlgItemText(r.dialog, 203, "12");
    press(r, 3015);
    EXPECT_EQ(z.curPos1, 8000);
    EXPECT_EQ(text(r, 3000), "&ZStage is at 8.000 mm");
    EXPECT_TRUE(KBMoveKeyDown(VK_RIGHT));
    press(r, 4663);
    EXPECT_EQ(z.curPos1, 8020);
    platform::SetDlgItemText(r.dialog, 203, "abc");
    press(r, IDOK);
    EXPECT_EQ(z.curPos1, 8020);
    platform::SetDlgItemText(r.dialog, 203, "6.5");
    press(r, IDOK);
  });
  EXPECT_EQ(ZStageCoarseAlignDialog().Show(), IDOK);
  EXPECT_EQ(z.curPos1, 6500);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text, "\"abc\" is not a number; nothing was moved.");
  EXPECT_EQ(jog.enabled, 0);
  EXPECT_EQ(KbrdHookCount(), 0);
}

}  // namespace

namespace {

// The translator's move dialog in its Z jog mode: the Z stage's alternate
// keys ("," up) jog it through the hidden edit 3085, the status shows the
// new Z, and closing after a jog asks to keep it as the alignment position.
TEST_F(ZStageTiltUnitTest, TheTranslatorDialogJogsTheZStageInItsZJogMode) {
  ZStage_Class& z = OfflineZ();
  z.searchMode = 0;
  ZStageJog_Class& jog = ZStageJogObject(1);
  jog.BindZStage(&z);
  CurrentZStageJogSet(&jog);
  ASSERT_EQ(z.Move(5, 0, 0), 1);
  HardwareCnfPut("Hardware", "Translation", "xy");
  HardwareCnfPut("JoyStick", "ExJoyStick", "0");
  Translator1_Class& t = SingleTranslator();
  t.Configure("Translation", 0);
  ActiveTranslatorSet(&t);
  t.positionState = kTransReferenced;
  JoyStickConfig(0, "JoyStick", &t, 1);
  CurrentJoystickDialogSet(&JoystickDialogObject(1));
  ASSERT_EQ(JoystickDialogObject(1).zJogMode, 1);
  auto text = [](const platform::DialogRequest& r, int id) {
    return platform::GetWindowTextS(platform::GetDlgItem(r.dialog, id));
  };
  zt::UiScript ui;
  ui.BoxAnswer(IDYES);
  ui.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_NE(text(r, 28049).find("Z = 5.000"), std::string::npos) << text(r, 28049);
    EXPECT_EQ(jog.enabled, 1);
    EXPECT_FALSE(KBMoveKeyDown(VK_RIGHT));  // the default keys are the translator's here
    EXPECT_TRUE(KBMoveKeyDown(188));
    platform::SendMessage(r.dialog, WM_COMMAND, 3085, 0);
    EXPECT_EQ(z.curPos1, 5020);
    EXPECT_EQ(text(r, 3008), "Z =  5.0200");
    platform::SendMessage(r.dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(JoystickMove("JOYSTICK_DLG"), 1);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].title, "New Alignment Position?");
  EXPECT_DOUBLE_EQ(z.alignPos[0], 5.02);
  EXPECT_EQ(jog.enabled, 0);
  EXPECT_DOUBLE_EQ(t.aGetPos(1), 0);  // the translator stayed
}

}  // namespace
