// The "Current Motor Settings" dialog (DRUX_MOTOR_DLG, hardware menu 8012):
// the operator tells the program where the monochromator dial and the
// goniometer arms stand (nothing moves), jogs the arms step by step, homes
// the goniometer, and chooses the grating of a manual-dial monochromator,
// the active detectors and the slit width. A field that does not read as a
// finite number keeps the dialog open and sets nothing.
#pragma once
#include "platform/win_types.h"

INT_PTR MotorSettingsDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
// The menu entry: "Hardware not initialized", or the dialog, then the
// calibration and positions saved and the status rebuilt.
void CurrentMotorSettings();
