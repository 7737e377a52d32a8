// The instrument's translation scan settings ("Translator Scan",
// "INSTRUMENT_HTQQ_ANG_TRANS_SCAN_DLG"): ellipsometric spectra or R&T
// ratios against the stored baseline at every point of an X-Y or R-Theta
// grid of the translator, with the settings of the spectroscopic scan (high
// accuracy, the data type and transmission with the compensator, the
// revolutions, the polarizer setting, the angle range and the wavelengths).
// The dialog edits a copy of the scan's settings, taken over only on OK,
// which first asks the translator to accept the grid's corners, then
// checks the angles against the base and the points against the data
// set's capacity. On the multiple-angle base ("PRUL Translator Scan",
// "INSTRUMENT_HTQQ_PRUL_TRANS_SCAN_DLG") its discrete angles are chosen
// instead of the range. UI thread.
#pragma once

#include "core/base_dialog.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_param_dlg.h"

class TransScanDlg_Class final : public BaseDialog_Class {
 public:
  TransScanDlg_Class() { template_name = "INSTRUMENT_HTQQ_ANG_TRANS_SCAN_DLG"; }

  int DialogWM_INITDIALOG_Local() override;
  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  // Copies the program's settings in (before the dialog runs) and out
  // (after its OK).
  void Load();
  void Commit() const;

  InstrumentSettingsRec settings;
  int revs = 10;
  double angStart = 70, angEnd = 70, angBy = 5;
  int mapPolar = 0;  // 0 X-Y, 1 R-Theta
  // First coordinate (X or R) start, end, step; second (Y or Theta).
  double grid[6] = {0, 0, 1, 0, 0, 1};
  ScanDialogAngles discrete;

 private:
  void ShowGridKind();
  void ShowMode();
};

// The one dialog object.
TransScanDlg_Class& TransScanDlg();
// Runs it over the program's settings; 1 after OK (the settings taken).
int TransScanDlgRun();
