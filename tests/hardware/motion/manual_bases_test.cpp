// The manual, fixed-angle and multiple-angle bases offline: what the
// operator is told, which angles are refused, the discrete positions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/manual_bases.h"
#include "hardware/motion/stages/rqv500.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/ui_script.h"

namespace {

class ManualBasesTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    OfflineMode = 1;
    SysInitFlagAdd(0x3FFF);
  }
  void TearDown() override {
    OfflineMode = 0;
    MotionTest::TearDown();
  }
};

// The fixed-angle system accepts only its angle, silently; any other is
// refused with the fixed-angle message and changes nothing.
TEST_F(ManualBasesTest, AFixedAngleSystemAcceptsOnlyItsAngle) {
  HardwareCnfPut("Hardware", "ManualBaseType", "999");
  HardwareCnfPut("Hardware", "FixAnglePos", "70");
  ManualAngle_Class& m = ManualAngle();
  ASSERT_EQ(m.Config(), 1);
  EXPECT_DOUBLE_EQ(m.AngleGet(), 70);
  zt::UiScript ui;
  for (double a : {65.0, 75.0, 90.0}) {
    ui.BoxAnswer(IDOK);
    EXPECT_EQ(m.AngleSet(a, 0, 0), 1) << a;
  }
  EXPECT_EQ(m.AngleSet(70, 0, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 3u);
  for (const auto& box : ui.boxes_seen)
    EXPECT_EQ(box.text, "This is a fixed angle system. The only valid angle is 70.00\xC2\xB0");
  EXPECT_DOUBLE_EQ(m.AngleGet(), 70);
}

// The micrometer geometries against values worked by hand, the notices,
// and the refusal outside the base's range.
TEST_F(ManualBasesTest, TheMicrometerNoticeTable) {
  HardwareCnfPut("Hardware", "ManualBaseType", "120");
  ManualAngle_Class& m = ManualAngle();
  ASSERT_EQ(m.Config(), 1);
  m.currentAngle = 90;
  // Type 120 at 70 degrees: 124.6605 - 76.2 (cos 70 + sqrt(cos^2 70 +
  // 0.96)) with cos 70 = 0.3420201433.
  const double c = 0.3420201433256687;
  const double mm = 124.6605 - 76.2 * (c + std::sqrt(c * c + 0.96));
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(m.AngleSet(70, 0, 0), 0);
  EXPECT_NEAR(m.micrometerMm, mm, 1e-9);
  EXPECT_EQ(m.AngleSet(70, 0, 0), 0);  // the same angle after the first move: silent
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(m.AngleSet(50, 0, 0), 1);  // below the type's 60 degrees
  ASSERT_EQ(ui.boxes_seen.size(), 2u);
  EXPECT_EQ(ui.boxes_seen[0].text, StrPrintf("Move the Angle Micrometer to %.2lf mm.", mm));
  EXPECT_EQ(
      ui.boxes_seen[1].text,
      "An angle of 50.00\xC2\xB0 is out of the vaild range of 60.00\xC2\xB0 -  90.00\xC2\xB0");
  EXPECT_DOUBLE_EQ(m.AngleGet(), 70);
  // Right after a configuration the current angle is confirmed, not moved.
  ASSERT_EQ(m.Config(), 1);
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(m.AngleSet(70, 0, 0), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 3u);
  EXPECT_EQ(ui.boxes_seen[2].text,
            StrPrintf("Verify that the Angle Micrometer is at %.2lf mm.", mm));
  // Type 130 at 40 degrees, the linear drive's geometry.
  m.baseType = 130;
  const double c40 = std::cos(40 * M_PI / 180), s40 = std::sin(40 * M_PI / 180);
  EXPECT_NEAR(m.MicrometerFor(40),
              (204.888 - 55.397 * c40) - std::sqrt(27059.263009 - 3068.827609 * s40 * s40), 1e-9);
}

// The manual base takes the linear drive's angle correction from
// [ManualAngle] adjust: three points of offset 0.1 fit p0 = 0.1 only, so
// the micrometer for 70 degrees is type 120's reading of 69.9 (worked by
// hand: cos 69.9 = 0.3436597); straight through nothing is corrected. A
// point at an angle the base refuses (50 on type 120) fails the
// configuration with the message and leaves no correction.
TEST_F(ManualBasesTest, TheManualBaseAppliesTheAngleCorrection) {
  HardwareCnfPut("Hardware", "ManualBaseType", "120");
  HardwareCnfPut("ManualAngle", "adjust", "3 3 65 0.1 70 0.1 75 0.1");
  ManualAngle_Class& m = ManualAngle();
  ASSERT_EQ(m.Config(), 1);
  EXPECT_NEAR(m.Correction(70), 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(m.Correction(89.5), 0);
  const double c = std::cos(69.9 * M_PI / 180);
  EXPECT_NEAR(c, 0.3436597, 1e-7);
  EXPECT_NEAR(m.MicrometerFor(70), 124.6605 - 76.2 * (c + std::sqrt(c * c + 0.96)), 1e-9);
  EXPECT_NEAR(m.MicrometerFor(90), 124.6605 - 76.2 * std::sqrt(0.96), 1e-9);
  HardwareCnfPut("ManualAngle", "adjust", "1 3 50 0.1 70 0.1 75 0.1");
  zt::UiScript ui;
  ui.BoxAnswer(IDOK);
  EXPECT_EQ(m.Config(), 0);
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text.rfind("Angle Correction Initialization Error!\nAn angle of "
                                        "50.00\xC2\xB0 is out of the vaild range of 60.00",
                                        0),
            0u)
      << ui.boxes_seen[0].text;
  EXPECT_DOUBLE_EQ(m.Correction(70), 0);
  HardwareCnfPut("ManualAngle", "adjust", "");
}

// PRUL: 61.0 selects the fourth (focusing) position and reports its actual
// angle (60.01 as the written defaults give it); 50 is refused and changes
// nothing; 0 parks; with nPos 2 only the first two angles are accepted.
TEST_F(ManualBasesTest, PrulPositionsTable) {
  PrulAngle_Class& p = PrulAngle();
  ASSERT_EQ(p.Config(), 1);
  struct Case {
    double angle;
    int result, index;
    double reported;
  };
  const Case cases[] = {{61.0, 0, 3, 60.01},
                        {50, 1, 3, 60.01},
                        {45.005, 0, 0, 45.01},
                        {0, 0, -1, 0},
                        {75, 0, 2, 75.01}};
  zt::UiScript ui;
  for (const Case& c : cases) {
    if (c.result == 1) ui.BoxAnswer(IDOK);
    EXPECT_EQ(p.AngleSet(c.angle, 0, 0), c.result) << c.angle;
    EXPECT_EQ(p.currentIndex, c.index) << c.angle;
    EXPECT_DOUBLE_EQ(p.AngleGet(), c.reported) << c.angle;
  }
  ASSERT_EQ(ui.boxes_seen.size(), 1u);
  EXPECT_EQ(ui.boxes_seen[0].text,
            "An angle of 50.00\xC2\xB0 is not vaild range on this base\xC2\xB0");
  std::string text;
  p.BaseStatusText(text);
  EXPECT_EQ(text, "Angle of Incidence = 75\xC2\xB0  (Actual Angle = 75.010\xC2\xB0)\n\n");
  ASSERT_EQ(p.AngleSet(0, 0, 0), 0);
  text.clear();
  p.BaseStatusText(text);
  EXPECT_EQ(text, "Angle of Incidence = PARKED\n\n");
  // The focusing probes ride on the fourth position.
  EXPECT_EQ(p.FocusingProbesPresent(0, 0), 0);
  HardwareCnfPut("PRUL", "nPos", "2");
  ASSERT_EQ(p.Config(), 1);
  EXPECT_EQ(p.AngleAllowed(60, 0), 1);
  EXPECT_EQ(p.AngleAllowed(75, 0), 0);
  EXPECT_EQ(p.AngleAllowed(75, 1), 1);
}

}  // namespace

