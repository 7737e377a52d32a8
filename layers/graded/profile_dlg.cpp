// The dialog of one grade profile (MODEL_PROFILE_DLG): node rows or the
// equation in the depth d with its named parameters, "Match ends", and the
// chart of the slices the calculation uses over the continuous curve.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/layer_dialog_exchange.h"
#include "layers/dispersion/formula_dialogs.h"
#include "layers/graded/graded_chart.h"
#include "layers/graded/profile_layer.h"
#include "model/optics/calc_context.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// Each row's control is its base plus the row index. The bases are ten apart, so an index of 10
// would run into the next group.
constexpr int kProfileDlgPosEdit = 3100, kProfileDlgValueEdit = 3110, kProfileDlgValueFit = 3120,
              kProfileDlgPosFit = 3130;
constexpr int kProfileDlgEquationControls[] = {206, 379, 380, 382, 250, 3003, 400};
constexpr int kProfileDlgParamList = 206;
constexpr int kParamBase = 200;
constexpr int kEquationEdit = 400;
constexpr int kMatchEnds = 3002;
constexpr int kProfileDlgChartFrame = 3017;
constexpr int kProfileDlgMaxChartPoints = 10001;

}  // namespace

// One routine serves both directions: direction 1 fills the controls from the profile, any other
// reads them back. Steps that apply to one direction only are guarded by put.
int ProfileLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  const bool put = dialog.DlgExchangeDirection() == 1;
  if (dialog.DlgWindow() == nullptr) return 0;
  ProfileNodeSettings& s = Settings();
  const int nodal = piecewise != 0 ? 1 : 0;
  for (int id : kProfileDlgEquationControls) dialog.DlgShowItem(id, nodal == 0 ? 1 : 0);
  for (int id = 926; id <= 950; ++id) dialog.DlgShowItem(id, nodal == 0 ? 1 : 0);
  for (int id = 906; id <= 925; ++id) dialog.DlgShowItem(id, nodal);
  // The row count and the slices per node travel through locals, so a typed value reaches the
  // settings only after the clamp at the end.
  int shownCount = s.nodeCount;
  dialog.DlgExchangeComboNumber(234, kRows, shownCount);
  double perNode = s.slicesPerNode;
  dialog.DlgExchangeDoubleFmt(346, perNode, "%.0f");
  for (int j = 0; j < kRows; ++j) {
    dialog.DlgExchangeDoubleFmt(kProfileDlgPosEdit + j, s.positions[j], "%.5g");
    dialog.DlgShowItem(kProfileDlgValueEdit + j, nodal);
    dialog.DlgShowItem(kProfileDlgValueFit + j, nodal);
    if (nodal != 0) {
      dialog.DlgExchangeDoubleFmt(kProfileDlgValueEdit + j, values[j], "%.5g");
      // This code is what FitParmAddress takes apart again. Profile index 0 and row 3 give 2103,
      // which splits into p = 1, category 1 and item 3; index -1 gives 103, with p = 0.
      FitParmCheckBox(dialog, kProfileDlgValueFit + j, profileIndex * 2000 + 2100 + j);
    }
    // Position codes are the bare row number, category 0 in FitParmAddress. Row 0 gets no fit box,
    // so the start of the profile stays out of the fit.
    if (j >= 1 && j <= 6) FitParmCheckBox(dialog, kProfileDlgPosFit + j, j);
    if (put) {
      // The last node is kept in kTopRow, whatever the count. With three nodes, rows 0, 1 and
      // kTopRow are enabled and the rows between are greyed, matching the segments SliceAt builds.
      const int on = j == 0 || (j == kTopRow && s.nodeCount > 1) || j < s.nodeCount - 1;
      for (int base :
           {kProfileDlgPosEdit, kProfileDlgValueEdit, kProfileDlgValueFit, kProfileDlgPosFit})
        dialog.DlgEnableItem(base + j, on);
    }
  }
  std::string text = equationRef->textBuffer;
  if (nodal == 0) {
    dialog.DlgExchangeTextLong(kEquationEdit, text);
    if (!put) ParamEquation_SetText(equationRef, text.c_str());
  }
  dialog.DlgExchangeCheck(kMatchEnds, matchEnds);
  if (put) {
    std::string label = std::string(profileName) + "(d) =";
    dialog.DlgSetText(3003, label);
    dialog.DlgSetText(3001, label);
    if (nodal == 0)
      Equation_ParamListFill(equationRef, dialog.DlgWindow(), kParamBase, kProfileDlgParamList);
    dialog.DlgCheck(nodal != 0 ? 290 : 291);
    platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  } else {
    // The cast drops the fraction before the clamp, so 2.7 becomes 2 and 0.5 becomes 0 and then 1.
    s.slicesPerNode = std::clamp(static_cast<int>(perNode), 1, kMaxSlicesPerNode);
    s.nodeCount = std::clamp(shownCount, 1, kRows);
  }
  return 0;
}

int ProfileLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  auto read = [&dialog] { dialog.DlgGetData(); };
  auto show = [&dialog] { dialog.DlgPutData(); };
  switch (control) {
    case kProfileDlgParamList:
      // A double click in the list acts as the change button; other notifications are left
      // unhandled.
      if (notification != LBN_DBLCLK) return 0;
      [[fallthrough]];
    case 380:
      Equation_ChangeParamDlg(equationRef, dialog.DlgWindow(), kParamBase, 1, kProfileDlgParamList);
      return 1;
    case 379:
      Equation_ToggleParamFit(equationRef, dialog.DlgWindow(), kParamBase, 1, kProfileDlgParamList);
      return 1;
    case 382:
      Equation_DeleteParam(equationRef, dialog.DlgWindow(), kParamBase, 1, kProfileDlgParamList);
      return 1;
    case 250: Equation_ShowOpsDlg(equationRef, dialog.DlgWindow()); return 1;
    case 234:
      // Reading stores the new row count, clamped; showing then enables the rows that belong to
      // it.
      read();
      show();
      return 1;
    case 290:
    case 291: {
      const int mode = control == 290 ? 1 : 0;
      if (mode != piecewise) {
        // The read must come before the mode changes, because DialogExchangeAll picks the fields
        // to read by piecewise. Edits made in the old mode are kept that way, and the show
        // afterwards swaps the visible controls.
        read();
        piecewise = mode;
        show();
        if (mode == 0)
          if (const char* text = ValidateInDialog(dialog)) dialog.DlgErrorBox(text, 0, nullptr);
      }
      break;
    }
    case kMatchEnds:
      read();
      show();
      break;
    default: return 0;
  }
  platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
  return 1;
}

int ProfileLayer::DialogPaint(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  CalcContext& cx = CalcCx();
  platform::PAINTSTRUCT ps;
  RECT frame;
  platform::HDC dc = graded::ChartBegin(dialog, kProfileDlgChartFrame, ps, frame);
  // This has to run before any point is converted, since pixel divides by the chartMax and
  // chartMin it sets. It also uses up the PlotStep walk, so the drawing below restarts it.
  PlotRange(cx);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  std::vector<POINT> slices, curve;
  auto pixel = [&](double x, double v) {
    const double px = x * width / 100.0 + frame.left;
    // Screen y grows downwards, hence the negative height: chartMin falls on the bottom edge and
    // chartMax on the top. The added 0.5 turns the truncation of the cast into rounding.
    const double py = (v - chartMin) * (-height / (chartMax - chartMin)) + frame.bottom + 0.5;
    // Converting a double outside the range of int is undefined, so far-off points are limited to
    // a million pixels first.
    return POINT{static_cast<int>(std::clamp(px, -1e6, 1e6)),
                 static_cast<int>(std::clamp(py, -1e6, 1e6))};
  };
  double x = 0.0, a = 0.0, b = 0.0;
  bool done = PlotStep(cx, true, &x, &a, &b);
  for (;;) {
    slices.push_back(pixel(x, a));
    curve.push_back(pixel(x, b));
    // The test follows the push because PlotStep can return true together with the last point.
    if (done || static_cast<int>(slices.size()) >= kProfileDlgMaxChartPoints) break;
    done = PlotStep(cx, false, &x, &a, &b);
  }
  graded::ChartPolyline(dc, slices, platform::RGB(0, 0, 255));
  graded::ChartPolyline(dc, curve, platform::RGB(255, 0, 0));
  graded::ChartBorder(dc, frame);
  platform::EndPaint(dialog.DlgWindow(), &ps);
  char text[400];
  // These are the limits as found, before PlotRange widens a flat curve, so a constant profile
  // reports a range of 0.
  std::snprintf(text, sizeof text, "%s: min=%lg, max=%lg, range=%g", profileName, chartLowFound,
                chartHighFound, chartHighFound - chartLowFound);
  dialog.DlgSetText(3013, text);
  return 1;
}

INT_PTR ProfileLayer::DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd, UINT message,
                                           WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN && dialog.DlgWindow() != nullptr &&
      dialog.DlgItemHitTest(0, 0, lParam, kProfileDlgChartFrame) != 0) {
    // A click on the chart reads the controls, checks the equation and writes everything back. A
    // failed check shows a message, but the refresh still follows.
    dialog.DlgSetExchangeDirection(0);
    DialogExchangeAll(dialog);
    if (piecewise == 0) {
      Equation_AskUnknownParms(equationRef, dialog.DlgWindow(), kParamBase, 1);
      if (Equation_CheckInDialog(equationRef, dialog.DlgWindow(), kEquationEdit) != 0)
        dialog.DlgErrorBox("Error in equation.", 0, nullptr);
    }
    dialog.DlgSetExchangeDirection(1);
    DialogExchangeAll(dialog);
    platform::InvalidateRect(dialog.DlgWindow(), nullptr, true);
    return 1;
  }
  return LayerBase::DialogDefaultMessage(dialog, hwnd, message, wParam, lParam);
}
