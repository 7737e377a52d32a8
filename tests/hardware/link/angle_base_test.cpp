// The angle-of-incidence base: range selection and clamps, base positions
// and the load position it chooses, focusing-probe sets selected by their
// switch bits (soft switches here, which read without a controller), the
// allowances by angle and the current base.
#include <gtest/gtest.h>

#include "hardware/link/angle_base.h"
#include "hardware/link/soft_switches.h"
#include "hardware/link/sys_init.h"
#include "tests/hardware/link/config_fixture.h"

namespace {

class AngleBaseTest : public zt::ConfigTest {};

// A base whose moves are recorded.
class RecordingBase : public AngleBase_Class {
 public:
  int AngleSet(double angle, int mode, int flags) override {
    moves.push_back(angle);
    return AngleBase_Class::AngleSet(angle, mode, flags);
  }
  int BaseHome() override {
    ++homes;
    return homeResult;
  }
  std::vector<double> moves;
  int homes = 0;
  int homeResult = 1;
};

TEST_F(AngleBaseTest, ClampsTable) {
  struct Case {
    int axis;
    double min, max, current, target, expect;
    int clamped, keptOutside;
  } cases[] = {
      {1, 20, 80, 0, 85, 80, 1, 0},        // clamped to the maximum
      {1, 20, 80, 0, 10, 20, 1, 0},        // and to the minimum
      {1, 20, 80, 0, 50, 50, 0, 0},        // inside: unchanged
      {1, 20, 80, 85, 50, 85, 0, 1},       // the base is outside: it stays
      {2, -180, 180, 0, 200, -160, 0, 0},  // shifted by -360, not clamped
      {2, -180, 180, 0, -200, 160, 0, 0},  // shifted by +360
      {2, -90, 90, 0, 100, 90, 1, 0},      // no shift helps: clamped
  };
  for (const Case& c : cases) {
    RecordingBase b;
    if (c.axis == 1) {
      b.range1.min1 = c.min;
      b.range1.max1 = c.max;
    } else {
      b.range1.min2 = c.min;
      b.range1.max2 = c.max;
    }
    b.storedAngle = c.current;
    double t = c.target;
    const int selector = c.axis == 1 ? b.AngleClampAxis1(t) : b.AngleClampAxis2(t);
    EXPECT_EQ(selector, 1) << c.target;
    EXPECT_DOUBLE_EQ(t, c.expect) << c.target;
    EXPECT_EQ(b.clamped, c.clamped) << c.target;
    EXPECT_EQ(b.keptOutside, c.keptOutside) << c.target;
  }
}

TEST_F(AngleBaseTest, RangeSelectFollowsTheConditionBits) {
  RecordingBase b;
  b.range1.bitA = 1001;  // soft switch 1: off
  b.range2.bitA = 1002;
  b.range2.min1 = 30;
  b.range2.max1 = 60;
  SoftSwitchSet(2, 1);
  EXPECT_EQ(b.AngleRangeSelect(70, 0.0), 2);
  EXPECT_DOUBLE_EQ(b.AngleRangeMin(), 30);
  EXPECT_DOUBLE_EQ(b.AngleRangeMax(), 60);
  double t = 70;
  EXPECT_EQ(b.AngleClampAxis1(t), 2);
  EXPECT_DOUBLE_EQ(t, 60);
  // An angle of exactly the reference selects no range: nothing clamps.
  EXPECT_EQ(b.AngleRangeSelect(0.0, 0.0), 0);
  SoftSwitchSet(2, 0);
  t = 70;
  EXPECT_EQ(b.AngleClampAxis1(t), 0);
  EXPECT_DOUBLE_EQ(t, 70);
}

TEST_F(AngleBaseTest, BasePositionsAndTheLoadPosition) {
  HardwareCnfPut("Hardware", "BaseLoadPos", "10 20 0");
  HardwareCnfPut("Hardware", "BaseLoadPosA", "15 25 0");
  HardwareCnfPut("Focusing", "BaseLoadPos", "40 50 1 1003 1 -1 1");
  HardwareCnfPut("Hardware", "BaseIdlePos", "55 -1 0");
  HardwareCnfPut("Hardware", "BaseTiltAlignPos", "bad");
  RecordingBase b;
  EXPECT_EQ(b.MoveToLoadPos(), 1);  // not configured yet
  b.BasePositionsConfig();
  EXPECT_DOUBLE_EQ(b.loadA.axis1, 15);  // BaseLoadPosA wins
  EXPECT_DOUBLE_EQ(b.loadA.axis2, 25);
  EXPECT_DOUBLE_EQ(b.loadB.axis1, 40);
  EXPECT_EQ(b.loadBBit1, 1003);
  EXPECT_DOUBLE_EQ(b.exit.axis1, 55);  // a copy of idle
  EXPECT_DOUBLE_EQ(b.tiltAlign.axis1, kUnsetPosition);
  EXPECT_EQ(b.MoveToTiltAlignPos(), 1);

  EXPECT_EQ(b.MoveToLoadPos(), 0);  // switch 3 off: load A
  SoftSwitchSet(3, 1);
  EXPECT_EQ(b.MoveToLoadPos(), 0);  // load B, homed first
  EXPECT_EQ(b.homes, 1);
  b.homeResult = 0;
  EXPECT_EQ(b.MoveToLoadPos(), 0);  // the home failed: no move
  EXPECT_EQ(b.moves, (std::vector<double>{15, 40}));
}

TEST_F(AngleBaseTest, ProbeSetsAreChosenByTheirSwitches) {
  HardwareCnfPut("Hardware", "Focusing", "yes 33 52");
  HardwareCnfPut("Hardware", "FocusConfig", "1006 1 -1 1 -1 1");
  HardwareCnfPut("Focusing2", "SwitchConfig", "1004 1 -1 1 -1 1");
  HardwareCnfPut("Focusing2", "FocusAutoAlignAllow", "1 0 50 2 3");
  HardwareCnfPut("Focusing3", "SwitchConfig", "1005 1 -1 1 -1 1");
  RecordingBase b;
  b.FocusingProbesConfig();
  EXPECT_EQ(b.probesFitted, 1);
  EXPECT_DOUBLE_EQ(b.probeAngle, 52);
  EXPECT_DOUBLE_EQ(b.probeSet1.installAngle, 33);
  // No set's switch is on: set 1 stays current and reads absent.
  std::string text;
  b.FocusingProbesReport(text);
  EXPECT_EQ(text, "Focusing Probes NOT Present\n\n");
  EXPECT_EQ(b.currentProbeSet, &b.probeSet1);
  SoftSwitchSet(5, 1);
  SoftSwitchSet(4, 1);
  EXPECT_EQ(b.FocusingProbesPresent(0, 0.0), 1);  // read now, not from the cache
  text.clear();
  b.FocusingProbesReport(text);
  EXPECT_EQ(text, "Focusing Probes Set#2 ARE Present\n\n");
  EXPECT_EQ(FocusingProbesCache.load(), 1);
  b.storedAngle = 45;
  EXPECT_EQ(b.ProbeValue1Get(), 2);
  EXPECT_EQ(b.ProbeValue2Get(), 3);
  b.storedAngle = -60;
  EXPECT_EQ(b.ProbeValue1Get(), 1);
  EXPECT_EQ(b.ProbeValue2Get(), 0);
}

TEST_F(AngleBaseTest, FocusingWithoutAnySetConditionIsPresent) {
  HardwareCnfPut("Hardware", "Focusing", "YES");
  RecordingBase b;
  b.FocusingProbesConfig();
  EXPECT_EQ(b.FocusingProbesPresent(0, 0.0), 1);
  EXPECT_EQ(b.FocusingProbeGuard(1, 0.0), 1);
  b.probeSet1.focusTransmission = 1;
  EXPECT_EQ(b.FocusingProbeGuard(1, 0.0), 0);
}

TEST_F(AngleBaseTest, TheManualBaseIsCurrentUntilAnotherIsSet) {
  AngleBase_Class* manual = CurrentAngleBase();
  EXPECT_EQ(manual, &ManualAngleBase());
  EXPECT_DOUBLE_EQ(manual->AngleGet(), 65.0);
  EXPECT_DOUBLE_EQ(manual->AngleForSwitchConfig(), 65.0);
  RecordingBase gonio;
  AngleBaseRegister("Gonio", &gonio);
  EXPECT_EQ(AngleBaseRegistered("gonio"), &gonio);
  CurrentAngleBaseSet(&gonio);
  EXPECT_EQ(CurrentAngleBase(), &gonio);
  CurrentAngleBaseSet(nullptr);
  EXPECT_EQ(CurrentAngleBase(), manual);
}

TEST_F(AngleBaseTest, SetupsStoreAndRestoreTheAngle) {
  RecordingBase b;
  b.storedAngle = 70;
  b.SetupStore(3);
  b.SetupStore(7);  // ignored
  b.storedAngle = 55;
  SysInitFlagAdd(0x3FFF);
  b.SetupRestore(3, 1, 0, 1, 0);
  EXPECT_EQ(b.moves, (std::vector<double>{70}));
  EXPECT_DOUBLE_EQ(b.setups[3].angle, 70);
}

}  // namespace
