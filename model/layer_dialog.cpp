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
#include "model/optics/layer_base.h"
#include "model/layer_dialog.h"
#include "model/layer_companions.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// Fills the controls shared by the layer dialogs from a layer and writes accepted edits back to
// it. LayerDialog sends the dialog's events to the layer, whose dialog methods are served by the
// slot table registered here; the slots then work on the controls through LayerDialogExchange. The
// exchange direction is shared state: 1 puts values into the controls, 0 reads them out, so it has
// to be set before an exchange. Fit flags are kept by the fit port under the current layer and
// model indices, not in the layer. The text shown at display time is remembered, because the OK
// step compares against it.
constexpr int kName = 206;
constexpr int kComment = 200;
constexpr int kThickness = 201;
constexpr int kThicknessFit = 202;
// The three labels normally carry the same unit symbol; for a substrate slab just the first one is
// set to mm.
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
// Two controls lead to slot 0: 318 for ordinary kinds, and 206, the name field, which
// DefaultMessageSlot accepts for kind 6 alone.
constexpr SubLayerField kSubLayerFields[] = {
    {206, 0},   {318, 0},   {322, 1},   {326, 2},   {3009, 3},  {3010, 4},  {3011, 5},
    {3012, 6},  {3014, 7},  {3015, 8},  {3016, 9},  {3017, 10}, {3018, 11}, {3019, 12},
    {3020, 13}, {3021, 14}, {3022, 15}, {3023, 16}, {4029, 17}, {4131, 18}, {4133, 19},
};

// Kinds whose thickness on the substrate is a time or a growth, not a slab.
bool ThicknessIsTime(int kind) { return kind == 8 || kind == 11 || kind == 45; }

// Callbacks into the rest of the program. Each may be empty, so the code below tests a hook before
// calling it.
LayerEditHooksRecord g_hooks;

}  // namespace

LayerEditHooksRecord& LayerEditHooks() { return g_hooks; }
// Assigns an empty record in place, so references obtained earlier from LayerEditHooks stay valid
// and see the cleared hooks.
void ResetLayerEditHooks() { g_hooks = LayerEditHooksRecord{}; }

namespace {

// The fit-flag box of either kind of dialog: `put` is the exchange
// direction's question, `check`/`isChecked` the dialog's box operations.
template <class Dialog>
int FitFlagBox(Dialog& dialog, bool put, int control, int layer, int fitKind, int parameter,
               int model) {
  // When putting, the fit port's flag decides the box. Otherwise the box decides, and the port is
  // told to add or remove the parameter. The result is 0 or nonzero when putting, but exactly 0 or
  // 1 when reading.
  if (put) {
    const int on = ports::Fit().IsFitParm(layer, fitKind, parameter, model);
    dialog.DlgSetCheck(control, on != 0 ? 1 : 0);
    return on;
  }
  const int on = dialog.DlgIsChecked(control) != 0 ? 1 : 0;
  ports::Fit().AddRemoveDefault(layer, fitKind, parameter, model, on);
  return on;
}

}  // namespace

int FitFlagCheckBox(BaseDialog_Class* dialog, int control, int layer, int fitKind, int parameter,
                    int model) {
  // Without a window there is no box to read, so the fit port is left untouched instead of taking
  // the missing box as unchecked.
  if (dialog == nullptr || dialog->window == nullptr) return 0;
  return FitFlagBox(*dialog, dialog->exchange_direction == 1, control, layer, fitKind, parameter,
                    model);
}

int FitFlagCheckBox(LayerDialogExchange& dialog, int control, int layer, int fitKind, int parameter,
                    int model) {
  if (dialog.DlgWindow() == nullptr) return 0;
  return FitFlagBox(dialog, dialog.DlgExchangeDirection() == 1, control, layer, fitKind, parameter,
                    model);
}

// The printf format of thicknesses: the thickness digits setting (at least
// one) plus one for nm and four for micrometres, fixed-point.
const char* ThicknessFormat() {
  // The buffer is static and rewritten by each call, so use the returned format before calling
  // again.
  static char format[16] = "%.2g";
  // Example: ThickRound 2 gives "%.2f", with unit 1 "%.3f" and with unit 2 "%.6f"; ThickRound 0
  // counts as 1.
  int digits = ThickRound > 1 ? ThickRound : 1;
  if (ThicknessUnit == 1) digits += 1;
  if (ThicknessUnit == 2) digits += 4;
  std::snprintf(format, sizeof format, "%%.%df", digits);
  return format;
}

