// The fit-parameter dialogs: "Select Parameters for Fit", which picks the
// free parameters of one fit (shown before a normal or extended fit when
// "Do not fit all &parameters" is set).
#pragma once

#include "core/base_dialog.h"

class FitSelectDlg_Class : public BaseDialog_Class {
 public:
  FitSelectDlg_Class();
  // Reading the controls: each listed parameter's selection; a free one
  // left out is kept fixed in this fit (-2).
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_InitDisplay() override;  // FitParmListDlg_Fill
  int DialogProcess(int control, int notification) override;
};
extern FitSelectDlg_Class FitSelectDlg;

// The list: one line per uncoupled expanded parameter (its index as the
// line's data), the counts of lines and of selected lines.
int FitParmListDlg_Fill(BaseDialog_Class* dialog);
// Shows the selection dialog; 1 OK, 0 cancelled.
INT_PTR FitSelectDlg_Show(HWND owner);
