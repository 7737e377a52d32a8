// The dialogs of the optical-system elements: the exchange every element
// kind builds its own from (edits bound to the fields of the fit table, the
// sample model, the radios, the referenced layers' labels and buttons) and
// the commands the element dialogs share.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "model/filedlg.h"
#include "model/layer_dialog.h"
#include "model/material_file.h"
#include "model/optics/model_prepare.h"
#include "model/optics/opt_sys_layer.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

namespace {

// The labels and buttons of referenced layers 1 ... 20 (layer 20 has no label).
constexpr int kRefLabels[19] = {318,  322,  326,  3009, 3010, 3011, 3012, 3014, 3015, 3016,
                                3017, 3018, 3019, 3020, 3021, 3022, 3023, 4029, 4131};
constexpr int kRefButtons[20] = {317, 321, 325, 319, 320, 323, 324, 327,  328,  329,
                                 330, 331, 332, 333, 334, 335, 336, 4337, 4130, 4132};
constexpr int kOptSysDialogOverloadRadios[5] = {3021, 3017, 3020, 3023, 3025};
constexpr int kChoiceRadios[3] = {3026, 3032, 3033};
constexpr int kFixedToSystem = 3056;
constexpr int kSampleModel = 3011;
constexpr int kUpdate = 3057;

constexpr OptSysLayer::DialogEdit kAllEdits[] = {
    {3005, 3014, 0},  {3002, 3012, 1}, {3007, 3015, 2}, {3009, 3016, 3},  {3004, 3013, 4},
    {3038, 3039, 5},  {3041, 3044, 6}, {3042, 3045, 7}, {3047, 3048, 10}, {3050, 3051, 11},
    {3053, 3054, 12}, {3028, 3030, 8}, {3031, 3036, 9},
};

bool HasControl(HWND window, int id) { return platform::GetDlgItem(window, id) != nullptr; }

// The text of a control as a number, when it is wholly one.
bool ParseNumber(const std::string& text, double& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

const OptSysLayer::DialogEdit OptSysLayer::kAngleMapEdits[5] = {
    {3005, 3014, 0}, {3002, 3012, 1}, {3007, 3015, 2}, {3009, 3016, 3}, {3004, 3013, 4},
};

void OptSysLayer::ExchangeValue(LayerDialogExchange& dialog, int id, double& value) {
  if (!HasControl(dialog.DlgWindow(), id)) return;
  if (dialog.DlgExchangeDirection() != 0) {
    dialog.DlgSetDouble(id, value);
    return;
  }
  std::string text;
  dialog.DlgGetText(id, text);
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.5g", value);
  double read = 0.0;
  if (text != shown && ParseNumber(text, read)) value = read;
}

void OptSysLayer::ExchangeWhole(LayerDialogExchange& dialog, int id, int& value) {
  double v = value;
  ExchangeValue(dialog, id, v);
  if (dialog.DlgExchangeDirection() == 0 && std::fabs(v) < 2e9) value = static_cast<int>(v);
}

void OptSysLayer::ExchangeEdits(LayerDialogExchange& dialog, std::span<const DialogEdit> edits) {
  for (const DialogEdit& e : edits) {
    double* field = nullptr;
    if (FitParmAddress(e.fitIndex, &field, nullptr) == 0 || field == nullptr) continue;
    ExchangeValue(dialog, e.edit, *field);
    if (e.fitBox != 0 && HasControl(dialog.DlgWindow(), e.fitBox))
      FitParmCheckBox(dialog, e.fitBox, e.fitIndex);
  }
}

void OptSysLayer::ExchangeSampleModel(LayerDialogExchange& dialog, bool clamp) {
  auto limit = [this, clamp] {
    if (!clamp || (sampleModel >= -999 && sampleModel <= -990)) return;
    const int highest = ModelSlotsInUse();
    if (sampleModel > highest) sampleModel = highest;
    if (sampleModel < 1) sampleModel = 1;
  };
  limit();
  ExchangeWhole(dialog, kSampleModel, sampleModel);
  limit();
}

void OptSysLayer::ExchangeOverload(LayerDialogExchange& dialog) {
  // 3025 is the one radio no label of the fuller templates shares.
  if (HasControl(dialog.DlgWindow(), kOptSysDialogOverloadRadios[4]))
    dialog.DlgExchangeRadio(kOptSysDialogOverloadRadios, 5, typeOverload);
}

void OptSysLayer::ExchangeChoice(LayerDialogExchange& dialog) {
  if (HasControl(dialog.DlgWindow(), kChoiceRadios[0]))
    dialog.DlgExchangeRadio(kChoiceRadios, 3, choice);
}

void OptSysLayer::ExchangeFixed(LayerDialogExchange& dialog) {
  if (HasControl(dialog.DlgWindow(), kFixedToSystem))
    dialog.DlgExchangeCheck(kFixedToSystem, fixedToSystem);
}

void OptSysLayer::ShowRefs(LayerDialogExchange& dialog, int first, int last) {
  if (dialog.DlgExchangeDirection() == 0) return;
  for (int i = first; i <= last && i < 19; ++i) {
    // A label shares its number with an edit of the fuller templates, so a
    // name goes only where the kind offers the layer (or into the first
    // three labels, which no edit shares).
    if (refLayer[i] != nullptr && (i < 3 || refPossible[i] != 0))
      dialog.DlgSetText(kRefLabels[i], refLayer[i]->LayerName());
    else if (i < 3)
      dialog.DlgSetText(kRefLabels[i], "");
    dialog.DlgEnableItem(kRefButtons[i], refPossible[i]);
  }
}

int OptSysLayer::LayerDialogInitDisplay(LayerDialogExchange& dialog) {
  LayerDialogInitShared(*this, dialog);
  dialog.DlgSetText(3029, "\xc2\xb5m");
  dialog.DlgSetText(3035, "\xc2\xb5m");
  UpdateDesignDisplay(&dialog);
  return 1;
}

int OptSysLayer::LayerDialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kAllEdits);
  ExchangeSampleModel(dialog, false);
  ExchangeOverload(dialog);
  ExchangeChoice(dialog);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 18);
  if (dialog.DlgExchangeDirection() != 0) dialog.DlgEnableItem(kRefButtons[19], refPossible[19]);
  return 0;
}

int OptSysLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int) {
  auto reshow = [&dialog] {
    dialog.DlgGetData();
    dialog.DlgPutData();
  };
  switch (control) {
    case 3018:
    case 3019:
    case 3022:
    case 3026:
    case 3032:
    case 3033: reshow(); return 1;
    case kUpdate:
      reshow();
      UpdateDesignDisplay(&dialog);
      return 1;
    default: break;
  }
  int slot = -1;
  for (int i = 0; i < kRefSlots; ++i)
    if (control == kRefButtons[i]) slot = i;
  if (slot < 0) return 0;
  if ((platform::GetKeyState(VK_SHIFT) & 0x8000) != 0) {
    dialog.DlgGetData();
    SetRef(slot, nullptr);
    if (slot < 19) dialog.DlgSetText(kRefLabels[slot], "");
    dialog.DlgPutData();
    return 1;
  }
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    dialog.DlgGetData();
    std::string chosen = FilePath;
    // A material that cannot be loaded leaves the referenced layer as it was.
    if (LayerBase* loaded = LoadMaterialFile(chosen, 0)) SetRef(slot, loaded);
    dialog.DlgPutData();
  }
  platform::SetFocus(dialog.DlgWindow());
  return 1;
}
