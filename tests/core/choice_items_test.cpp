// Choice items (radio groups, list and combo boxes, multiple-selection
// lists) and the demonstration dialog, driven through the controls.
#include "core/choice_items.h"

#include <gtest/gtest.h>

#include "core/dialog_item_demo.h"
#include "tests/core/dialog_fixture.h"

namespace {

using namespace platform;
using zt::TestDialog;

class ChoiceItemsTest : public zt::DialogFixture {
 protected:
  static std::string Entry(HWND list, int i, bool combo = false) {
    // Neither message carries a buffer size, so an entry must fit in 63 characters plus the
    // terminator.
    char text[64] = {};
    SendMessage(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    return text;
  }
};

TEST_F(ChoiceItemsTest, ASortedListKeepsEachEntrysValue) {
  TestDialog dlg;
  int v = 0;
  // The value 7 belongs to B and 3 to A. The control sorts A to index 0, so the value has to
  // follow its text: index 1 is B and must store 7, although 3 was second in the list given.
  dlg.items.DlgItemContainer_AddListBox(&v, 208, {"B", "A"}, {7, 3}, 3);
  script.Dialog([&](const DialogRequest& r) {
    HWND list = Item(r, 208);
    EXPECT_EQ(Entry(list, 0), "A");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);  // 3 is A
    UserSelect(list, 1);
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 7);
}

TEST_F(ChoiceItemsTest, AListWithNothingChosenLeavesItsVariable) {
  TestDialog dlg;
  int v = 0;
  dlg.items.DlgItemContainer_AddListBox(&v, 208, {"x", "y"}, {5, 6}, 6);
  // Bound without a variable: OK must pass over it without storing anything.
  dlg.items.DlgItemContainer_AddComboBox(nullptr, 209, {"p"}, {1}, 1);
  script.Dialog([&](const DialogRequest& r) {
    // Index -1 clears the selection. The reading then finds no entry, and `v` keeps the 6 written
    // at binding.
    SendMessage(Item(r, 208), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 6);
}

TEST_F(ChoiceItemsTest, AComboStoresTheValueOfTheChosenEntry) {
  TestDialog dlg;
  int v = 0;
  // 99 is not among the values. It is still stored in the variable at binding, while the control
  // falls back to "zeta", the first entry as given and not the first after sorting.
  dlg.items.DlgItemContainer_AddComboBox(&v, 209, {"zeta", "alpha", "mu"}, {26, 1, 12}, 99);
  EXPECT_EQ(v, 99);  // bound as given
  script.Dialog([&](const DialogRequest& r) {
    HWND combo = Item(r, 209);
    EXPECT_EQ(GetWindowTextS(combo), "zeta");  // a value not among them shows the first entry
    // Index 1 counts in sorted order, so it is "mu", whose value is 12.
    UserSelect(combo, 1);  // sorted: alpha, mu, zeta
    EXPECT_EQ(GetWindowTextS(combo), "mu");
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 12);
}

TEST_F(ChoiceItemsTest, RadioGroupsMapButtonsToValues) {
  TestDialog dlg;
  int v = 0;
  dlg.items.DlgItemContainer_AddRadioValues(&v, {205, 206, 207}, {10, 20, 30}, 20);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 206), BST_CHECKED);
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 20);
  // The variable is changed between two displays, and the next display picks it up. 99 matches no
  // button, so the first one is shown, and OK stores its value 10 although nothing was clicked.
  v = 99;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 205), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 206), BST_UNCHECKED);
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 10);
  // The item takes the first checked button.
  script.Dialog([&](const DialogRequest& r) {
    // `CheckDlgButton` with one id sets one button and does not clear its neighbours as a click
    // would. That leaves 206 and 207 both checked, and 206, being earlier in the list, gives 20.
    // Button 205 has to be cleared by hand because the stored 10 had checked it.
    CheckDlgButton(r.dialog, 206, BST_CHECKED);
    CheckDlgButton(r.dialog, 207, BST_CHECKED);
    CheckDlgButton(r.dialog, 205, BST_UNCHECKED);
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 20);
}

