/*
 * Moves the current model's superlattice definition and layer growth rates between the record and
 * two dialogs. One exchange step per dialog serves both directions: exchange_direction 1 fills the
 * controls, and the superlattice OK step sets it to 0 to read them. Values read go straight into
 * the model.
 */
#include "model/model_dialogs.h"

#include <string>

#include "model/layer_edit_hooks.h"
#include "model/optics/model.h"
#include "platform/ui/window.h"

SuperlatticeDialog_Class SuperlatticeDlg;
GrowthRatesDialog_Class GrowthRatesDlg;

namespace {

Model* ModelDialogsCurrentModel() {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return nullptr;
  return &Models[CurrentModelIndex];
}

// The eight members the dialog edits, kept so that a refused definition can
// be put back.
struct SuperlatticeFields {
  int on1, first1, last1;
  double periods1;
  int on2, first2, last2;
  double periods2;
  // No control exchanges this member; it is kept so that Restore puts back the whole definition.
  int nested;
};

SuperlatticeFields Save(const Model& m) {
  // The values are matched by position, so their order must follow the struct's members.
  return {m.sl1On, m.sl1First, m.sl1Last, m.sl1Periods, m.sl2On,
          m.sl2First, m.sl2Last, m.sl2Periods, m.slNested};
}

void Restore(Model& m, const SuperlatticeFields& f) {
  m.sl1On = f.on1;
  m.sl1First = f.first1;
  m.sl1Last = f.last1;
  m.sl1Periods = f.periods1;
  m.sl2On = f.on2;
  m.sl2First = f.first2;
  m.sl2Last = f.last2;
  m.sl2Periods = f.periods2;
  m.slNested = f.nested;
}

}  // namespace

SuperlatticeDialog_Class::SuperlatticeDialog_Class() { template_name = "MODEL_SL_DLG"; }

int SuperlatticeDialog_Class::BaseDialog_ExchangeAll() {
  Model* m = ModelDialogsCurrentModel();
  if (m == nullptr) return 0;
  DlgExchangeCheck(347, m->sl1On);
  DlgExchangeInt(348, m->sl1First);
  DlgExchangeInt(349, m->sl1Last);
  DlgExchangeDouble(350, m->sl1Periods);
  DlgExchangeCheck(103, m->sl2On);
  DlgExchangeInt(107, m->sl2First);
  DlgExchangeInt(109, m->sl2Last);
  DlgExchangeDouble(111, m->sl2Periods);
  return DialogExchange_Local();
}

int SuperlatticeDialog_Class::BaseDialog_OkLocal(INT_PTR& result) {
  result = 1;
  Model* m = ModelDialogsCurrentModel();
  if (m == nullptr) return 0;
  // The check works on the model itself, so the old values are saved before the controls overwrite
  // them.
  const SuperlatticeFields before = Save(*m);
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  std::string message;
  if (SuperlatticeValidate(*m, message) == 0) return 0;
  Restore(*m, before);
  // The dialog takes no input while the message is up, then gets the focus back; returning 1 keeps
  // it open.
  platform::EnableWindow(window, false);
  DlgErrorBox(message.c_str(), 0, nullptr);
  platform::EnableWindow(window, true);
  platform::SetFocus(window);
  return 1;
}

GrowthRatesDialog_Class::GrowthRatesDialog_Class() { template_name = "MODEL_GROWTHRATES_DLG"; }

int GrowthRatesDialog_Class::BaseDialog_ExchangeAll() {
  Model* m = ModelDialogsCurrentModel();
  if (m == nullptr) return 0;
  int row = 0;
  // Layer i uses row i - 1: with layerCount 4, layers 1 to 3 take controls 1000 to 1002, and rows
  // 3 to 9 are disabled below. A missing layer still uses up its row.
  for (int i = 1; i < m->layerCount && i <= kRows; ++i, ++row) {
    LayerBase* layer = Model_Layer(*m, i);
    if (layer == nullptr) continue;
    if (exchange_direction == 1) DlgSetText(1000 + i - 1, layer->LayerName());
    DlgExchangeDouble(1100 + i - 1, layer->growthRate);
    FitFlagCheckBox(this, 1200 + i - 1, i, 7, 0, CurrentModelIndex);
    // Layers of kind 8 show their rate and fit flag but cannot be edited here.
    if (layer->kind == 8) {
      DlgEnableItem(1100 + i - 1, 0);
      DlgEnableItem(1200 + i - 1, 0);
    }
  }
  for (int r = row; r < kRows; ++r) {
    DlgEnableItem(1100 + r, 0);
    DlgEnableItem(1200 + r, 0);
  }
  return DialogExchange_Local();
}
