// The dialogs of the growth layers (LAYER_FASTDYN_DLG, LAYER_SEMIGROW_DLG).
// The controls every layer dialog shares (comment, thickness and its fit
// box, the buttons) are the layer base's.
#include <string>

#include "core/fit_port.h"
#include "fit/engine/fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/semigrow_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/model.h"

namespace {

// A parameter of layer 1 of the current model with its fit box: shown only
// when the layer has a parameter of that name.
void Layer1ParmControls(LayerBase& dialog, const char* parmName, int edit, int box) {
  int index = -1;
  double* value = GrowthLayer1Parm(parmName, &index);
  dialog.DlgShowItem(edit, value != nullptr ? 1 : 0);
  dialog.DlgShowItem(box, value != nullptr ? 1 : 0);
  if (value == nullptr) return;
  dialog.DlgExchangeDouble(edit, *value);
  FitFlagCheckBox(&dialog, box, 1, static_cast<int>(FitParmKind::LayerParm), index,
                  CurrentModelIndex);
}

// The growth angle and the fit box of angle parameter 0; the rate and its
// fit box (layer 0).
void AngleControls(LayerBase& dialog) {
  dialog.DlgExchangeDouble(31104, FitAngleValue[0]);
  FitFlagCheckBox(&dialog, 373, NoLayer, static_cast<int>(FitParmKind::AngleOffset), 0, 0);
}

}  // namespace

int FastDynLayer::BaseDialog_ExchangeAll() {
  if (window == nullptr) return 0;
  const bool put = exchange_direction == 1;
  if (put) {
    DlgSetText(4833, GrowthMaterialName(1));
    DlgSetText(3009, GrowthMaterialName(2));
  }
  Layer1ParmControls(*this, "alloy", 116, 117);
  static const int kTypes[] = {132, 106, 3000, 3001, 3019};
  DlgExchangeRadio(kTypes, 5, fittype);
  DlgExchangeComboList(3021, kWeightings, kWeightingTexts, fitweight);
  DlgExchangeCheck(126, fillgen);
  DlgExchangeCheck(3005, fitvi);
  DlgExchangeCheck(3004, nobranches);
  DlgExchangeInt(108, numpts);
  DlgExchangeDouble(3010, IntThick);
  FitParmCheckBox(3014, 3);
  DlgExchangeDouble(118, lStart);
  FitParmCheckBox(3011, 0);
  DlgExchangeDouble(3006, start);
  DlgExchangeDouble(3012, lEnd);
  FitParmCheckBox(3013, 1);
  std::string text = slwvls;
  DlgExchangeTextN(3020, text, 255);
  if (!put) SetWvlText(text.c_str());
  DlgExchangeInt(3018, vimin);
  DlgExchangeInt(3015, ratemin);
  DlgExchangeInt(3016, alloymin);
  DlgExchangeInt(3017, anglemin);
  FitParmCheckBox(3002, 2);
  DlgExchangeInt(31126, maxiter);
  DlgExchangeInt(109, minpts);
  DlgExchangeDouble(124, growthRate);
  FitFlagCheckBox(this, 125, 0, static_cast<int>(FitParmKind::Rate), 0, CurrentModelIndex);
  AngleControls(*this);
  if (put)
    DlgEnableItem(202, 1);
  else
    GrowthAngleDefault();
  return 0;
}

int SemiGrowLayer::BaseDialog_ExchangeAll() {
  if (window == nullptr) return 0;
  const bool put = exchange_direction == 1;
  SemiGrow_Clamp();
  if (put) DlgSetText(4833, GrowthMaterialName(1));
  DlgExchangeDouble(31009, maxthick);
  DlgExchangeDouble(118, layerstarttime);
  DlgExchangeDouble(31012, relviloc);
  DlgExchangeDouble(9000, layerfitwvlstart);
  DlgExchangeDouble(9001, layerfitwvlend);
  DlgExchangeDouble(124, growthRate);
  DlgExchangeInt(31016, thickpts);
  Layer1ParmControls(*this, "alloy", 116, 117);
  Layer1ParmControls(*this, "alloy2", 24000, 24001);
  Layer1ParmControls(*this, "temp", 120, 121);
  AngleControls(*this);
  DlgExchangeDouble(3010, Roughness);
  FitParmCheckBox(3014, 0);
  DlgExchangeDouble(31001, compfilter);
  DlgExchangeDouble(24002, compfilter2);
  DlgExchangeDouble(31017, tempfilter);
  DlgExchangeDouble(31002, anglefilter);
  DlgExchangeDouble(31003, roughfilter);
  if (!put) {
    // The growth rate is fitted exactly when the thickness of layer 0 of the
    // first model is: the rate follows from the thickness history.
    const int thick = ports::Fit().IsFitParm(0, static_cast<int>(FitParmKind::Thickness), 0, 0);
    ports::Fit().AddRemoveDefault(0, static_cast<int>(FitParmKind::Rate), 0, 0, thick != 0 ? 1 : 0);
  }
  SemiGrow_Clamp();
  return 0;
}
