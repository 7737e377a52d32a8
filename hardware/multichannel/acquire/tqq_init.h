// The hardware initialisation of the multichannel instrument: configuration,
// link, detector channels (arrays, or the fixed 44- and 88-channel layouts)
// and digital I/O on the controller, the sample positioners, the acquisition
// set-up (card path or multi-revolution path), shutters, lamp, calibration
// files, motor state and the polarizer's home; warm (1) skips the
// acquisition set-up. A remote "simulate" starts the family's simulation
// from an experimental data set instead.
#pragma once

// The control-box type the controller reported.
extern int TqqCtrlBoxType;
// 1 while the simulation started by "simulate" stands.
extern int TqqSimulationPoints;

int TqqInitHardware(int warm);
// What happens when "motor_i.cnf" is missing or too old: the notice, the
// file written anew, and the Z stage, angle base and tilt stage homed.
void TqqMotorFileRecover();

// Back to the start (tests).
void ResetTqqInit();
