// The translator without a controller: the geometries against an
// independent reference, the theta limits, the joystick's speed windows,
// the keyboard jog's keys and steps, the move dialog's position list and
// offset mode, and the r-theta walk's keys.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/rtheta_align.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/motion/translator/translator_motor.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui_script.h"

namespace {

class TranslatorTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    PutBackTranslatorUnits();
  }
  void TearDown() override {
    PutBackTranslatorUnits();
    OfflineMode = 0;
    MotionTest::TearDown();
  }
  static void PutBackTranslatorUnits() {
    ResetTranslators();
    ResetPositioners();
    ResetKBMove();
    ResetJoystick();
    ResetRThetaWalk();
  }
  // The single-stage translator configured offline from hardware.cnf (an
  // x-y stage unless told), its position known.
  Translator1_Class& OfflineTranslator(const char* kind = "xy") {
    OfflineMode = 1;
    SysInitFlagAdd(0x3FFF);
    HardwareCnfPut("Hardware", "Translation", kind);
    Translator1_Class& t = SingleTranslator();
    t.Configure("Translation", 0);
    ActiveTranslatorSet(&t);
    t.positionState = kTransReferenced;
    return t;
  }
};

// ---- the measurement method's translator-scan ranges ----

// A single-axis stage presets the method's map ranges (start, end, step of
// axis 1, then of axis 2) when the selection makes it active; a two-axis
// stage leaves them as they are, and a completed initialisation keeps them
// while the active translator stays.
TEST_F(TranslatorTest, ASingleAxisStagePresetsTheTranslatorScanRanges) {
  struct ScanCase {
    const char* kind;
    bool set;
    std::vector<double> ranges;
  };
  const ScanCase cases[] = {
      {"y-only", true, {0, 0, 1, -2, 2, 1}},
      {"x-only", true, {-2, 2, 1, 0, 0, 1}},
      {"theta-only", true, {0, 0, 1, 0, 360, 10}},
      {"thetalimited-only", true, {0, 0, 1, 0, 360, 10}},
      {"xy", false, {}},
      {"r-theta", false, {}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.kind);
    PutBackTranslatorUnits();
    std::vector<std::vector<double>> seen;
    zt::FakeHardwarePort port;
    port.translatorScanRanges = [&](const double r[6]) {
      seen.emplace_back(r, r + 6);
      return true;
    };
    zt::ScopedPort<HardwarePort> scoped(port);
    OfflineTranslator(c.kind);
    HardwareInitDone = 0;
    TranslatorSelect();
    if (c.set) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0], c.ranges);
    } else {
      EXPECT_TRUE(seen.empty());
    }
    // Selected again after a completed initialisation, the same stage
    // keeps what the user may have set since.
    seen.clear();
    HardwareInitDone = 1;
    TranslatorSelect();
    EXPECT_TRUE(seen.empty());
    HardwareInitDone = 0;
  }
}

// ---- geometry ----

// Every r-theta variant, with and without the arc-tangent flag, against
// the reference's motor positions and the axis point they give back
// (variants 1 and 3 without the flag and 3 and 4 with it round-trip;
// variant 2 without it turns (x, y) into (-y, x), variant 1 with it into
// (-x, -y)).
TEST_F(TranslatorTest, RThetaTransformsAgreeWithTheReference) {
  std::ifstream in(zt::SourceDir() + "/tests/hardware/motion/fixtures/translator_reference.txt");
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    std::string kind;
    int variant = 0, flag = 0;
    double x = 0, y = 0, m1 = 0, m2 = 0, xb = 0, yb = 0;
    if (!(s >> kind) || kind != "geom") continue;
    s >> variant >> flag >> x >> y >> m1 >> m2 >> xb >> yb;
    ++lines;
    TranslatorGeometryFlags g;
    g.rTheta = variant, g.arcTangent = flag;
    double a = 0, b = 0;
    g.AxisToMotor(x, y, &a, &b);
    EXPECT_NEAR(a, m1, 1e-12) << line;
    EXPECT_NEAR(b, m2, 1e-9) << line;
    g.MotorToAxis(m1, m2, &a, &b);
    EXPECT_NEAR(a, xb, 1e-9) << line;
    EXPECT_NEAR(b, yb, 1e-9) << line;
    // The single-stage translator computes the same motor position.
    Translator1_Class t;
    t.rTheta = variant, t.arcTangent = flag;
    EXPECT_NEAR(t.RadiusMotor(x, y), m1, 1e-12) << line;
    EXPECT_NEAR(t.ThetaMotor(x, y), m2, 1e-9) << line;
  }
  EXPECT_EQ(lines, 48);
}

