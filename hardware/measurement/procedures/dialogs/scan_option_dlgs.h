// The scan dialogs' option dialogs, run nested in their scan dialog: the
// ellipsometric acquisition options ("DRUX_ADVANCED_SCAN_DLG"), the R&T
// acquisition options ("DRUX_ADVANCED_RTSCAN_DLG") and the scatterometry
// sweep ("DRUX_SCATTEROMETRY_DLG"). Each reads the live settings when it
// opens and writes them on OK; Cancel writes nothing.
#pragma once

#include "core/base_dialog.h"

class AdvancedScanDlg_Class final : public BaseDialog_Class {
 public:
  AdvancedScanDlg_Class() { template_name = "DRUX_ADVANCED_SCAN_DLG"; }
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

 private:
  void Rebuild();   // the display from the settings
  void ReadBack();  // every control into its setting
};

class AdvancedRTScanDlg_Class final : public BaseDialog_Class {
 public:
  AdvancedRTScanDlg_Class() { template_name = "DRUX_ADVANCED_RTSCAN_DLG"; }
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
};

class ScatterometryDlg_Class final : public BaseDialog_Class {
 public:
  ScatterometryDlg_Class() { template_name = "DRUX_SCATTEROMETRY_DLG"; }
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
};

// Run nested in the owner's dialog: 1 OK, 0 Cancel.
int AdvancedScanDlgRun(HWND owner);
int AdvancedRTScanDlgRun(HWND owner);
int ScatterometryDlgRun(HWND owner);
