/*
 * Keeps the user's fit settings and number formats and carries them between the program's
 * variables, two dialogs and a remote command. "Fit Defaults" fills its controls once and writes
 * the settings back on OK, while the formatting dialog it can open works on the digit counts
 * directly and undoes them from a saved copy on Cancel. The format functions turn a packed code,
 * taken from a layer, the thickness rounding or the default digits, into a printf format for a
 * fitted value or its error.
 */
#include "fit/regression/fit_defaults.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dialog_helpers.h"
#include "core/spectral_units.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/program_fit.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "remote/dde_args.h"
#include "fit/regression/fit_program_settings.h"

int GraphFitIterations = 1;
int GlobalIterations = 2;
// These two are references to the layers' default formats and have no storage of their own, so a
// change here also changes what the layers use by default.
int& ValueDigits = LayerValueFormatDefault;
int& ErrorDigits = LayerErrorFormatDefault;

FitParmFormatDlg_Class FitParmFormatDlg;

namespace {

// The position in this table is the stored singularHandling code and also the line index in the
// combo box, so the order must not change.
constexpr const char* kSingularNames[kSingularHandlingCount] = {
    "End Fit", "End, Find Problem", "Continue, Alternate Mode", "Always, Alternate Mode"};

// Controls of "Fit Defaults".
constexpr int kMinMse = 110;
constexpr int kChangeMse = 111;
constexpr int kDerivIncr = 119;
constexpr int kGraphFit = 120;
constexpr int kReflWeight = 124;
constexpr int kTransWeight = 125;
constexpr int kWeighting = 300;
constexpr int kLogWeighting = 3000;
constexpr int kSingular = 3101;
constexpr int kParmFormatting = 4206;
constexpr int kMaxIter = 31126;
// Controls of "Fit Parameter Formatting".
constexpr int kValueDigits = 4201;
constexpr int kErrorDigits = 4203;
constexpr int kThickRound = 4205;

// The digits are significant digits, not decimals: 0.01234 with 2 digits gives "0.012". The dialog
// reads these texts back on OK, so a setting then takes the value as shown.
std::string Digits(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

// Text that does not start with a number reads as 0, as atof does.
double ReadDouble(HWND dlg, int id) { return std::atof(platform::GetDlgItemTextS(dlg, id).c_str()); }

// The rounding goes through ThickRoundApply instead of a plain assignment. The limit of 16 keeps
// both digit codes below 64, so their width and style bits are zero and they always mean "%.ng".
void ClampFormats() {
  ThickRoundApply(std::clamp(ThickRound, -4, 10));
  ValueDigits = std::clamp(ValueDigits, 0, 16);
  ErrorDigits = std::clamp(ErrorDigits, 0, 16);
}

}  // namespace

const char* SingularHandlingName(int i) {
  return i >= 0 && i < kSingularHandlingCount ? kSingularNames[i] : nullptr;
}

// Worked codes: 4099 is 4096 + 3, style 1 and precision 3, giving "%.3f"; 515 is 8 * 64 + 3, width
// 8 and precision 3, giving "%8.3g".
std::string NumFormatString(int code) {
  const int precision = code & 63;
  const int width = (code >> 6) & 63;
  const int style = (code >> 12) & 3;
  const char c = style == 1 ? 'f' : (style == 2 ? 'e' : 'g');
  char text[32];
  // A width is written only when it exceeds the precision by more than 3. Precision 3 with width 6
  // therefore gives "%.3g" and the width is dropped.
  if (precision + 3 < width)
    std::snprintf(text, sizeof text, "%%%d.%d%c", width, precision, c);
  else
    std::snprintf(text, sizeof text, "%%.%d%c", precision, c);
  return text;
}

// The default digits stand unless the entry is a layer parameter whose layer is found, which then
// supplies its own code, or a thickness.
std::string FitParmValueFormat(const FitParm& entry) {
  int code = ValueDigits;
  if (entry.kind == static_cast<int>(FitParmKind::LayerParm)) {
    if (entry.modelIndex >= 0 && entry.modelIndex < kModelCount)
      if (LayerBase* l = Model_Layer(Models[entry.modelIndex], entry.layerIndex))
        code = l->ParmValueFormat(entry.parmIndex);
  } else if (entry.kind == static_cast<int>(FitParmKind::Thickness)) {
    // The decimals follow the display unit: a rounding of 2 gives 2 decimals, 3 in unit 1 and 6 in
    // unit 2. A negative rounding can end below zero, as -4 does in unit 1 with -3, and is then
    // held at 0 because a negative number would spoil the packed bits. Adding 4096 selects style
    // "f".
    int digits = ThickRound + (ThicknessUnit == 1 ? 1 : 0) + (ThicknessUnit == 2 ? 4 : 0);
    if (digits < 0) digits = 0;
    code = 4096 + digits;
  }
  return NumFormatString(code);
}

// Thicknesses get no rule of their own here; their error bars use the default error digits like
// the other kinds that are not layer parameters.
std::string FitParmErrorFormat(const FitParm& entry) {
  int code = ErrorDigits;
  if (entry.kind == static_cast<int>(FitParmKind::LayerParm) && entry.modelIndex >= 0 &&
      entry.modelIndex < kModelCount)
    if (LayerBase* l = Model_Layer(Models[entry.modelIndex], entry.layerIndex))
      code = l->ParmErrorFormat(entry.parmIndex);
  return NumFormatString(code);
}

void FitDefaultsCmd() {
  DDE_GetDouble(ProgramFitProblem().defaults.minMse, "minmse=");
  DDE_GetDouble(ProgramFitProblem().defaults.changeMse, "chgmse=");
  DDE_GetDouble(ReflWeight, "reflweight=");
  DDE_GetDouble(TransWeight, "transweight=");
  DDE_GetDouble(ProgramFitProblem().merit.derivIncrement, "fitincr=");
  DDE_GetInt(ProgramFitProblem().defaults.maxIterations, "maxiter=");
  // Both spellings set the same variable, and the second is read last, so it decides when both are
  // given.
  DDE_GetInt(FitWeighting, "fitweight=");
  DDE_GetInt(FitWeighting, "fitweighting=");
  GraphFitIterations = DDE_GetFlagWord("graphfit", 0);
  DDE_GetInt(ProgramFitProblem().defaults.singularHandling, "singularhandling=");
  DDE_GetInt(FitThreads, "fitthreads=");
}

// Returns 1 for a message it handled and 0 otherwise. Its own controls reach the settings only in
// the IDOK case, so Cancel needs no undo; changes accepted in the nested formatting dialog are
// separate and stay.
INT_PTR FitDefaultsDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CenterWindow(dlg);
    for (int i = 0; i < kFitWeightingCount; ++i)
      platform::SendDlgItemMessage(dlg, kWeighting, LB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(FitWeightingName(i)));
    // The list index is used as the weighting code, so the names must be added in code order and
    // the box must not sort them.
    platform::SendDlgItemMessage(dlg, kWeighting, LB_SETCURSEL, static_cast<WPARAM>(FitWeighting), 0);
    // "Always" is offered only to who already chose it.
    const int offered = ProgramFitProblem().defaults.singularHandling == 3 ? 4 : 3;
    for (int i = 0; i < offered; ++i)
      platform::SendDlgItemMessage(dlg, kSingular, CB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(kSingularNames[i]));
    platform::SendDlgItemMessage(dlg, kSingular, CB_SETCURSEL,
                                 static_cast<WPARAM>(ProgramFitProblem().defaults.singularHandling),
                                 0);
    platform::CheckDlgButton(dlg, kGraphFit, GraphFitIterations != 0 ? 1 : 0);
    platform::CheckDlgButton(dlg, kLogWeighting, FitLogIntensity != 0 ? 1 : 0);
    platform::SetDlgItemText(dlg, kDerivIncr, Digits(ProgramFitProblem().merit.derivIncrement, 4));
    platform::SetDlgItemText(dlg, kReflWeight, Digits(ReflWeight, 6));
    platform::SetDlgItemText(dlg, kTransWeight, Digits(TransWeight, 6));
    platform::SetDlgItemInt(dlg, kMaxIter, ProgramFitProblem().defaults.maxIterations, true);
    platform::SetDlgItemText(dlg, kMinMse, Digits(ProgramFitProblem().defaults.minMse, 2));
    platform::SetDlgItemText(dlg, kChangeMse, Digits(ProgramFitProblem().defaults.changeMse, 2));
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDOK: {
      // The list answers a negative number when nothing is selected, and the stored setting is
      // then kept.
      const LRESULT weighting = platform::SendDlgItemMessage(dlg, kWeighting, LB_GETCURSEL, 0, 0);
      if (weighting >= 0) FitWeighting = static_cast<int>(weighting);
      const LRESULT singular = platform::SendDlgItemMessage(dlg, kSingular, CB_GETCURSEL, 0, 0);
      if (singular >= 0) ProgramFitProblem().defaults.singularHandling = static_cast<int>(singular);
      GraphFitIterations = platform::IsDlgButtonChecked(dlg, kGraphFit) != 0 ? 1 : 0;
      FitLogIntensity = platform::IsDlgButtonChecked(dlg, kLogWeighting) != 0 ? 1 : 0;
      ProgramFitProblem().merit.derivIncrement = ReadDouble(dlg, kDerivIncr);
      ReflWeight = ReadDouble(dlg, kReflWeight);
      TransWeight = ReadDouble(dlg, kTransWeight);
      ProgramFitProblem().defaults.maxIterations =
          std::atoi(platform::GetDlgItemTextS(dlg, kMaxIter).c_str());
      ProgramFitProblem().defaults.minMse = ReadDouble(dlg, kMinMse);
      ProgramFitProblem().defaults.changeMse = ReadDouble(dlg, kChangeMse);
      platform::EndDialog(dlg, 1);
      return 1;
    }
    case IDCANCEL:
      platform::EndDialog(dlg, 0);
      return 1;
    case kParmFormatting:
      // The owner is disabled while the nested dialog is up, so that it cannot be closed or
      // changed beneath it, and is enabled again before it takes the focus.
      platform::EnableWindow(dlg, false);
      FitParmFormatDlg_Show(dlg);
      platform::EnableWindow(dlg, true);
      platform::SetFocus(dlg);
      return 1;
    default:
      return 0;
  }
}