TEST_F(TranslatorTest, NamedCasesOfTheRThetaTransform) {
  struct Case {
    int variant, flag;
    double x, y, m1, m2;
  } cases[] = {
      {1, 0, 1, 0, -1, 270},  // 90 + 180
      {3, 0, 1, 0, 1, 90},
      {1, 0, 0, 0, 0, 12.5},  // the origin: the align angle
      {3, 1, 0, 0, 0, 12.5},
  };
  for (const Case& c : cases) {
    TranslatorGeometryFlags g;
    g.rTheta = c.variant, g.arcTangent = c.flag, g.align = 12.5;
    double m1 = 0, m2 = 0;
    g.AxisToMotor(c.x, c.y, &m1, &m2);
    EXPECT_NEAR(m1, c.m1, 1e-12) << c.variant << c.flag;
    EXPECT_NEAR(m2, c.m2, 1e-12) << c.variant << c.flag;
  }
  // Single-axis geometries keep their one working axis.
  TranslatorGeometryFlags y;
  y.yOnly = 1;
  double m1 = 9, m2 = 9;
  y.AxisToMotor(3, 4, &m1, &m2);
  EXPECT_EQ(m1, 0);
  EXPECT_EQ(m2, 4);
  TranslatorGeometryFlags x;
  x.xOnly = 1;
  x.MotorToAxis(3, 4, &m1, &m2);
  EXPECT_EQ(m1, 3);
  EXPECT_EQ(m2, 0);
}

TEST_F(TranslatorTest, GeometryNamesAreComparedWithoutCase) {
  const struct {
    const char* text;
    int type;
  } cases[] = {{"R-Theta", kGeomRTheta},
               {"rthetalimited", kGeomRThetaLimited},
               {"Y-ONLY", kGeomYOnly},
               {"xonly", kGeomXOnly},
               {"Theta-Only", kGeomThetaOnly},
               {"ThetaLimitedOnly", kGeomThetaOnlyLimited},
               {"No", kGeomNone},
               {"none", kGeomNone},
               {"0", kGeomNone},
               {"cartesian", kGeomXY}};
  for (const auto& c : cases) EXPECT_EQ(TranslatorGeometryFromText(c.text), c.type) << c.text;
}

// A limited theta target beyond the upper end by one turn comes back to
// the upper end, one turn below the lower end to the lower end.
TEST_F(TranslatorTest, ALimitedThetaTargetIsBroughtIntoItsWindow) {
  OfflineMode = 1;
  BasicMotorTranslator_Class m;
  m.geom.type = kGeomThetaOnlyLimited, m.geom.thetaOnly = 1, m.geom.thetaLimited = 1;
  m.PulsePer1 = m.PulsePer2 = 100;
  m.initdbl = 1, m.refdbl = m.refnum = 1, m.present = 1;
  m.totalrange2lo = -90, m.totalrange2hi = 90;
  EXPECT_EQ(m.TranslatorMoveTo(0, 90 + 360, 1), 0);
  EXPECT_EQ(m.stepcount2, 9000);
  EXPECT_EQ(m.TranslatorMoveTo(0, -90 - 360, 1), 0);
  EXPECT_EQ(m.stepcount2, -9000);
  EXPECT_TRUE(m.TranslatorIsValidAxis(0, 90 + 720));
  EXPECT_FALSE(m.TranslatorIsValidAxis(0, 135));
}

// The single-stage translator's configuration of an empty section on an
// r-theta stage.
TEST_F(TranslatorTest, AnEmptyRThetaSectionGivesTheDefaults) {
  Translator1_Class& t = OfflineTranslator("r-theta");
  EXPECT_EQ(t.rTheta, 1);
  EXPECT_EQ(t.arcTangent, 0);
  EXPECT_EQ(t.Min1, -10);
  EXPECT_EQ(t.Max2, 10);
  EXPECT_EQ(t.k1, 10000);
  EXPECT_EQ(t.motor.limlower1, 42);
  EXPECT_EQ(t.motor.limupper1, 40);
  EXPECT_EQ(t.motor.limlower2, 45);
  EXPECT_EQ(t.motor.limupper2, 43);
  EXPECT_EQ(t.motor.homecoarsebit1, 42);
  EXPECT_EQ(t.motor.homecoarsebit2, 45);
  EXPECT_EQ(t.HomeFinish[0], -10);
  EXPECT_EQ(t.motor.limback, 5000);
  EXPECT_EQ(t.motor.homeback, 5000);
  EXPECT_DOUBLE_EQ(t.MaxValid1, 10 + 4968 / 10000.0);
  EXPECT_DOUBLE_EQ(t.MinValid2, -10 - 4968 / 10000.0);
}

