// The dialogs of the growth layers (LAYER_FASTDYN_DLG, LAYER_SEMIGROW_DLG).
// The controls every layer dialog shares (comment, thickness and its fit
// box, the buttons) are the layer base's.
#include <string>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/model.h"

namespace {

// A parameter of layer 1 of the current model with its fit box: shown only
// when the layer has a parameter of that name.
void Layer1ParmControls(LayerDialogExchange& dialog, const char* parmName, int edit, int box) {
  int index = -1;
  double* value = GrowthLayer1Parm(parmName, &index);
  dialog.DlgShowItem(edit, value != nullptr ? 1 : 0);
  dialog.DlgShowItem(box, value != nullptr ? 1 : 0);
  if (value == nullptr) return;
  dialog.DlgExchangeDouble(edit, *value);
  FitFlagCheckBox(dialog, box, 1, static_cast<int>(FitParmKind::LayerParm), index,
                  CurrentModelIndex);
}

// The growth angle and the fit box of angle parameter 0; the rate and its
// fit box (layer 0).
void AngleControls(LayerDialogExchange& dialog) {
  dialog.DlgExchangeDouble(31104, ProgramFitProblem().wvls.angleValue[0]);
  FitFlagCheckBox(dialog, 373, NoLayer, static_cast<int>(FitParmKind::AngleOffset), 0, 0);
}

}  // namespace

int FastDynLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  const bool put = dialog.DlgExchangeDirection() == 1;
  if (put) {
    dialog.DlgSetText(4833, GrowthMaterialName(1));
    dialog.DlgSetText(3009, GrowthMaterialName(2));
  }
  Layer1ParmControls(dialog, "alloy", 116, 117);
  static const int kTypes[] = {132, 106, 3000, 3001, 3019};
  dialog.DlgExchangeRadio(kTypes, 5, fittype);
  dialog.DlgExchangeComboList(3021, kWeightings, kWeightingTexts, fitweight);
  dialog.DlgExchangeCheck(126, fillgen);
  dialog.DlgExchangeCheck(3005, fitvi);
  dialog.DlgExchangeCheck(3004, nobranches);
  dialog.DlgExchangeInt(108, numpts);
  dialog.DlgExchangeDouble(3010, IntThick);
  FitParmCheckBox(dialog, 3014, 3);
  dialog.DlgExchangeDouble(118, lStart);
  FitParmCheckBox(dialog, 3011, 0);
  dialog.DlgExchangeDouble(3006, start);
  dialog.DlgExchangeDouble(3012, lEnd);
  FitParmCheckBox(dialog, 3013, 1);
  std::string text = slwvls;
  dialog.DlgExchangeTextN(3020, text, 255);
  if (!put) SetWvlText(text.c_str());
  dialog.DlgExchangeInt(3018, vimin);
  dialog.DlgExchangeInt(3015, ratemin);
  dialog.DlgExchangeInt(3016, alloymin);
  dialog.DlgExchangeInt(3017, anglemin);
  FitParmCheckBox(dialog, 3002, 2);
  dialog.DlgExchangeInt(31126, maxiter);
  dialog.DlgExchangeInt(109, minpts);
  dialog.DlgExchangeDouble(124, growthRate);
  FitFlagCheckBox(dialog, 125, 0, static_cast<int>(FitParmKind::Rate), 0, CurrentModelIndex);
  AngleControls(dialog);
  if (put)
    dialog.DlgEnableItem(202, 1);
  else
    GrowthAngleDefault();
  return 0;
}

int SemiGrowLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  const bool put = dialog.DlgExchangeDirection() == 1;
  SemiGrow_Clamp();
  if (put) dialog.DlgSetText(4833, GrowthMaterialName(1));
  dialog.DlgExchangeDouble(31009, maxthick);
  dialog.DlgExchangeDouble(118, layerstarttime);
  dialog.DlgExchangeDouble(31012, relviloc);
  dialog.DlgExchangeDouble(9000, layerfitwvlstart);
  dialog.DlgExchangeDouble(9001, layerfitwvlend);
  dialog.DlgExchangeDouble(124, growthRate);
  dialog.DlgExchangeInt(31016, thickpts);
  Layer1ParmControls(dialog, "alloy", 116, 117);
  Layer1ParmControls(dialog, "alloy2", 24000, 24001);
  Layer1ParmControls(dialog, "temp", 120, 121);
  AngleControls(dialog);
  dialog.DlgExchangeDouble(3010, Roughness);
  FitParmCheckBox(dialog, 3014, 0);
  dialog.DlgExchangeDouble(31001, compfilter);
  dialog.DlgExchangeDouble(24002, compfilter2);
  dialog.DlgExchangeDouble(31017, tempfilter);
  dialog.DlgExchangeDouble(31002, anglefilter);
  dialog.DlgExchangeDouble(31003, roughfilter);
  if (!put) {
    // The growth rate is fitted exactly when the thickness of layer 0 of the
    // first model is: the rate follows from the thickness history.
    const int thick = ports::Fit().IsFitParm(0, static_cast<int>(FitParmKind::Thickness), 0, 0);
    ports::Fit().AddRemoveDefault(0, static_cast<int>(FitParmKind::Rate), 0, 0, thick != 0 ? 1 : 0);
  }
  SemiGrow_Clamp();
  return 0;
}
