// Dialog items: a dialog object binds its variables to controls, and each
// binding (an item) keeps the variable's default, an optional range and its
// working values, so that the dialog shows the variable when it opens, reads
// the controls as often as it likes, writes the variable only on OK, leaves
// it untouched on Cancel, and never loses precision by reading back a number
// the user did not edit (a value shown with five digits keeps its full value
// unless its text changed).
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "core/heapobj.h"

class BaseDialog_Class;

// The item interface; a default-made item is inert (no owner, control 0,
// every operation does nothing and returns 0).
class DlgItemBase_Class {
 public:
  DlgItemBase_Class() = default;
  virtual ~DlgItemBase_Class() = default;

  virtual void* DlgItem_GetVar() { return nullptr; }
  virtual int DlgItem_IsChanged() { return 0; }
  virtual int DlgItem_Revert() { return 0; }
  virtual int DlgItem_Commit() { return 0; }
  virtual int DlgItem_MarkPut() { return 0; }
  virtual int DlgItem_Clamp() { return 0; }
  virtual int DlgItem_Attach() { return 0; }
  virtual int DlgItem_Detach() { return 0; }
  virtual int DlgItem_Refresh() { return 0; }
  virtual int DlgItem_BeforeRefresh() { return 0; }
  virtual int DlgItem_Exchange(int /*direction*/) { return 0; }
  virtual int DlgItemShow(int flag);
  virtual int DlgItemEnable(int flag);
  virtual int DlgItemShowEnable(int show, int enable);
  virtual int DlgItemDialogOpen();
  // The owner is going away: the item forgets it and its variable, so that
  // handles still held by copies of the owner cannot reach either.
  virtual void DlgItem_Orphan() { owner = nullptr; }
  // How many readings were refused since the last call (refuse_outside);
  // the count starts again at 0.
  int DlgItem_TakeRefused() {
    const int n = refused;
    refused = 0;
    return n;
  }

  BaseDialog_Class* owner = nullptr;
  int control_id = 0;
  unsigned char keep_var_at_open = 1;
  unsigned char revertible = 1;
  // The deferred store: 1 keeps a reading in the item until the dialog is
  // accepted; 0 (write-through) stores every reading into the variable.
  unsigned char no_write_back = 1;
  // 1: a reading outside the range is refused (the item keeps its value and
  // shows it again) instead of clamped, so that a write-through variable that
  // others use meanwhile never holds a value it cannot take.
  unsigned char refuse_outside = 0;
  int refused = 0;
};

// An item over a value type T. The reference reading is what the control
// showed right after the last put (or the last reading taken over); the
// latest reading is the control's value at the last get.
template <class T>
class DlgItem_Class : public DlgItemBase_Class {
 public:
  void* DlgItem_GetVar() override { return var; }
  int DlgItem_IsChanged() override { return var != nullptr && !(*var == at_open) ? 1 : 0; }
  int DlgItem_Revert() override {
    if (!revertible) return 0;
    current = reference = latest = def;
    return DlgItem_Exchange(1);
  }
  int DlgItem_Commit() override {
    DlgItem_Exchange(0);
    if (var != nullptr) *var = current;
    return 0;
  }
  int DlgItem_MarkPut() override {
    reference = latest = current;
    return 0;
  }
  int DlgItem_Clamp() override {
    if (var == nullptr || !(min < max)) return 0;
    ClampOne(current);
    ClampOne(reference);
    ClampOne(latest);
    ClampOne(*var);
    return 0;
  }
  int DlgItem_Attach() override {
    if (keep_var_at_open == 0 && revertible == 1 && var != nullptr) *var = def;
    DlgItem_Clamp();
    if (var != nullptr) at_open = *var;
    current = reference = latest = at_open;
    return 0;
  }
  int DlgItem_Refresh() override {
    DlgItem_BeforeRefresh();
    DlgItem_Clamp();
    if (var != nullptr) current = *var;
    reference = latest = current;
    return DlgItem_Exchange(1);
  }
  int DlgItem_Exchange(int direction) override {
    if (direction != 0) {
      DlgItem_Clamp();
      DlgItem_ControlXchg(1, &current);
      DlgItem_ControlXchg(0, &reference);
      latest = reference;
    } else {
      DlgItem_ControlXchg(0, &latest);
      if (refuse_outside && min < max && (latest < min || max < latest)) {
        ++refused;
        DlgItem_ControlXchg(1, &current);
        DlgItem_ControlXchg(0, &reference);
        latest = reference;
      }
      if (!(latest == reference)) {
        reference = latest;
        current = latest;
      }
      DlgItem_Clamp();
      if (!no_write_back && var != nullptr) *var = current;
    }
    return 0;
  }
  void DlgItem_Orphan() override {
    owner = nullptr;
    var = nullptr;
  }

