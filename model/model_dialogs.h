// The two dialogs of the model menu that edit the current model's record:
// the superlattice definition and the layers' growth rates.
#pragma once

#include "core/base_dialog.h"

// "Superlattice Definition" (MODEL_SL_DLG): both superlattices of the
// current model. OK runs the superlattice check; a refused definition keeps
// the dialog open with its message and leaves the model as it was.
class SuperlatticeDialog_Class final : public BaseDialog_Class {
 public:
  SuperlatticeDialog_Class();
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
};

// "Layer Growth Rates" (MODEL_GROWTHRATES_DLG): rows 1 to 10 serve the
// layers 1 to 10 above the substrate: name, rate in Angstrom per second and
// its fit flag. Put and get use the same step.
class GrowthRatesDialog_Class final : public BaseDialog_Class {
 public:
  static constexpr int kRows = 10;
  GrowthRatesDialog_Class();
  int BaseDialog_ExchangeAll() override;
};

extern SuperlatticeDialog_Class SuperlatticeDlg;
extern GrowthRatesDialog_Class GrowthRatesDlg;
