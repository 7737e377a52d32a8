#include "data/data_type_change.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>

#include "core/current_slot.h"
#include "core/graph_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"
#include "data/fit_wvl_link.h"
#include "platform/message_box.h"

namespace {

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
    std::set<int> types;
    for (int i = 0; i < set.numPoints; ++i)
      if (set.points[i].selected != 0) types.insert(set.points[i].type);
    bool go = true;
    if (types.size() > 1) {
      go = platform::MessageBox(MainWindowHandle.load(), kMultipleWarning,
                                "Change Mutiple Data Types",
                                platform::kMbYesNo | platform::kMbIconWarning |
                                    platform::kMbDefButton2) == IDYES;
    }
    if (go) {
      for (int i = 0; i < set.numPoints; ++i) {
        if (set.points[i].selected == 0) continue;
        set.points[i].type = entry;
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
  ShowErrorBoxS("The data-type change dialog is not available yet");
}

void AnglesApply(const double actual[5]) {
  FitWvlLink& list = FitWvls();
  for (int i = 0; i < 5; ++i) list.SetAngleValue(i, actual[i]);
}

void ShowAnglesDialog() { ShowErrorBoxS("The angles dialog is not available yet"); }

void DDE_ExpType() { ShowChangeTypeDialog(); }
void DDE_ExpChangeType() { ShowChangeTypeDialog(); }