bool LayerBase::IsCurrentSubstrate() const {
  // The index is checked before it is used on Models, so with no valid current model no layer
  // counts as the substrate. The substrate is layer 0, compared by address.
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return false;
  return Model_Layer(Models[CurrentModelIndex], 0) == this;
}

namespace {

// Shows a refusal in the dialog's error box with the dialog disabled, then
// gives the dialog back its focus.
void ShowLayerError(LayerDialogExchange& dialog, const char* text) {
  platform::EnableWindow(dialog.DlgWindow(), false);
  dialog.DlgErrorBox(text, 0, nullptr);
  // Enabling comes before SetFocus because a disabled window cannot take the keyboard focus.
  platform::EnableWindow(dialog.DlgWindow(), true);
  platform::SetFocus(dialog.DlgWindow());
}

// Looks up parameter 0 of the current layer. Fit kind 3 is the thickness, 4 is n and 5 is k, the
// same numbers OkLocalSlot stores.
bool FitOn(int fitKind) {
  return ports::Fit().IsFitParm(CurrentLayerIndex, fitKind, 0, CurrentModelIndex) != 0;
}

}  // namespace

namespace {

// The controls every layer dialog shares, then all values (the layer's
// exchange, virtual).
int InitSharedControls(LayerBase& layer, LayerDialogExchange& dialog) {
  dialog.DlgSetText(kName, layer.LayerName());
  std::string text(layer.comment);
  // Direction 1 makes the following exchange write the comment into the control; with 0 it would
  // read the control instead.
  dialog.DlgSetExchangeDirection(1);
  dialog.DlgExchangeTextN(kComment, text, 79);

  // Has the size of shownThickness, so the copy kept below cannot be cut shorter than the text put
  // in the control, which would make an untouched field look edited.
  char shown[sizeof layer.shownThickness];
  // A slab substrate is shown in mm and its thickness fit box is greyed. One angstrom is 1e-7 mm,
  // so 5,000,000 angstroms appear as 0.5.
  if (layer.IsCurrentSubstrate() && !ThicknessIsTime(layer.kind)) {
    dialog.DlgEnableItem(kThicknessFit, 0);
    dialog.DlgSetText(kUnitLabels[0], "mm");
    std::snprintf(shown, sizeof shown, "%.5g", ThicknessToAngstrom(layer.thickness) * 1e-7);
  } else {
    for (int id : kUnitLabels) dialog.DlgSetText(id, ThicknessUnitSymbol());
    // Kind 8 shows its converted value divided by 60, so 90 appears as 1.5; OkLocalSlot multiplies
    // by 60 again.
    if (layer.kind == 8)
      std::snprintf(shown, sizeof shown, "%.5g", ThicknessToAngstrom(layer.thickness) / 60.0);
    else
      std::snprintf(shown, sizeof shown, ThicknessFormat(), layer.thickness);
  }
  dialog.DlgSetText(kThickness, shown);
  // Remembers the exact text displayed. OkLocalSlot rereads the thickness only if the control
  // differs from it, so any new way of filling the control must update this copy too.
  std::snprintf(layer.shownThickness, sizeof layer.shownThickness, "%s", shown);
  dialog.DlgSetCheck(kThicknessFit, FitOn(3) ? 1 : 0);

  double range[2];
  layer.GetWvlRange(range);
  double lo = AngstromToSpectral(range[0]);
  double hi = AngstromToSpectral(range[1]);
  // In units 2 and 4 the converted ends trade places, so that the range still reads from low to
  // high where the unit runs against wavelength.
  if (SpectralUnit == 2 || SpectralUnit == 4) std::swap(lo, hi);
  char rangeText[96];
  std::snprintf(rangeText, sizeof rangeText, "%.5g - %.5g %s", lo, hi, SpectralUnitSymbol());
  dialog.DlgSetText(kRange, rangeText);

  dialog.DlgSetCheck(kFitN, FitOn(4) ? 1 : 0);
  dialog.DlgSetCheck(kFitK, FitOn(5) ? 1 : 0);
  // Reset n&k needs a kind 0 layer with a grid table. The command in ProcessSlot writes through
  // gridTable without testing it, so it relies on this condition.
  dialog.DlgEnableItem(kResetNk, layer.kind == 0 && layer.gridTable != nullptr ? 1 : 0);
  dialog.DlgEnableItem(kDelete, dialog.DlgStacked() == 0 ? 1 : 0);
  dialog.DlgEnableItem(kReplace, dialog.DlgStacked() == 0 ? 1 : 0);
  dialog.DlgEnableItem(kFitN, layer.kind != 6 ? 1 : 0);
  dialog.DlgEnableItem(kFitK, layer.kind != 6 ? 1 : 0);
  // Clears a request left by an earlier dialog; only the Delete command below sets it to 1.
  if (g_hooks.SetDeleteRequest) g_hooks.SetDeleteRequest(0);

  dialog.DlgSetExchangeDirection(1);
  layer.DialogExchangeAll(dialog);
  return 1;
}

// The dialog's bound items.
int ExchangeBoundItems(LayerBase&, LayerDialogExchange& dialog) {
  // Bound items are exchanged first, in the dialog's current direction, then the dialog's own
  // local exchange runs and supplies the result.
  dialog.DlgItems().DlgItemContainer_ExchangeAll(dialog.DlgExchangeDirection());
  return dialog.DlgExchangeLocal();
}

// The exchange and display of a kind that names them in its dialog
// companion, else the shared ones.
int ExchangeAllSlot(LayerBase& layer, LayerDialogExchange& dialog) {
  return LayerCompanionsFor(layer).dialog.exchangeAll(layer, dialog);
}

int InitDisplaySlot(LayerBase& layer, LayerDialogExchange& dialog) {
  return LayerCompanionsFor(layer).dialog.initDisplay(layer, dialog);
}

int OkLocalSlot(LayerBase& layer, LayerDialogExchange& dialog, INT_PTR& result) {
  // Set before validation, so it is 1 on refusal as well; the return value tells them apart, 1 for
  // refused and 0 for accepted.
  result = 1;
  // Validation precedes every write, so a refused dialog leaves the layer and its fit flags
  // unchanged.
  if (const char* refusal = layer.ValidateInDialog(dialog)) {
    ShowLayerError(dialog, refusal);
    return 1;
  }
  // Direction 0 makes the three calls below read their boxes and pass the flags to the fit port.
  dialog.DlgSetExchangeDirection(0);
  FitFlagCheckBox(dialog, kThicknessFit, CurrentLayerIndex, 3, 0, CurrentModelIndex);
  FitFlagCheckBox(dialog, kFitN, CurrentLayerIndex, 4, 0, CurrentModelIndex);
  FitFlagCheckBox(dialog, kFitK, CurrentLayerIndex, 5, 0, CurrentModelIndex);
  std::string text;
  dialog.DlgGetText(kComment, text);
  // Text longer than the layer's comment array is cut to fit and still ends with a terminator.
  std::snprintf(layer.comment, sizeof layer.comment, "%s", text.c_str());
  // Runs after the three fit flags have been stored, so the port works from the new choices.
  ports::Fit().UpdateLayerFitGrid(CurrentLayerIndex, CurrentModelIndex);

  // A thickness is read back only when its text was changed, so that a value
  // shown with fewer digits than it holds keeps its full precision.
  // A template without a thickness edit (the pseudo-layers) keeps it.
  std::string shown;
  dialog.DlgGetText(kThickness, shown);
  // Example: a thickness of 123.456 shown as "123.46" stays 123.456 if the field is untouched,
  // while typing "123.5" stores 123.5.
  if (platform::GetDlgItem(dialog.DlgWindow(), kThickness) != nullptr &&
      shown != layer.shownThickness) {
    // The branches undo the scaling applied at display, so both places must change together: 0.5
    // mm becomes 5,000,000 angstroms. Text that does not start with a number gives 0.
    const double value = std::atof(shown.c_str());
    if (layer.IsCurrentSubstrate() && !ThicknessIsTime(layer.kind))
      layer.thickness = AngstromToThickness(value * 1e7);
    else if (layer.kind == 8)
      layer.thickness = AngstromToThickness(value) * 60.0;
    else
      layer.thickness = value;
  }
  dialog.DlgSetExchangeDirection(0);
  // Reads the remaining fields through the layer's own exchange, which may belong to its kind's
  // companion.
  layer.DialogExchangeAll(dialog);
  return 0;
}

int CancelLocalSlot(LayerBase& layer, LayerDialogExchange& dialog, INT_PTR& result) {
  result = 0;
  // Cancelling is validated too, and a refusal returns 1 as in OkLocalSlot; the difference is that
  // result is 0 here.
  if (const char* refusal = layer.ValidateInDialog(dialog)) {
    ShowLayerError(dialog, refusal);
    return 1;
  }
  return 0;
}

int ProcessSlot(LayerBase& layer, LayerDialogExchange& dialog, int control, int notification) {
  switch (control) {
    case kReplace:
      // A missing hook and a hook returning 0 end alike: the focus goes back to the dialog and the
      // command returns 0.
      if (!g_hooks.LayerReplaceFromFile || g_hooks.LayerReplaceFromFile(dialog.DlgWindow()) == 0) {
        platform::SetFocus(dialog.DlgWindow());
        return 0;
      }
      return 1;
    case kOptConst: {
      // Stores the edits with the dialog kept open, so the optical constants dialog works on
      // current values. Validation is repeated because the outcome of DlgOk is not looked at here.
      dialog.DlgOk(1);
      if (layer.ValidateInDialog(dialog) != nullptr || !g_hooks.ModelOptConstDialog) return 1;
      platform::EnableWindow(dialog.DlgWindow(), false);
      const int r = g_hooks.ModelOptConstDialog(dialog.DlgWindow());
      platform::EnableWindow(dialog.DlgWindow(), true);
      // A result of 0 from the optical constants dialog also accepts and closes this one; any
      // other result leaves it open.
      if (r == 0) dialog.DlgOk(0);
      return 1;
    }
    case kDelete:
      if (g_hooks.LayerDeleteCheck && g_hooks.LayerDeleteCheck() != 0) {
        // The request is raised before the dialog ends, so the caller can find it afterwards.
        // EndDialog is called directly, which skips the validation in CancelLocalSlot.
        if (g_hooks.SetDeleteRequest) g_hooks.SetDeleteRequest(1);
        dialog.DlgItems().DlgItemContainer_ClearActive();
        platform::EndDialog(dialog.DlgWindow(), 0);
      } else {
        platform::SetFocus(dialog.DlgWindow());
      }
      return 1;
    case kSave: {
      dialog.DlgOk(1);
      if (layer.ValidateInDialog(dialog) == nullptr && g_hooks.LayerSaveMaterialFile) {
        platform::EnableWindow(dialog.DlgWindow(), false);
        const int saved = g_hooks.LayerSaveMaterialFile(&layer);
        platform::EnableWindow(dialog.DlgWindow(), true);
        // After a successful save the display is filled again from the layer, which also renews
        // the remembered thickness text.
        if (saved != 0) layer.DialogInitDisplay(dialog);
      }
      platform::SetFocus(platform::GetDlgItem(dialog.DlgWindow(), kSave));
      return 1;
    }
    case kResetNk: {
      dialog.DlgOk(1);
      if (layer.ValidateInDialog(dialog) != nullptr) return 1;
      // The values are computed with gridMode 0 while they overwrite the table, and mode 3 is set
      // only once the loop has finished.
      layer.gridMode = 0;
      CalcContext& cx = CalcCx();
      const std::vector<float>& list = cx.WavelengthGrid.list;
      // Stops at the shorter of the wavelength list and the grid: with 500 wavelengths and a
      // gridCount of 400, 400 entries are written. OptConstForm 1 stores n, any other form stores
      // epsilon.
      for (int i = 0; i < static_cast<int>(list.size()) && i < layer.gridCount; ++i)
        layer.gridTable[i] =
            OptConstForm == 1 ? LayerNAt(cx, &layer, list[i]) : LayerEpsAt(cx, &layer, list[i]);
      layer.gridMode = 3;
      return 1;
    }
    // Controls not handled above go to the command handler of the layer's own kind.
    default: return LayerDialogCommandOf(layer, dialog, control, notification);
  }
}

INT_PTR DefaultMessageSlot(LayerBase& layer, LayerDialogExchange& dialog, HWND hwnd, UINT msg,
                           WPARAM, LPARAM lParam) {
  if (msg != kLeftDoubleClick) return 0;
  for (const SubLayerField& f : kSubLayerFields) {
    // Kind 6 opens its held layer from the name field; for other kinds a double-click there is
    // ignored.
    if (f.control == kName && layer.kind != 6) continue;
    if (dialog.DlgItemHitTest(0, 0, lParam, f.control) == 0) continue;
    LayerBase** slot = layer.SubLayerSlot(f.slot);
    // An empty slot does not end the search, so a later entry under the same point can still
    // match. If none does, the message is reported as unhandled with 0.
    if (slot == nullptr || *slot == nullptr) continue;
    return layer.EditSubLayer(hwnd, *slot, 0);
  }
  return 0;
}

// The order must match the members of LayerDialogSlots. ExchangeAllSlot and InitDisplaySlot share
// a signature, as do the OK and Cancel slots, so swapping either pair would still compile.
constexpr LayerDialogSlots kDialogSlots = {
    ExchangeAllSlot, InitDisplaySlot, OkLocalSlot, CancelLocalSlot, ProcessSlot, DefaultMessageSlot,
};

}  // namespace

