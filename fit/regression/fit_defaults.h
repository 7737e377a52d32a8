// The fit's tunable settings (the engine's own in fit/engine/fit_settings.h),
// their "Fit Defaults" dialog and the remote "fitdefaults"; the number formats of fitted values,
// their packed code and the "Fit Parameter Formatting" dialog.
#pragma once
#include <string>

#include "core/base_dialog.h"
#include "fit/engine/fit_settings.h"

struct FitParm;

extern int GraphFitIterations;   // 1
extern int GlobalIterations;     // 2
// The value and error-bar digits are the layers' default format codes
// (model/optics/layer_base.h, settings "FormatDefaults"); ThickRound is the
// thickness rounding of core/spectral_units.h.
extern int& ValueDigits;
extern int& ErrorDigits;

inline constexpr int kSingularHandlingCount = 4;
const char* SingularHandlingName(int i);

// The packed number format: bits 0-5 precision, 6-11 width, 12-13 style
// (1 "f", 2 "e", else "g"). A bare digit count n is "%.ng".
std::string NumFormatString(int code);
// The format of a list entry's fitted value and of its error bar.
std::string FitParmValueFormat(const FitParm& entry);
std::string FitParmErrorFormat(const FitParm& entry);

// The remote "fitdefaults".
void FitDefaultsCmd();
// The "Fit Defaults" dialog procedure (template "FIT_FITDEF_DLG").
INT_PTR FitDefaultsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows "Fit Defaults"; 1 on OK.
int FitDefaultsDlg_Show(HWND owner);

// "Fit Parameter Formatting" (template "FIT_PARMFORMAT_DLG").
class FitParmFormatDlg_Class : public BaseDialog_Class {
 public:
  FitParmFormatDlg_Class();
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_CancelLocal(INT_PTR& result) override;
  int saved[3] = {5, 3, 2};
};
extern FitParmFormatDlg_Class FitParmFormatDlg;
INT_PTR FitParmFormatDlg_Show(HWND owner);

// Back to the defaults (tests).
void FitDefaults_ResetForTests();