  virtual int DlgItem_Spare(int) { return 0; }
  // Writes the value into the control (direction 1) or reads the control
  // into it (0); -1 without owner.
  virtual int DlgItem_ControlXchg(int /*direction*/, T* /*value*/) { return -1; }
  virtual int DlgItem_Setup(BaseDialog_Class* owner_dialog, T* variable, int id, const T& initial,
                            const T& minimum, const T& maximum) {
    owner = owner_dialog;
    control_id = id;
    var = variable;
    min = minimum;
    max = maximum;
    def = initial;
    if (min < max) ClampOne(def);
    if (var != nullptr) *var = def;
    at_open = current = reference = latest = def;
    return 0;
  }

  T* var = nullptr;
  T def{};
  T min{};
  T max{};
  T at_open{};
  T current{};
  T reference{};
  T latest{};

 protected:
  void ClampOne(T& v) const {
    if (v < min) v = min;
    else if (max < v) v = max;
  }
};

class DlgItemCheck_Class : public DlgItem_Class<int> {
 public:
  int DlgItem_ControlXchg(int direction, int* value) override;
};

class DlgItemCheck3_Class : public DlgItem_Class<int> {
 public:
  int DlgItem_ControlXchg(int direction, int* value) override;
};

class DlgItemInt_Class : public DlgItem_Class<int> {
 public:
  int DlgItem_ControlXchg(int direction, int* value) override;
  std::string format = "%d";
};

class DlgItemUInt_Class : public DlgItem_Class<unsigned int> {
 public:
  int DlgItem_ControlXchg(int direction, unsigned int* value) override;
  std::string format = "%d";
};

class DlgItemDouble_Class : public DlgItem_Class<double> {
 public:
  int DlgItem_ControlXchg(int direction, double* value) override;
  std::string format = "%.5g";
};

class DlgItemString_Class : public DlgItem_Class<std::string> {
 public:
  std::string format = "%s";  // kept, not used
};

class DlgItemText_Class : public DlgItemString_Class {
 public:
  int DlgItem_ControlXchg(int direction, std::string* value) override;
};

class DlgItemIntVector_Class : public DlgItem_Class<std::vector<int>> {
 public:
  // As DlgItem_Setup without a range.
  virtual int DlgItem_SetupVector(BaseDialog_Class* owner_dialog, std::vector<int>* variable, int id,
                                  const std::vector<int>& initial) {
    return DlgItem_Setup(owner_dialog, variable, id, initial, initial, initial);
  }
};

// The items of one dialog object, in order of binding.
class DlgItemContainer_Class {
 public:
  using Handle = zkp::heapobj<DlgItemBase_Class>;

  explicit DlgItemContainer_Class(BaseDialog_Class* owner_dialog = nullptr) : owner(owner_dialog) {}
  virtual ~DlgItemContainer_Class() = default;
  DlgItemContainer_Class(const DlgItemContainer_Class&) = default;
  DlgItemContainer_Class& operator=(const DlgItemContainer_Class&) = default;

  virtual void DlgItemContainer_SetActive() { active = 1; }
  virtual void DlgItemContainer_ClearActive() { active = 0; }
  virtual int DlgItemContainer_Notify(int /*active_flag*/, int) { return 0; }
  virtual void DlgItemContainer_Clear();
  virtual void DlgItemContainer_ExchangeAll(int direction);
  virtual void DlgItemContainer_RefreshAll();
  virtual void DlgItemContainer_RevertAll();
  virtual void DlgItemContainer_CommitAll();
  virtual void DlgItemContainer_MarkPutAll();
  virtual void DlgItemContainer_AttachAll();
  virtual void DlgItemContainer_DetachAll();

