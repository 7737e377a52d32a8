// The PTI model: its drive is a stepper on the controller's motor outputs
// whose step count the program keeps; its two gratings are changed by hand
// when the program asks; its dial shows the wavelength in nanometres
// divided by the grating number.
#include <cmath>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/mono/mono_models.h"
#include "hardware/mono/mono_util.h"

using namespace mono_detail;

PTIMono_Class::PTIMono_Class() {
  nGratings = 2, HasSlits = 0, ManualDial = 1, curgrating = 0;
  drive.name = "PTI";
}

int PTIMono_Class::MonoConfigVirtual(int) {
  drive.Motor_Class_Reset();
  stepsPerAngstrom = 0.4;
  drive.startdelay = 0.005, drive.rampfactor = 1.5, drive.rampsize = 300, drive.backlash = 0;
  nturrets = 1;
  Scan("Motors", "Monochromator", "%lf %lf %lf %d %d", &stepsPerAngstrom, &drive.startdelay,
       &drive.rampfactor, &drive.rampsize, &drive.backlash);
  drive.name = "PTI";
  ports[0] = 6, ports[1] = 7, ports[2] = -1;
  // All four lookups write the same three ports, so a later entry overrides an earlier one and PTI
  // TablePorts1 has the last word.
  for (const char* section : {"Mono", "PTI"})
    for (const char* key : {"TablePorts", "TablePorts1"})
      Scan(section, key, "%d %d %d", &ports[0], &ports[1], &ports[2]);
  // The third configured value is only a switch: left at -1 it becomes 16, anything else becomes
  // 1.
  ports[2] = ports[2] == -1 ? 16 : 1;
  double r[4] = {2000, 10500, 4000, 18000};
  Scan("Hardware", "PTIgratings", "%lf %lf %lf %lf", &r[0], &r[1], &r[2], &r[3]);
  GratingSwitch[0][0] = r[0], GratingSwitch[0][1] = r[1];
  GratingSwitch[1][0] = r[2], GratingSwitch[1][1] = r[3];
  return 1;
}

// Returns 0 on success and 1 on failure. NotInit is cleared only once the drive is registered or
// the program is offline.
int PTIMono_Class::MonoInitVirtual(int) {
  if (!Offline()) {
    drive.InitSng(ports[0], ports[1], ports[2]);
    if (drive.linkFailed || drive.refnum < 0) {
      ShowErrorBoxLogged("The monochromator drive could not be registered with the controller.");
      return 1;
    }
  }
  NotInit = 0;
  return 0;
}

// The count follows the dial, not the wavelength, so the grating number multiplies it: 1600 steps
// at 0.4 per Angstrom give 4000 Angstrom on grating 0 and 8000 on grating 1.
double PTIMono_Class::Wvl2() {
  return stepsPerAngstrom != 0 ? (curgrating + 1) * stepCount / stepsPerAngstrom : 0;
}

double PTIMono_Class::MDV() { return MonoWvlGet() * 0.1 / (curgrating + 1); }

int PTIMono_Class::MDVSet(float reading) {
  const double sign = reading >= 0 ? 1.0 : -1.0;
  stepCount = static_cast<std::int32_t>(
      sign * (std::fabs(static_cast<double>(reading) * 10) * stepsPerAngstrom + 0.5));
  return stepCount;
}

int PTIMono_Class::WvlChange(float wvl) {
  const double sign = wvl >= 0 ? 1.0 : -1.0;
  const auto target = static_cast<std::int32_t>(
      sign * (std::fabs(static_cast<double>(wvl)) / (curgrating + 1) * stepsPerAngstrom + 0.5));
  if (Offline()) {
    stepCount = target;
    return 1;
  }
  // The drive takes a relative move, so stepCount must match the real position before this line.
  drive.MoveSng(target - stepCount, kMoveNormal);
  if (drive.linkFailed || drive.moveRefused) {
    // The drive may not have moved: the old count stays, the move failed.
    ShowErrorBoxLogged(drive.linkFailed ? "Monochromator move failed: no reply from the controller."
                                        : "Monochromator move refused.");
    return 0;
  }
  stepCount = target;
  return 1;
}

int PTIMono_Class::GratingChange(int g) {
  if (ForceGrating) g = ForcedGrating;
  if (Offline()) {
    curgrating = g;
    return 1;
  }
  if (g != curgrating) {
    const char* text = g == 1   ? "Switch monochromator to the IR grating"
                       : g == 0 ? "Switch monochromator to the VIS grating"
                                : nullptr;
    if (text) ErrorBoxEx(text, 1, "PTI Grating Change");
    // stepCount stays as it is, because the drive has not moved; Wvl2 gives a new wavelength for
    // the same count.
    curgrating = g;
  }
  return 1;
}

int PTIMono_Class::VirtSavePosition(std::FILE*) { return 0; }

int PTIMono_Class::VirtGetPosition(std::FILE*) {
  MonoDiag(StrPrintf("PTI VirtGetPosition, DONE dat=%d, curgrating=%d, MonoPos=%d", 0, curgrating,
                     stepCount));
  return 0;
}