TEST_F(ChoiceItemsTest, BindingsWithMismatchedListsAddNothing) {
  TestDialog dlg;
  int v = 4;
  std::vector<int> m{1};
  // In turn: fewer values than buttons, no buttons, no entries, more values than texts, fewer
  // values than texts. A rejected binding does not write its initial value either, so `v` stays 4,
  // not 1.
  dlg.items.DlgItemContainer_AddRadioValues(&v, {205, 206, 207}, {1, 2}, 1);
  dlg.items.DlgItemContainer_AddRadio(&v, {}, 1);
  dlg.items.DlgItemContainer_AddListBox(&v, 208, {}, {}, 1);
  dlg.items.DlgItemContainer_AddComboBox(&v, 209, {"a"}, {1, 2}, 1);
  dlg.items.DlgItemContainer_AddListBoxMulti(&m, 210, {"a", "b"}, {1}, {1});
  EXPECT_TRUE(dlg.items.items.empty());
  EXPECT_EQ(v, 4);
}

TEST_F(ChoiceItemsTest, AMultipleSelectionKeepsOnlyKnownValuesInEntryOrder) {
  TestDialog dlg;
  std::vector<int> v{9, 3};
  // The starting selection {2, 42, 3} is reduced to known values and put in the order of the
  // entries as given (3, 1, 2): 42 drops out and {3, 2} remains.
  dlg.items.DlgItemContainer_AddListBoxMulti(&v, 210, {"c", "a", "b"}, {3, 1, 2}, {2, 42, 3});
  EXPECT_EQ(v, (std::vector<int>{3, 2}));
  script.Dialog([&](const DialogRequest& r) {
    HWND list = Item(r, 210);
    EXPECT_EQ(Entry(list, 0), "a");
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 0, 0), 0);  // a = 1
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 1, 0), 1);  // b = 2
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 2, 0), 1);  // c = 3
    UserSelect(list, 0);  // toggles a on
    UserSelect(list, 2);  // toggles c off
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  // With c off and a on, the entries given as 3, 1, 2 leave 1 and 2 selected.
  EXPECT_EQ(v, (std::vector<int>{1, 2}));
}

