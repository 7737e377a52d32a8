// The dialog of a function of time (MODEL_DUNVALE_DLG): active flag, time
// unit, formula or piecewise mode, the formula with its named parameters,
// the node times and values with their fit marks, the curve's ranges and
// its clipboard table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/base_dialog.h"
#include "core/fit_port.h"
#include "core/layer_dialog_exchange.h"
#include "layers/dispersion/formula_dialogs.h"
#include "layers/dispersion/time_parm_functions.h"
#include "model/optics/calc_context.h"
#include "model/model_services.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// Control ids of one node: its time and value fields, each with the id of its fit mark.
struct NodeRow {
  int time;
  int timeFit;
  int value;
  int valueFit;
};
// The position in this table is the node number used by nodeTimes, nodeValues and the fit
// parameter numbers, so the rows must keep this order. The last row is the end node, number 7.
constexpr NodeRow kRows[kFtUsedNodes] = {
    {239, 3410, 241, 243}, {254, 255, 257, 258}, {263, 264, 266, 267}, {272, 273, 275, 276},
    {281, 282, 284, 285},  {305, 306, 307, 308}, {311, 312, 313, 314}, {358, 3411, 361, 364}};

// The position of an id is the unit number: 0 for seconds, 1 for minutes, 2 for hours. That is why
// the ids are not in ascending order.
constexpr int kTimeParmDialogUnitRadios[3] = {3424, 3423, 3425};  // secs, mins, hrs
constexpr int kPiecewiseRadio = 290;
constexpr int kFormulaRadio = 291;
constexpr int kFormulaText = 400;
constexpr int kTimeParmDialogParamList = 206;
constexpr int kParamBase = 200;
constexpr int kGraphFrame = 3017;

// Controls shown only in formula mode.
constexpr int kFormulaOnly[] = {3426, 206, 379, 380, 382, 250, 3003, 400};

// The fit port finds these parameters by kFtNoLayer, kFtFitKind and the number p. A plain node
// number means a node time, which all functions share; 2000 * (slot + 1) + 100 + node means a node
// value of one function.
bool TimeParmDialogFitted(int p) {
  return ports::Fit().IsFitParm(kFtNoLayer, kFtFitKind, p, 0) != 0;
}
void SetFitted(int p, bool on) { ports::Fit().AddRemoveDefault(kFtNoLayer, kFtFitKind, p, 0, on ? 1 : 0); }

// Factor from minutes, in which node times are kept, to the chosen unit: 2 minutes become 120
// seconds, 90 minutes become 1.5 hours.
double ScaleOfUnit(int unit) {
  if (unit == 0) return 60.0;
  if (unit == 2) return 1.0 / 60.0;
  return 1.0;
}

// The nodes in use are the first nodeCount - 1 and the end node, the same choice TimeValue makes
// when it interpolates. A count of 3 enables rows 0, 1 and 7; a count of 1 enables row 0 alone.
bool RowEnabled(int r, int nodeCount) {
  return r == 0 || (r == kFtUsedNodes - 1 && nodeCount > 1) || r < nodeCount - 1;
}

std::string Format(const char* format, double a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

}  // namespace

const char* FtTimeUnitName(int unit) {
  switch (unit) {
    case 0: return "secs";
    case 2: return "hrs";
    default: return "mins";
  }
}

// ---- curve samples -------------------------------------------------------------

TimeParmCurve::~TimeParmCurve() {
  delete[] abscissa;
  delete[] value;
}

