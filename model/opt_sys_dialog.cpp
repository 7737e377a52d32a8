// The dialogs of the optical-system elements: the exchange every element
// kind builds its own from (edits bound to the fields of the fit table, the
// sample model, the radios, the referenced layers' labels and buttons) and
// the commands the element dialogs share.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/filedlg.h"
#include "model/material_file.h"
#include "model/model_prepare.h"
#include "model/opt_sys_layer.h"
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

void OptSysLayer::ExchangeValue(int id, double& value) {
  if (!HasControl(window, id)) return;
  if (exchange_direction != 0) {
    DlgSetDouble(id, value);
    return;
  }
  std::string text;
  DlgGetText(id, text);
  char shown[64];
  std::snprintf(shown, sizeof shown, "%.5g", value);
  double read = 0.0;
  if (text != shown && ParseNumber(text, read)) value = read;
}

void OptSysLayer::ExchangeWhole(int id, int& value) {
  double v = value;
  ExchangeValue(id, v);
  if (exchange_direction == 0 && std::fabs(v) < 2e9) value = static_cast<int>(v);
}

void OptSysLayer::ExchangeEdits(std::span<const DialogEdit> edits) {
  for (const DialogEdit& e : edits) {
    double* field = nullptr;
    if (FitParmAddress(e.fitIndex, &field, nullptr) == 0 || field == nullptr) continue;
    ExchangeValue(e.edit, *field);
    if (e.fitBox != 0 && HasControl(window, e.fitBox)) FitParmCheckBox(e.fitBox, e.fitIndex);
  }
}

void OptSysLayer::ExchangeSampleModel(bool clamp) {
  auto limit = [this, clamp] {
    if (!clamp || (sampleModel >= -999 && sampleModel <= -990)) return;
    const int highest = ModelSlotsInUse();
    if (sampleModel > highest) sampleModel = highest;
    if (sampleModel < 1) sampleModel = 1;
  };
  limit();
  ExchangeWhole(kSampleModel, sampleModel);
  limit();
}

void OptSysLayer::ExchangeOverload() {
  // 3025 is the one radio no label of the fuller templates shares.
  if (HasControl(window, kOptSysDialogOverloadRadios[4]))
    DlgExchangeRadio(kOptSysDialogOverloadRadios, 5, typeOverload);
}

void OptSysLayer::ExchangeChoice() {
  if (HasControl(window, kChoiceRadios[0])) DlgExchangeRadio(kChoiceRadios, 3, choice);
}

void OptSysLayer::ExchangeFixed() {
  if (HasControl(window, kFixedToSystem)) DlgExchangeCheck(kFixedToSystem, fixedToSystem);
}

void OptSysLayer::ShowRefs(int first, int last) {
  if (exchange_direction == 0) return;
  for (int i = first; i <= last && i < 19; ++i) {
    // A label shares its number with an edit of the fuller templates, so a
    // name goes only where the kind offers the layer (or into the first
    // three labels, which no edit shares).
    if (refLayer[i] != nullptr && (i < 3 || refPossible[i] != 0))
      DlgSetText(kRefLabels[i], refLayer[i]->LayerName());
    else if (i < 3)
      DlgSetText(kRefLabels[i], "");
    DlgEnableItem(kRefButtons[i], refPossible[i]);
  }
}

int OptSysLayer::BaseDialog_InitDisplay() {
  LayerBase::BaseDialog_InitDisplay();
  DlgSetText(3029, "\xc2\xb5m");
  DlgSetText(3035, "\xc2\xb5m");
  UpdateDesignDisplay();
  return 1;
}

int OptSysLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kAllEdits);
  ExchangeSampleModel(false);
  ExchangeOverload();
  ExchangeChoice();
  ExchangeFixed();
  ShowRefs(0, 18);
  if (exchange_direction != 0) DlgEnableItem(kRefButtons[19], refPossible[19]);
  return 0;
}

int OptSysLayer::LayerDialogCommand(int control, int) {
  auto reshow = [this] {
    BaseDialog_GetData();
    BaseDialog_PutData();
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
      UpdateDesignDisplay();
      return 1;
    default: break;
  }
  int slot = -1;
  for (int i = 0; i < kRefSlots; ++i)
    if (control == kRefButtons[i]) slot = i;
  if (slot < 0) return 0;
  if ((platform::GetKeyState(VK_SHIFT) & 0x8000) != 0) {
    BaseDialog_GetData();
    SetRef(slot, nullptr);
    if (slot < 19) DlgSetText(kRefLabels[slot], "");
    BaseDialog_PutData();
    return 1;
  }
  FilePath.clear();
  if (filedlg(1, 1) != 0) {
    BaseDialog_GetData();
    std::string chosen = FilePath;
    // A material that cannot be loaded leaves the referenced layer as it was.
    if (LayerBase* loaded = LoadMaterialFile(chosen, 0)) SetRef(slot, loaded);
    BaseDialog_PutData();
  }
  platform::SetFocus(window);
  return 1;
}
