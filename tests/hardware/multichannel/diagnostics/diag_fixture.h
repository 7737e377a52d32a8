// The diagnostics' tests against the controller simulator: the
// demonstration instrument (ctlsim/demo-array/hardware.cnf) with noise
// terms of which each rules a part of the intensities the array sees, the
// family's state put back around each test, the hardware port's top
// installed (the "Signal" query reaches the diagnostics through it).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware_port.h"
#include "core/profile_files.h"
#include "ctlsim/array/array_chain.h"
#include "hardware/link/attachments.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_init.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/ctlsim.h"
#include "tests/support/test_paths.h"

namespace zt {

class TqqDiagSimTest : public InitTest {
 protected:
  void SetUp() override {
    InitTest::SetUp();
    TqqPsgPutBack();
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    InstrumentFamily = 1;
    ports::RegisterHardware(&HardwareTopOwner());
    std::string demo = ReadFileBytes(SourceDir() + "/ctlsim/demo-array/hardware.cnf");
    WriteFileBytes(home.file("hardware.cnf"), demo);
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    // The simulator's instrument file: the demonstration's, with noise
    // terms of which each rules a part of the intensities the array sees
    // (read noise below 625 counts, shot noise up to 10000,
    // proportional noise above) and a steep response across the array.
    config_ = home.file("sim.cnf");
    HardwareCnfPut("CtlSimArray", "Noise", "50");
    HardwareCnfPut("CtlSimArray", "ShotNoise", "2");
    HardwareCnfPut("CtlSimArray", "PropNoise", "0.02");
    HardwareCnfPut("CtlSimArray", "Nonlinearity", "0");
    HardwareCnfPut("CtlSimArray", "Response", "1 -1.22");
    HardwareCnfPut("CtlSimArray", "Light", "30000");
    WriteFileBytes(config_, ReadFileBytes(home.file("hardware.cnf")));
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(config_, &truth_, &error)) << error;
  }
  void TearDown() override {
    sim_.reset();
    ports::RegisterHardware(nullptr);
    MotorFileUnregister("polarizer");
    AttachGeneratorUnregister("multichannel");
    TqqPSG().polMotor.refnum = TqqPSG().polMotor.refsng = -1;
    TqqPSG().polMotor.initsng = 0;
    ResetTqqAcquire();
    ResetTqqShutters();
    ResetTqqInit();
    ResetTqqCalFiles();
    TqqPsgPutBack();
    InitTest::TearDown();
  }
  bool Start(const std::string& init = "") {
    std::vector<std::string> args{"--config", config_};
    args.insert(args.end(), simArgs_.begin(), simArgs_.end());
    sim_ = std::make_unique<CtlSim>(home.path(), args);
    if (!sim_->started()) return false;
    Remote(DDE_HardInit, init);
    return Remote(DDE_HardStatus, "").find("Init=1") != std::string::npos;
  }
  // The true dark levels as the stored offsets: the intensity is the
  // signal above the dark.
  void TrueDarkOffsets() {
    for (int r = 0; r < kTqqGainRows; ++r)
      for (int k = 0; k < kTqqMaxChannels; ++k)
        TqqPSG().dcOffset[r][k] = static_cast<float>(truth_.dark[r]);
  }
  std::string Signal(const std::string& args) { return Remote(DDE_HardSignal, args); }
  // The row of a quantity in the noise profile: Nb, its bar, Ns, its bar,
  // Np, its bar.
  static std::vector<double> ProfileRow(const std::string& reply, const std::string& name) {
    std::vector<double> v(6, -1);
    const std::size_t at = reply.find("\n" + name + "\t", reply.find("Noise Profile, Det#1:"));
    if (at == std::string::npos) return {};
    std::sscanf(reply.c_str() + at + name.size() + 2, "%lf\xB1%lf\t%lf\xB1%lf\t%lf\xB1%lf", &v[0],
                &v[1], &v[2], &v[3], &v[4], &v[5]);
    return v;
  }

  std::string config_;
  std::vector<std::string> simArgs_;  // after the instrument file's
  ctlsim::ArrayTruth truth_;
  std::unique_ptr<CtlSim> sim_;
};

}  // namespace zt
