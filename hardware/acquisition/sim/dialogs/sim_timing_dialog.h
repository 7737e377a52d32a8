// The simulator's timing dialog ("DRUXSIM_DLG"): the clock and counters,
// the chopper blade model and the simulated noise sources of the live
// simulator simbuffer, the frequencies derived from them, and the filter
// analysis of card 0's digital filter chain. Every reading of the controls
// goes to the simulator at once (between measurements: the controls edit a
// copy that is applied only while no hardware action runs); Cancel puts
// back the simulator as it was when the dialog opened.
#pragma once
#include "core/base_dialog.h"
#include "hardware/acquisition/sim/sim_buffer.h"

class DruxSimDlg_Timing_Class final : public BaseDialog_Class {
 public:
  DruxSimDlg_Timing_Class();

  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int DialogProcess(int control_id, int notification) override;
  int DialogDisplayFinish(INT_PTR display_result) override;
  // Derives the timing of the edited values and shows the six derived
  // frequencies; 0.
  int DialogProcess_ShowEnable();

  SimBuffer backup;  // simbuffer when the dialog opened; Cancel restores it
  SimBuffer edit;    // what the controls edit; applied to simbuffer between measurements
  int pending = 0;   // edits not yet applied (a hardware action ran at the last reading)

 private:
  // Copies the edited timing, blade model and noise switches into
  // simbuffer and derives its timing, unless a hardware action runs
  // (pending then stays set); 0 when applied.
  int ApplyEdits();
  void ReportRefused();
};

// Shows the timing dialog over the main window; the object is created on
// the first call and kept.
void DruxSimDlg_Timing_Show();
// Drops the kept object (tests).
void ResetDruxSimDlg_Timing();
