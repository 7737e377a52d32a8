// The demonstration array instrument with a goniometer: the program's
// keys and the simulator's axes and switches (both axes 400 steps per
// degree, the scanning demonstration's limit and home switches), so that
// the simulated sample is seen at the base's angle; and the goniometer's
// bookkeeping put back around a test.
#pragma once

#include <string>

#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/motor_file.h"
#include "hardware/motion/gonio.h"

namespace zt {

// The goniometer of the scanning demonstration (both axes 400 steps per
// degree, its limit and home switches), on the simulator's axes too, so
// that the simulated sample is seen at the base's angle.
inline const char* const kTqqGonio[][3] = {
    {"Hardware", "BaseType", "gonio"},
    {"Hardware", "GoniometerHome", "100.1 195.1"},
    {"Hardware", "GoniometerSafetyLimits", "-50 120 -10 200"},
    {"Motors", "Sample", "400 0.002 2 100 0"},
    {"Motors", "Detector", "400 0.002 2 100 0"},
    {"Angle", "limits1", "30 31 0"},
    {"Angle", "limits2", "32 33 0"},
    {"Angle", "home1", "22 0"},
    {"Angle", "home2", "23 0"},
    {"CtlSimMotors", "Axis2", "0x0001 0"},
    {"CtlSimMotors", "Axis3", "0x0203 0"},
    {"CtlSimMotors", "Switch2", "30 0x0001 -1000000 -24000 0"},
    {"CtlSimMotors", "Switch3", "31 0x0001 44000 1000000 0"},
    {"CtlSimMotors", "Switch4", "22 0x0001 40000 40040 0"},
    {"CtlSimMotors", "Switch5", "32 0x0203 -1000000 -8000 0"},
    {"CtlSimMotors", "Switch6", "33 0x0203 80000 1000000 0"},
    {"CtlSimMotors", "Switch7", "23 0x0203 78000 78040 0"},
};

// The goniometer's bookkeeping where a fresh simulator's axes are, and the
// default base back, around the test.
struct TqqGonioGuard {
  TqqGonioGuard() {
    ResetAngleBases();
    HardwarePresence.~HardwarePresenceFlags();
    new (&HardwarePresence) HardwarePresenceFlags();
    PutBack();
  }
  ~TqqGonioGuard() {
    MotorFileUnregister(Gonio().tag);
    PutBack();
    ResetAngleBases();
    HardwarePresence.~HardwarePresenceFlags();
    new (&HardwarePresence) HardwarePresenceFlags();
  }
  TqqGonioGuard(const TqqGonioGuard&) = delete;
  TqqGonioGuard& operator=(const TqqGonioGuard&) = delete;
  // The keys into the program folder's instrument file, which the
  // simulator then starts on.
  static void Write(const std::string& file, std::string* simConfig) {
    for (const auto& k : kTqqGonio) HardwareCnfPut(k[0], k[1], k[2]);
    *simConfig = file;
  }
  static void PutBack() {
    GonioBase_Class& g = Gonio();
    g.sampleSteps = g.detectorSteps = 0;
    g.needsHome = 0;
    g.motor.refnum = g.motor.refsng = g.motor.refdbl = -1;
    g.motor.initsng = g.motor.initdbl = 0;
  }
};

}  // namespace zt
