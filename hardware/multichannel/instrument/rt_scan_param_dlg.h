// The instrument's R&T scan settings ("R&T Data",
// "INSTRUMENT_HTQQ_ANG_RT_SCAN_DLG"): the R&T data type, the user polarizer
// angle of the user-polarizer types, a baseline on a reference sample,
// whether the scan takes the baseline and the data, the baseline only or
// the data only (against the stored baseline), the angle range, the
// revolutions and the wavelengths. The dialog edits a copy of the scan's
// settings, taken over only on OK. On the multiple-angle base
// ("INSTRUMENT_HTQQ_PRUL_RT_SCAN_DLG") its discrete angles are chosen
// instead of the range. UI thread.
#pragma once

#include "core/base_dialog.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_param_dlg.h"

class RTScanParamDlg_Class final : public BaseDialog_Class {
 public:
  RTScanParamDlg_Class() { template_name = "INSTRUMENT_HTQQ_ANG_RT_SCAN_DLG"; }

  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  int type = 4;          // the R&T data type shown
  double userPol = 0.0;  // degrees from the polarizer's offset
  int refSample = 0;     // the baseline on a reference sample
  int dataOnly = 0, baselineOnly = 0;
  int revs = 10;
  double angStart = 70, angEnd = 70, angBy = 5;
  ScanDialogAngles discrete;

 private:
  void FillTypes();
  void ShowModeState();
};

// The one dialog object.
RTScanParamDlg_Class& RTScanParamDlg();

// Runs it over the program's settings (the scan's type and user polarizer
// angle copied in); 1 after OK, with the settings taken and the mode chosen
// in `dataOnly` and `baselineOnly`.
int RTScanParamDlgRun(bool* dataOnly, bool* baselineOnly);
