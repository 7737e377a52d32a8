/*
 * Moves values between a dialog's variables and its controls. Each item kind supplies
 * DlgItem_ControlXchg, which converts one value to or from its control; the DlgItem_Class template
 * decides when to call it and whether a reading counts as an edit. The container binds items, runs
 * one operation over all of them, or finds a single item by the address of its variable. Attaching
 * must come before editing, because it records the opening value that the changed flag is measured
 * against, and committing reads the controls once more, so it needs the window.
 */
#include "core/dialog_items.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/base_dialog.h"
#include "core/str_utils.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace {

// Reads from the owner's window without the length limit of ItemGetDouble. The owner must not be
// null; callers test it first.
std::string WholeText(BaseDialog_Class* owner, int id) {
  return platform::GetDlgItemTextS(owner->window, id);
}

std::string FormatValue(const std::string& format, long long v) {
  char buffer[64];
  // The value is narrowed to int because the items' format is "%d"; a format expecting a wider
  // type would not match the argument.
  std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<int>(v));
  return buffer;
}

// Truncation toward zero of a double that may lie outside the target range
// (the result is then cut to the range rather than undefined).
long long TruncateToInt64(double v) {
  // NaN fails both comparisons below and has no defined conversion to an integer, so it is taken
  // out first; strtod does accept the text "nan".
  if (std::isnan(v)) return 0;
  // The limit lies just under 2^63 (about 9.223e18), so whatever passes both tests can be cast.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<long long>(v);
}

}  // namespace

int DlgItemBase_Class::DlgItemShow(int flag) {
  if (owner == nullptr) return 0;
  owner->DlgShowItem(control_id, flag);
  return 0;
}

int DlgItemBase_Class::DlgItemEnable(int flag) {
  if (owner == nullptr) return 0;
  owner->DlgEnableItem(control_id, flag);
  return 0;
}

int DlgItemBase_Class::DlgItemShowEnable(int show, int enable) {
  DlgItemShow(show);
  DlgItemEnable(enable);
  return 0;
}

int DlgItemBase_Class::DlgItemDialogOpen() { return owner != nullptr ? owner->open : 0; }

// A put treats any nonzero value as checked. The variable's own number survives: with 7 the
// read-back goes into the reference only, and current stays 7 until a reading differs from it.
int DlgItemCheck_Class::DlgItem_ControlXchg(int direction, int* value) {
  if (owner == nullptr) return -1;
  if (direction != 0) owner->DlgSetCheck(control_id, *value != 0 ? BST_CHECKED : BST_UNCHECKED);
  else *value = owner->DlgIsChecked(control_id);
  return 0;
}

int DlgItemCheck3_Class::DlgItem_ControlXchg(int direction, int* value) {
  if (owner == nullptr) return -1;
  if (direction != 0) {
    // Values other than 0 and 1, negative ones included, show as the indeterminate state.
    int state = *value == 0 ? BST_UNCHECKED : *value == 1 ? BST_CHECKED : BST_INDETERMINATE;
    owner->DlgSetCheck(control_id, state);
  } else {
    *value = owner->DlgIsChecked(control_id);
  }
  return 0;
}

// Parsing as a double accepts more than plain integers: "2.9" gives 2, "-2.9" gives -2 and "1e3"
// gives 1000. Text without a number gives 0, which a range of 1 to 10 then turns into 1, unless
// the item refuses readings outside its range.
int DlgItemInt_Class::DlgItem_ControlXchg(int direction, int* value) {
  if (owner == nullptr) return -1;
  if (direction != 0) {
    owner->DlgSetText(control_id, FormatValue(format, *value));
  } else {
    long long v = TruncateToInt64(std::strtod(WholeText(owner, control_id).c_str(), nullptr));
    // Cut to the int range before narrowing: "3000000000" becomes 2147483647 rather than wrapping
    // to a negative number.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = static_cast<int>(v);
  }
  return 0;
}

