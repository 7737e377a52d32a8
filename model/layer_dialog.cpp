// The part of every layer dialog that the layer base handles: name,
// comment, thickness with its unit and fit box, the spectral range of the
// optical constants, the n and k fit boxes, and the buttons Optical
// Constants, Reset n&k, Replace Layer, Delete Layer and Save.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/spectral_units.h"
#include "core/fit_port.h"
#include "model/layer_base.h"
#include "model/layer_companions.h"
#include "model/layer_edit_hooks.h"
#include "model/layer_eval_state.h"
#include "model/model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr int kName = 206;
constexpr int kComment = 200;
constexpr int kThickness = 201;
constexpr int kThicknessFit = 202;
constexpr int kUnitLabels[3] = {351, 353, 354};
constexpr int kRange = 6900;
constexpr int kOptConst = 205;
constexpr int kFitN = 232;
constexpr int kFitK = 233;
constexpr int kResetNk = 419;
constexpr int kReplace = 99;
constexpr int kDelete = 207;
constexpr int kSave = 289;
constexpr int kLeftDoubleClick = 515;

// The fields whose double-click opens a constituent, with its slot.
struct SubLayerField {
  int control;
  int slot;
};
constexpr SubLayerField kSubLayerFields[] = {
    {206, 0},   {318, 0},   {322, 1},   {326, 2},   {3009, 3},  {3010, 4},  {3011, 5},
    {3012, 6},  {3014, 7},  {3015, 8},  {3016, 9},  {3017, 10}, {3018, 11}, {3019, 12},
    {3020, 13}, {3021, 14}, {3022, 15}, {3023, 16}, {4029, 17}, {4131, 18}, {4133, 19},
};

// Kinds whose thickness on the substrate is a time or a growth, not a slab.
bool ThicknessIsTime(int kind) { return kind == 8 || kind == 11 || kind == 45; }

LayerEditHooksRecord g_hooks;

}  // namespace

LayerEditHooksRecord& LayerEditHooks() { return g_hooks; }
void ResetLayerEditHooks() { g_hooks = LayerEditHooksRecord{}; }

int FitFlagCheckBox(BaseDialog_Class* dialog, int control, int layer, int fitKind, int parameter,
                    int model) {
  if (dialog == nullptr || dialog->window == nullptr) return 0;
  if (dialog->exchange_direction == 1) {
    const int on = ports::Fit().IsFitParm(layer, fitKind, parameter, model);
    dialog->DlgSetCheck(control, on != 0 ? 1 : 0);
    return on;
  }
  const int on = dialog->DlgIsChecked(control) != 0 ? 1 : 0;
  ports::Fit().AddRemoveDefault(layer, fitKind, parameter, model, on);
  return on;
}

// The printf format of thicknesses: the thickness digits setting (at least
// one) plus one for nm and four for micrometres, fixed-point.
const char* ThicknessFormat() {
  static char format[16] = "%.2g";
  int digits = ThickRound > 1 ? ThickRound : 1;
  if (ThicknessUnit == 1) digits += 1;
  if (ThicknessUnit == 2) digits += 4;
  std::snprintf(format, sizeof format, "%%.%df", digits);
  return format;
}

bool LayerBase::IsCurrentSubstrate() const {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return false;
  return Model_Layer(Models[CurrentModelIndex], 0) == this;
}

namespace {

// Shows a refusal in the dialog's error box with the dialog disabled, then
// gives the dialog back its focus.
void ShowLayerError(LayerBase& layer, const char* text) {
  platform::EnableWindow(layer.window, false);
  layer.DlgErrorBox(text, 0, nullptr);
  platform::EnableWindow(layer.window, true);
  platform::SetFocus(layer.window);
}

bool FitOn(int fitKind) {
  return ports::Fit().IsFitParm(CurrentLayerIndex, fitKind, 0, CurrentModelIndex) != 0;
}

}  // namespace

