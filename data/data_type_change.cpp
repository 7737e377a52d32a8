/*
 * Converts the type of the selected points in the current experimental set and edits the angles of
 * incidence. Menu and remote requests both enter at ShowChangeTypeDialog: a remote command writes
 * its code straight into the points, while the dialog hands the chosen list entry to
 * ChangeTypeApply. Both paths set DataChanged and repaint, since the per-type counts and the
 * graphs depend on the types. The angles dialog stores its values in the FitWvls list and the
 * shell's model offset, and passes its check boxes to the fit.
 */
#include "data/data_type_change.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include "core/current_slot.h"
#include "core/fit_port.h"
#include "core/shell_port.h"
#include <cstdio>
#include "core/graph_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "data/fit_wvl_link.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"

void ShowAnglesDialogImpl();
void ShowChangeTypeDialogImpl();

namespace {

// The clamp keeps an out-of-range slot index from reaching outside ExpData.
DataSet& Current() { return ExpData[std::clamp(CurrentDataSlot, 0, kDataSlots - 1)]; }

void Repaint() {
  ExpDataWindowRepaint();
  ports::Graphs().Refresh();
}

// The remote argument as a type code: the C library's integer value of the
// whole text (so a text that is not a number gives 0); false when the value
// lies outside the table.
bool RemoteTypeCode(int& code) {
  const std::string& text = DDE_Args;
  char* end = nullptr;
  // A leading number is enough: "12abc" gives 12. Both 200 and -1 are refused, and code then keeps
  // its value.
  const long v = std::strtol(text.c_str(), &end, 10);
  if (v < 0 || v >= kDataTypeCount) return false;
  code = static_cast<int>(v);
  return true;
}

constexpr const char* kMultipleWarning =
    "This conversion would convert data points with different types to a single type."
    "\nThis is not a standard operation."
    "\n\nIf more than one data type needs to be converted, "
    "\nthen one of the 'All: To corresponding ...' selections might be more appropriate."
    "\nOtherwise it is recommended that one use the Experimental Range Select option "
    "\nto select only a single data type for conversion."
    "\n\n\nDo you wish to continue with conversion of multiple types to a single type?\n\n";

}  // namespace

int ChangeTypeApply(int entry) {
  DataSet& set = Current();
  if (set.points == nullptr) return 0;
  DataChanged = 1;
  int changed = 0;
  if (entry <= -1 && entry >= -3) {
    // Indexes sideType: entry -2 gives 1, which turns E (0) into Eb (1) and pR (10) into pRb (7).
    // A transmission type such as Et (3) maps to itself and stays.
    const int side = -1 - entry;  // 0 normal, 1 back side, 2 reverse
    for (int i = 0; i < set.numPoints; ++i) {
      DataPoint& p = set.points[i];
      if (p.selected == 0 || p.type < 0 || p.type >= kDataTypeCount) continue;
      const int to = DataTypes[p.type].sideType[side];
      if (to >= 0 && to < kDataTypeCount && to != p.type) {
        p.type = to;
        ++changed;
      }
    }
  } else if (entry >= 0 && entry < kDataTypeCount) {
    // Distinct types among the selected points; more than one means the conversion would merge
    // them, which cannot be undone from the points alone.
    std::set<int> types;
    for (int i = 0; i < set.numPoints; ++i)
      if (set.points[i].selected != 0) types.insert(set.points[i].type);
    bool go = true;
    if (types.size() > 1) {
      go = platform::MessageBox(
               MainWindowHandle.load(), kMultipleWarning, "Change Mutiple Data Types",
               platform::kMbYesNo | platform::kMbIconWarning | platform::kMbDefButton2) == IDYES;
    }
    if (go) {
      for (int i = 0; i < set.numPoints; ++i) {
        if (set.points[i].selected == 0) continue;
        set.points[i].type = entry;
        // Points that already had this type count too, unlike in the side conversion above, so the
        // result can be 1 with no type altered.
        ++changed;
      }
    }
  }
  Repaint();
  return changed > 0 ? 1 : 0;
}

void ShowChangeTypeDialog() {
  DataSet& set = Current();
  if (set.points == nullptr || set.numPoints <= 0) {
    ShowErrorBoxS("No experimental data");
    return;
  }
  // The remote path asks no question about mixed types, and the negative map entries cannot be
  // reached from it because RemoteTypeCode refuses them.
  if (DDE_mode != 0) {
    int code = 0;
    if (!RemoteTypeCode(code)) {
      ShowErrorBoxS("Data type code must be 0 to " + std::to_string(kDataTypeCount - 1));
      return;
    }
    for (int i = 0; i < set.numPoints; ++i)
      if (set.points[i].selected != 0) set.points[i].type = code;
    DataChanged = 1;
    Repaint();
    return;
  }
  ShowChangeTypeDialogImpl();
}

// Stores the five angle values only; the model's offset is written by the OK branch of
// AnglesDlgProc.
void AnglesApply(const double actual[5]) {
  FitWvlLink& list = FitWvls();
  for (int i = 0; i < 5; ++i) list.SetAngleValue(i, actual[i]);
}

void ShowAnglesDialog() { ShowAnglesDialogImpl(); }

void DDE_ExpType() { ShowChangeTypeDialog(); }
void DDE_ExpChangeType() { ShowChangeTypeDialog(); }

// ---- The dialogs ----

