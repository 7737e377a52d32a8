// The instrument's "Calibration Routine" dialog ("INSTRUMENT_HTQQ_CAL_DLG"):
// the calibration mode, revolutions, points, the polarizer's span, the
// angle of incidence and whether the window effects are fitted too. A mode
// button puts that mode's sweep; the straight-through detector calibration
// of a system without the compensator runs at 90 degrees, so its angle is
// fixed there. With the compensator the three further modes are the system
// calibrations over one to three reference samples, offered only when the
// calibration was started with Shift. The object holds what the dialog
// edits; the calibration puts it before and takes it back only after OK.
// UI thread.
#pragma once

#include "core/base_dialog.h"

class CalibrationDlg_Class final : public BaseDialog_Class {
 public:
  CalibrationDlg_Class() { template_name = "INSTRUMENT_HTQQ_CAL_DLG"; }

  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  int mode = 0;  // 0 Normal, 1 Coarse, 2..4 the detector or system calibrations
  int revs = 10;
  int points = 20;
  double span = 90.0;
  double angle = 70.0;  // degrees; the present angle when a mode is chosen
  int includeWindows = 0;
  int shift = 0;               // started with Shift: the system calibrations offered
  int angleFixed = 0;          // a base whose angle nothing changes: the field closed
  double presentAngle = 70.0;  // what a mode button puts in the angle field

 private:
  // Whether the angle field is in use for the mode shown.
  bool AngleOpen() const;
};

// The one dialog object.
CalibrationDlg_Class& CalibrationDlg();
// Its settings as at start-up (tests).
void ResetCalibrationDlg();