// Gives code outside this file access to the default exchange, which is otherwise local to it.
int LayerDialogExchangeBound(LayerBase& layer, LayerDialogExchange& dialog) {
  return ExchangeBoundItems(layer, dialog);
}

int LayerDialogInitShared(LayerBase& layer, LayerDialogExchange& dialog) {
  return InitSharedControls(layer, dialog);
}

// Passes the same static table each time, so repeated registration changes nothing.
void LayerDialog_RegisterSlots() { SetLayerDialogSlots(&kDialogSlots); }

int LayerBase::FitParmCheckBox(LayerDialogExchange& dialog, int control, int parameter) {
  // Fit kind 1 covers the layer's numbered parameters, told apart by index, whereas thickness, n
  // and k have kinds of their own with parameter 0.
  return FitFlagCheckBox(dialog, control, CurrentLayerIndex, 1, parameter, CurrentModelIndex);
}

int LayerBase::EditSubLayer(HWND owner, LayerBase* sub, int) {
  // Coupled wrappers lead to the layer they hold; a wrapper of itself or a
  // chain that loops ends the walk.
  for (int guard = 0; sub != nullptr && sub->kind == 6 && guard < 64; ++guard) {
    LayerBase** held = sub->SubLayerSlot(0);
    sub = held != nullptr ? *held : nullptr;
  }
  // Still being at kind 6 after 64 steps means a loop or too deep a chain; then no dialog opens
  // and 0 is returned.
  if (sub == nullptr || sub->kind == 6) return 0;
  DialogDisplayStacked(sub, owner);
  return 1;
}

