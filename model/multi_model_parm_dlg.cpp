/*
 * Fills one column of a model's table with a linear series typed into a modal dialog. The entry
 * function checks the column and the model, then hands the column to the dialog procedure through
 * the init message. The init step stores it in g_column and shows the current values. OK reads
 * both numbers before writing anything, so a bad entry leaves the table as it was and the dialog
 * open.
 */
#include "model/multi_model_parm_dlg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "data/data_set.h"
#include "model/optics/calc_context.h"
#include "model/optics/model.h"

namespace {

constexpr int kMultiModelParmDlgName = 1100;
constexpr int kStart = 1000;
constexpr int kIncrement = 1200;
constexpr int kFitAll = 1300;
constexpr int kMultiModelParmDlgColumns = 6;
constexpr int kMultiModelParmDlgRows = 10;

// The column the open dialog fills (the dialog is modal and runs on the UI
// thread, so one at a time).
int g_column = 0;

Model* MultiModelParmDlgCurrentModel() {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return nullptr;
  return &Models[CurrentModelIndex];
}

std::string MultiModelParmDlgFormat5(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.5g", v);
  return text;
}

// A number (blanks around it allowed); false for anything else.
bool ReadNumber(HWND dialog, int id, double& out) {
  const std::string text = platform::GetDlgItemTextS(dialog, id);
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

void Init(HWND dialog, int column) {
  g_column = column;
  const Model* m = MultiModelParmDlgCurrentModel();
  if (m == nullptr) return;
  const MultiModelTable& t = m->multiModel;
  // One character longer than the table's name field and zeroed, so a name that fills the whole
  // field still ends in a null.
  char name[sizeof t.names[0] + 1] = {};
  std::copy(t.names[column], t.names[column] + sizeof t.names[0], name);
  platform::SetDlgItemText(dialog, kMultiModelParmDlgName, name);
  platform::SetDlgItemText(dialog, kStart, MultiModelParmDlgFormat5(t.values[0][column]));
  platform::SetDlgItemText(dialog, kIncrement, "0");
  platform::CheckDlgButton(dialog, kFitAll, 1);
}

// False when a number cannot be read: the dialog stays open and nothing
// changes.
bool Apply(HWND dialog) {
  Model* m = MultiModelParmDlgCurrentModel();
  if (m == nullptr) return true;
  double start = 0.0;
  double increment = 0.0;
  if (!ReadNumber(dialog, kStart, start) || !ReadNumber(dialog, kIncrement, increment)) {
    ShowErrorBox("Starting value and increment must be numbers.");
    return false;
  }
  const int fit = platform::IsDlgButtonChecked(dialog, kFitAll) != 0 ? 1 : 0;
  MultiModelTable& t = m->multiModel;
  // Rows from this count on keep their old values and flags; with no groups only the parameter
  // itself is set below.
  const int groups = MultiModelGroupCount(CurrentModelIndex);
  for (int r = 0; r < groups; ++r) {
    // Start 10 and increment 2.5 with three groups give 10, 12.5 and 15.
    t.values[r][g_column] = start + r * increment;
    t.fixed[r][g_column] = fit;
  }
  // A null target means there is no parameter to set for this column; the table rows are filled
  // all the same.
  if (double* target = ports::Fit().MultiModelTarget(*m, g_column)) *target = start;
  return true;
}

}  // namespace

int MultiModelGroupCount(int modelIndex) {
  if (modelIndex < 0 || modelIndex >= kModelCount) return 0;
  // With pattern mode 2 the model reads set 0, whatever its own number.
  const int slot = ModelOptionsInUse(Models[modelIndex]).PatternMode == 2 ? 0 : modelIndex;
  if (slot >= kDataSlots) return 0;
  // The clamp keeps the count within the table's rows, since Apply uses it as its loop limit
  // without a further check.
  return std::clamp(ExpData[slot].numSelGroups, 0, kMultiModelParmDlgRows);
}

INT_PTR MultiModelParmDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Init(dialog, static_cast<int>(lParam));
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        if (Apply(dialog)) platform::EndDialog(dialog, IDOK);
        return 1;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        platform::EndDialog(dialog, 0);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

INT_PTR MultiModelParmDlgRun(HWND owner, int column) {
  if (column < 0 || column >= kMultiModelParmDlgColumns ||
      MultiModelParmDlgCurrentModel() == nullptr)
    return 0;
  const INT_PTR result = platform::DialogBoxParam("MODEL_SETPARM_DLG", owner, MultiModelParmDlg,
                                                  static_cast<LPARAM>(column));
  // Any result other than IDOK, Cancel's among them, is reported as 0.
  return result == IDOK ? IDOK : 0;
}
