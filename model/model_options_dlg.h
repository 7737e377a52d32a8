// The model options dialog ("MODEL_MODOPT_DLG"): an object of its own that
// edits one model's options through a reference, so that the options stay a
// plain record the calculation copies and reads. One exchange serves both
// directions; the dialog keeps the minimum Delta shown on opening, runs the
// Window Effects, minimum-deviation and wavelength-shift commands and wraps
// the measured Delta when the minimum changed.
#pragma once

#include "core/base_dialog.h"
#include "model/optics/model_options.h"

class ModelOptionsDlg_Class final : public BaseDialog_Class {
 public:
  explicit ModelOptionsDlg_Class(ModelOptions& edited);

  int BaseDialog_ExchangeAll() override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control, int notification) override;
  int DialogDisplayFinish(INT_PTR result) override;

  ModelOptions& options;
  double openedMinDelta = 0.0;  // options.MinDelta when the dialog opened
};