namespace {

constexpr int kCurrentTypeId = 248;
constexpr int kChangeListId = 246;

std::string TypeEntry(int t) {
  return std::string(DataTypeName(t)) + ": " + DataTypeDescription(t);
}

// Each list row carries its entry for ChangeTypeApply as item data, so a row's position need not
// match a type code: the three maps are added first and some types are left out.
INT_PTR ChangeTypeDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  using namespace platform;
  switch (msg) {
    case WM_INITDIALOG: {
      // The type shown is the first selected point's (the table's first type
      // when none is selected).
      const DataSet& set = Current();
      int shown = 0;
      for (int i = 0; i < set.numPoints; ++i)
        if (set.points[i].selected != 0) {
          shown = std::clamp(set.points[i].type, 0, kDataTypeCount - 1);
          break;
        }
      SetDlgItemText(dlg, kCurrentTypeId, TypeEntry(shown));
      const char* const maps[3] = {
          "All: To corresponding Normal type (not Backside corrected, not Reverse)",
          "All: To corresponding Backside corrected type",
          "All: To corresponding Reverse side type"};
      for (int k = 0; k < 3; ++k) {
        const LRESULT at = SendDlgItemMessage(dlg, kChangeListId, LB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(maps[k]));
        // k = 0, 1, 2 store -1, -2, -3. The index returned by LB_ADDSTRING is used, since a
        // sorting list box may put the row elsewhere.
        SendDlgItemMessage(dlg, kChangeListId, LB_SETITEMDATA, static_cast<WPARAM>(at), -1 - k);
      }
      for (int t = 0; t < kDataTypeCount; ++t) {
        if (DataTypes[t].isAtr != 0 || DataTypeName(t)[0] == '\0') continue;
        const std::string text = TypeEntry(t);
        const LRESULT at = SendDlgItemMessage(dlg, kChangeListId, LB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(text.c_str()));
        SendDlgItemMessage(dlg, kChangeListId, LB_SETITEMDATA, static_cast<WPARAM>(at), t);
      }
      SendDlgItemMessage(dlg, kChangeListId, LB_SETCURSEL, 0, 0);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        const LRESULT sel = SendDlgItemMessage(dlg, kChangeListId, LB_GETCURSEL, 0, 0);
        // LB_GETCURSEL gives -1 when no row is selected; the dialog then closes without changing a
        // point.
        if (sel >= 0) {
          const auto entry = static_cast<int>(
              SendDlgItemMessage(dlg, kChangeListId, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
          ChangeTypeApply(entry);
        }
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, 0);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// Five significant digits: 70.12345 gives 70.123.
std::string FiveDigits(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.5g", v);
  return b;
}

double FieldValue(HWND dlg, int id) {
  return std::atof(platform::GetDlgItemTextS(dlg, id).c_str());
}

// Reading and setting the fit flags must use the same layer value, or the boxes would show other
// parameters than OK sets.
constexpr int kAngleFitLayer = -5000;

// Row i uses three neighbouring controls: 220 + 3i for the nominal angle, 221 + 3i for the actual
// one and 222 + 3i for the fit check box, so row 2 has 226, 227 and 228. The offset has 3000 and
// its check box 3001.
INT_PTR AnglesDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  using namespace platform;
  FitWvlLink& list = FitWvls();
  const int model = std::clamp(CurrentDataSlot, 0, kDataSlots - 1);
  switch (msg) {
    case WM_INITDIALOG: {
      // Rows past the last angle get no text, but their check boxes are still set from the fit.
      const int n = std::min(5, list.AngleCount());
      for (int i = 0; i < 5; ++i) {
        if (i < n) {
          SetDlgItemText(dlg, 220 + 3 * i, FiveDigits(list.NominalAngle(i)));
          SetDlgItemText(dlg, 221 + 3 * i, FiveDigits(list.AngleValue(i)));
        }
        CheckDlgButton(dlg, 222 + 3 * i, ports::Fit().IsFitParm(kAngleFitLayer, 6, i, 0) != 0);
      }
      // A null pointer means there is no offset to edit: the field is not filled, and OK skips the
      // write.
      const double* offset = ports::Shell().ModelAngleOffset();
      if (offset != nullptr) SetDlgItemText(dlg, 3000, FiveDigits(*offset));
      CheckDlgButton(dlg, 3001, ports::Fit().IsFitParm(kAngleFitLayer, 2, 10, model) != 0);
      return 1;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        double actual[5];
        for (int i = 0; i < 5; ++i) {
          actual[i] = FieldValue(dlg, 221 + 3 * i);
          ports::Fit().AddRemoveDefault(kAngleFitLayer, 6, i, 0,
                                        IsDlgButtonChecked(dlg, 222 + 3 * i) != 0 ? 1 : 0);
        }
        AnglesApply(actual);
        double* offset = ports::Shell().ModelAngleOffset();
        if (offset != nullptr) *offset = FieldValue(dlg, 3000);
        ports::Fit().AddRemoveDefault(kAngleFitLayer, 2, 10, model,
                                      IsDlgButtonChecked(dlg, 3001) != 0 ? 1 : 0);
        EndDialog(dlg, IDOK);
        return 1;
      }
      if (LOWORD(wp) == IDCANCEL) {
        EndDialog(dlg, 0);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

void ShowAnglesDialogImpl() {
  platform::DialogBoxParam("GENEXP_ANGLES_DLG", MainWindowHandle.load(), AnglesDlgProc, 0);
}

void ShowChangeTypeDialogImpl() {
  platform::DialogBoxParam("GENEXP_CHGTYPE_DLG", MainWindowHandle.load(), ChangeTypeDlgProc, 0);
}
