/*
 * Defines the shared status values as atomics, so that threads can read and set each one without a
 * lock. The reset writes them one after another, not as a single step.
 */
#include "hardware/link/link_state.h"

std::atomic<int> DL_Acquire{0};
std::atomic<int> HardwareInitRunning{0};
std::atomic<int> HardwareInitDone{0};
std::atomic<int> DL_Update{0}, DL_Calib{0}, DL_Align{0}, DL_Mono{0}, DL_Meas{0}, DL_Fit{0},
    DL_File{0}, DL_Gen{0}, DL_Exp{0}, DL_Model{0}, ScopeMode{0};
std::atomic<double> VersionCreate{0.0}, VersionMonoCal{0.0};
// Starts at 1, so the system counts as uncalibrated until something clears it.
std::atomic<int> SystemNotCalibrated{1};
std::atomic<int> HardInitRampCnt{0}, HardInitRampCntCalib{0};

void ResetLinkState() {
  DL_Acquire = 0;
  HardwareInitRunning = 0;
  HardwareInitDone = 0;
  for (std::atomic<int>* s : {&DL_Update, &DL_Calib, &DL_Align, &DL_Mono, &DL_Meas, &DL_Fit,
                              &DL_File, &DL_Gen, &DL_Exp, &DL_Model, &ScopeMode})
    *s = 0;
  VersionCreate = VersionMonoCal = 0.0;
  SystemNotCalibrated = 1;
  HardInitRampCnt = HardInitRampCntCalib = 0;
  // The hardware window's state goes back with these values.
  ResetHardwareWindow();
}