// Offline a move takes the counters to the target (half a step away from
// zero) and an unknown position refuses every move until a home.
TEST_F(TranslatorTest, OfflineMovesAndTheUnknownPosition) {
  Translator1_Class& t = OfflineTranslator();
  EXPECT_EQ(t.aMoveTo(1.23456, -0.5, 0), 1);
  EXPECT_EQ(t.CurPos1, 12346);
  EXPECT_EQ(t.CurPos2, -5000);
  EXPECT_EQ(t.aMoveTo(-0.00005, 0, 0), 1);
  EXPECT_EQ(t.CurPos1, -1);
  t.positionState = kTransNoRecord;
  EXPECT_EQ(t.aMoveTo(0, 0, 0), 0);
  EXPECT_EQ(t.CurPos1, -1);
  EXPECT_EQ(t.TranslatorHome(), 1);
  EXPECT_EQ(t.positionState, kTransReferenced);
  EXPECT_EQ(t.CurPos1, -100000);
  EXPECT_EQ(t.aMoveTo(0, 0, 0), 1);
}

// The status lines of an x-y stage: one line and a blank one; with a user
// offset the joystick-offset line (stage minus user position) follows.
TEST_F(TranslatorTest, TheStatusTextOfAnXyStage) {
  Translator1_Class& t = OfflineTranslator();
  std::string text;
  Translator_StatusText(text);
  EXPECT_EQ(text, "Translation   X = 0.00 cm, Y = 0.00 cm  (R = 0.00 cm, T = 90.0 deg)\n\n");
  t.SetUserOffset(0.5, 0);
  text.clear();
  Translator_StatusText(text);
  EXPECT_EQ(text,
            "Translation   X = 0.50 cm, Y = 0.00 cm  (R = 0.50 cm, T = 0.0 deg)\n"
            "Joystick Offset  X = -0.500  cm  Y = 0.000 cm\n\n");
}

// A named position with one coordinate unset keeps that axis; the
// validate-off position lies 2 below the park position on each set axis.
TEST_F(TranslatorTest, NamedPositionsKeepUnsetAxes) {
  HardwareCnfPut("Translation", "ParkPos", "1 -999999 0");
  Translator1_Class& t = OfflineTranslator();
  ASSERT_EQ(t.aMoveTo(0.3, 0.7, 0), 1);
  EXPECT_EQ(t.MoveToNamed(kValidateOffPos, 1), 1);
  EXPECT_DOUBLE_EQ(t.aGetPos(1), -1);
  EXPECT_DOUBLE_EQ(t.aGetPos(2), 0.7);
  // The motor-install and sample-holder positions are not the
  // single-stage translator's: 0, nothing moves.
  EXPECT_EQ(t.MoveToNamed(kMotorInstallPos, 1), 0);
  EXPECT_DOUBLE_EQ(t.aGetPos(1), -1);
}

TEST_F(TranslatorTest, TheLimitSearchIsRefusedOnAnRThetaStage) {
  Translator1_Class& t = OfflineTranslator("r-theta");
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(t.SetRange(), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text, "Error:  No support for RTheta or ThetaOnly at this time");
  EXPECT_EQ(t.Min1, -10);
}

// ---- positioner sets ----

