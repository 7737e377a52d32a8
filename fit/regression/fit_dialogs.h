// The fit-parameter dialogs: "Edit Fit Parameters", which edits the
// fit-parameter list (couplings, bounds, global guesses, one parameter's
// value, functions of time) and asks for a global fit, and "Select
// Parameters for Fit", which picks the free parameters of one fit (shown
// before a normal or extended fit when "Do not fit all &parameters" is set).
#pragma once

#include <string>

#include "core/base_dialog.h"

class FitEditDlg_Class : public BaseDialog_Class {
 public:
  FitEditDlg_Class();
  int BaseDialog_OkLocal(INT_PTR& result) override;  // FitEditDlg_OkLocal
  int DialogWM_INITDIALOG_Local() override;          // FitEditDlg_InitLocal
  int BaseDialog_Destroyed() override;               // FitEditDlg_Close
  int DialogProcess(int control, int notification) override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp,
                                    LPARAM lp) override;  // FitEditDlg_Wheel

  int globalFitRequest = 0;  // "'&Global' Fit" was pressed: a global search follows
  int currentIndex = 0;      // the entry shown in the controls
  int valueEditable = 0;     // the entry's value may be changed here
  int wheelRemainder = 0;    // wheel delta below one notch
  double wheelNotches = 0.0;
  double steppedValue = 0.0;
};
extern FitEditDlg_Class FitEditDlg;

// The list line of one entry, from the names-only expansion.
std::string FitParmListLine(int entry);
// Refills the list, selects the line and focuses the list when asked.
void FitEditDlg_Fill(FitEditDlg_Class* dialog, int line, int focus);
// Shows one entry in the controls; an index outside the list is ignored.
void FitEditDlg_ShowEntry(FitEditDlg_Class* dialog, int entry);
// Attaches a function of time to the entry, or edits the one it has.
void FitEditDlg_Functionalize(FitEditDlg_Class* dialog, int entry, int link);
// Shows the edit dialog; its result (1 OK, 0 closed).
INT_PTR FitEditDlg_Show(HWND owner);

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
