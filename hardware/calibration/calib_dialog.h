// The settings of the system calibration and their interactive set-up: the
// dialog "Calibration Routine" (DRUX_CALIB4_DLG) with fine or coarse
// calibration, revolutions, points, polarizer span, the calibration
// wavelength of each spectral range and the angle of incidence.
#pragma once

#include "platform/win_types.h"

// The system calibration's settings, kept between calls.
struct CalSettings_Class {
  int type = 1;       // 1 fine, 0 coarse
  int revs = 10;      // revolutions per measurement
  int pts = 20;       // polarizer positions of one sweep
  double span = 90;   // polarizer span, degrees
  double angle = 70;  // angle of incidence, degrees
  int settles = 2;
  // The fine and coarse presets: revolutions, points, span.
  int fineRevs = 10, finePts = 20;
  double fineSpan = 90;
  int coarseRevs = 20, coarsePts = 90;
  double coarseSpan = 180;
};
CalSettings_Class& CalSettings();

// Reads [Hardware] CalConfig (" %d %d %lf %d %d %lf %d", default
// "30 60 60 5 100 180") into the presets and the settle count.
void CalSettings_ReadConfig(CalSettings_Class& s);

// The dialog procedure: OK (with at most 180 points) takes the entries
// into the settings and ends with 1; Cancel ends with 0.
INT_PTR CalibDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// Shows the dialog over the hardware window; true when it ended with OK.
bool CalibDialogRun();
