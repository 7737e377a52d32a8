// The dynamic acquisition's settings dialog ("TQQ_ISCAN_DLG", "In-situ
// Real-time Scan"): revolutions, period, polarizer and angle, the data
// types and mode, incremental saving, the fit and graph refresh of every
// time point, and the channel selections for acquiring, fitting and
// graphing, with "Select Range" picking every few channels of a band. It
// edits a copy of the settings; the acquisition takes the copy back on OK.
// While a run is on, only the fit, the graph refresh and the graph channels
// can change.
#pragma once

#include <string>

#include "core/base_dialog.h"
#include "hardware/multichannel/dialogs/tqq_dyn_settings.h"

class TqqScanDlg_Class final : public BaseDialog_Class {
 public:
  TqqScanDlg_Class();

  int DialogExchange_Local() override;
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  // The estimate of the longest run with the values shown, into 3015.
  void TqqScanDlg_ShowEstimate();
  // "Select Range": the acquire, fit and graph flags from the range, the
  // skip count and the graph count.
  void TqqScanDlg_SelectRange();

  TqqDynSettings settings;  // the copy the dialog edits
  bool running = false;     // a run is on: the acquisition's choices stay
  double polSetting = 0.0;  // the single measurement's polarizer, degrees from Az1
  int fitCheck = 0;
  int selectionMode = 2;                   // 0 acquiring, 1 fitting, 2 graphing
  int skip = 0;                            // channels skipped between two of "Select Range" (0..50)
  int graphCount = 5;                      // channels graphed by "Select Range" (1..99)
  double rangeLow = 0.0, rangeHigh = 1e9;  // Angstrom
  std::string estimateText;
  // "Acquire Si&ngle Scan" closed the dialog (result 0): the acquisition
  // then measures once at the dialog's polarizer setting.
  int singleRequested = 0;

 private:
  void FillChannelList();
  void ReadChannelList();
  void ClampRangeToChannels();
};

// The one dialog object, made at the first use and kept.
TqqScanDlg_Class& TqqScanDlg();
// Drops the object (tests).
void ResetTqqScanDlg();
