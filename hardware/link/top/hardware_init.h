// The hardware initialisation of the spectroscopic instrument: settings of
// hardware.cnf, the link, the acquisition cards and digital I/O boards,
// the motors, the generator, the start of the cards and ramp motors; the
// system-initialisation flags say afterwards which parts are usable. And
// the stop of the controller side before a re-initialisation and at exit,
// the remote command "hardinit", and the exit positioning.
#pragma once
#include <atomic>
#include <string>

#include "hardware/acquisition/das_commands.h"  // ExtraSpinsFactor
#include "hardware/link/link_state.h"           // HardwareInitDone

// Milliseconds since 1601 at the last finishing step.
extern std::atomic<double> InitTimeMs;
// [hardware] cnftracking; [RCAE] rcaemode / mode; [hardware] wmmfiles;
// [Hardware] Diagnose2 ([Hardware] extraspinsfactor lives with the
// acquisition's commands).
extern std::atomic<int> ConfigTrace, MethodFilesSwitch, Diagnose2;
// The method-file search pattern the method dialogs open.
std::string MethodFilePattern();

// mode: used only when no remote command runs; during one the "hardinit"
// options decide.
void HardwareInit(int mode);
// mode 0 cold, 1 warm, 2 special test (a failing monochromator does not
// stop it). The outcome is in the flags, the status text and the lights.
int DruxInitHard(int mode);
// Stops the controller side; save also saves calibration and positions.
void HardwareStop(int save);
void DruxInitHardFinish();

// Program end: the instrument to its rest positions, then the controller
// side stopped; the link is closed and the threads it started are joined
// whatever state it is in (lost, never initialised).
void ExitPositioning();
void HardwareShutdown();

// Remote commands "hardinit".
void DDE_HardInit();

// Back to the start (tests).
void ResetHardwareInit();
