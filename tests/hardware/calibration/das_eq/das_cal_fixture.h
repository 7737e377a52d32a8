// The DAS calibration against the controller simulator: a DK242 whose
// slits scale the light, the simulator's chain carrying true detector
// errors in its instrument file ([CtlSim] DasEqDet, the program's older
// six-number form), noise on and seeded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "hardware/calibration/das_eq/cal_data_set.h"
#include "hardware/calibration/das_eq/das_cal.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/link/top/hardware_top.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"

namespace zt {

class DasCalSimTest : public ReadingSimTest {
 protected:
  void SetUp() override {
    ReadingSimTest::SetUp();
    // The gain is set through the hardware port, whose owner is the top.
    ports::RegisterHardware(&HardwareTopOwner());
  }
  void TearDown() override {
    ports::RegisterHardware(nullptr);
    for (DasEqComp& c : DasEqComps()) {
      DasEqComp_Reset(c);
      DasEqComp_SaveEntries(c);
    }
    DasEqGainPoints().clear();
    DasCalPoints().clear();
    DasCal_Reset();
    ReadingSimTest::TearDown();
  }
  // The simulator with the true errors (PowerMag Mag1 Mag2 PowerAs As1 As2)
  // of the detector, initialised, noise on with a fixed seed.
  std::unique_ptr<CtlSim> Start(const std::string& trueDet, double light) {
    if (!trueDet.empty()) HardwareCnfPut("CtlSim", "DasEqDet", trueDet.c_str());
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", "6256", "--config", home.path() + "hardware.cnf"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(sim->Control("das seed 7"), "OK");
    EXPECT_EQ(sim->Control("das noise 1"), "OK");
    EXPECT_EQ(sim->Control("das light " + std::to_string(light)), "OK");
    EXPECT_EQ(sim->Control("das pol 30"), "OK");
    return sim;
  }
};

}  // namespace zt