TEST_F(TranslatorTest, PositionerSetsTheirSectionsAndInstallTexts) {
  OfflineMode = 1;
  SysInitFlagAdd(0x3FFF);
  // No positioner keys: no set installed, sets 2 and 3 without a section.
  HardwareCnfPut("Hardware", "Translation", "xy");
  SamplePositionerConfigAll(0);
  SamplePositionerSelect();
  EXPECT_EQ(installedSetCount, 0);
  EXPECT_EQ(SamplePositioner(2).section, "");
  EXPECT_EQ(SamplePositioner(1).zStageSection, "ZStage");
  EXPECT_EQ(ActiveTranslator(), &SingleTranslator());
  // Set 2 named in [Hardware]; its own section's key wins over [Hardware].
  HardwareCnfPut("Hardware", "SamplePositioner2", "SamplePositioner#2");
  HardwareCnfPut("Hardware", "ZStage2", "ZFromHardware");
  HardwareCnfPut("SamplePositioner#2", "ZStage", "ZFromSet");
  HardwareCnfPut("SamplePositioner#2", "PositionerInstallMode", "2");
  SamplePositionerConfigAll(0);
  SamplePositionerSelect();
  EXPECT_EQ(SamplePositioner(2).zStageSection, "ZFromSet");
  EXPECT_EQ(SamplePositioner(2).installed, 1);
  EXPECT_EQ(installedSetCount, 1);
  EXPECT_EQ(InstallMenuTextOf(2), "Install SamplePositioner#2");
  EXPECT_EQ(InstallMenuFlagsOf(2), 3);  // install mode above 1: greyed
  // A configuration created by a version before 3.618 keeps the single
  // translator; a later one takes the per-set translators.
  VersionCreate = 3.600;
  SamplePositionerConfigAll(0);
  EXPECT_EQ(useBasicMotorTranslators, 0);
  VersionCreate = 3.618;
  SamplePositionerConfigAll(0);
  EXPECT_EQ(useBasicMotorTranslators, 1);
  EXPECT_EQ(SetTranslator(2).recordOffset, 730);
  EXPECT_EQ(SetTranslator(3).recordOffset, 760);
  VersionCreate = 0;
}

// ---- joystick ----

TEST_F(TranslatorTest, JoystickDeflectionsChooseDirectionWindowAndSpeed) {
  JoystickDlg_Class d;
  const struct {
    int x, y, direction, window;
    float speed;
  } cases[] = {
      {50000, 32768, 1, 3, 20},  // r 17232 < Move45Window: four directions
      {32768, 10000, 3, 4, 50},  // straight up, r 22768
      {34000, 34000, 0, 0, 0},   // inside the dead zone on both axes
      {60000, 5000, 2, 5, 100},  // r 38853: up and right, the outer window
      {32768 - 9000, 32768, 5, 2, 10},
  };
  for (const auto& c : cases) {
    const JoystickJog j = d.JoystickDeflection(c.x, c.y);
    EXPECT_EQ(j.direction, c.direction) << c.x << "," << c.y;
    EXPECT_EQ(j.window, c.window) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(j.speed, c.speed) << c.x << "," << c.y;
  }
  // Held at the outer window in one direction: every 10 messages add 1000.
  JoystickShared() = JoystickSettings{};
  float last = 0;
  for (int i = 0; i < 21; ++i) last = d.JoystickDeflection(60000, 5000).speed;
  EXPECT_FLOAT_EQ(last, 2100);
}

TEST_F(TranslatorTest, AHeldArrowKeyStepsThroughTheWindowsThenAccelerates) {
  JoystickDlg_Class d;
  std::vector<float> speeds;
  speeds.push_back(d.KeySpeed(1, false));
  for (int i = 1; i < 60; ++i) speeds.push_back(d.KeySpeed(1, true));
  EXPECT_FLOAT_EQ(speeds[0], 1);
  EXPECT_FLOAT_EQ(speeds[5], 10);
  EXPECT_FLOAT_EQ(speeds[10], 20);
  EXPECT_FLOAT_EQ(speeds[15], 50);
  EXPECT_FLOAT_EQ(speeds[20], 100);
  EXPECT_FLOAT_EQ(speeds[25], 1100);
  EXPECT_FLOAT_EQ(speeds[45], 5100);
  EXPECT_FLOAT_EQ(speeds[59], 5100);  // at most five steps beyond
  d.KeyUp();
  EXPECT_FLOAT_EQ(d.KeySpeed(1, true), 1);
}

TEST_F(TranslatorTest, OneMoveWindowKeyMakesOneWindowWithoutDefaults) {
  HardwareCnfPut("JoyStick", "MoveWindow1", "3000,7");
  Translator1_Class& t = OfflineTranslator();
  JoyStickConfig(0, "JoyStick", &t, 1);
  EXPECT_EQ(JoystickShared().windowCount, 1);
  EXPECT_EQ(HardwareCnfGet("JoyStick", "MoveWindow2", ""), "");
  EXPECT_FLOAT_EQ(JoystickShared().windowRadius[0], 3000);
  const JoystickJog j = JoystickDialogObject(1).JoystickDeflection(50000, 32768);
  EXPECT_EQ(j.window, 1);
  EXPECT_FLOAT_EQ(j.speed, 1);
}

