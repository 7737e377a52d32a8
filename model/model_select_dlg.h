// The model selection dialog ("Select Model", MODEL_MODSEL_DLG): the
// current slot among the model slots, page by page of ten, which slots hold
// a model or experimental data, and each model's "Active in Fit" flag; and
// the multi-model dialog ("Multi-Model for Dynamic Data Analysis",
// MODEL_MULTIMOD_DLG): up to six multi-model parameters of the current
// model with one value and one fit state per data group (at most ten).
//
// The multi-model block of the model record serves as: count the number of
// parameters, columns[c] the common-value flag of parameter c, fixed[r][c]
// the group fit state (0 fixed, 1 fitted, 2 fitted and coupled to the
// nearest earlier group that is 1), values[r][c] the group values (row 0 the
// parameter's own value), names[c] the parameter names.
#pragma once

#include "core/base_dialog.h"

class ModelSelectDlg_Class final : public BaseDialog_Class {
 public:
  ModelSelectDlg_Class();
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;

  int page = 0;  // page of ten slots shown
  int slot = 0;  // selected slot, page x 10 + position
};

class MultiModelDlg_Class final : public BaseDialog_Class {
 public:
  MultiModelDlg_Class();
  int BaseDialog_ExchangeAll() override;
  int DialogProcess(int control, int notification) override;

  int dataSlot = 0;  // the experimental set whose groups are the rows

 private:
  // Reads the group fit states and values (and the common-value boxes).
  void GetTable();
  void PutTable();
};

extern ModelSelectDlg_Class ModelSelectDlg;
extern MultiModelDlg_Class MultiModelDlg;

// The model menu's "S&elect": runs the selection dialog.
void ModelSelectDialogShow();
// The multi-model dialog of the current model (slots 1 to 10 only).
void MultiModelDialogShow();
// The options dialog of the current model.
void ModelOptionsDialogShow();