int FitDefaultsDlg_Show(HWND owner) {
  return static_cast<int>(platform::DialogBoxParam("FIT_FITDEF_DLG", owner, FitDefaultsDlgProc, 0));
}

FitParmFormatDlg_Class::FitParmFormatDlg_Class() { template_name = "FIT_PARMFORMAT_DLG"; }

// The clamp after the exchange pulls typed numbers into range: a rounding of 12 becomes 10, a
// digit count of 20 becomes 16.
int FitParmFormatDlg_Class::BaseDialog_ExchangeAll() {
  DlgExchangeInt(kValueDigits, ValueDigits);
  DlgExchangeInt(kErrorDigits, ErrorDigits);
  int round = ThickRound;
  DlgExchangeInt(kThickRound, round);
  ThickRound = round;
  ClampFormats();
  return 0;
}

// Puts back what FitParmFormatDlg_Show saved, in the order value digits, error digits, rounding.
// The exchange writes to the live variables, so Cancel has to restore them.
int FitParmFormatDlg_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  ValueDigits = saved[0];
  ErrorDigits = saved[1];
  ThickRoundApply(saved[2]);
  result = 0;
  return 0;
}

INT_PTR FitParmFormatDlg_Show(HWND owner) {
  // Clamping comes before saving, so Cancel restores numbers that are in range too.
  ClampFormats();
  FitParmFormatDlg.saved[0] = ValueDigits;
  FitParmFormatDlg.saved[1] = ErrorDigits;
  FitParmFormatDlg.saved[2] = ThickRound;
  return DialogDisplayStacked(&FitParmFormatDlg, owner);
}

void FitDefaults_ResetForTests() {
  ProgramFitProblem().defaults = FitDefaultSettings{};
  FitSettings_ResetForTests();
  // Only the derivative increment is taken from a fresh FitMeritWork; the other merit settings
  // keep their values.
  ProgramFitProblem().merit.derivIncrement = FitMeritWork{}.derivIncrement;
  GraphFitIterations = 1;
  GlobalIterations = 2;
  ValueDigits = 5;
  ErrorDigits = 3;
  ThickRoundApply(2);
  FitParmFormatDlg.saved[0] = 5;
  FitParmFormatDlg.saved[1] = 3;
  FitParmFormatDlg.saved[2] = 2;
}
