// The two dialogs of a model's window effects. "MODEL_WINEFFECTS_DLG" edits
// the simple window model (the two window retardances and their dispersion,
// the polarizer setting with zone averaging, three delta offsets);
// "MODEL_WINEFF2_DLG" edits the full record on two pages (delta offsets;
// out-of-plane effects) with its modes, placements and split. Beside each
// value a check box makes it a fit parameter of the model (layer -5000,
// kind 2, the option's number). The model-options dialog opens the second
// when the window mode or the delta mode is 4, else the first. Values reach
// the record only on OK, and only when every number reads: Cancel leaves
// the record as it was. UI thread.
#pragma once
#include "core/base_dialog.h"
#include "core/control_groups.h"

struct WindowEffects_Class;

// The simple dialog.
class WinEffectsSimpleDlg_Class final : public BaseDialog_Class {
 public:
  WinEffectsSimpleDlg_Class() { template_name = "MODEL_WINEFFECTS_DLG"; }
  // WinEffectsExchange.
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;

  WindowEffects_Class* Target = nullptr;
  int ModelIndex = 0;
};

class WinEffectsDlg_Class final : public BaseDialog_Class {
 public:
  WinEffectsDlg_Class();
  // Binds the dialog to a record and the model of its fit flags; the same
  // target again changes nothing.
  void WinEffectsDlgAttach(WindowEffects_Class* target, int model_index);

  int BaseDialog_ExchangeAll() override;
  int DialogExchange_Local() override;  // the fit check boxes
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control_id, int notification) override;
  int DialogDisplayFinish(INT_PTR display_result) override;
  // Enables, shows and labels the controls by the values shown (not yet
  // stored) and switches the page.
  void WinEffectsDlgUpdate();

  WindowEffects_Class* Target = nullptr;
  int ModelIndex = 0;
  int DelPlacement = 0;  // the low two bits of OM_2 while editing
  int DelSplit = 0;      // its bits 4 to 6
  int PageOrigin = 1078;
  int Page = 1;  // 1 "Delta Offsets", 2 "Out-of-Plane Effects"
  ControlGroup_Class DeltaPage;
  ControlGroup_Class OutOfPlanePage;
};

// Opens the dialog the modes call for on the options' window-effects
// record of model model_index, nested in owner; the dialog's result.
INT_PTR WinEffectsDialogShow(WindowEffects_Class& target, int model_index, HWND owner);