// ---- the layer's dialog object ----------------------------------------------

LayerDialog::LayerDialog(LayerBase& edited) : layer(edited) {
  template_name = edited.template_name;
  // Registering here ensures that the slots are in place before this dialog can be displayed.
  LayerDialog_RegisterSlots();
}

// These overrides hand control from the dialog to the layer, passing the dialog along so the slots
// can reach its controls.
int LayerDialog::BaseDialog_ExchangeAll() { return layer.DialogExchangeAll(*this); }
int LayerDialog::BaseDialog_InitDisplay() { return layer.DialogInitDisplay(*this); }
int LayerDialog::BaseDialog_OkLocal(INT_PTR& result) { return layer.DialogOkLocal(*this, result); }
int LayerDialog::BaseDialog_CancelLocal(INT_PTR& result) {
  return layer.DialogCancelLocal(*this, result);
}
int LayerDialog::DialogProcess(int control, int notification) {
  return layer.DialogProcess(*this, control, notification);
}
INT_PTR LayerDialog::BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return layer.DialogDefaultMessage(*this, hwnd, msg, wp, lp);
}
int LayerDialog::BaseDialog_Paint() { return layer.DialogPaint(*this); }

HWND LayerDialog::DlgWindow() const { return window; }
int LayerDialog::DlgExchangeDirection() const { return exchange_direction; }
void LayerDialog::DlgSetExchangeDirection(int direction) { exchange_direction = direction; }
int LayerDialog::DlgStacked() const { return stacked; }
DlgItemContainer_Class& LayerDialog::DlgItems() { return items; }
int LayerDialog::DlgPutData() { return BaseDialog_PutData(); }
int LayerDialog::DlgGetData() { return BaseDialog_GetData(); }
int LayerDialog::DlgExchangeLocal() { return DialogExchange_Local(); }
INT_PTR LayerDialog::DlgOk(int stay_open) { return DialogIDOK(stay_open); }

