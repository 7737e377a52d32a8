// The simulator's noise-model dialog ("DRUXNOISE_DLG"): the preamplifier
// model and the cut-off filter model of every detector element, by group
// and element, edited on copies of the simulator's tables that OK writes
// back (the filter gains and digital filters then rebuilt), four noise
// estimates of the element shown, and the simulated noise sources, which
// act at once.
#pragma once
#include <string>

#include "core/base_dialog.h"
#include "hardware/acquisition/cutoff_filter.h"
#include "hardware/psg/det_model.h"

class DruxNoiseDlg_Class final : public BaseDialog_Class {
 public:
  DruxNoiseDlg_Class();

  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int DialogProcess(int control_id, int notification) override;
  int DialogDisplayFinish(INT_PTR display_result) override;
  // Stores the element that was shown into the copies and loads the
  // selected one, with its filter's description and noise estimates.
  void DruxNoiseDlg_pickpreamp();
  // Binds the description, the preamplifier's fields and the estimates; 0.
  int DruxNoiseDlg_BindPreamp();

  PreampTable db;       // copy of simbuffer's druxsim_preamp_db
  Preamp pre;           // the element shown
  FilterTable filters;  // copy of simbuffer's filter_models; the shape of db
  CutoffFilter filter;  // the filter of the element shown
  int group = 0, element = 0;
  int prev_group = -1, prev_element = -1;  // the element held in pre; -1 none
  double estimates[4] = {0, 0, 0, 0};      // thermal, shot, modulation, quantisation
  int filter_model = 0;                    // the list's selection: a model number
  std::string description;
  int noise[4] = {1, 1, 1, 1};  // the noise sources as the boxes show them

 private:
  void ApplyNoiseSources();
};

// Writes one line per element of the table to diagnose.log.
void DruxNoiseDlg_DumpDb(const PreampTable& db);
// Shows the noise-model dialog over the main window; the object is created
// on the first call and kept.
void DruxNoiseDlgShow();
// Drops the kept object (tests).
void ResetDruxNoiseDlg();