// Samples the function at evenly spaced times from node 0 to node 7 into arrays the curve owns.
// The old arrays are released first, so after a failed allocation the curve is empty and false is
// returned.
bool TimeParmLayer_Sample(CalcContext& cx, TimeParmLayer* fn, TimeParmCurve* curve) {
  delete[] curve->abscissa;
  delete[] curve->value;
  curve->abscissa = curve->value = nullptr;
  curve->count = 0;
  // n counts intervals, so n + 1 points are stored and both ends are included: 5 graph points give
  // 6 samples.
  const int n = std::clamp(fn->graphPoints, 5, 10000);
  double* x = new (std::nothrow) double[n + 1];
  double* y = new (std::nothrow) double[n + 1];
  if (x == nullptr || y == nullptr) {
    delete[] x;
    delete[] y;
    return false;
  }
  const double p0 = FtStore.nodeTimes[0], p7 = FtStore.nodeTimes[kFtUsedNodes - 1];
  // Piecewise curves stay in minutes; formula curves are plotted in the chosen unit.
  const double scale = fn->mode == 1 ? 1.0 : FtStore.timeScale;
  for (int i = 0; i <= n; ++i) {
    const double t = p0 + (p7 - p0) * i / n;
    x[i] = t * scale;
    // The value is asked for at the unscaled time, because TimeValue applies timeScale itself in
    // formula mode.
    y[i] = TimeParmLayer_Value(cx, fn, t);
  }
  double* ax = curve->abscissaRange;
  double* vy = curve->valueRange;
  ax[0] = *std::min_element(x, x + n + 1);
  ax[1] = *std::max_element(x, x + n + 1);
  vy[0] = *std::min_element(y, y + n + 1);
  vy[1] = *std::max_element(y, y + n + 1);
  // A span of nearly zero is widened so that the ranges have a width: times from 3 to 3 become
  // 2.99 to 3.01.
  if (ax[1] - ax[0] < 0.01) {
    ax[0] -= 0.01;
    ax[1] += 0.01;
  }
  if (vy[1] - vy[0] < 1e-12) {
    vy[0] -= 1e-12;
    vy[1] += 1e-12;
  }
  curve->abscissa = x;
  curve->value = y;
  curve->count = n + 1;
  return true;
}

std::string TimeParmLayer_CurveText(TimeParmLayer* fn, const TimeParmCurve& curve) {
  std::string text = std::string("time(min.)\t") + fn->parmName;
  char line[80];
  for (int i = 0; i < curve.count; ++i) {
    // Each row starts with its line break, so the table ends without an empty last line.
    std::snprintf(line, sizeof line, "\n%g\t%g", curve.abscissa[i], curve.value[i]);
    text += line;
  }
  return text;
}

// ---- the dialog ------------------------------------------------------------------

int TimeParmLayer::DialogInitDisplay(LayerDialogExchange& dialog) {
  dialog.DlgPutData();
  Redraw(dialog);
  return 1;
}