int DlgItemUInt_Class::DlgItem_ControlXchg(int direction, unsigned int* value) {
  if (owner == nullptr) return -1;
  if (direction != 0) {
    owner->DlgSetText(control_id, FormatValue(format, static_cast<int>(*value)));
  } else {
    long long v = TruncateToInt64(std::strtod(WholeText(owner, control_id).c_str(), nullptr));
    // A negative entry is below every unsigned value: 0, not its wrap-around
    // (which a range would then clamp to the top).
    if (v < 0) v = 0;
    if (v > UINT32_MAX) v = UINT32_MAX;
    *value = static_cast<unsigned int>(v);
  }
  return 0;
}

// The text carries fewer digits than the value. A put of 1234.5678 shows "1234.6", and the
// template reads that back as the reference. A later reading of 1234.6 equals the reference, so
// current keeps 1234.5678; only a different number replaces it. The read-back must therefore use
// the same parsing as an ordinary reading.
int DlgItemDouble_Class::DlgItem_ControlXchg(int direction, double* value) {
  if (owner == nullptr) return -1;
  if (direction != 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format.c_str(), *value);
    owner->DlgSetText(control_id, buffer);
  } else {
    *value = std::strtod(WholeText(owner, control_id).c_str(), nullptr);
  }
  return 0;
}

// Windows edit controls break lines with CR LF, while the variable keeps a bare "\n"; the
// conversion is undone on reading so that carriage returns do not reach the variable.
int DlgItemText_Class::DlgItem_ControlXchg(int direction, std::string* value) {
  if (owner == nullptr) return -1;
  if (direction != 0) owner->DlgSetText(control_id, CrLfNormalize(*value));
  else *value = RemoveCR(WholeText(owner, control_id));
  return 0;
}

// ---------------------------------------------------------------- container

void DlgItemContainer_Class::DlgItemContainer_Clear() {
  items.clear();
  items.shrink_to_fit();
}

void DlgItemContainer_Class::DlgItemContainer_ExchangeAll(int direction) {
  DlgItemContainer_Notify(active, 0);
  for (auto& item : items) item->DlgItem_Exchange(direction);
}

// The variables are the source here, so edits not yet stored in them are lost from the controls.
void DlgItemContainer_Class::DlgItemContainer_RefreshAll() {
  for (auto& item : items) item->DlgItem_Refresh();
  DlgItemContainer_Notify(active, 0);
}

void DlgItemContainer_Class::DlgItemContainer_RevertAll() {
  for (auto& item : items) item->DlgItem_Revert();
}

// Each item takes a last reading before it stores its value, so this has to run while the controls
// still exist.
void DlgItemContainer_Class::DlgItemContainer_CommitAll() {
  DlgItemContainer_Notify(active, 0);
  for (auto& item : items) item->DlgItem_Commit();
}

void DlgItemContainer_Class::DlgItemContainer_MarkPutAll() {
  DlgItemContainer_Notify(active, 0);
  for (auto& item : items) item->DlgItem_MarkPut();
}

// Clamping precedes the recording of the opening value: a variable of 12 with range 1 to 10
// becomes 10, is recorded as 10 and does not count as changed.
void DlgItemContainer_Class::DlgItemContainer_AttachAll() {
  for (auto& item : items) item->DlgItem_Attach();
}

void DlgItemContainer_Class::DlgItemContainer_DetachAll() {
  for (auto& item : items) item->DlgItem_Detach();
}

// From then on a reading is stored even if the user cancels later, so cancelling no longer leaves
// these variables as they were.
void DlgItemContainer_Class::DlgItemContainer_WriteThroughAll() {
  for (auto& item : items) item->no_write_back = 0;
}

