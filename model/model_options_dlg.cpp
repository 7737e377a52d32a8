// The model options dialog (MODEL_MODOPT_DLG) and its minimum-deviation
// sub-dialog (MODEL_PRISMEFFECTS_DLG).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <algorithm>

#include "core/averaging_windows.h"
#include "core/fit_port.h"
#include "core/hardware_port.h"
#include "core/spectral_units.h"
#include "core/window_port.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "model/model_options_dlg.h"
#include "model/model_options_fit.h"
#include "model/win_effects_dlg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

constexpr int kNonIdealRadios[5] = {411, 206, 368, 31104, 3003};
constexpr int kProfileRadios[3] = {367, 383, 376};
constexpr int kPatternRadios[3] = {3024, 3005, 3008};
constexpr int kDelOffValues[3] = {3009, 3011, 3013};
constexpr int kDelOffFits[3] = {3010, 3012, 3014};
constexpr int kInvWvlBox = 3016;

// The texts the open dialog showed for its numbers, by control: a number is
// read back only when the user changed its text, so OK without editing
// keeps every stored digit (the dialogs are modal: one at a time).
std::map<int, std::string> g_shown;

// Fills the control with five significant digits and records that exact text, which GetNumber
// later compares with; 1.234567 is shown as 1.2346.
void PutNumber(BaseDialog_Class& d, int id, double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.5g", v);
  d.DlgSetText(id, text);
  g_shown[id] = text;
}

// Leaves v untouched while the text equals the recorded one. Changed text goes through strtod, so
// an empty or non-numeric entry gives 0; a control with no recorded text is always parsed.
void GetNumber(BaseDialog_Class& d, int id, double& v) {
  std::string text;
  d.DlgGetText(id, text);
  const auto shown = g_shown.find(id);
  if (shown != g_shown.end() && shown->second == text) return;
  v = std::strtod(text.c_str(), nullptr);
}

// Direction 1 moves values to the controls, anything else moves them back.
void ExchangeNumber(BaseDialog_Class& d, int id, double& v) {
  if (d.exchange_direction == 1) PutNumber(d, id, v);
  else GetNumber(d, id, v);
}

// The check box of option n's fit flag.
void ExchangeFit(BaseDialog_Class& d, int id, int n) {
  FitFlagCheckBox(&d, id, -5000, 2, n, CurrentModelIndex);
}

// GetKeyState returns a negative value while the key is down.
bool AllModifiersHeld() {
  return platform::GetKeyState(VK_CONTROL) < 0 && platform::GetKeyState(VK_MENU) < 0 &&
         platform::GetKeyState(VK_SHIFT) < 0;
}

// An odd count of at least 3 in magnitude, keeping its sign.
int OddPoints(int n) {
  const int sign = n < 0 ? -1 : 1;
  // The sign is set aside so that rounding works on the magnitude: -4 becomes 5 and returns as -5,
  // while 0 becomes 1, then 3.
  int m = std::abs(n);
  if (m % 2 == 0) ++m;
  if (m < 3) m = 3;
  return sign * m;
}

// Mode 0 greys the three offsets, their fit boxes and the kInvWvlBox check box. Mode 4 greys only
// that check box, which ExchangeOffsets then shows checked.
void EnableOffsets(ModelOptionsDlg_Class& o) {
  const int mode = o.options.WinEffects.offsetMode;
  for (int id = 3009; id <= 3014; ++id) o.DlgEnableItem(id, mode != 0 ? 1 : 0);
  o.DlgEnableItem(kInvWvlBox, mode != 0 && mode != 4 ? 1 : 0);
}

// Moves the three offsets, with fit options 7 to 9, and maps the check box to the offset mode in
// the current direction.
void ExchangeOffsets(ModelOptionsDlg_Class& o) {
  for (int i = 0; i < 3; ++i) {
    ExchangeNumber(o, kDelOffValues[i], o.options.WinEffects.DelOff[i]);
    ExchangeFit(o, kDelOffFits[i], 7 + i);
  }
  int& mode = o.options.WinEffects.offsetMode;
  if (o.exchange_direction == 1) {
    o.DlgSetCheck(kInvWvlBox, mode == 2 || mode == 4 || mode == 6 ? 1 : 0);
  } else {
    const bool on = o.DlgIsChecked(kInvWvlBox) != 0;
    // The box only switches within the pairs 1/2 and 5/6: mode 5 with the box checked becomes 6,
    // mode 2 unchecked becomes 1. Other modes stay as they are.
    if (mode == 1 || mode == 2) mode = on ? 2 : 1;
    else if (mode == 5 || mode == 6) mode = on ? 6 : 5;
  }
}

