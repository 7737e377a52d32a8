/*
 * Runs two dialogs on the program-wide model slots and opens a third. The selection dialog shows
 * ten slots per page and works on its own slot and page until OK makes the slot current. The
 * multi-model dialog moves a grid of values between its controls and the current model's table,
 * with row 0 tied to the live fit targets. In both, exchange_direction 1 fills the controls and
 * any other value reads them back.
 */
#include "model/model_select_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_options_dlg.h"
#include "model/multi_model_parm_dlg.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

ModelSelectDlg_Class ModelSelectDlg;
MultiModelDlg_Class MultiModelDlg;

namespace {

// Each constant is the identifier of row 0 on the page; the other nine rows follow it.
constexpr int kRadio = 300;
constexpr int kActive = 400;
constexpr int kModelPresent = 500;
constexpr int kDataPresent = 600;
constexpr int kPageCombo = 3001;
constexpr int kPageLabel = 3101;
constexpr const char* kPageNames[5] = {"1:  #1 - #10", "2:  #11 - #20", "3:  #21 - #30",
                                       "4:  #31 - #40", "5:  #41 - #50"};

constexpr int kColumns = 6;
constexpr int kRows = 10;
// Grid cells are numbered base + 10 * column + row, so six columns take 1000 to 1059 and stay
// clear of the next base. The per-column controls use base + column.
constexpr int kValue = 1000;
constexpr int kModelSelectDlgName = 1100;
constexpr int kSetValues = 1200;
constexpr int kGroupFit = 1300;
constexpr int kCommon = 1400;

// Five is the number of page names, and it keeps page * 10 + row within 0 to 49.
int Pages() { return std::clamp(ModelPagesConfigured, 1, 5); }

bool HasPoints(const DataSet& set) { return set.points != nullptr && set.numPoints > 0; }

std::string Format5(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.5g", v);
  return text;
}

}  // namespace

ModelSelectDlg_Class::ModelSelectDlg_Class() { template_name = "MODEL_MODSEL_DLG"; }