// Taking the counts resets them. An item that refused three readings contributes its id once.
std::vector<int> DlgItemContainer_Class::DlgItemContainer_TakeRefused() {
  std::vector<int> ids;
  for (auto& item : items)
    if (item->DlgItem_TakeRefused() > 0) ids.push_back(item->control_id);
  return ids;
}

// Removing first keeps at most one item per variable, which the lookups by address rely on. The
// replacement goes to the end, so the binding order changes.
void DlgItemContainer_Class::Append(Handle item) {
  DlgItemContainer_Remove(item->DlgItem_GetVar());
  items.push_back(item);
}

void DlgItemContainer_Class::OrphanItemsOf(const BaseDialog_Class* dialog) {
  for (auto& item : items) {
    // The owner is compared because a copied container can hold items that belong to another
    // dialog; those stay usable.
    if (DlgItemBase_Class* p = item.peek(); p != nullptr && p->owner == dialog) p->DlgItem_Orphan();
  }
}

namespace {

// Setup must precede Append: Append finds the earlier item through the new item's variable, which
// is null until Setup has run. Setup also writes the default into the variable, so var has to
// outlive the item or the item must be orphaned.
template <class Item, class T>
int Bind(DlgItemContainer_Class& c, T* var, int id, const T& initial, const T& minimum, const T& maximum) {
  zkp::heapobj<Item> typed(new Item());
  typed->DlgItem_Setup(c.owner, var, id, initial, minimum, maximum);
  c.Append(DlgItemContainer_Class::Handle(typed));
  return 0;
}

}  // namespace

