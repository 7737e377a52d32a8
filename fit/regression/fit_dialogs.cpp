#include "fit/regression/fit_dialogs.h"

#include <cstdio>

#include "core/str_utils.h"
#include "fit/regression/fit_arrays.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

FitSelectDlg_Class FitSelectDlg;

namespace {

constexpr int kList = 101;
constexpr int kLines = 102;
constexpr int kSelected = 103;
constexpr int kSelectAll = 109;

LRESULT ToList(HWND dialog, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return platform::SendDlgItemMessage(dialog, kList, msg, wp, lp);
}

void ShowSelectedCount(HWND dialog) {
  platform::SetDlgItemText(dialog, kSelected, std::to_string(ToList(dialog, LB_GETSELCOUNT)));
}

}  // namespace

FitSelectDlg_Class::FitSelectDlg_Class() { template_name = "FIT_FITSELECT_DLG"; }

int FitParmListDlg_Fill(BaseDialog_Class* d) {
  HWND dialog = d->window;
  ToList(dialog, LB_RESETCONTENT);
  int lines = 0;
  for (int k = 0; k < nfit; ++k) {
    const FitParmRecord& r = FitParms[static_cast<std::size_t>(k)];
    if (r.coupling >= 0) continue;
    const double v = r.value != nullptr ? *r.value : 0.0;
    const std::string text = StrPrintf(" %5d   %s = %.5g", lines + 1, r.name, v);
    const LRESULT at = ToList(dialog, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ToList(dialog, LB_SETITEMDATA, static_cast<WPARAM>(at), k);
    ToList(dialog, LB_SETSEL, r.selected ? 1 : 0, at);
    ++lines;
  }
  platform::SetDlgItemText(dialog, kLines, std::to_string(lines));
  ShowSelectedCount(dialog);
  return 0;
}

int FitSelectDlg_Class::BaseDialog_InitDisplay() { return FitParmListDlg_Fill(this); }

int FitSelectDlg_Class::DialogProcess(int control, int) {
  if (control == kList) {
    ShowSelectedCount(window);
  } else if (control == kSelectAll) {
    ToList(window, LB_SETSEL, 1, -1);
    ShowSelectedCount(window);
  }
  return 0;
}

int FitSelectDlg_Class::BaseDialog_ExchangeAll() {
  if (exchange_direction != 0) return 0;  // nothing to put: the fill did
  const int lines = static_cast<int>(ToList(window, LB_GETCOUNT));
  for (int i = 0; i < lines; ++i) {
    const int k = static_cast<int>(ToList(window, LB_GETITEMDATA, static_cast<WPARAM>(i)));
    if (k < 0 || k >= nfit) continue;
    FitParmRecord& r = FitParms[static_cast<std::size_t>(k)];
    const bool on = ToList(window, LB_GETSEL, static_cast<WPARAM>(i)) > 0;
    r.selected = on ? 1 : 0;
    if (!on && r.coupling == -1) r.coupling = -2;
  }
  return 0;
}

INT_PTR FitSelectDlg_Show(HWND owner) { return DialogDisplayStacked(&FitSelectDlg, owner); }
