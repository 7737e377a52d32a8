// The configuration routines of the initialisation: signal lights, the
// choice of the angle base, the test monitors' strobes and alerts (soft
// switches stand in for the controller's bits), and the load-lock and scan
// point defaults.
#include <gtest/gtest.h>

#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/link_state.h"
#include "hardware/link/load_lock_defaults.h"
#include "hardware/link/soft_switches.h"
#include "tests/hardware/link/config_fixture.h"

namespace {

class HardwareConfigTest : public zt::ConfigTest {
 protected:
  void TearDown() override {
    TestMonitors() = {};
    ConfigTest::TearDown();
  }
};

TEST_F(HardwareConfigTest, LightsTable) {
  HardwareCnfPut("Lights", "Warning", "1003 1");
  HardwareCnfPut("Lights", "Ready", "1005");  // one number: the bit only
  HardwareCnfPut("Lights", "Busy", "x");
  LightsConfig();
  struct Case {
    int id, bit, state;
  } cases[] = {{kLightWarning, 1003, 1},
               {kLightNeedUser, -1, 0},
               {kLightReady, 1005, 0},
               {kLightBusy, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(IndicatorLight(c.id).bit, c.bit) << c.id;
    EXPECT_EQ(IndicatorLight(c.id).state, c.state) << c.id;
  }
  LightSwitch(kLightReady, 0);  // off: the inverse of 0
  EXPECT_EQ(SoftSwitchGet(5), 1);
  LightSwitch(kLightReady, 1);
  EXPECT_EQ(SoftSwitchGet(5), 0);
  LightSwitch(kLightWarning, 1);
  EXPECT_EQ(SoftSwitchGet(3), 1);
}

TEST_F(HardwareConfigTest, BaseTypeSelectTable) {
  AngleBase_Class gonio, gonio2;
  AngleBaseRegister("gonio", &gonio);
  AngleBaseRegister("gonio2", &gonio2);
  struct Case {
    const char* type;
    const char* opmode;
    AngleBase_Class* expect;
    std::size_t boxes;
  } cases[] = {
      {nullptr, nullptr, &gonio, 0},  // default "gonio"
      {"GONIO", "2", &gonio2, 0},     // case ignored; opmode 2
      {"manual", "2", &ManualAngleBase(), 0},
      {"tripod", nullptr, &gonio, 1},  // reported, the goniometer taken
  };
  for (const Case& c : cases) {
    if (c.type != nullptr) HardwareCnfPut("Hardware", "BaseType", c.type);
    if (c.opmode != nullptr) HardwareCnfPut("Angle", "opmode", c.opmode);
    AngleBase_Class* out = nullptr;
    EXPECT_EQ(BaseTypeSelect(&out), 0);
    EXPECT_EQ(out, c.expect) << (c.type ? c.type : "none");
    EXPECT_EQ(CurrentAngleBase(), c.expect);
    EXPECT_EQ(Boxes().size(), c.boxes);
  }
  EXPECT_EQ(Boxes()[0], "Unknown base type.  Defaulting to Goniometer Base.");
}

TEST_F(HardwareConfigTest, TestMonitorsStrobeAndAlert) {
  HardwareCnfPut("Hardware", "testmonitor1", "1001 1 0 1 1002 1 -1 0 -1 0");
  TestMonitorsConfig();
  EXPECT_EQ(TestMonitors()[1].strobeBit, -1);
  TestMonitorStrobe();
  EXPECT_EQ(SoftSwitchGet(1), 1);  // the last strobe state
  HardwareInitDone = 1;
  SoftSwitchSet(1, 0);
  TestMonitorStrobe();  // not after the first completed initialisation
  EXPECT_EQ(SoftSwitchGet(1), 0);
  SoftSwitchSet(2, 1);  // an alert: logged and strobed again
  TestMonitorCheck();
  EXPECT_EQ(SoftSwitchGet(1), 1);
}

TEST(LoadLockDefaults, Records) {
  static_assert(sizeof(RtScanPoint) == 23 * 4);
  RtScanPoint p;
  EXPECT_FLOAT_EQ(p.values[8], 90.0f);
  EXPECT_FLOAT_EQ(p.values[9], 0.0f);
}

}  // namespace
