// State of the hardware initialisation that the link and the hardware
// window read: the diagnostic switches, the running initialisation and
// whether the system has been calibrated. The initialisation sets them;
// until it is built these are the whole of it. (The hardware actions and
// the status text are hardware/link/hardware_window.h.)
#pragma once
#include <atomic>
#include "hardware/link/hardware_window.h"

// Diagnose-log switch of the acquisition (0 off; above 1 more lines).
extern std::atomic<int> DL_Acquire;
// Set while the hardware initialisation runs.
extern std::atomic<int> HardwareInitRunning;
// 1 once an initialisation of the run has completed.
extern std::atomic<int> HardwareInitDone;

// The other diagnostic-log switches ([Hardware] Diagnose) and the values
// the remote "hardinfo" may set.
extern std::atomic<int> DL_Update, DL_Calib, DL_Align, DL_Mono, DL_Meas, DL_Fit, DL_File, DL_Gen,
    DL_Exp, DL_Model, ScopeMode;
extern std::atomic<double> VersionCreate, VersionMonoCal;
// 1 until a system calibration has succeeded (none has run at start).
extern std::atomic<int> SystemNotCalibrated;
// The motors' ramp starts of the run, and their count when the last system
// calibration was accepted: the rotating-compensator calibration starts
// again from type 0 when a ramp start came between.
extern std::atomic<int> HardInitRampCnt, HardInitRampCntCalib;

// Back to the start (tests).
void ResetLinkState();