// Moves data between the function and the controls in the direction the exchange object reports.
// The first exchanges serve both directions; after them, a put fills and shows the controls for
// the present mode, and a get reads back what that mode owns. A caller that changes the mode must
// therefore read before the change and put after it.
int TimeParmLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  if (dialog.DlgWindow() == nullptr) return 0;
  const bool put = dialog.DlgExchangeDirection() == 1;
  dialog.DlgExchangeCheck(3413, active);
  dialog.DlgExchangeRadio(kTimeParmDialogUnitRadios, 3, FtTimeUnit);
  FtTimeUnit = std::clamp(FtTimeUnit, 0, 2);
  // TimeValue multiplies by timeScale and does not look at the unit, so the factor is renewed
  // together with the unit.
  FtStore.timeScale = ScaleOfUnit(FtTimeUnit);
  dialog.DlgExchangeInt(3422, graphPoints);
  graphPoints = std::clamp(graphPoints, 5, 10000);

  const bool piecewise = mode == 1;
  if (put) {
    char text[96];
    std::snprintf(text, sizeof text, "%.2f to %.2f minutes", FtStore.nodeTimes[0],
                  FtStore.nodeTimes[1]);
    dialog.DlgSetText(6900, text);
    std::snprintf(text, sizeof text, "time = DataTime (%s)",
                  piecewise ? "mins" : FtTimeUnitName(FtTimeUnit));
    dialog.DlgSetText(3426, text);
    for (int id : kFormulaOnly) dialog.DlgShowItem(id, piecewise ? 0 : 1);
    for (int id = 926; id <= 950; ++id) dialog.DlgShowItem(id, piecewise ? 0 : 1);
    const std::string label = std::string(parmName) + "(time) =";
    dialog.DlgSetText(3003, label);
    dialog.DlgSetText(3001, label);
    dialog.DlgShowItem(3001, piecewise ? 1 : 0);
    dialog.DlgShowItem(234, 1);
    for (int id = 900; id <= 905; ++id) dialog.DlgShowItem(id, 1);
    for (int id = 906; id <= 925; ++id) dialog.DlgShowItem(id, piecewise ? 1 : 0);
    // A clamped copy goes to the combo box, so a put leaves the stored count alone.
    int count = std::clamp(FtStore.nodeCount, 1, kFtUsedNodes);
    dialog.DlgExchangeComboNumber(234, kFtUsedNodes, count);
    for (int r = 0; r < kFtUsedNodes; ++r) {
      const NodeRow& row = kRows[r];
      const bool enabled = RowEnabled(r, count);
      // Time fields are shown in formula mode too, since the first and last node times also bound
      // the sampled span of a formula.
      dialog.DlgShowItem(row.time, 1);
      dialog.DlgEnableItem(row.time, enabled ? 1 : 0);
      dialog.DlgShowItem(row.value, piecewise ? 1 : 0);
      dialog.DlgShowItem(row.timeFit, piecewise ? 1 : 0);
      dialog.DlgShowItem(row.valueFit, piecewise ? 1 : 0);
      // A get parses this text again, so a time that passes through the dialog keeps five
      // significant digits: 123.456 comes back as 123.46.
      dialog.DlgSetText(row.time, Format("%.5g", FtStore.nodeTimes[r]));
      dialog.DlgSetText(row.value, Format("%.5g", nodeValues[r]));
      dialog.DlgSetCheck(row.timeFit, TimeParmDialogFitted(r) ? 1 : 0);
      if (piecewise) {
        dialog.DlgSetCheck(row.valueFit,
                           TimeParmDialogFitted(2000 * (index + 1) + 100 + r) ? 1 : 0);
        dialog.DlgEnableItem(row.value, enabled ? 1 : 0);
        dialog.DlgEnableItem(row.timeFit, enabled ? 1 : 0);
        dialog.DlgEnableItem(row.valueFit, enabled ? 1 : 0);
      }
    }
    Equation_DlgInit(&equation, dialog.DlgWindow(), kFormulaText);
    Equation_ParamListFill(&equation, dialog.DlgWindow(), kParamBase, kTimeParmDialogParamList);
    // The call checks one button and clears the others between the two ids, so these must be the
    // first and last of the group.
    platform::CheckRadioButton(dialog.DlgWindow(), kPiecewiseRadio, kFormulaRadio,
                               piecewise ? kPiecewiseRadio : kFormulaRadio);
    return 0;
  }

  // Get: the node count from the combo box's text, the node times, and by
  // mode the node values with both fit marks or the formula text.
  int count = std::atoi(platform::GetDlgItemTextS(dialog.DlgWindow(), 234).c_str());
  // Text that does not start with a number gives 0; the count is then requested through the combo
  // box exchange instead.
  if (count == 0) dialog.DlgExchangeComboNumber(234, kFtUsedNodes, count);
  for (int r = 0; r < kFtUsedNodes; ++r) {
    FtStore.nodeTimes[r] =
        std::atof(platform::GetDlgItemTextS(dialog.DlgWindow(), kRows[r].time).c_str());
  }
  if (piecewise) {
    // Disabled rows are read as well, so values and marks of nodes outside the present count
    // survive until the count is raised again.
    for (int r = 0; r < kFtUsedNodes; ++r) {
      const NodeRow& row = kRows[r];
      nodeValues[r] = std::atof(platform::GetDlgItemTextS(dialog.DlgWindow(), row.value).c_str());
      SetFitted(2000 * (index + 1) + 100 + r, dialog.DlgIsChecked(row.valueFit) != 0);
      SetFitted(r, dialog.DlgIsChecked(row.timeFit) != 0);
    }
  } else {
    // Formula mode leaves the node values and both kinds of fit marks as they were.
    Equation_GetText(&equation, dialog.DlgWindow(), kFormulaText);
  }
  // The count is limited to the eight usable nodes: 0 becomes 1, and 12 becomes 8.
  FtStore.nodeCount = std::clamp(count, 1, kFtUsedNodes);
  return 0;
}