int ModelSelectDlg_Class::BaseDialog_InitDisplay() {
  slot = CurrentModelIndex;
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

// Slot 23 shows page index 2 with radio button 303 checked and rows for slots 20 to 29. Reading
// writes the Active boxes straight into ModelActive, so they take effect whenever a page is left.
int ModelSelectDlg_Class::BaseDialog_ExchangeAll() {
  const int pages = Pages();
  if (exchange_direction == 1) {
    page = std::clamp(slot / 10, 0, pages - 1);
    platform::CheckRadioButton(window, kRadio, kRadio + 9, kRadio + slot % 10);
    for (int i = 0; i < 10; ++i) {
      const int s = page * 10 + i;
      DlgSetCheck(kActive + i, ModelActive[s] != 0 ? 1 : 0);
      DlgSetText(kModelPresent + i, Models[s].layerCount >= 1 ? "X" : "");
      DlgSetText(kDataPresent + i, s < kDataSlots && HasPoints(ExpData[s]) ? "X" : "");
    }
  } else {
    // The buttons still belong to the page on display, so they are read before the combo exchange
    // below can change page. With no button checked, slot keeps its value.
    for (int i = 0; i < 10; ++i) {
      if (DlgIsChecked(kRadio + i) != 0) {
        slot = page * 10 + i;
        break;
      }
    }
    for (int i = 0; i < 10; ++i) ModelActive[page * 10 + i] = DlgIsChecked(kActive + i) != 0 ? 1 : 0;
  }
  DlgShowItem(kPageLabel, pages > 1 ? 1 : 0);
  DlgShowItem(kPageCombo, pages > 1 ? 1 : 0);
  DlgExchangeComboList(kPageCombo, pages, kPageNames, page);
  // page is multiplied into array indices, so it is forced back into range after the combo
  // exchange.
  page = std::clamp(page, 0, pages - 1);
  return DialogExchange_Local();
}

int ModelSelectDlg_Class::DialogProcess(int control, int notification) {
  if (control != kPageCombo || notification != CBN_SELCHANGE) return 0;
  // Reads the old page first, which also picks up the new page number. The row then carries over:
  // slot 13 with page index 2 becomes 23, and the second exchange shows it.
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  slot = slot % 10 + page * 10;
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

int ModelSelectDlg_Class::BaseDialog_OkLocal(INT_PTR& result) {
  result = 1;
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  slot = slot % 10 + page * 10;
  if (slot < 0 || slot >= kDataSlots) return 0;
  // A slot chosen for the first time gets its experimental and generated sets here. If either
  // still has no points, the current model does not change.
  if (ExpData[slot].points == nullptr) {
    DataSet_Allocate(&ExpData[slot], slot, 0);
    DataSet_Allocate(&GenData[slot], slot, 1);
  }
  if (ExpData[slot].points != nullptr && GenData[slot].points != nullptr) {
    // The layer selection belonged to the previous model, so it is dropped.
    if (slot != CurrentModelIndex) CurrentLayerIndex = -1;
    CurrentModelIndex = slot;
  }
  return 0;
}

MultiModelDlg_Class::MultiModelDlg_Class() { template_name = "MODEL_MULTIMOD_DLG"; }

// Reads no further than the table's columns and groups or the grid's 6 by 10 cells, whichever is
// smaller.
void MultiModelDlg_Class::GetTable() {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return;
  MultiModelTable& t = Models[CurrentModelIndex].multiModel;
  const int groups = MultiModelGroupCount(CurrentModelIndex);
  for (int c = 0; c < std::min(t.count, kColumns); ++c) {
    t.columns[c] = platform::IsDlgButtonChecked(window, kCommon + c) != 0 ? 1 : 0;
    for (int r = 0; r < std::min(groups, kRows); ++r) {
      t.fixed[r][c] = platform::IsDlgButtonChecked(window, kGroupFit + 10 * c + r);
      t.values[r][c] = std::atof(platform::GetDlgItemTextS(window, kValue + 10 * c + r).c_str());
    }
  }
}

// Indexes Models without a check, so callers need a valid CurrentModelIndex. Row 0 is refreshed
// from the fit targets before display; a column without a target keeps its table value.
void MultiModelDlg_Class::PutTable() {
  MultiModelTable& t = Models[CurrentModelIndex].multiModel;
  Model& m = Models[CurrentModelIndex];
  const int count = std::clamp(t.count, 0, kColumns);
  for (int c = 0; c < count; ++c)
    if (double* target = ports::Fit().MultiModelTarget(m, c)) t.values[0][c] = *target;
  platform::SetFocus(platform::GetDlgItem(window, kValue));
  const int groups = MultiModelGroupCount(CurrentModelIndex);
  for (int c = 0; c < kColumns; ++c) {
    const bool present = c < count;
    if (present) {
      // One byte longer than the stored name and zero-filled, so the text ends properly even if
      // the name fills its whole field.
      char name[sizeof t.names[0] + 1] = {};
      std::copy(t.names[c], t.names[c] + sizeof t.names[0], name);
      DlgSetText(kModelSelectDlgName + c, name);
      platform::CheckDlgButton(window, kCommon + c, t.columns[c] != 0 ? 1 : 0);
    } else {
      DlgEnableItem(kSetValues + c, 0);
      DlgEnableItem(kCommon + c, 0);
    }
    for (int r = 0; r < kRows; ++r) {
      const int value = kValue + 10 * c + r;
      const int fit = kGroupFit + 10 * c + r;
      // A common column has one value for all groups, so only its row 0 stays editable. If column
      // 1 is common, field 1010 is open while 1011 to 1019 are blank and disabled.
      if (!present || r >= groups || t.columns[c] != 0) {
        platform::CheckDlgButton(window, fit, 0);
        DlgEnableItem(fit, 0);
        const bool firstOfColumn = present && r == 0;
        DlgSetText(value, firstOfColumn ? Format5(t.values[0][c]) : "");
        DlgEnableItem(value, firstOfColumn ? 1 : 0);
      } else {
        // The fit box has three states, and the clamp keeps a stored value within them.
        platform::CheckDlgButton(window, fit, std::clamp(t.fixed[r][c], 0, 2));
        DlgSetText(value, Format5(t.values[r][c]));
        DlgEnableItem(fit, 1);
        DlgEnableItem(value, 1);
      }
    }
  }
}

int MultiModelDlg_Class::BaseDialog_ExchangeAll() {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return 0;
  Model& m = Models[CurrentModelIndex];
  dataSlot = ModelOptionsInUse(m).PatternMode == 2 ? 0 : CurrentModelIndex;
  if (exchange_direction == 1) {
    ports::Fit().ExpandParmNames();
    PutTable();
    return DialogExchange_Local();
  }
  // The reverse of PutTable: row 0 goes back to the fit targets, and the model window is repainted
  // only after that.
  GetTable();
  MultiModelTable& t = m.multiModel;
  for (int c = 0; c < std::min(t.count, kColumns); ++c)
    if (double* target = ports::Fit().MultiModelTarget(m, c)) *target = t.values[0][c];
  ports::Windows().RepaintModelWindow();
  return DialogExchange_Local();
}

int MultiModelDlg_Class::DialogProcess(int control, int) {
  if (control >= kSetValues && control < kSetValues + kColumns) {
    const int c = control - kSetValues;
    // Stores the controls in the table before PutTable rewrites them; otherwise edits below row 0
    // would be lost.
    GetTable();
    platform::EnableWindow(window, false);
    MultiModelParmDlgRun(window, c);
    // Enabled again before the focus is set, because a disabled window cannot take it. PutTable
    // moves the focus to the first value, so the column's own field is chosen after it.
    platform::EnableWindow(window, true);
    PutTable();
    platform::SetFocus(platform::GetDlgItem(window, kValue + 10 * c));
    return 1;
  }
  if (control >= kCommon && control < kCommon + kColumns) {
    // Toggling a column's common box changes which cells are editable, so the table is read and
    // shown again.
    GetTable();
    PutTable();
    return 1;
  }
  return 0;
}

void ModelSelectDialogShow() { DialogDisplay(&ModelSelectDlg); }

void MultiModelDialogShow() {
  // Indices 0 to 9 are allowed. The message counts from 1, so index 10 is reported as model 11.
  if (CurrentModelIndex >= 10) {
    ShowErrorBoxS(StrPrintf("Unable to access special dynamic multi-model function for model#%d > %d",
                            CurrentModelIndex + 1, 10));
    return;
  }
  DialogDisplay(&MultiModelDlg);
}

void ModelOptionsDialogShow() {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return;
  // A new object for each call, since its options reference is bound at construction and cannot
  // move to another model.
  ModelOptionsDlg_Class dialog(Models[CurrentModelIndex].options);
  DialogDisplay(&dialog);
}