  // Binding: the item is set up (its default written into the variable at
  // once) and replaces any earlier item of the same variable.
  int DlgItemContainer_AddCheck(int* var, int id, const int& initial);
  int DlgItemContainer_AddCheck3(int* var, int id, const int& initial);
  int DlgItemContainer_AddInt(int* var, int id, const int& initial);
  int DlgItemContainer_AddIntRange(int* var, int id, const int& initial, const int& minimum,
                                   const int& maximum);
  int DlgItemContainer_AddUInt(unsigned int* var, int id, const unsigned int& initial);
  // Values outside [minimum, maximum] are clamped when minimum < maximum.
  int DlgItemContainer_AddUIntRange(unsigned int* var, int id, const unsigned int& initial,
                                    const unsigned int& minimum, const unsigned int& maximum);
  int DlgItemContainer_AddDouble(double* var, int id, const double& initial);
  int DlgItemContainer_AddDoubleRange(double* var, int id, const double& initial,
                                      const double& minimum, const double& maximum);
  int DlgItemContainer_AddText(std::string* var, int id, const std::string& initial);
  // The choice items (choice_items.cpp).
  int DlgItemContainer_AddRadioValues(int* var, const std::vector<int>& ids,
                                      const std::vector<int>& values, const int& initial);
  int DlgItemContainer_AddRadio(int* var, const std::vector<int>& ids, const int& initial);
  // A radio group whose buttons stand for arbitrary values, never clamped;
  // nothing is bound when the id list is empty or the lists differ in length.
  int DlgItemContainer_AddRadioList(int* var, const std::vector<int>& ids,
                                    const std::vector<int>& values, const int& initial);
  // A radio group over the values 0 .. n-1, the variable's value as initial.
  int DlgItemContainer_AddRadioByPosition(int* var, const std::vector<int>& ids);
  // A list box over the values 0 .. n-1 (the entries' positions), the
  // variable's value as initial; nothing is bound without texts.
  int DlgItemContainer_AddListByPosition(int* var, int id, const std::vector<std::string>& texts);
  int DlgItemContainer_AddListBox(int* var, int id, const std::vector<std::string>& texts,
                                  const std::vector<int>& values, const int& initial);
  int DlgItemContainer_AddComboBox(int* var, int id, const std::vector<std::string>& texts,
                                   const std::vector<int>& values, const int& initial);
  int DlgItemContainer_AddListBoxMulti(std::vector<int>* var, int id,
                                       const std::vector<std::string>& texts,
                                       const std::vector<int>& values,
                                       const std::vector<int>& initial);

  // 0 with the index of the item bound to the variable, 1 when none.
  int DlgItemContainer_FindByVar(const void* var, int* index) const;
  // 0 with the index of the first item of the control, 1 when none.
  int DlgItemContainer_FindById(int id, int* index) const;
  int DlgItemContainer_IsChanged(const void* var);
  // Reads the control now and returns the latest reading (the variable's
  // own value when no item is bound to it).
  int DlgItemContainer_ReadInt(int* var);
  double DlgItemContainer_ReadDouble(double* var);
  // Shows the value in the control without writing the variable.
  void DlgItemContainer_WriteDouble(double* var, double value);
  // Writes the variable, then refreshes its item from it.
  void DlgItemContainer_SetDouble(double* var, double value);
  void DlgItemContainer_ForwardToItem(const void* var, int flag);
  void DlgItemContainer_ShowByVar(const void* var, int flag);
  void DlgItemContainer_Remove(const void* var);

  // Every item bound so far stores each reading into its variable at once
  // (clears the deferred store).
  void DlgItemContainer_WriteThroughAll();
  // Readings refused since the last call (see refuse_outside), as the control
  // ids of the items that refused them.
  std::vector<int> DlgItemContainer_TakeRefused();

  // Appends a set-up item, replacing one of the same variable (used by the
  // binding operations).
  void Append(Handle item);
  // The owner is going away: its items forget it (see DlgItem_Orphan).
  void OrphanItemsOf(const BaseDialog_Class* dialog);

  BaseDialog_Class* owner = nullptr;
  int active = 0;
  std::vector<Handle> items;
};
