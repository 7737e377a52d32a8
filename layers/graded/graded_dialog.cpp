// The dialog of the graded layer (LAYER_GRADED_DLG): the grade kind, the
// materials, the node rows or the grade equation of the shown profile, and
// the fit boxes of node positions and values.
#include <cstdlib>
#include <string>

#include <algorithm>

#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "layers/dispersion/formula_dialogs.h"
#include "layers/graded/graded_layer.h"
#include "model/filedlg.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "platform/ui/input.h"

namespace {

// The node rows: position edit, value edit, value fit box, position fit box.
constexpr int kPosEdit = 3100, kValueEdit = 3110, kValueFit = 3120, kPosFit = 3130;
// Shown while the layer grades by equation; kNodeControls takes their place in node mode.
constexpr int kEquationControls[] = {206, 379, 380, 382, 250, 502, 3003, 400};
constexpr int kNodeControls[] = {346, 234, 3001};
// In the order of the values they select: index k of this array stands for gradeKind k, and the
// two arrays below work the same way for emaModel and shownProfile.
constexpr int kKindRadios[3] = {331, 335, 3000};
constexpr int kModelRadios[3] = {329, 330, 367};
constexpr int kProfileRadios[3] = {3004, 3005, 3007};
constexpr int kKindAlloy = 3;
constexpr int kParamList = 206;

}  // namespace

int GradedLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  // Only the parametric kind has profiles 1 and 2, so the other kinds fall back to profile 0.
  if (gradeKind != kGradeParametric) shownProfile = 0;
  const int p = shownProfile;
  for (int id : kEquationControls) dialog.DlgShowItem(id, nodal == 0 ? 1 : 0);
  for (int id : kNodeControls) dialog.DlgShowItem(id, nodal != 0 ? 1 : 0);
  for (int j = 0; j < kRows; ++j)
    for (int base : {kPosEdit, kValueEdit, kValueFit, kPosFit}) dialog.DlgShowItem(base + j, nodal);
  if (nodal != 0) {
    // Exchanged through a copy, so a typed count reaches nodeCount only after the clamp to 1 to
    // kRows.
    int shownCount = nodeCount;
    dialog.DlgExchangeComboNumber(234, kRows, shownCount);
    if (!put) nodeCount = std::clamp(shownCount, 1, kRows);
    double perNode = slicesPerNode;
    dialog.DlgExchangeDoubleFmt(346, perNode, "%.0f");
    if (!put) slicesPerNode = std::clamp(static_cast<int>(perNode), 1, kMaxSlices);
    for (int j = 0; j < kRows; ++j) {
      dialog.DlgExchangeDoubleFmt(kPosEdit + j, nodePos[j], "%.5g");
      dialog.DlgExchangeDoubleFmt(kValueEdit + j, nodeValue[p][j], "%.5g");
      // The numbers are those FitParmAddress decodes: 2000 per profile, values from 100 on,
      // positions from 0 on. The value in row 3 of profile 1 is 1 * 2000 + 100 + 3 = 2103.
      FitParmCheckBox(dialog, kValueFit + j, p * 2000 + 100 + j);
      if (j >= 1 && j <= 6) FitParmCheckBox(dialog, kPosFit + j, j);
      // The last node lives in the top row however few nodes there are: with nodeCount 3, rows 0,
      // 1 and kTopRow are enabled, with nodeCount 1 only row 0.
      const int on = j == 0 || (j == kTopRow && nodeCount > 1) || j < nodeCount - 1;
      if (put)
        for (int base : {kPosEdit, kValueEdit, kValueFit, kPosFit})
          dialog.DlgEnableItem(base + j, on);
    }
    if (put) dialog.DlgCheck(290);
  } else {
    double n = slices;
    dialog.DlgExchangeDoubleFmt(502, n, "%.0f");
    if (!put) slices = std::clamp(static_cast<int>(n), 1, kMaxSlices);
    std::string text = equations[p].textBuffer;
    dialog.DlgExchangeTextLong(400, text);
    if (!put) ParamEquation_SetText(&equations[p], text.c_str());
    if (put) {
      Equation_ParamListFill(&equations[p], dialog.DlgWindow(), p * 2000 + 200, kParamList);
      dialog.DlgCheck(291);
    }
  }
  // What follows only displays state, so a get ends here.
  if (!put) return 0;
  const char* value1 = "EMA, %Mat2";
  if (gradeKind == kGradeAlloy) value1 = "Alloy Fraction";
  if (gradeKind == kGradeParametric) value1 = "Parametric, %Mat2";
  std::string label = value1;
  // Profiles 1 and 2 each set one parameter of the first referenced layer, so the label is that
  // parameter's name, or "(none)" when the index is unset or cannot be resolved.
  if (gradeKind == kGradeParametric && p > 0) {
    const int index = p == 1 ? paramIndex2 : paramIndex3;
    double* address = nullptr;
    const char* parmName = nullptr;
    LayerBase* ref = FirstReferenced();
    label = "(none)";
    if (ref != nullptr && index >= 0 && ref->FitParmAddress(index, &address, &parmName) != 0 &&
        parmName != nullptr)
      label = parmName;
  }
  // One label serves both modes: the alloy kind shows "Alloy Fraction, x=" for the equation and
  // "Alloy Fraction:" for the nodes.
  dialog.DlgSetText(3003, label + (gradeKind == kGradeAlloy && p == 0 ? ", x=" : "="));
  dialog.DlgSetText(3001, label + ":");
  const bool alloy = gradeKind == kGradeAlloy;
  for (int id : {317, 321, 318, 322}) dialog.DlgShowItem(id, alloy ? 0 : 1);
  for (int id : {325, 326}) dialog.DlgShowItem(id, alloy ? 1 : 0);
  dialog.DlgSetText(326, alloyMaterial != nullptr ? alloyMaterial->LayerName() : "");
  dialog.DlgSetText(318, material1 != nullptr ? material1->LayerName() : "");
  dialog.DlgSetText(322, material2 != nullptr ? material2->LayerName() : "");
  for (int id : {977, 329, 330, 367}) dialog.DlgShowItem(id, gradeKind == kGradeEma ? 1 : 0);
  dialog.DlgPutRadio(kKindRadios, 3, gradeKind);
  if (gradeKind == kGradeEma) dialog.DlgPutRadio(kModelRadios, 3, emaModel);
  for (int id : {3004, 3005, 3007, 3006, 3008})
    dialog.DlgShowItem(id, gradeKind == kGradeParametric);
  if (gradeKind == kGradeParametric) dialog.DlgPutRadio(kProfileRadios, 3, shownProfile);
  return 0;
}