TEST_F(ChoiceItemsTest, TheDemonstrationDialogBindsAndReadsEveryKind) {
  // The demonstration object is reached through a shared accessor and keeps its values between
  // displays, so it is reset before the defaults are checked. `demo` stays valid for both displays
  // below.
  ResetDlgItemDemo1();
  DlgItemDemo1_Class* demo = DlgItemDemo1Object();
  EXPECT_EQ(demo->list_value, 10);
  EXPECT_EQ(demo->multi_values, (std::vector<int>{2, 8}));
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "DEMO1_DLG");
    HWND list = Item(r, IDC_DEMO_LIST);
    EXPECT_EQ(Entry(list, 0), "Alpha");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessage(Item(r, IDC_DEMO_MULTI), LB_GETSELCOUNT, 0, 0), 2);
    EXPECT_EQ(GetWindowTextS(Item(r, IDC_DEMO_DROPDOWN)), "nm");
    EXPECT_EQ(GetWindowTextS(Item(r, IDC_DEMO_DROPLIST)), "three");
    EXPECT_EQ(GetWindowTextS(Item(r, IDC_DEMO_SIMPLE)), "low");
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, IDC_DEMO_CHECK), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, IDC_DEMO_CHECK3), BST_INDETERMINATE);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, IDC_DEMO_RADIO_A2), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, IDC_DEMO_RADIO_B2), BST_CHECKED);
    EXPECT_EQ(Text(r, IDC_DEMO_DOUBLE1), "0.12346");
    EXPECT_EQ(Text(r, IDC_DEMO_DOUBLE2), "632.8");
    EXPECT_EQ(Text(r, IDC_DEMO_INT1), "5");
    EXPECT_EQ(Text(r, IDC_DEMO_INT2), "-3");
    EXPECT_EQ(Text(r, IDC_DEMO_UINT), "7");
    EXPECT_EQ(Text(r, IDC_DEMO_TEXT), "sample");
    EXPECT_EQ(Text(r, IDC_DEMO_TEXTML), "first line\r\nsecond line");
    // Change every one of them as a user would.
    UserSelect(list, 2);  // Gamma
    UserSelect(Item(r, IDC_DEMO_MULTI), 0, true);  // ctrl-click adds Blue
    UserSelect(Item(r, IDC_DEMO_DROPDOWN), 2);  // micron (not sorted)
    UserSelect(Item(r, IDC_DEMO_DROPLIST), 0);
    UserSelect(Item(r, IDC_DEMO_SIMPLE), 1);
    UserClick(Item(r, IDC_DEMO_CHECK));
    // The three-state box starts indeterminate, and the next state after that is unchecked, so one
    // click gives 0.
    UserClick(Item(r, IDC_DEMO_CHECK3));
    UserClick(Item(r, IDC_DEMO_RADIO_A3));
    UserClick(Item(r, IDC_DEMO_RADIO_B1));
    Type(r, IDC_DEMO_DOUBLE1, "7");  // above the range [0, 1]
    Type(r, IDC_DEMO_DOUBLE2, "1e3");
    Type(r, IDC_DEMO_INT1, "0");
    Type(r, IDC_DEMO_INT2, "12");
    Type(r, IDC_DEMO_UINT, "8");
    Type(r, IDC_DEMO_TEXT, "new");
    Type(r, IDC_DEMO_TEXTML, "a\r\nb");
    Click(r, IDOK);
  });
  EXPECT_EQ(DlgItemDemo1Show(), 1);
  // These are the values stored by OK, not the texts typed: 7 was cut to the upper limit 1.0, "0"
  // in the first integer became 1, and the line break "\r\n" of the control became "\n".
  EXPECT_EQ(demo->list_value, 30);
  EXPECT_EQ(demo->multi_values, (std::vector<int>{2, 4, 8}));
  EXPECT_EQ(demo->dropdown_value, 2);
  EXPECT_EQ(demo->droplist_value, 1);
  EXPECT_EQ(demo->simple_value, 1);
  EXPECT_EQ(demo->check, 0);
  EXPECT_EQ(demo->check3, 0);
  // The two groups store different things for a click: the third button of group A gives 2, the
  // first button of group B gives 100.
  EXPECT_EQ(demo->radio_a, 2);
  EXPECT_EQ(demo->radio_b, 100);
  EXPECT_EQ(demo->double1, 1.0);
  EXPECT_EQ(demo->double2, 1000.0);
  EXPECT_EQ(demo->int1, 1);
  EXPECT_EQ(demo->int2, 12);
  EXPECT_EQ(demo->uint1, 8u);
  EXPECT_EQ(demo->text, "new");
  EXPECT_EQ(demo->lines, "a\nb");
  // The log is read after the first display has returned, so it must hold the entries from before,
  // during and after the dialog.
  std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  EXPECT_NE(log.find("BEFORE DialogDisplay"), std::string::npos);
  EXPECT_NE(log.find("AFTER DialogDisplay, RTN=1"), std::string::npos);
  EXPECT_NE(log.find("DlgItemDemo1: DialogWM_INITDIALOG_Local"), std::string::npos);
  EXPECT_NE(log.find("list=30 (1)"), std::string::npos);

  // Its buttons: defaults back in the controls, values set through the container.
  script.Dialog([&](const DialogRequest& r) {
    // Revert changes the controls only: the text goes back to -3 while the variable still holds
    // 12, as the check after Cancel confirms.
    Click(r, IDC_DEMO_REVERT);
    EXPECT_EQ(Text(r, IDC_DEMO_INT2), "-3");
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, IDC_DEMO_RADIO_A2), BST_CHECKED);
    Click(r, IDC_DEMO_SETVALUES);
    EXPECT_EQ(Text(r, IDC_DEMO_DOUBLE1), "0.5");
    // Setting values through the container also reaches just the controls; the variable keeps the
    // 1000 committed by the first display.
    EXPECT_EQ(demo->double2, 1000.0);
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(DlgItemDemo1Show(), 0);
  EXPECT_EQ(demo->int2, 12);  // Cancel: nothing written
}

}  // namespace