namespace {

// The PRUL base's Z-height alignment records (use-X, largest step,
// intensity threshold, step per percent, revolutions, tolerance): the
// written defaults read back with their comment; a record of its own is
// taken; one with a negative step or no revolutions keeps the default
// rather than steer the stage by it.
TEST_F(ManualBasesTest, PrulAutoAlignRecordsAreReadAndUnsoundOnesKeepTheDefaults) {
  PrulAngle_Class& p = PrulAngle();
  ASSERT_EQ(p.Config(), 1);
  auto same = [](const PrulAutoAlign& r, const PrulAutoAlign& e) {
    return r.useX == e.useX && r.maxMove == e.maxMove && r.minIntensity == e.minIntensity &&
           r.moveScale == e.moveScale && r.revs == e.revs && r.tolerance == e.tolerance;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(p.autoAlign[i], p.kAutoAlignDefaults[i])) << i;
  EXPECT_TRUE(same(p.autoAlign[2], PrulAutoAlign{1, 0.4, 2.0, 0.0008, 1, 10}));
  HardwareCnfPut("PRUL", "AutoAlignFrontDet", "1 0.5 1.5 0.002 3 2");
  HardwareCnfPut("PRUL", "AutoAlignBackDet", "1 -3 1 0.006 1 1");
  HardwareCnfPut("PRUL", "AutoAlignFocus", "1 0.4 2 0.0008 0 10");
  ASSERT_EQ(p.Config(), 1);
  EXPECT_TRUE(same(p.autoAlign[0], PrulAutoAlign{1, 0.5, 1.5, 0.002, 3, 2}));
  EXPECT_TRUE(same(p.autoAlign[1], p.kAutoAlignDefaults[1]));
  EXPECT_TRUE(same(p.autoAlign[2], p.kAutoAlignDefaults[2]));
}

// The PRUL positions' window-effect records: a full record, a short one
// (the rest keeps the defaults 1, 0, 1 and zeros) and none.
TEST_F(ManualBasesTest, PrulWindowEffectRecordsPerPosition) {
  HardwareCnfPut("PRUL", "WinEff0", "0,1,0,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5");
  HardwareCnfPut("PRUL", "WinEff2", "1,1");
  PrulAngle_Class& p = PrulAngle();
  ASSERT_EQ(p.Config(), 1);
  const PrulWindowEffects& w0 = p.windowEffects[0];
  EXPECT_EQ(w0.flags[0], 0);
  EXPECT_EQ(w0.flags[1], 1);
  EXPECT_EQ(w0.flags[2], 0);
  for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(w0.values[k], 1.5 + k) << k;
  const PrulWindowEffects& w2 = p.windowEffects[2];
  EXPECT_EQ(w2.flags[0], 1);
  EXPECT_EQ(w2.flags[1], 1);
  EXPECT_EQ(w2.flags[2], 1);
  for (const int i : {1, 3}) {
    EXPECT_EQ(p.windowEffects[i].flags[0], 1);
    EXPECT_EQ(p.windowEffects[i].flags[1], 0);
    EXPECT_EQ(p.windowEffects[i].flags[2], 1);
    for (double v : p.windowEffects[i].values) EXPECT_DOUBLE_EQ(v, 0);
  }
}

}  // namespace