// The minimum-deviation values of the options edited directly; Cancel
// leaves them (bound values are written only on OK).
class PrismEffectsDlg_Class final : public BaseDialog_Class {
 public:
  PrismEffectsDlg_Class() { template_name = "MODEL_PRISMEFFECTS_DLG"; }
  int BaseDialog_ExchangeAll() override {
    // The dialog object is static and has options to edit only while it is being shown.
    if (options == nullptr) return 0;
    constexpr int kValues[5] = {4437, 4447, 4457, 4467, 4471};
    constexpr int kFits[5] = {4438, 4448, 4458, 4468, 4472};
    for (int i = 0; i < 5; ++i) {
      // Elements 4 to 8 of MinDevParms go with fit options 28 to 32. The control ids differ from
      // those of the options dialog, so both can share g_shown while stacked.
      ExchangeNumber(*this, kValues[i], options->MinDevParms[4 + i]);
      ExchangeFit(*this, kFits[i], 28 + i);
    }
    return DialogExchange_Local();
  }
  ModelOptions* options = nullptr;
};

PrismEffectsDlg_Class g_prismDlg;

}  // namespace

ModelOptionsDlg_Class::ModelOptionsDlg_Class(ModelOptions& edited) : options(edited) {
  template_name = "MODEL_MODOPT_DLG";
}

// Keeps the starting MinDelta for the comparison in DialogDisplayFinish.
int ModelOptionsDlg_Class::DialogWM_INITDIALOG_Local() {
  openedMinDelta = options.MinDelta;
  g_shown.clear();
  return 0;
}

// Runs in both directions: the same list of calls fills the dialog or reads it, depending on
// exchange_direction. Showing and enabling of controls is redone each time.
int ModelOptionsDlg_Class::BaseDialog_ExchangeAll() {
  DlgExchangeCheck(205, options.AmbientOnTop);

  const char* names[kEllipsometerTypesOffered];
  // One past the end marks a type code that is not in the offered list.
  int index = kEllipsometerTypesOffered;
  for (int i = 0; i < kEllipsometerTypesOffered; ++i) {
    names[i] = EllipsometerTypes[i].name;
    if (EllipsometerTypes[i].code == options.EllipsometerType) index = i;
  }
  DlgExchangeComboList(3004, kEllipsometerTypesOffered, names, index);
  // The index subscripts the table on the next line, so it is held within the list at both ends,
  // whatever the combo exchange left in it.
  index = std::min(std::max(index, 0), kEllipsometerTypesOffered - 1);
  options.EllipsometerType = EllipsometerTypes[index].code;

  DlgExchangeRadio(kNonIdealRadios, 5, options.NonIdealMode);
  ExchangeNumber(*this, 210, options.WRetard);
  ExchangeFit(*this, 211, 5);
  ExchangeNumber(*this, 212, options.WAzimuth);
  ExchangeFit(*this, 213, 6);
  ExchangeNumber(*this, 203, options.WvlShift);
  ExchangeFit(*this, 204, 3);
  ExchangeNumber(*this, 3000, options.PolAngle);
  ExchangeFit(*this, 3001, 1);
  ExchangeNumber(*this, 413, options.BackRefl);
  ExchangeFit(*this, 415, 0);
  ExchangeNumber(*this, 600, options.FirstRefl);
  ExchangeFit(*this, 601, 2);
  ExchangeFit(*this, 202, 4);
  ExchangeFit(*this, 207, 11);
  ExchangeFit(*this, 208, 12);
  ExchangeNumber(*this, 201, options.ThkUni);
  DlgExchangeInt(414, options.ThkUniLayer);
  ExchangeNumber(*this, 369, options.BndWidth);
  ExchangeNumber(*this, 372, options.AngSprd);
  DlgExchangeCheck(3036, GlobalModelOptions);
  DlgSetText(31111, "nm");

  // A slot may hold no window; its radio button then gets an empty label.
  for (int i = 0; i < 3; ++i) {
    IntegrationList_Class* w = IntegrationSlots.windows[static_cast<std::size_t>(i)];
    DlgSetText(kProfileRadios[i], w != nullptr ? w->ShortName() : "");
  }
  DlgExchangeRadio(kProfileRadios, 3, options.ConvProfile);
  DlgExchangeInt(377, options.ConvPoints);
  DlgSetText(351, ThicknessUnitSymbol());
  ExchangeNumber(*this, 31109, options.MinDelta);

  // Enabling may come before the exchange, because the exchange only moves the mode within 1/2 or
  // 5/6, and both modes of a pair enable the same controls.
  EnableOffsets(*this);
  ExchangeOffsets(*this);

  // The resolution field appears when the setting asks for it or the model already has a value.
  // When it stays hidden the value is 0.0 and is not exchanged.
  const bool resolution = options.IrResolution != 0.0 || ModelOptionsSettings.ResolutionShow != 0;
  DlgShowItem(3020, resolution ? 1 : 0);
  DlgShowItem(3021, resolution ? 1 : 0);
  if (resolution) ExchangeNumber(*this, 3020, options.IrResolution);

  DlgExchangeRadio(kPatternRadios, 3, options.PatternMode);
  DlgExchangeInt(3027, options.PatternLayer);
  // A model that already uses coherent patterning shows these controls even with the setting off.
  // Hidden number fields are still exchanged below; their text stays as recorded, so their values
  // survive.
  const bool coherent =
      options.CoherentPatterning != 0 || ModelOptionsSettings.CoherentPatterning != 0;
  for (int id : {3028, 3006, 3032, 3015, 3026, 3022, 3034, 3023}) DlgShowItem(id, coherent ? 1 : 0);
  for (int id : {3025, 3017, 3033, 3018}) DlgShowItem(id, 1);
  for (int id : {3029, 3030, 3035, 3031}) DlgShowItem(id, 0);
  ExchangeNumber(*this, 3006, options.PercSSPat);
  ExchangeFit(*this, 3015, 14);
  ExchangeNumber(*this, 3017, options.PercPat);
  ExchangeFit(*this, 3018, 13);
  ExchangeNumber(*this, 3022, options.SS_Pat);
  ExchangeFit(*this, 3023, 21);
  ExchangeNumber(*this, 3030, options.SS_UnPat);
  ExchangeFit(*this, 3031, 22);
  DlgShowItem(4470, PrismMode != 0 ? 1 : 0);

  // Only on reading: the point count is made odd first, so that the averaging window is set up
  // with the corrected count, for example 11 for an entry of 10.
  if (exchange_direction == 0) {
    options.ConvPoints = OddPoints(options.ConvPoints);
    ModelOptions_SetupAvgWindow(options);
  }
  return DialogExchange_Local();
}

