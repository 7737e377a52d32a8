/*
 * Translates between the integers a dialog edits and the choice shown in radio buttons, list boxes
 * and combo boxes. The container's add functions build an item, bind it to a variable and a
 * control, give it its entries and append it. A put looks up the value's position among the
 * entries and selects the matching button or row; a get goes the other way. Lists are filled late:
 * setting entries or attaching only raises a flag, and the next put loads the control before
 * anything is selected.
 */
#include "core/choice_items.h"

#include <algorithm>

#include "core/base_dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// Reads the owner without a check, so callers test it for null first. The window is looked up at
// each call because it exists only while the dialog is shown.
LRESULT Send(DlgItemBase_Class* item, UINT msg, WPARAM wp, LPARAM lp) {
  return platform::SendDlgItemMessage(item->owner->window, item->control_id, msg, wp, lp);
}

// The first match wins, so duplicates resolve to the earliest entry: in {5, 7, 7} the value 7
// gives 1, and 8 gives -1.
int IndexOf(const std::vector<int>& values, int v) {
  auto it = std::find(values.begin(), values.end(), v);
  return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

}  // namespace

// ---------------------------------------------------------------- radio group

int DlgItemRadio_Class::DlgItem_SetEntries(const std::vector<int>& control_ids,
                                           const std::vector<int>& entry_values) {
  // The lengths are not compared here; DlgItemContainer_AddRadioValues does that before it calls.
  ids = control_ids;
  values = entry_values;
  return 0;
}

int DlgItemRadio_Class::DlgItem_ControlXchg(int direction, int* value) {
  return DlgItemRadio_Exchange(direction, *value);
}

int DlgItemRadio_Class::DlgItemRadio_Exchange(int direction, int& value) {
  if (owner == nullptr || values.empty()) return -1;
  if (direction != 0) {
    // With values {10, 20, 30}, 20 gives position 1, while 99 gives -1 and is raised to 0.
    position = std::max(IndexOf(values, value), 0);
    // Every button gets a state, not just the chosen one, so that an earlier choice is cleared.
    for (size_t i = 0; i < ids.size(); ++i) {
      owner->DlgSetCheck(ids[i], static_cast<int>(i) == position ? BST_CHECKED : BST_UNCHECKED);
    }
  } else {
    // When no button is checked, position keeps its number from the last exchange and that entry
    // is delivered again.
    for (size_t i = 0; i < ids.size(); ++i) {
      if (owner->DlgIsChecked(ids[i]) == BST_CHECKED) {
        position = static_cast<int>(i);
        break;
      }
    }
  }
  // A button may lie beyond the last value if the two lists differ in length: button 3 with three
  // values becomes position 2.
  position = std::min(position, static_cast<int>(values.size()) - 1);
  // This runs for a put as well, so a value that is not among the entries is replaced in the
  // variable by the first entry.
  value = values[static_cast<size_t>(position)];
  return 0;
}

// ---------------------------------------------------------------- single choice

const DlgItemChoice_Class::Messages& DlgItemListBox_Class::Msgs() const {
  // The order must follow the fields of Messages, since the initializer goes by position alone.
  static const Messages m{LB_RESETCONTENT, LB_ADDSTRING, LB_SETITEMDATA, LB_GETITEMDATA,
                          LB_GETCOUNT,     LB_SETCURSEL, LB_GETCURSEL};
  return m;
}

const DlgItemChoice_Class::Messages& DlgItemComboBox_Class::Msgs() const {
  // Same roles in the same order as for the list box, which lets DlgItemChoice_Class drive both
  // kinds of control with one body of code.
  static const Messages m{CB_RESETCONTENT, CB_ADDSTRING, CB_SETITEMDATA, CB_GETITEMDATA,
                          CB_GETCOUNT,     CB_SETCURSEL, CB_GETCURSEL};
  return m;
}

int DlgItemChoice_Class::DlgItem_SetEntries(const std::vector<std::string>& entry_texts,
                                            const std::vector<int>& entry_values) {
  texts = entry_texts;
  values = entry_values;
  // The control is not touched here; the new entries reach it at the next put.
  refill = 1;
  return 0;
}