// Returns 1 for a control handled here and 0 for one left to the caller. Where the mode, kind or
// profile changes, the dialog is read first, because the edits on screen still belong to the old
// setting; only then is the member changed and the dialog shown again.
int GradedLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  auto read = [&dialog] { dialog.DlgGetData(); };
  auto show = [&dialog] { dialog.DlgPutData(); };
  if (control == 234) {
    read();
    show();
    return 1;
  }
  // The named parameters of the shown profile's equation.
  const int shown = std::clamp(shownProfile, 0, 2);
  ParamEquation* eq = &equations[shown];
  const int base = shown * 2000 + 200;
  switch (control) {
    case kParamList:
      // Other notifications of the list are left to the caller; a double click opens the same
      // change dialog as control 380.
      if (notification != LBN_DBLCLK) return 0;
      [[fallthrough]];
    case 380: Equation_ChangeParamDlg(eq, dialog.DlgWindow(), base, 1, kParamList); return 1;
    case 379: Equation_ToggleParamFit(eq, dialog.DlgWindow(), base, 1, kParamList); return 1;
    case 382: Equation_DeleteParam(eq, dialog.DlgWindow(), base, 1, kParamList); return 1;
    case 250: Equation_ShowOpsDlg(&equations[0], dialog.DlgWindow()); return 1;
    default: break;
  }
  if (control == 290 || control == 291) {
    const int mode = control == 290 ? 1 : 0;
    // Pressing the button of the present mode changes nothing, so its fit parameters stay in the
    // list.
    if (mode != nodal) {
      read();
      // The parameters of either mode leave the fit list with the mode.
      while (ports::Fit().AddRemoveDefault(CurrentLayerIndex, 0, 0, CurrentModelIndex, 0) != 0) {
      }
      nodal = mode;
      show();
    }
    return 1;
  }
  for (int k = 0; k < 3; ++k) {
    if (control == kKindRadios[k]) {
      if (gradeKind != k) {
        read();
        gradeKind = k;
        show();
      }
      return 1;
    }
    if (control == kProfileRadios[k]) {
      if (shownProfile != k) {
        read();
        shownProfile = k;
        show();
      }
      return 1;
    }
    if (control == kModelRadios[k]) {
      // No other control depends on the mixing model, so nothing is read or shown again.
      emaModel = k;
      return 1;
    }
  }
  if (control != 317 && control != 321 && control != 325) return 0;
  LayerBase*& slot = control == 317 ? material1 : control == 321 ? material2 : alloyMaterial;
  // The high bit is set while the key is down. With Shift held the button empties its slot instead
  // of loading a file.
  const bool shift = (platform::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  if (shift) {
    read();
    delete slot;
    slot = nullptr;
    show();
    return 1;
  }
  FilePath.clear();
  if (filedlg(1, 1) == 0) return 1;
  read();
  std::string chosen = FilePath;
  LayerBase* loaded = LoadMaterialFile(chosen, 0);
  // A layer of another kind is destroyed here, and the alloy held so far stays in place.
  if (loaded != nullptr && gradeKind == kGradeAlloy && loaded->kind != kKindAlloy) {
    ShowErrorBoxS("Must specify an alloy material.");
    delete loaded;
    loaded = nullptr;
  }
  if (loaded != nullptr) {
    LayerBase*& target = gradeKind == kGradeAlloy ? alloyMaterial : slot;
    delete target;
    target = loaded;
    // The alloy is evaluated at a new fraction for each sublayer, so a cached value would belong
    // to a different one.
    if (gradeKind == kGradeAlloy) alloyMaterial->cacheOn = 0;
  }
  show();
  return 1;
}
