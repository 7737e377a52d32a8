// The settings of the system calibration and their interactive set-up: the
// dialog "Calibration Routine" (DRUX_CALIB4_DLG) with fine or coarse
// calibration, revolutions, points, polarizer span, the calibration
// wavelength of each spectral range and the angle of incidence.
#pragma once

#include "platform/win_types.h"

// The settings it edits are the system calibration's own (CalSettings,
// cal_system.h); the presets come from [Hardware] CalConfig.

// The dialog procedure: OK (with at most 180 points) takes the entries
// into the settings and ends with 1; Cancel ends with 0.
INT_PTR CalibDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// Shows the dialog over the hardware window; true when it ended with OK.
bool CalibDialogRun();