// Passing the initial value as both limits means no range, since clamping happens only when
// minimum < maximum. The other operations without a range do the same.
int DlgItemContainer_Class::DlgItemContainer_AddCheck(int* var, int id, const int& initial) {
  return Bind<DlgItemCheck_Class>(*this, var, id, initial, initial, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddCheck3(int* var, int id, const int& initial) {
  return Bind<DlgItemCheck3_Class>(*this, var, id, initial, initial, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddInt(int* var, int id, const int& initial) {
  return Bind<DlgItemInt_Class>(*this, var, id, initial, initial, initial);
}

// The default is clamped as well: an initial 50 with range 1 to 10 sets the variable to 10 at
// once.
int DlgItemContainer_Class::DlgItemContainer_AddIntRange(int* var, int id, const int& initial,
                                                         const int& minimum, const int& maximum) {
  return Bind<DlgItemInt_Class>(*this, var, id, initial, minimum, maximum);
}

int DlgItemContainer_Class::DlgItemContainer_AddUInt(unsigned int* var, int id, const unsigned int& initial) {
  return Bind<DlgItemUInt_Class>(*this, var, id, initial, initial, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddUIntRange(unsigned int* var, int id,
                                                          const unsigned int& initial,
                                                          const unsigned int& minimum,
                                                          const unsigned int& maximum) {
  return Bind<DlgItemUInt_Class>(*this, var, id, initial, minimum, maximum);
}

int DlgItemContainer_Class::DlgItemContainer_AddDouble(double* var, int id, const double& initial) {
  return Bind<DlgItemDouble_Class>(*this, var, id, initial, initial, initial);
}

int DlgItemContainer_Class::DlgItemContainer_AddDoubleRange(double* var, int id, const double& initial,
                                                            const double& minimum, const double& maximum) {
  return Bind<DlgItemDouble_Class>(*this, var, id, initial, minimum, maximum);
}

int DlgItemContainer_Class::DlgItemContainer_AddText(std::string* var, int id, const std::string& initial) {
  return Bind<DlgItemText_Class>(*this, var, id, initial, initial, initial);
}

int DlgItemContainer_Class::DlgItemContainer_FindByVar(const void* var, int* index) const {
  for (size_t i = 0; i < items.size(); ++i) {
    DlgItemBase_Class* p = items[i].peek();
    // The null test keeps a null address from matching orphaned items, whose variable is null too.
    if (p != nullptr && var != nullptr && p->DlgItem_GetVar() == var) {
      if (index != nullptr) *index = static_cast<int>(i);
      return 0;
    }
  }
  return 1;
}

int DlgItemContainer_Class::DlgItemContainer_FindById(int id, int* index) const {
  for (size_t i = 0; i < items.size(); ++i) {
    DlgItemBase_Class* p = items[i].peek();
    if (p != nullptr && p->control_id == id) {
      if (index != nullptr) *index = static_cast<int>(i);
      return 0;
    }
  }
  return 1;
}

// Compares the variable, not the control, with the opening value; an edit held back by the
// deferred store does not count until it is committed.
int DlgItemContainer_Class::DlgItemContainer_IsChanged(const void* var) {
  int i = 0;
  if (DlgItemContainer_FindByVar(var, &i) != 0) return 0;
  return items[static_cast<size_t>(i)]->DlgItem_IsChanged();
}

namespace {

template <class T>
DlgItem_Class<T>* Typed(DlgItemContainer_Class& c, T* var) {
  int i = 0;
  if (c.DlgItemContainer_FindByVar(var, &i) != 0) return nullptr;
  // The address alone does not prove the value type, so an item over another type yields null, and
  // callers treat it as not bound.
  return dynamic_cast<DlgItem_Class<T>*>(c.items[static_cast<size_t>(i)].get());
}

}  // namespace

// With a range of 1 to 10, a typed 15 returns 10, but the control goes on showing 15, as nothing
// is written back unless the item refuses such readings.
int DlgItemContainer_Class::DlgItemContainer_ReadInt(int* var) {
  DlgItem_Class<int>* item = Typed(*this, var);
  if (item == nullptr) return var != nullptr ? *var : 0;
  item->DlgItem_Exchange(0);
  item->DlgItem_Clamp();
  return item->latest;
}

double DlgItemContainer_Class::DlgItemContainer_ReadDouble(double* var) {
  DlgItem_Class<double>* item = Typed(*this, var);
  if (item == nullptr) return var != nullptr ? *var : 0.0;
  item->DlgItem_Exchange(0);
  item->DlgItem_Clamp();
  // This is the number as displayed: an unedited 1234.5678 comes back as 1234.6, while current
  // keeps the full value.
  return item->latest;
}

void DlgItemContainer_Class::DlgItemContainer_WriteDouble(double* var, double value) {
  DlgItem_Class<double>* item = Typed(*this, var);
  if (item == nullptr) return;
  item->current = item->reference = item->latest = value;
  // Clamped before it is shown, so 1.7 in a range of 0 to 1 appears as 1.
  item->DlgItem_Clamp();
  item->DlgItem_ControlXchg(1, &item->current);
}

void DlgItemContainer_Class::DlgItemContainer_SetDouble(double* var, double value) {
  if (var == nullptr) return;
  *var = value;
  // The variable is already written, as the refresh takes its value from there; it is set even
  // when no item is bound to it.
  DlgItem_Class<double>* item = Typed(*this, var);
  if (item != nullptr) item->DlgItem_Refresh();
}

void DlgItemContainer_Class::DlgItemContainer_ForwardToItem(const void* var, int flag) {
  int i = 0;
  if (DlgItemContainer_FindByVar(var, &i) == 0) items[static_cast<size_t>(i)]->DlgItemEnable(flag);
}

void DlgItemContainer_Class::DlgItemContainer_ShowByVar(const void* var, int flag) {
  int i = 0;
  if (DlgItemContainer_FindByVar(var, &i) == 0) items[static_cast<size_t>(i)]->DlgItemShow(flag);
}

void DlgItemContainer_Class::DlgItemContainer_Remove(const void* var) {
  int i = 0;
  // Later items move down by one, so an index obtained earlier is no longer valid. The variable
  // keeps its value.
  if (DlgItemContainer_FindByVar(var, &i) == 0) items.erase(items.begin() + i);
}