// The base class qualifier is essential in these forwarders: without it the call would find this
// same method and recurse without end.
void LayerDialog::DlgExchangeInt(int id, int& var) { BaseDialog_Class::DlgExchangeInt(id, var); }

void LayerDialog::DlgExchangeDouble(int id, double& var) {
  BaseDialog_Class::DlgExchangeDouble(id, var);
}

void LayerDialog::DlgSetDouble(int id, const double& var) {
  BaseDialog_Class::DlgSetDouble(id, var);
}

void LayerDialog::DlgGetDouble(int id, double& var) { BaseDialog_Class::DlgGetDouble(id, var); }

void LayerDialog::DlgExchangeDoubleFmt(int id, double& var, const char* format) {
  BaseDialog_Class::DlgExchangeDoubleFmt(id, var, format);
}

void LayerDialog::DlgSetDoubleFmt(int id, const double& var, const char* format) {
  BaseDialog_Class::DlgSetDoubleFmt(id, var, format);
}

void LayerDialog::DlgExchangeTextN(int id, std::string& text, int limit) {
  BaseDialog_Class::DlgExchangeTextN(id, text, limit);
}

void LayerDialog::DlgExchangeTextLong(int id, std::string& text) {
  BaseDialog_Class::DlgExchangeTextLong(id, text);
}

