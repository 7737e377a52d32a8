// The calibration's dialog ("TQQ_ICALIB_DLG", "Calibration Routine"): the
// calibration type, revolutions, points and polarizer span, and whether the
// window effects are fitted too. Normal and Coarse take their revolutions,
// points and span from [Hardware] "CalConfig" afresh each time they are
// chosen; the detector calibrations use fixed sweeps. With the rotating
// compensator the three further types are the system calibrations over one
// to three reference samples, offered only in the command's Shift variant.
#pragma once

#include "core/base_dialog.h"

class TqqCalibDlg_Class final : public BaseDialog_Class {
 public:
  TqqCalibDlg_Class();

  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  // Reads [Hardware] "CalConfig" into the six values (defaults kept for a
  // key that is missing or short).
  void ReadCalConfig();

  // What the dialog edits; the calibration puts them before and takes
  // them back after OK.
  int type = 0;
  int revs = 10;
  int points = 20;
  double span = 90.0;
  int includeWindows = 0;
  int shift = 0;  // the command's Shift variant: the multi-sample types shown
  // "CalConfig": Normal revolutions, points, span; Coarse the same.
  int normalRevs = 10, normalPoints = 20;
  double normalSpan = 90.0;
  int coarseRevs = 20, coarsePoints = 90;
  double coarseSpan = 180.0;
};

// The one dialog object, made at the first use and kept.
TqqCalibDlg_Class& TqqCalibDlg();
// Drops the object (tests).
void ResetTqqCalibDlg();