const char* TimeParmLayer::ValidateLayer() { return nullptr; }

// Does nothing in piecewise mode. In formula mode it reads the controls, asks for unknown
// parameters, checks the formula and shows the result. Every path returns null: a formula error is
// reported by the box here and not handed to the caller.
const char* TimeParmLayer::ValidateInDialog(LayerDialogExchange& dialog) {
  if (mode == 1 || dialog.DlgWindow() == nullptr) return nullptr;
  dialog.DlgGetData();
  Equation_AskUnknownParms(&equation, dialog.DlgWindow(), kParamBase, 1);
  if (Equation_CheckInDialog(&equation, dialog.DlgWindow(), kFormulaText) != 0) {
    dialog.DlgErrorBox("Error in equation.", 0, nullptr);
  }
  dialog.DlgPutData();
  return nullptr;
}

int TimeParmLayer::DialogOkLocal(LayerDialogExchange& dialog, INT_PTR& result) {
  result = 1;
  if (const char* text = ValidateInDialog(dialog)) {
    dialog.DlgErrorBox(text, 0, nullptr);
    return 1;
  }
  dialog.DlgGetData();
  return 0;
}

void TimeParmLayer::Redraw(LayerDialogExchange& dialog) {
  // The curve needs an end after its start.
  if (!(FtStore.nodeTimes[0] < FtStore.nodeTimes[kFtUsedNodes - 1])) {
    // Node times are shared, so this moves the end for all functions in the store. A start and end
    // of 5 give an end of 6.
    FtStore.nodeTimes[kFtUsedNodes - 1] = FtStore.nodeTimes[0] + 1.0;
  }
  TimeParmCurve curve;
  if (!TimeParmLayer_Sample(CalcCx(), this, &curve)) return;
  // The ranges are stored before the window is tested, so a call without a window still updates
  // them.
  rangeTime[0] = curve.abscissaRange[0];
  rangeTime[1] = curve.abscissaRange[1];
  rangeValue[0] = curve.valueRange[0];
  rangeValue[1] = curve.valueRange[1];
  if (dialog.DlgWindow() == nullptr) return;
  char text[400];
  std::snprintf(text, sizeof text, "%s: %lg to %lg\nTime: %.2f to %.2f %s", parmName, rangeValue[0],
                rangeValue[1], rangeTime[0], rangeTime[1],
                mode == 1 ? "mins" : FtTimeUnitName(FtTimeUnit));
  dialog.DlgSetText(3013, text);
  platform::InvalidateRect(platform::GetDlgItem(dialog.DlgWindow(), kGraphFrame), nullptr, true);
}

void TimeParmLayer::CopyToClipboard(LayerDialogExchange& dialog) {
  TimeParmCurve curve;
  if (!TimeParmLayer_Sample(CalcCx(), this, &curve)) {
    dialog.DlgErrorBox("Unable to allocate memory for clipboard action", 0, nullptr);
    return;
  }
  std::string text;
  bool stored = false;
  // Building the text can run out of memory just as storing it can; both end in the same message.
  try {
    text = TimeParmLayer_CurveText(this, curve);
    stored = platform::SetClipboardText(text);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) dialog.DlgErrorBox("Not enough memory", 0, nullptr);
  Redraw(dialog);
}

int TimeParmLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  auto read = [&dialog] { dialog.DlgGetData(); };
  auto put = [&dialog] { dialog.DlgPutData(); };
  switch (control) {
    case kTimeParmDialogParamList:
      // The list reacts to notification 2 alone, while control 380 starts the same parameter
      // dialog on any notification.
      if (notification != 2) return 0;
      Equation_ChangeParamDlg(&equation, dialog.DlgWindow(), kParamBase, 1,
                              kTimeParmDialogParamList);
      return 1;
    case 380:
      Equation_ChangeParamDlg(&equation, dialog.DlgWindow(), kParamBase, 1,
                              kTimeParmDialogParamList);
      return 1;
    case 234:
      // The read stores the new node count and the put then enables the rows that belong to it.
      read();
      put();
      return 1;
    case 250: Equation_ShowOpsDlg(&equation, dialog.DlgWindow()); return 1;
    case kPiecewiseRadio:
      if (mode == 0) {
        // Read while the mode is still 0, so that the edited formula is saved before the put
        // switches to the node fields.
        read();
        mode = 1;
        put();
      }
      Redraw(dialog);
      return 1;
    case kFormulaRadio:
      if (mode == 1) {
        // The first read saves the node values and marks under the old mode. ValidateInDialog then
        // reads again as a formula, and its closing put switches the visible controls.
        read();
        mode = 0;
        ValidateInDialog(dialog);
      }
      Redraw(dialog);
      return 1;
    case 379:
      Equation_ToggleParamFit(&equation, dialog.DlgWindow(), kParamBase, 1,
                              kTimeParmDialogParamList);
      return 1;
    case 382:
      Equation_DeleteParam(&equation, dialog.DlgWindow(), kParamBase, 1, kTimeParmDialogParamList);
      return 1;
    case kFormulaText:
      // Leaving this case early keeps other notifications, and piecewise mode, from starting the
      // formula check below.
      if (notification != 2 || mode != 0) return 0;
      [[fallthrough]];
    case 3412:
      read();
      Equation_AskUnknownParms(&equation, dialog.DlgWindow(), kParamBase, 1);
      if (Equation_CheckInDialog(&equation, dialog.DlgWindow(), kFormulaText) != 0) {
        dialog.DlgErrorBox("Error in equation.", 0, nullptr);
      }
      put();
      Redraw(dialog);
      return 1;
    case 3002: case 3423: case 3424: case 3425:
      // The read renews the unit and its factor, the put rewrites the unit label, and the redraw
      // samples the curve with the new factor.
      read();
      put();
      Redraw(dialog);
      return 1;
    case 3023: CopyToClipboard(dialog); return 1;
    case 3402: {
      const std::string text =
          std::string("Remove time-dependent function for fit parameter ") + parmName + "?";
      const int answer =
          platform::MessageBox(dialog.DlgWindow(), text, "Remove fit parameter function?",
                               platform::kMbOkCancel | platform::kMbSystemModal);
      if (answer == IDOK) {
        // The function is just marked here. This object is still running its own dialog, so it is
        // not deleted inside its handler.
        deleteRequest = 1;
        platform::EndDialog(dialog.DlgWindow(), 0);
      } else {
        platform::SetFocus(dialog.DlgWindow());
      }
      return 1;
    }
    default:
      return 0;
  }
}

INT_PTR TimeParmLayer::DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd, UINT msg,
                                            WPARAM wParam, LPARAM lParam) {
  // A click on the graph acts like control 3412: the controls are read, the formula is checked and
  // the curve is redrawn.
  if (msg == WM_LBUTTONDOWN && dialog.DlgItemHitTest(0, 0, lParam, kGraphFrame) != 0) {
    LayerDialogCommand(dialog, 3412, 0);
    return 1;
  }
  return LayerBase::DialogDefaultMessage(dialog, hwnd, msg, wParam, lParam);
}