namespace {

// Each base prepares its focusing-probe sets before they are read: the
// manual and linear-drive bases install at 90 degrees with allowances 3
// and 1, the multiple-angle base keeps 20 degrees with 3 and 3, the
// goniometer 20 with 0 and 0; sets without keys keep those values.
TEST_F(ManualBasesTest, EachBasesProbeSetDefaults) {
  HardwareCnfPut("Hardware", "Focusing", "yes");
  struct ProbeDefaultsCase {
    const char* name;
    AngleBase_Class* base;
    double installAngle;
    int allow1, allow2;
  };
  const ProbeDefaultsCase cases[] = {
      {"manual", &ManualAngle(), 90, 3, 1},
      {"rqv-500", &RQV500Angle(), 90, 3, 1},
      {"prul", &PrulAngle(), 20, 3, 3},
      {"gonio", &Gonio(), 20, 0, 0},
  };
  for (const ProbeDefaultsCase& c : cases) {
    c.base->FocusingProbesConfig();
    for (const FocusProbeSwitch* set :
         {&c.base->probeSet1, &c.base->probeSet2, &c.base->probeSet3}) {
      SCOPED_TRACE(testing::Message() << c.name << " set " << set->setNumber);
      EXPECT_DOUBLE_EQ(set->installAngle, c.installAngle);
      EXPECT_EQ(set->allow1, c.allow1);
      EXPECT_EQ(set->allow2, c.allow2);
      EXPECT_EQ(set->allowHigh1, c.allow1);
      EXPECT_EQ(set->allowLow2, c.allow2);
    }
  }
}

}  // namespace
