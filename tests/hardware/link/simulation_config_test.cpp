// The [Simulation] section: defaults, limits, the offline switch and the
// simulator mode that stays on for the run.
#include "hardware/link/simulation_config.h"

#include <gtest/gtest.h>

#include "hardware/link/versions.h"
#include "tests/hardware/link/link_fixture.h"

namespace {

using zt::LinkTest;

// Puts keys into the Simulation section, has SimulationConfig(0) read them, and checks the
// settings record and the global mode flags that result. The settings are reset before and after
// each test, and CtrlBoxType goes back to -1 because a ControlBoxType key changes it.
class SimulationConfigTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetSimulationConfig();
  }
  void TearDown() override {
    ResetSimulationConfig();
    CtrlBoxType = -1;
    LinkTest::TearDown();
  }
};

// Times of 20 and -1 both end as 15, the first limit. A lone "7" sets the second time to 0, not
// 1000, whereas "2 abc" still leaves 5000 in the third DC value.
TEST_F(SimulationConfigTest, KeysAreLimitedAndMalformedOnesKeepTheirDefaults) {
  struct Case {
    const char* key;
    const char* value;
    bool (*holds)(const SimulationSettings&);
  } cases[] = {
      {"SimulationTime", "20 2000",
       [](const SimulationSettings& s) { return s.time[0] == 15 && s.time[1] == 1000; }},
      {"SimulationTime", "-1 -1",
       [](const SimulationSettings& s) { return s.time[0] == 15 && s.time[1] == 1000; }},
      {"SimulationTime", "7",
       [](const SimulationSettings& s) { return s.time[0] == 7 && s.time[1] == 0; }},
      {"SimulationFCNoise", "-0.5 2 0 0",
       [](const SimulationSettings& s) { return s.fcNoise[0] == 0 && s.fcNoise[1] == 2; }},
      {"SimulationFCNoise", "x",
       [](const SimulationSettings& s) { return s.fcNoise[0] == 0 && s.fcNoise[1] == 1; }},
      {"SimulationModes", "",
       [](const SimulationSettings& s) { return s.modes[0] == -1 && s.modes[1] == -1; }},
      {"SimulationDC", "2 abc",
       [](const SimulationSettings& s) { return s.dc[0] == 2 && s.dc[1] == 0 && s.dc[2] == 5000; }},
      {"NoiseOff", "1",
       [](const SimulationSettings& s) { return s.noiseSwitch[0] == 0 && s.noiseSwitch[3] == 0; }},
      {"NoiseOff", "0", [](const SimulationSettings& s) { return s.noiseSwitch[0] == 1; }},
      {"SimulationRCAEBeamPattern", "",
       [](const SimulationSettings& s) { return s.rcaeBeamPattern == 17; }},
  };
  // Nothing resets the settings between cases, so their order matters: "-0.5 2 0 0" leaves
  // fcNoise[1] at 2, and the "x" after it must bring back 1. The null value withdraws the key
  // before the next case.
  for (const Case& c : cases) {
    HardwareCnfPut("Simulation", c.key, c.value);
    EXPECT_EQ(SimulationConfig(0), 0);
    EXPECT_TRUE(c.holds(Simulation())) << c.key << "=" << c.value;
    HardwareCnfPut("Simulation", c.key, nullptr);
  }
}

TEST_F(SimulationConfigTest, SimulatorModeOutlivesTheOfflineSwitch) {
  HardwareCnfPut("Simulation", "Simulation", "1");
  HardwareCnfPut("Simulation", "ControlBoxType", "5");
  SimulationConfig(0);
  EXPECT_EQ(OfflineMode.load(), 1);
  EXPECT_EQ(SimulatorMode.load(), 1);
  EXPECT_EQ(CtrlBoxType, 5);
  // Must be asked before the switch is put back to 0 below, since the zero wait belongs to offline
  // mode.
  EXPECT_EQ(SettleWait(100), 0);  // offline: no wait at all
  HardwareCnfPut("Simulation", "Simulation", "0");
  SimulationConfig(0);
  EXPECT_EQ(OfflineMode.load(), 0);
  EXPECT_EQ(SimulatorMode.load(), 1);
}

}  // namespace
