// Internal: the state the standard controls keep beside their windows,
// shared by the controls and the view-facing reader (not for the program,
// which reaches controls only through their messages).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/win_types.h"

namespace platform::detail {

struct ButtonState {
  int check = BST_UNCHECKED;
  bool pushed = false;
};

struct EditState {
  std::size_t limit = 32767;
  std::size_t sel_start = 0;
  std::size_t sel_end = 0;
};

struct ListEntry {
  std::string text;      // empty in an owner-drawn list without strings
  LONG_PTR data = 0;     // item data (the whole entry without strings)
  bool selected = false;  // lists with several selections
  int height = kListItemHeight;  // variable-height owner-drawn lists
};

// List boxes and combo boxes (a combo box's list).
struct ListState {
  std::vector<ListEntry> entries;
  int cur = -1;  // single selection (list) or chosen entry (combo)
  int caret = 0;
  int anchor = -1;
  int top = 0;
  std::size_t limit = 0x7FFFFFFE;  // combo edit field
  bool dropped = false;
  int item_height = kListItemHeight;   // fixed-height entries
  int field_height = kListItemHeight;  // a combo box's selection field
  std::vector<int> tab_stops;  // dialog template units; empty: every 2 units
  int column_width = 0;        // multi-column lists, pixels (0: not set)
};

}  // namespace platform::detail