// Save on a full list drops the oldest entry and labels the new one one
// past the largest label in use; Clear closes the gap.
TEST_F(TranslatorTest, ThePositionListKeepsTwentyNewestFirst) {
  Translator1_Class& t = OfflineTranslator();
  JoystickDlg_Class& d = JoystickDialogObject(1);
  d.translator = &t;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(t.aMoveTo(0.01 * i, 0, 0), 1);
    d.ListSave();
  }
  EXPECT_EQ(d.listCount, 20);
  EXPECT_EQ(d.list[0].label, 19);
  EXPECT_EQ(d.list[19].label, 0);
  ASSERT_EQ(t.aMoveTo(1, 2, 0), 1);
  d.ListSave();
  EXPECT_EQ(d.listCount, 20);
  EXPECT_EQ(d.list[0].label, 20);
  EXPECT_DOUBLE_EQ(d.list[0].x, 1);
  EXPECT_EQ(d.list[19].label, 1);  // label 0, the oldest, dropped
  EXPECT_EQ(d.ListEntryText(0), "U:  1.0000, 2.0000 cm");
  d.list[0].label = 26;
  EXPECT_EQ(d.ListEntryText(0), "AA:  1.0000, 2.0000 cm");
  d.ListClear(0);
  EXPECT_EQ(d.listCount, 19);
  EXPECT_EQ(d.list[0].label, 19);
  EXPECT_EQ(d.list[19].label, -1);
  EXPECT_EQ(d.ListGoto(2), 1);  // label 17, saved at 0.17 cm
  EXPECT_DOUBLE_EQ(t.aGetPos(1), 0.17);
  EXPECT_EQ(d.list[0].label, 17);
  EXPECT_EQ(d.list[1].label, 19);
}

// Offset mode: the stage moves by the jog, the shown coordinates stay.
TEST_F(TranslatorTest, OffsetModeShiftsTheUserCoordinates) {
  Translator1_Class& t = OfflineTranslator();
  JoyStickConfig(0, "JoyStick", &t, 1);
  JoystickDlg_Class& d = JoystickDialogObject(1);
  EXPECT_EQ(d.JogMove(1, 100), 1);  // right: (-1, 0) x 0.0001 cm x 100
  EXPECT_NEAR(t.aGetPos(1), -0.01, 1e-12);
  d.showOffsets = 1;
  const double shown = t.uGetPos(1);
  EXPECT_EQ(d.JogMove(1, 100), 1);
  EXPECT_NEAR(t.aGetPos(1), -0.02, 1e-12);
  EXPECT_NEAR(t.uGetPos(1), shown, 1e-12);
  double o1 = 0, o2 = 0;
  t.GetUserOffset(&o1, &o2);
  EXPECT_NEAR(o1, 0.01, 1e-12);
}

// ---- keyboard jogging ----

TEST_F(TranslatorTest, DefaultKeysAreReadInTheOrderUpRightDownLeft) {
  HardwareCnfPut("Translator", "KBMoveDefKeys", "0x26 0x27 0x28 0x25");
  HardwareCnfPut("Translator", "KBMove1", "2 20 100");
  Translator1_Class& t = OfflineTranslator();
  TranslatorJog_Class& j = TranslatorJogObject(1);
  j.BindTranslator(&t);
  EXPECT_EQ(j.name, "Translator");
  EXPECT_EQ(j.defUp, 38);
  EXPECT_EQ(j.defRight, 39);
  EXPECT_EQ(j.defDown, 40);
  EXPECT_EQ(j.defLeft, 37);
  EXPECT_EQ(j.speed[0][2], 20);
  EXPECT_EQ(j.speed[1][3], 100);  // the alternate levels follow
}

