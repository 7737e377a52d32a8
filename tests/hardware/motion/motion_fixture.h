// What the motion tests share: the link fixture, an instrument for the
// simulator with a goniometer and a polarizer and their switches, the
// matching hardware.cnf, and the motion part of the initialisation.
//
// Goniometer (400 steps per degree on both axes, homing toward the upper
// limits): axis 1 (port 0x0001) has its lower limit on input 30 below -60
// degrees, its upper limit (the coarse home) on 31 above 110 degrees and
// its fine home on 22 at 100.0 to 100.1 degrees; axis 2 (port 0x0203) has
// 32 below -20, 33 above 200 and its fine home on 23 at 195.0 to 195.1
// degrees. All active low. So a home from 0 ends at steps 40040 and 78040:
// GoniometerHome is "100.1 195.1".
// Polarizer (port 0x0405, 200 steps per degree): its home switch on input
// 40, active high, at 0 to 0.5 degree of every turn.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/profile_files.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/gonio.h"
#include "hardware/motion/motion_init.h"
#include "hardware/motion/motor.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_polarizer.h"
#include "platform/profile.h"
#include "tests/hardware/link/link_fixture.h"
#include "tests/support/ctlsim.h"

namespace zt {

inline constexpr int kSamplePort = 0x0001, kDetectorPort = 0x0203, kPolPort = 0x0405;

class MotionTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ResetMotion();
  }
  void TearDown() override {
    CurrentPsgSet(nullptr);
    ResetMotion();
    LinkTest::TearDown();
  }
  static void ResetMotion() {
    ResetAngleBases();
    ResetMotorFile();
    LastMotorErrorClear();
    TimingConstant = 0;
    ClockAvailable = ClockChecked = 0;
    MotorHomeLog = 0;
    GonioBase_Class& g = Gonio();
    g.sampleSteps = g.detectorSteps = 0;
    g.needsHome = 0;
    g.remoteMove = 0;
    g.motor.refnum = g.motor.refsng = g.motor.refdbl = -1;
    g.motor.initsng = g.motor.initdbl = 0;
  }

  // The simulator's instrument file in the test's folder.
  std::string Instrument() {
    const std::string path = home.file("instrument.ini");
    // Each set-up writes its files once, not once a key.
    platform::ProfileBatch batch;
    auto put = [&](const char* key, const char* value) {
      platform::ProfileWriteString("CtlSimMotors", key, value, path);
    };
    platform::ProfileWriteString("CtlSim", "Firmware", "6256", path);
    put("Axis1", "0x0001 0");
    put("Axis2", "0x0203 0");
    put("Axis3", "0x0405 3000");
    put("Switch1", "30 0x0001 -1000000 -24000 0");
    put("Switch2", "31 0x0001 44000 1000000 0");
    put("Switch3", "22 0x0001 40000 40040 0");
    put("Switch4", "32 0x0203 -1000000 -8000 0");
    put("Switch5", "33 0x0203 80000 1000000 0");
    put("Switch6", "23 0x0203 78000 78040 0");
    put("Switch7", "40 0x0405 0 100 1 72000");
    return path;
  }

  // A Z stage and a sample tilt stage added to an instrument file:
  //   Z: one axis on port 0x4647 (motports1 70 71), 1000 steps per mm,
  //     starting at z0 steps; its lower limit, also its home switch, on
  //     input 52 at and below 0 steps, its upper limit on 53 at and above
  //     15100; both active high. It homes downwards (HomingDir -1) over
  //     0..15 mm without backlash: home 0, travel from 0.032 mm (32 steps).
  //   Tilt: axis 1 on 0x4849 (72 73), axis 2 on 0x4A4B (74 75), 1000 steps
  //     per unit, both starting at 0; lower limits (the home switches) on
  //     54 and 56 at and below -2000 steps, upper limits on 55 and 57 at
  //     and above 2100; active high; range -2..2 on both; rotation 30.
  // The sample's true height and tilt: SurfaceZ 4.25, TiltX 0.12, TiltY
  // -0.07.
  static void AddStageAxes(const std::string& path, const char* z0) {
    platform::ProfileBatch batch;
    auto put = [&](const char* key, const std::string& value) {
      platform::ProfileWriteString("CtlSimMotors", key, value.c_str(), path);
    };
    put("Axis8", std::string("0x4647 ") + z0);
    put("Axis9", "0x4849 0");
    put("Axis10", "0x4A4B 0");
    put("Switch14", "52 0x4647 -1000000 0 1");
    put("Switch15", "53 0x4647 15100 1000000 1");
    put("Switch16", "54 0x4849 -1000000 -2000 1");
    put("Switch17", "55 0x4849 2100 1000000 1");
    put("Switch18", "56 0x4A4B -1000000 -2000 1");
    put("Switch19", "57 0x4A4B 2100 1000000 1");
    platform::ProfileWriteString("CtlSimSample", "SurfaceZ", "4.25", path);
    platform::ProfileWriteString("CtlSimSample", "TiltX", "0.12", path);
    platform::ProfileWriteString("CtlSimSample", "TiltY", "-0.07", path);
  }
  static void ConfigureStages() {
    platform::ProfileBatch batch;
    HardwareCnfPut("ZStage", "motor1", "1000 0.003 10 2000 0");
    HardwareCnfPut("ZStage", "range1", "0 15");
    HardwareCnfPut("ZStage", "limits1", "52 53 1");
    HardwareCnfPut("ZStage", "HomingDir", "-1 -1");
    HardwareCnfPut("ZStage", "motports1", "70 71 -1");
    HardwareCnfPut("SampleTilt", "motor1", "1000 0.003 10 2000 0");
    HardwareCnfPut("SampleTilt", "range1", "-2 2");
    HardwareCnfPut("SampleTilt", "range2", "-2 2");
    HardwareCnfPut("SampleTilt", "limits1", "54 55 1");
    HardwareCnfPut("SampleTilt", "limits2", "56 57 1");
    HardwareCnfPut("SampleTilt", "motports1", "72 73 -1");
    HardwareCnfPut("SampleTilt", "motports2", "74 75 -1");
    HardwareCnfPut("SampleTilt", "rotation", "30 0");
  }

  // The instrument's hardware.cnf (besides what the simulator fixture writes).
  void Configure() {
    platform::ProfileBatch batch;
    if (!keepAlive_) HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");  // no checks
    HardwareCnfPut("Motors", "Computerspeed5", "1000000");
    HardwareCnfPut("Motors", "Sample", "400 0.002 2 100 0");
    HardwareCnfPut("Motors", "Detector", "400 0.002 2 100 0");
    HardwareCnfPut("Angle", "limits1", "30 31 0");
    HardwareCnfPut("Angle", "limits2", "32 33 0");
    HardwareCnfPut("Angle", "home1", "22 0");
    HardwareCnfPut("Angle", "home2", "23 0");
    HardwareCnfPut("Angle", "homeramp", "50");
    HardwareCnfPut("Hardware", "GoniometerHome", "100.1 195.1");
    HardwareCnfPut("Motors", "Polarizer", "200 0.002 2 100 120 0 0");
    HardwareCnfPut("Pol", "wholestep", "1");
    HardwareCnfPut("Pol", "home", "40 1");
    HardwareCnfPut("Pol", "homepos", "0");
  }

  // Starts the simulator on the instrument, opens the link and runs the
  // motion part of the initialisation with a generator.
  std::unique_ptr<CtlSim> Start(std::vector<std::string> extra = {}) {
    Configure();
    extra.insert(extra.begin(), {"--modulation", "closed", "--config", Instrument()});
    auto sim = std::make_unique<CtlSim>(home.path(), extra);
    if (!sim->started() || EstablishLink(0) != 0) return nullptr;
    SysInitFlagAdd(0x3FFF);
    if (!psg_) psg_ = std::make_unique<PSG_Class>();
    InitMotion();
    return sim;
  }

  // The simulator on the instrument with the link open and the timing
  // constant known, before any motor is configured.
  std::unique_ptr<CtlSim> StartLinkOnly() {
    Configure();
    auto sim = std::make_unique<CtlSim>(
        home.path(), std::vector<std::string>{"--modulation", "closed", "--config", Instrument()});
    if (!sim->started() || EstablishLink(0) != 0) return nullptr;
    SysInitFlagAdd(0x3FFF);
    TimingConstant = 1000000;
    return sim;
  }

  void InitMotion() {
    std::FILE* f = nullptr;
    if (MotorCnfOpen(&f, 1) == 0) std::fclose(f);
    // As the initialisation does before it configures the devices.
    MotorsUnInitAll();
    MasterOverrideConfig();
    ComputerSpeedGet();
    MotionHardwareInit();
    psg_->PolConfig();
    psg_->PolMotorInit();
    psg_->PolRegisterRecord();
    CurrentPsgSet(psg_.get());
    DruxGetCal(0);
  }

  std::unique_ptr<PSG_Class> psg_;
  bool keepAlive_ = false;
};

}  // namespace zt
