// Dialog items whose control offers a choice among fixed entries: a radio
// group, single-choice list and combo boxes, and a multiple-selection list
// box. Each entry stands for a data value, so the bound variable holds the
// data value, not the entry's position; a sorted control keeps the link
// through each entry's item data (its position in the item's own list).
#pragma once
#include <string>
#include <vector>

#include "core/dialog_items.h"
#include "platform/win_types.h"

class DlgItemRadio_Class : public DlgItem_Class<int> {
 public:
  int DlgItem_ControlXchg(int direction, int* value) override;
  // Put (direction nonzero): selects the button of the first entry equal to
  // value (the first button when none is). Get: value = the entry of the
  // selected button (the first checked one; unchanged when none is). -1 without owner or values.
  int DlgItemRadio_Exchange(int direction, int& value);
  virtual int DlgItem_SetEntries(const std::vector<int>& control_ids, const std::vector<int>& entry_values);

  int position = 0;
  std::vector<int> ids;
  std::vector<int> values;
};

class DlgItemChoice_Class : public DlgItem_Class<int> {
 public:
  int DlgItem_Attach() override;
  int DlgItem_BeforeRefresh() override;
  int DlgItem_Exchange(int direction) override;
  int DlgItem_ControlXchg(int direction, int* value) override;
  virtual int DlgItem_FillList();
  virtual int DlgItem_SetEntries(const std::vector<std::string>& entry_texts,
                                 const std::vector<int>& entry_values);

  std::vector<std::string> texts;
  std::vector<int> values;
  int position = 0;
  int refill = 0;

 protected:
  // The control's messages: list box or combo box.
  struct Messages {
    UINT reset, add, set_data, get_data, count, set_sel, get_sel;
  };
  virtual const Messages& Msgs() const = 0;
};

class DlgItemListBox_Class : public DlgItemChoice_Class {
 protected:
  const Messages& Msgs() const override;
};

class DlgItemComboBox_Class : public DlgItemChoice_Class {
 protected:
  const Messages& Msgs() const override;
};

class DlgItemMultiChoice_Class : public DlgItemIntVector_Class {
 public:
  int DlgItem_Attach() override;
  int DlgItem_BeforeRefresh() override;
  int DlgItem_Exchange(int direction) override;
  int DlgItem_ControlXchg(int direction, std::vector<int>* value) override;
  virtual int DlgItem_FillList();
  virtual int DlgItem_SetEntries(const std::vector<std::string>& entry_texts,
                                 const std::vector<int>& entry_values);
  virtual int DlgItem_FlagsToValues(std::vector<int>& vector);
  virtual int DlgItem_ValuesToFlags(const std::vector<int>& vector);

  std::vector<std::string> texts;
  std::vector<int> values;
  std::vector<unsigned char> selected;
  int refill = 0;
  int current_position = 0;
  int caret_position = 0;
};

class DlgItemListBoxMulti_Class : public DlgItemMultiChoice_Class {};