// Shift+Right, on the next tick, moves axis 1 by -10 x 0.01 cm; a jog
// smaller than a step moves at least one step; the key goes through the
// program's own key filter.
TEST_F(TranslatorTest, ShiftRightJogsAxisOneByATenthOfACentimetre) {
  Translator1_Class& t = OfflineTranslator();
  TranslatorJog_Class& j = TranslatorJogObject(1);
  j.BindTranslator(&t);
  CurrentTranslatorJogSet(&j);
  int window = 0;
  ASSERT_EQ(j.InitHook(0, &window), 1);
  EXPECT_EQ(KbrdHookCount(), 1);
  platform::SetKeyDown(VK_SHIFT, true);
  platform::MSG key{nullptr, WM_KEYDOWN, 39, 0};
  EXPECT_EQ(platform::DispatchMessage(key), 0);
  EXPECT_EQ(j.pending1, -2);
  j.Tick(0, 0);
  platform::SetKeyDown(VK_SHIFT, false);
  EXPECT_NEAR(t.aGetPos(1), -0.1, 1e-12);
  EXPECT_NEAR(t.aGetPos(2), 0, 1e-12);
  t.k1 = 50;  // a step of 0.02 cm
  t.CurPos1 = 0;
  j.OnKey(37);
  j.Tick(0, 0);
  EXPECT_EQ(t.CurPos1, 1);  // 0.0202 cm, one step
  // A second user of the filter keeps it; the last one removes it.
  TranslatorJog_Class& other = TranslatorJogObject(2);
  ASSERT_EQ(other.InitHook(0, &window), 1);
  EXPECT_EQ(KbrdHookCount(), 2);
  j.UnHook();
  EXPECT_EQ(platform::ThreadKeyFilterCount(), 1);
  other.UnHook();
  EXPECT_EQ(KbrdHookCount(), 0);
  EXPECT_EQ(platform::ThreadKeyFilterCount(), 0);
}

// A jog the translator refuses is reported once, not at every tick while
// the key repeats; a key for another direction tries again.
TEST_F(TranslatorTest, ARefusedJogIsReportedOncePerDirection) {
  Translator1_Class& t = OfflineTranslator();
  TranslatorJog_Class& j = TranslatorJogObject(1);
  j.BindTranslator(&t);
  CurrentTranslatorJogSet(&j);
  ASSERT_EQ(j.InitHook(0, nullptr), 1);
  t.positionState = kTransNoRecord;  // every move refused until a home
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  ui.BoxAnswer(IDOK);
  for (int i = 0; i < 5; ++i) {
    j.OnKey(39);  // right, auto-repeating
    j.Tick(0, 0);
  }
  EXPECT_EQ(ui.boxes_seen.size(), 1u);
  j.OnKey(37);  // left
  j.Tick(0, 0);
  j.OnKey(37);
  j.Tick(0, 0);
  EXPECT_EQ(ui.boxes_seen.size(), 2u);
  EXPECT_EQ(t.CurPos1, 0);
  j.UnHook();
}

// ---- the r-theta walk ----

TEST_F(TranslatorTest, TheRThetaWalkTakesOneArrowKeyBetweenSteps) {
  HardwareCnfPut("Translation", "RThetaAlign", "1");
  Translator1_Class& t = OfflineTranslator("r-theta");
  (void)t;
  EXPECT_EQ(RThetaAlignStart(1), 1);  // no walk yet: nothing
  ASSERT_EQ(RThetaAlignStart(0), 1);
  EXPECT_EQ(HardwareCnfGet("Translation", "TransInc1", ""), "1 0");
  EXPECT_EQ(HardwareCnfGet("Translation", "TransInc2", ""), "2 1");
  RThetaWalkState& w = RThetaWalk();
  EXPECT_EQ(w.thetaIncrement, -12);
  platform::MSG left{nullptr, WM_KEYDOWN, 37, 0};
  platform::MSG right{nullptr, WM_KEYDOWN, 39, 0};
  platform::DispatchMessage(left);
  platform::DispatchMessage(right);  // not counted: one key per step
  EXPECT_EQ(w.thetaIncrement, -10);
  EXPECT_EQ(RThetaAlignStart(1), 1);
  EXPECT_EQ(w.armed, 1);
  EXPECT_EQ(RThetaAlignStart(2), 1);
  EXPECT_EQ(platform::ThreadKeyFilterCount(), 0);
  EXPECT_EQ(w.active, 0);
}

TEST_F(TranslatorTest, TheRThetaWalkIsOffWithoutItsKey) {
  EXPECT_EQ(RThetaAlignStart(0), 0);
  EXPECT_EQ(platform::ThreadKeyFilterCount(), 0);
}

}  // namespace