int LayerBase::BaseDialog_InitDisplay() {
  DlgSetText(kName, LayerName());
  std::string text(comment);
  exchange_direction = 1;
  DlgExchangeTextN(kComment, text, 79);

  char shown[sizeof shownThickness];
  if (IsCurrentSubstrate() && !ThicknessIsTime(kind)) {
    DlgEnableItem(kThicknessFit, 0);
    DlgSetText(kUnitLabels[0], "mm");
    std::snprintf(shown, sizeof shown, "%.5g", ThicknessToAngstrom(thickness) * 1e-7);
  } else {
    for (int id : kUnitLabels) DlgSetText(id, ThicknessUnitSymbol());
    if (kind == 8)
      std::snprintf(shown, sizeof shown, "%.5g", ThicknessToAngstrom(thickness) / 60.0);
    else
      std::snprintf(shown, sizeof shown, ThicknessFormat(), thickness);
  }
  DlgSetText(kThickness, shown);
  std::snprintf(shownThickness, sizeof shownThickness, "%s", shown);
  DlgSetCheck(kThicknessFit, FitOn(3) ? 1 : 0);

  double range[2];
  GetWvlRange(range);
  double lo = AngstromToSpectral(range[0]);
  double hi = AngstromToSpectral(range[1]);
  if (SpectralUnit == 2 || SpectralUnit == 4) std::swap(lo, hi);
  char rangeText[96];
  std::snprintf(rangeText, sizeof rangeText, "%.5g - %.5g %s", lo, hi, SpectralUnitSymbol());
  DlgSetText(kRange, rangeText);

  DlgSetCheck(kFitN, FitOn(4) ? 1 : 0);
  DlgSetCheck(kFitK, FitOn(5) ? 1 : 0);
  DlgEnableItem(kResetNk, kind == 0 && gridTable != nullptr ? 1 : 0);
  DlgEnableItem(kDelete, stacked == 0 ? 1 : 0);
  DlgEnableItem(kReplace, stacked == 0 ? 1 : 0);
  DlgEnableItem(kFitN, kind != 6 ? 1 : 0);
  DlgEnableItem(kFitK, kind != 6 ? 1 : 0);
  if (g_hooks.SetDeleteRequest) g_hooks.SetDeleteRequest(0);

  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

int LayerBase::BaseDialog_OkLocal(INT_PTR& result) {
  result = 1;
  if (const char* refusal = ValidateLayer()) {
    ShowLayerError(*this, refusal);
    return 1;
  }
  exchange_direction = 0;
  FitFlagCheckBox(this, kThicknessFit, CurrentLayerIndex, 3, 0, CurrentModelIndex);
  FitFlagCheckBox(this, kFitN, CurrentLayerIndex, 4, 0, CurrentModelIndex);
  FitFlagCheckBox(this, kFitK, CurrentLayerIndex, 5, 0, CurrentModelIndex);
  std::string text;
  DlgGetText(kComment, text);
  std::snprintf(comment, sizeof comment, "%s", text.c_str());
  ports::Fit().UpdateLayerFitGrid(CurrentLayerIndex, CurrentModelIndex);

  // A thickness is read back only when its text was changed, so that a value
  // shown with fewer digits than it holds keeps its full precision.
  // A template without a thickness edit (the pseudo-layers) keeps it.
  std::string shown;
  DlgGetText(kThickness, shown);
  if (platform::GetDlgItem(window, kThickness) != nullptr && shown != shownThickness) {
    const double value = std::atof(shown.c_str());
    if (IsCurrentSubstrate() && !ThicknessIsTime(kind))
      thickness = AngstromToThickness(value * 1e7);
    else if (kind == 8)
      thickness = AngstromToThickness(value) * 60.0;
    else
      thickness = value;
  }
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  return 0;
}

int LayerBase::BaseDialog_CancelLocal(INT_PTR& result) {
  result = 0;
  if (const char* refusal = ValidateLayer()) {
    ShowLayerError(*this, refusal);
    return 1;
  }
  return 0;
}

int LayerBase::DialogProcess(int control, int notification) {
  switch (control) {
    case kReplace:
      if (!g_hooks.LayerReplaceFromFile || g_hooks.LayerReplaceFromFile(window) == 0) {
        platform::SetFocus(window);
        return 0;
      }
      return 1;
    case kOptConst: {
      DialogIDOK(1);
      if (ValidateLayer() != nullptr || !g_hooks.ModelOptConstDialog) return 1;
      platform::EnableWindow(window, false);
      const int r = g_hooks.ModelOptConstDialog(window);
      platform::EnableWindow(window, true);
      if (r == 0) DialogIDOK(0);
      return 1;
    }
    case kDelete:
      if (g_hooks.LayerDeleteCheck && g_hooks.LayerDeleteCheck() != 0) {
        if (g_hooks.SetDeleteRequest) g_hooks.SetDeleteRequest(1);
        items.DlgItemContainer_ClearActive();
        platform::EndDialog(window, 0);
      } else {
        platform::SetFocus(window);
      }
      return 1;
    case kSave: {
      DialogIDOK(1);
      if (ValidateLayer() == nullptr && g_hooks.LayerSaveMaterialFile) {
        platform::EnableWindow(window, false);
        const int saved = g_hooks.LayerSaveMaterialFile(this);
        platform::EnableWindow(window, true);
        if (saved != 0) BaseDialog_InitDisplay();
      }
      platform::SetFocus(platform::GetDlgItem(window, kSave));
      return 1;
    }
    case kResetNk: {
      DialogIDOK(1);
      if (ValidateLayer() != nullptr) return 1;
      gridMode = 0;
      CalcContext& cx = CalcCx();
      const std::vector<float>& list = cx.WavelengthGrid.list;
      for (int i = 0; i < static_cast<int>(list.size()) && i < gridCount; ++i)
        gridTable[i] =
            OptConstForm == 1 ? LayerNAt(cx, this, list[i]) : LayerEpsAt(cx, this, list[i]);
      gridMode = 3;
      return 1;
    }
    default: return LayerDialogCommandOf(*this, control, notification);
  }
}

INT_PTR LayerBase::BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != kLeftDoubleClick) return 0;
  for (const SubLayerField& f : kSubLayerFields) {
    if (f.control == kName && kind != 6) continue;
    if (DlgItemHitTest(0, 0, lParam, f.control) == 0) continue;
    LayerBase** slot = SubLayerSlot(f.slot);
    if (slot == nullptr || *slot == nullptr) continue;
    return EditSubLayer(hwnd, *slot, 0);
  }
  return 0;
}

int LayerBase::FitParmCheckBox(int control, int parameter) {
  return FitFlagCheckBox(this, control, CurrentLayerIndex, 1, parameter, CurrentModelIndex);
}

int LayerBase::EditSubLayer(HWND owner, LayerBase* sub, int) {
  // Coupled wrappers lead to the layer they hold; a wrapper of itself or a
  // chain that loops ends the walk.
  for (int guard = 0; sub != nullptr && sub->kind == 6 && guard < 64; ++guard) {
    LayerBase** held = sub->SubLayerSlot(0);
    sub = held != nullptr ? *held : nullptr;
  }
  if (sub == nullptr || sub->kind == 6) return 0;
  DialogDisplayStacked(sub, owner);
  return 1;
}