void LayerDialog::DlgPutText(int id, const std::string& text) {
  BaseDialog_Class::DlgPutText(id, text);
}

void LayerDialog::DlgSetText(int id, const std::string& text) {
  BaseDialog_Class::DlgSetText(id, text);
}

void LayerDialog::DlgGetText(int id, std::string& text) { BaseDialog_Class::DlgGetText(id, text); }

void LayerDialog::DlgExchangeCheck(int id, int& var) {
  BaseDialog_Class::DlgExchangeCheck(id, var);
}

void LayerDialog::DlgCheck(int id) { BaseDialog_Class::DlgCheck(id); }

void LayerDialog::DlgSetCheck(int id, int state) { BaseDialog_Class::DlgSetCheck(id, state); }

int LayerDialog::DlgIsChecked(int id) { return BaseDialog_Class::DlgIsChecked(id); }

void LayerDialog::DlgExchangeRadio(const int* ids, int count, int& var) {
  BaseDialog_Class::DlgExchangeRadio(ids, count, var);
}

void LayerDialog::DlgPutRadio(const int* ids, int count, const int& var) {
  BaseDialog_Class::DlgPutRadio(ids, count, var);
}

void LayerDialog::DlgExchangeComboNumber(int id, int count, int& var) {
  BaseDialog_Class::DlgExchangeComboNumber(id, count, var);
}

void LayerDialog::DlgExchangeComboList(int id, int count, const char* const* texts, int& var) {
  BaseDialog_Class::DlgExchangeComboList(id, count, texts, var);
}

void LayerDialog::DlgEnableItem(int id, int flag) { BaseDialog_Class::DlgEnableItem(id, flag); }

void LayerDialog::DlgShowItem(int id, int flag) { BaseDialog_Class::DlgShowItem(id, flag); }

void LayerDialog::DlgShowEnableItem(int id, int flag) {
  BaseDialog_Class::DlgShowEnableItem(id, flag);
}

HWND LayerDialog::DlgItemRect(int id, RECT* rect) {
  return BaseDialog_Class::DlgItemRect(id, rect);
}

int LayerDialog::DlgItemHitTest(int x, int y, LPARAM packed_point, int id) {
  return BaseDialog_Class::DlgItemHitTest(x, y, packed_point, id);
}

int LayerDialog::DlgErrorBox(const char* text, int urgent, const char* title) {
  return BaseDialog_Class::DlgErrorBox(text, urgent, title);
}

int LayerDialog::DlgInfoBox(const char* text, int urgent, const char* title) {
  return BaseDialog_Class::DlgInfoBox(text, urgent, title);
}

int LayerDialog::DlgErrorBoxLogged(const char* text, int urgent, const char* title) {
  return BaseDialog_Class::DlgErrorBoxLogged(text, urgent, title);
}

void LayerDialog::DlgBusyOn() { BaseDialog_Class::DlgBusyOn(); }

void LayerDialog::DlgBusyOff() { BaseDialog_Class::DlgBusyOff(); }

INT_PTR DialogDisplay(LayerBase* layer) {
  // The dialog object lives only for this call, so its address must not be kept after the display
  // returns. The layer is dereferenced and must not be null.
  LayerDialog dialog(*layer);
  return DialogDisplay(&dialog);
}

INT_PTR DialogDisplayStacked(LayerBase* layer, HWND owner) {
  // EditSubLayer comes here with the constituent it found, giving it a dialog of its own above the
  // owner window.
  LayerDialog dialog(*layer);
  return DialogDisplayStacked(&dialog, owner);
}
