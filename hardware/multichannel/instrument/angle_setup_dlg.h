// The instrument's "Angle of Incidence Settings" dialog
// ("INSTRUMENT_ANGLE_SETUP_DLG"): the operator tells the current angle base
// where its sample (or source) stage and detector stage stand, jogs them,
// or has the base home. On the linear-drive base it declares the one angle,
// jogs the drive by a chosen increment and finds the drive's sensors. The
// hardware menu's "&Angle of Incidence" opens it, and so does the
// initialisation when the motor file is gone and the base's positions can
// only be entered by hand. UI thread.
#pragma once
#include <string>

#include "core/base_dialog.h"

class AngleSetupDlg_Class final : public BaseDialog_Class {
 public:
  AngleSetupDlg_Class() { template_name = "INSTRUMENT_ANGLE_SETUP_DLG"; }

  int BaseDialog_ExchangeAll() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control_id, int notification) override;

  double sampleAngle = 0.0;    // or the linear drive's current angle
  double detectorAngle = 0.0;  // the detector stage
  int jogIndex = 0;
  int jogIncrements[6] = {1, 10, 100, 500, 1000, 5000};
  int inHandler = 0;  // a command runs: the next is ignored

 private:
  // Both shown angles read as numbers; else says which does not, false.
  bool AnglesRead();
  // The two edits as put, so that an OK without an edit hands the base the
  // angles it gave, not their rounded text.
  std::string putText[2];
};

// The one dialog object.
AngleSetupDlg_Class& AngleSetupDlg();

// Runs the dialog over the current base; its result (1 OK).
int InstrumentAngleSetup();
