// The simulator started on the program's own hardware.cnf (with its truth
// sections added) follows the polarizer, the goniometer's sample axis and
// the monochromator the program drives, without any control line: after
// "movepol(home)" its polarizer stands where the program believes, less the
// true offset the file declares, and its sample is measured at the angle
// and wavelength the program moved to.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

using zt::CtlSim;

class InstrumentFileSimTest : public zt::TakeDataSimTest {
 protected:
  // The motion tests' goniometer and polarizer in the program's file, the
  // simulator's truth beside them: the polarizer's home switch ends its
  // homing at step 0 (the program's [Pol] homepos 0), the polarizer starts
  // at 15 degrees.
  std::unique_ptr<CtlSim> StartOnProgramFile(const char* offset) {
    Configure();
    const std::string cnf = home.path() + "hardware.cnf";
    auto put = [&cnf](const char* section, const char* key, const char* value) {
      platform::ProfileWriteString(section, key, value, cnf);
    };
    put("CtlSim", "Firmware", "6256");
    put("CtlSim", "PolarizerOffset", offset);
    put("CtlSimMotors", "Axis1", "0x0001 0");
    put("CtlSimMotors", "Axis2", "0x0203 0");
    put("CtlSimMotors", "Axis3", "0x0405 3000");
    put("CtlSimMotors", "Switch1", "30 0x0001 -1000000 -24000 0");
    put("CtlSimMotors", "Switch2", "31 0x0001 44000 1000000 0");
    put("CtlSimMotors", "Switch3", "22 0x0001 40000 40040 0");
    put("CtlSimMotors", "Switch4", "32 0x0203 -1000000 -8000 0");
    put("CtlSimMotors", "Switch5", "33 0x0203 80000 1000000 0");
    put("CtlSimMotors", "Switch6", "23 0x0203 78000 78040 0");
    put("CtlSimMotors", "Switch7", "40 0x0405 -100 0 1 72000");
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--config", cnf, "--modulation", "closed"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    return sim;
  }
  // Moves every axis and asks the simulator where it truly stands.
  void ExpectFollowed(const char* offsetText, double offset) {
    auto sim = StartOnProgramFile(offsetText);
    ASSERT_TRUE(sim);
    const auto truth = [&sim] { return zt::ControlFields(sim->Control("state")); };
    EXPECT_EQ(RunCommandBuffer("movepol(home)"), "OK, Pol=0.000");
    EXPECT_NEAR(truth().at("pol"), 0 - offset, 1e-9);
    EXPECT_EQ(RunCommandBuffer("movepol(30)"), "OK, Pol=30.000");
    EXPECT_NEAR(truth().at("pol"), 30 - offset, 1e-9);
    EXPECT_EQ(RunCommandBuffer("moveaoi(home)"), "OK");
    EXPECT_EQ(RunCommandBuffer("moveaoi(62.5)"), "OK");
    EXPECT_NEAR(truth().at("angle"), 62.5, 1e-9);
    EXPECT_EQ(RunCommandBuffer("movemono(6328)"), "OK");
    EXPECT_NEAR(truth().at("wvl"), 6328, 0.5);
  }
};

TEST_F(InstrumentFileSimTest, WithoutATrueOffsetThePolarizerStandsWhereTheProgramBelieves) {
  ExpectFollowed("0", 0);
}

// A true offset, which a calibration would find, stays between them.
TEST_F(InstrumentFileSimTest, ATrueOffsetStaysBetweenTheProgramAndThePolarizer) {
  ExpectFollowed("0.3", 0.3);
}

}  // namespace