// Asks for a refill even when the entries are unchanged, so the next put does not rely on what the
// control holds.
int DlgItemChoice_Class::DlgItem_Attach() {
  refill = 1;
  return 0;
}

int DlgItemChoice_Class::DlgItem_BeforeRefresh() {
  if (refill) {
    DlgItem_FillList();
    // The flag drops whatever DlgItem_FillList answers; only new entries or another attach raise
    // it again.
    refill = 0;
  }
  return 0;
}

int DlgItemChoice_Class::DlgItem_Exchange(int direction) {
  // Rows must exist before one can be selected. A get must not fill, because the reset would wipe
  // out the user's selection before it is read.
  if (direction != 0) DlgItem_BeforeRefresh();
  return DlgItem_Class<int>::DlgItem_Exchange(direction);
}

int DlgItemChoice_Class::DlgItem_FillList() {
  // Checked before the reset, so a refusal leaves the control's rows as they are.
  if (owner == nullptr || values.empty() || texts.size() != values.size()) return -1;
  const Messages& m = Msgs();
  Send(this, m.reset, 0, 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    LRESULT at = Send(this, m.add, 0, reinterpret_cast<LPARAM>(texts[i].c_str()));
    // The row number returned may differ from i in a sorted control, so i is stored with the row.
    // Adding "b" then "a" puts "a" in row 0 with data 1. A negative answer means the row was not
    // added and there is nothing to tag.
    if (at >= 0) Send(this, m.set_data, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  return 0;
}

int DlgItemChoice_Class::DlgItem_ControlXchg(int direction, int* value) {
  if (owner == nullptr || values.empty()) return -1;
  const Messages& m = Msgs();
  if (direction != 0) {
    position = std::max(IndexOf(values, *value), 0);
    int count = static_cast<int>(Send(this, m.count, 0, 0));
    // Searches by item data because row and position can differ: if the rows carry 1 and 0,
    // position 0 selects row 1.
    for (int i = 0; i < count; ++i) {
      if (Send(this, m.get_data, static_cast<WPARAM>(i), 0) == position) {
        Send(this, m.set_sel, static_cast<WPARAM>(i), 0);
        break;
      }
    }
  } else {
    // The control answers a negative number when no row is selected; -1 then stands in for the
    // data and the test below ends the get.
    LRESULT sel = Send(this, m.get_sel, 0, 0);
    LRESULT data = sel >= 0 ? Send(this, m.get_data, static_cast<WPARAM>(sel), 0) : -1;
    // Nothing chosen (or an entry that is not ours): the value stays as it
    // was rather than being read from before the first entry.
    if (data < 0 || data >= static_cast<LRESULT>(values.size())) return 0;
    position = static_cast<int>(data);
  }
  // Both directions end here, so a put of an unlisted value also changes the variable to the first
  // entry's value.
  position = std::min(position, static_cast<int>(values.size()) - 1);
  *value = values[static_cast<size_t>(position)];
  return 0;
}

// ---------------------------------------------------------------- multiple choice

int DlgItemMultiChoice_Class::DlgItem_SetEntries(const std::vector<std::string>& entry_texts,
                                                 const std::vector<int>& entry_values) {
  texts = entry_texts;
  values = entry_values;
  refill = 1;
  // Old flags belonged to the old entries by position, so they are cleared along with them.
  selected.assign(texts.size(), 0);
  return 0;
}

// As for the single choice, the next put reloads the rows; the selection flags and remembered
// positions stay.
int DlgItemMultiChoice_Class::DlgItem_Attach() {
  refill = 1;
  return 0;
}

int DlgItemMultiChoice_Class::DlgItem_BeforeRefresh() {
  if (refill) {
    DlgItem_FillList();
    refill = 0;
  }
  return 0;
}

int DlgItemMultiChoice_Class::DlgItem_Exchange(int direction) {
  // The fill comes first because the put sets the selection row by row on what the control
  // contains.
  if (direction != 0) DlgItem_BeforeRefresh();
  return DlgItemIntVector_Class::DlgItem_Exchange(direction);
}

int DlgItemMultiChoice_Class::DlgItem_FillList() {
  if (owner == nullptr || values.empty() || texts.size() != values.size()) return -1;
  Send(this, LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    LRESULT at = Send(this, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i].c_str()));
    // Tags the row with the entry's position, which later links it to its flag in selected and its
    // value in values.
    if (at >= 0) Send(this, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  return 0;
}

// Turns a set of values into one flag per entry. Values without an entry are dropped and repeats
// merge: with entries {10, 20, 30}, the vector {30, 99, 10} gives flags 1, 0, 1.
int DlgItemMultiChoice_Class::DlgItem_ValuesToFlags(const std::vector<int>& vector) {
  selected.assign(values.size(), 0);
  for (int v : vector) {
    int i = IndexOf(values, v);
    if (i >= 0) selected[static_cast<size_t>(i)] = 1;
  }
  return 0;
}

// Replaces the vector's content with the flagged values in entry order, so flags 1, 0, 1 over {10,
// 20, 30} give {10, 30}. Running both conversions in turn therefore filters and sorts a vector by
// the entries.
int DlgItemMultiChoice_Class::DlgItem_FlagsToValues(std::vector<int>& vector) {
  vector.clear();
  for (size_t i = 0; i < selected.size() && i < values.size(); ++i) {
    if (selected[i]) vector.push_back(values[i]);
  }
  return 0;
}

int DlgItemMultiChoice_Class::DlgItem_ControlXchg(int direction, std::vector<int>* value) {
  if (owner == nullptr || values.empty()) return -1;
  int count = static_cast<int>(Send(this, LB_GETCOUNT, 0, 0));
  // Item data is used as an index into selected and values, so error answers and foreign rows must
  // be ruled out first.
  auto valid = [this](LRESULT data) { return data >= 0 && data < static_cast<LRESULT>(values.size()); };
  if (direction != 0) {
    DlgItem_ValuesToFlags(*value);
    // caret_position is an entry position, not a row. One that is out of range falls back to entry
    // 0, and the loop below moves the caret to that entry's row.
    if (caret_position < 0 || caret_position >= count) {
      Send(this, LB_SETCARETINDEX, 0, 0);
      caret_position = 0;
    }
    for (int i = 0; i < count; ++i) {
      LRESULT data = Send(this, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      if (!valid(data)) continue;
      if (selected[static_cast<size_t>(data)]) {
        // This message takes the state first and the row second, unlike the neighbouring ones that
        // take the row first.
        Send(this, LB_SETSEL, 1, i);
        if (data == current_position) Send(this, LB_SETANCHORINDEX, static_cast<WPARAM>(i), 0);
      } else {
        Send(this, LB_SETSEL, 0, i);
      }
      if (data == caret_position) Send(this, LB_SETCARETINDEX, static_cast<WPARAM>(i), 0);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      LRESULT data = Send(this, LB_GETITEMDATA, static_cast<WPARAM>(i), 0);
      // The comparison with 0 also counts an error answer, which is negative, as not selected.
      if (valid(data)) selected[static_cast<size_t>(data)] = Send(this, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
    }
    // Anchor and caret arrive as rows but are remembered as entry positions, so the next put finds
    // the same entries even if their rows have moved.
    LRESULT anchor = Send(this, LB_GETANCHORINDEX, 0, 0);
    LRESULT caret = Send(this, LB_GETCARETINDEX, 0, 0);
    if (anchor >= 0) {
      LRESULT data = Send(this, LB_GETITEMDATA, static_cast<WPARAM>(anchor), 0);
      if (valid(data)) current_position = static_cast<int>(data);
    }
    if (caret >= 0) {
      LRESULT data = Send(this, LB_GETITEMDATA, static_cast<WPARAM>(caret), 0);
      if (valid(data)) caret_position = static_cast<int>(data);
    }
    // Built from the flags rather than the rows, so the result follows entry order even in a
    // sorted control.
    DlgItem_FlagsToValues(*value);
  }
  return 0;
}

// ---------------------------------------------------------------- binding

int DlgItemContainer_Class::DlgItemContainer_AddRadioValues(int* var, const std::vector<int>& ids,
                                                            const std::vector<int>& values,
                                                            const int& initial) {
  // Unusable lists add no item, yet the answer is still 0, so callers cannot tell from it whether
  // one was added. The test also makes ids.front() valid below.
  if (ids.empty() || ids.size() != values.size()) return 0;
  zkp::heapobj<DlgItemRadio_Class> typed(new DlgItemRadio_Class());
  // The group is registered under its first button's id; the full list of buttons goes in with the
  // entries.
  typed->DlgItem_Setup(owner, var, ids.front(), initial, initial, initial);
  typed->DlgItem_SetEntries(ids, values);
  Append(Handle(typed));
  return 0;
}

int DlgItemContainer_Class::DlgItemContainer_AddRadioList(int* var, const std::vector<int>& ids,
                                                          const std::vector<int>& values,
                                                          const int& initial) {
  return DlgItemContainer_AddRadioValues(var, ids, values, initial);
}

// The variable holds the button's position itself: three ids get the values 0, 1 and 2. Its
// content at binding serves as the initial value, or 0 without a variable.
int DlgItemContainer_Class::DlgItemContainer_AddRadioByPosition(int* var,
                                                                const std::vector<int>& ids) {
  std::vector<int> values(ids.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
  const int initial = var != nullptr ? *var : 0;
  return DlgItemContainer_AddRadioValues(var, ids, values, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddListByPosition(
    int* var, int id, const std::vector<std::string>& texts) {
  std::vector<int> values(texts.size());
  // Entry positions double as data values, so the variable receives 0 for the first text whatever
  // row it is shown in.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
  const int initial = var != nullptr ? *var : 0;
  return DlgItemContainer_AddListBox(var, id, texts, values, initial);
}

// Numbers the buttons from 0 like DlgItemContainer_AddRadioByPosition, but the caller supplies the
// initial value.
int DlgItemContainer_Class::DlgItemContainer_AddRadio(int* var, const std::vector<int>& ids, const int& initial) {
  std::vector<int> values(ids.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
  return DlgItemContainer_AddRadioValues(var, ids, values, initial);
}

namespace {

// One body for both single-choice controls; Item decides which messages are used. Empty or unequal
// lists add nothing and still return 0.
template <class Item>
int BindChoice(DlgItemContainer_Class& c, int* var, int id, const std::vector<std::string>& texts,
               const std::vector<int>& values, const int& initial) {
  if (texts.empty() || texts.size() != values.size()) return 0;
  zkp::heapobj<Item> typed(new Item());
  typed->DlgItem_Setup(c.owner, var, id, initial, initial, initial);
  typed->DlgItem_SetEntries(texts, values);
  c.Append(DlgItemContainer_Class::Handle(typed));
  return 0;
}

}  // namespace

int DlgItemContainer_Class::DlgItemContainer_AddListBox(int* var, int id, const std::vector<std::string>& texts,
                                                        const std::vector<int>& values, const int& initial) {
  return BindChoice<DlgItemListBox_Class>(*this, var, id, texts, values, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddComboBox(int* var, int id, const std::vector<std::string>& texts,
                                                         const std::vector<int>& values, const int& initial) {
  return BindChoice<DlgItemComboBox_Class>(*this, var, id, texts, values, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddListBoxMulti(std::vector<int>* var, int id,
                                                             const std::vector<std::string>& texts,
                                                             const std::vector<int>& values,
                                                             const std::vector<int>& initial) {
  if (texts.empty() || texts.size() != values.size()) return 0;
  zkp::heapobj<DlgItemListBoxMulti_Class> typed(new DlgItemListBoxMulti_Class());
  // Entries come before everything else because both conversions below look values up in them.
  typed->DlgItem_SetEntries(texts, values);
  // Only values that are among the entries' values survive, in entry order.
  if (var != nullptr) {
    // This rewrites the caller's vector at binding, before any dialog is shown: with entries {1,
    // 2, 3}, {3, 8, 1} becomes {1, 3}.
    typed->DlgItem_ValuesToFlags(*var);
    typed->DlgItem_FlagsToValues(*var);
  }
  std::vector<int> reduced;
  // The initial selection passes through the same filter into a vector of its own, since the
  // caller's is const. The flags then reflect it until the next exchange.
  typed->DlgItem_ValuesToFlags(initial);
  typed->DlgItem_FlagsToValues(reduced);
  typed->DlgItem_SetupVector(owner, var, id, reduced);
  Append(Handle(typed));
  return 0;
}