int ModelOptionsDlg_Class::DialogProcess(int control, int) {
  switch (control) {
    case 204: {
      // A plain click needs nothing here, since its flag is read with the other controls. With
      // Ctrl, Alt and Shift held, fit options 23 to 27 follow the box at once.
      if (!AllModifiersHeld()) return 0;
      exchange_direction = 0;
      ExchangeFit(*this, 204, 3);
      const int on = DlgIsChecked(204) != 0 ? 1 : 0;
      for (int n = 23; n <= 27; ++n) {
        // Adding takes one call per option; removal repeats until the call returns 0, so the loop
        // relies on that result to end.
        if (on != 0) ports::Fit().AddRemoveDefault(-5000, 2, n, CurrentModelIndex, 1);
        else while (ports::Fit().AddRemoveDefault(-5000, 2, n, CurrentModelIndex, 0) != 0) {}
      }
      // With their fit options removed, the five extra shifts go back to zero; WvlShift itself is
      // kept.
      if (on == 0)
        options.WvlShift1 = options.WvlShift2 = options.WvlShift3 = options.WvlShift4 =
            options.WvlShift5 = 0.0;
      return 0;
    }
    case 4470:
      // The static sub-dialog borrows the options for the time it is shown, and the pointer is
      // cleared afterwards so that it cannot outlive them.
      g_prismDlg.options = &options;
      DialogDisplayStacked(&g_prismDlg, window);
      g_prismDlg.options = nullptr;
      return 1;
    case 3019:
      // The offsets typed here are read first, so that the window-effects
      // dialog starts from them; with Ctrl, Alt and Shift held they become
      // the instrument's system settings instead. Afterwards the offsets
      // are put back and the enabling follows the offset mode.
      exchange_direction = 0;
      ExchangeOffsets(*this);
      if (platform::GetAsyncKeyState(VK_CONTROL) < 0 && platform::GetAsyncKeyState(VK_MENU) < 0 &&
          platform::GetAsyncKeyState(VK_SHIFT) < 0)
        ports::Hardware().SaveDeltaOffsetsAsSystem(options.WinEffects);
      else
        WinEffectsDialogShow(options.WinEffects, CurrentModelIndex, window);
      // Writing the offsets back also renews their recorded texts, so a later OK compares with the
      // values the window-effects dialog left.
      exchange_direction = 1;
      ExchangeOffsets(*this);
      EnableOffsets(*this);
      return 1;
    default:
      return 0;
  }
}

int ModelOptionsDlg_Class::DialogDisplayFinish(INT_PTR) {
  g_shown.clear();
  // The exact comparison works because GetNumber leaves an unedited MinDelta bit for bit
  // unchanged; the wrap and the wider repaint therefore run only after a real change.
  if (options.MinDelta != openedMinDelta) {
    ModelOptions_WrapDelta(CurrentModelIndex, openedMinDelta, options.MinDelta);
    ports::Windows().RepaintWindows();
  }
  ports::Windows().RepaintModelWindow();
  return 0;
}
