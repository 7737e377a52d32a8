// The bindings the simulator dialogs add: the unsigned range, radio groups
// and list boxes by position or by value, the write-through mode (every
// reading stored at once, Cancel undoing nothing) and refused readings.
#include <gtest/gtest.h>

#include "core/choice_items.h"
#include "core/dialog_items.h"
#include "tests/core/dialog_fixture.h"

namespace {

using namespace platform;
using zt::TestDialog;

class DialogBindingsTest : public zt::DialogFixture {};

TEST_F(DialogBindingsTest, AnUnsignedRangeClampsWhatIsTyped) {
  struct Case {
    const char* typed;
    unsigned stored;
  } const cases[] = {
      {"0", 1u}, {"45", 30u}, {"-1", 1u}, {"17", 17u}, {"1e12", 30u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestDialog dlg;
    unsigned v = 5;
    dlg.items.DlgItemContainer_AddUIntRange(&v, 201, v, 1u, 30u);
    script.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(Text(r, 201), "5");
      Type(r, 201, c.typed);
      Click(r, IDOK);
    });
    DialogDisplay(&dlg);
    EXPECT_EQ(v, c.stored);
  }
}

TEST_F(DialogBindingsTest, RadioGroupsByValueAndByPosition) {
  // Values 0, 1, 99 with the variable at 1: the second button; the third
  // stores 99; a value not among them shows the first button and the next
  // reading stores the first button's value.
  struct Case {
    int start;
    int shown;    // control id checked when the dialog opens
    int clicked;  // 0: nothing clicked
    int stored;
  } const byValue[] = {
      {1, 206, 207, 99},
      {1, 206, 0, 1},
      {2, 205, 0, 0},
      {99, 207, 205, 0},
  };
  for (const Case& c : byValue) {
    SCOPED_TRACE(c.start);
    TestDialog dlg;
    int v = c.start;
    dlg.items.DlgItemContainer_AddRadioList(&v, {205, 206, 207}, {0, 1, 99}, v);
    script.Dialog([&](const DialogRequest& r) {
      EXPECT_EQ(IsDlgButtonChecked(r.dialog, c.shown), BST_CHECKED);
      if (c.clicked != 0) Click(r, c.clicked);
      Click(r, IDOK);
    });
    DialogDisplay(&dlg);
    EXPECT_EQ(v, c.stored);
  }
  // By position: the variable is its own initial value.
  TestDialog dlg;
  int v = 2;
  dlg.items.DlgItemContainer_AddRadioByPosition(&v, {205, 206, 207});
  EXPECT_EQ(v, 2);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 207), BST_CHECKED);
    Click(r, 206);
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 1);
}

TEST_F(DialogBindingsTest, MismatchedOrEmptyListsBindNothing) {
  TestDialog dlg;
  int v = 4;
  dlg.items.DlgItemContainer_AddRadioList(&v, {205, 206, 207}, {0, 1}, 0);
  dlg.items.DlgItemContainer_AddRadioList(&v, {}, {}, 0);
  dlg.items.DlgItemContainer_AddListByPosition(&v, 208, {});
  EXPECT_TRUE(dlg.items.items.empty());
  EXPECT_EQ(v, 4);
}

TEST_F(DialogBindingsTest, AListByPositionStoresTheLinesPosition) {
  TestDialog dlg;
  int v = 1;
  // The template's list sorts: the positions are those of the texts given.
  dlg.items.DlgItemContainer_AddListByPosition(&v, 208, {"c line", "a line", "b line"});
  script.Dialog([&](const DialogRequest& r) {
    HWND list = Item(r, 208);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);  // "a line", position 1
    UserSelect(list, 2);                                  // "c line"
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 0);
}

TEST_F(DialogBindingsTest, WriteThroughStoresEveryReadingAndCancelKeepsThem) {
  TestDialog dlg;
  double d = 1.5;
  int radio = 0;
  int deferred = 3;
  dlg.items.DlgItemContainer_AddDouble(&d, 201, d);
  dlg.items.DlgItemContainer_AddRadioByPosition(&radio, {205, 206, 207});
  dlg.items.DlgItemContainer_WriteThroughAll();
  dlg.items.DlgItemContainer_AddInt(&deferred, 202, deferred);  // bound after: deferred
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 201, "2.25");
    Type(r, 202, "9");
    Click(r, 207);
    dlg.BaseDialog_GetData();
    EXPECT_EQ(d, 2.25);
    EXPECT_EQ(radio, 2);
    EXPECT_EQ(deferred, 3);
    Type(r, 201, "4");
    dlg.BaseDialog_GetData();
    EXPECT_EQ(d, 4.0);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(d, 4.0);
  EXPECT_EQ(radio, 2);
  EXPECT_EQ(deferred, 3);
}

TEST_F(DialogBindingsTest, ARefusedReadingNeverReachesTheVariable) {
  TestDialog dlg;
  double clock = 1e6;
  dlg.items.DlgItemContainer_AddDoubleRange(&clock, 201, clock, 1.0, 1e9);
  dlg.items.DlgItemContainer_WriteThroughAll();
  dlg.items.items.back()->refuse_outside = 1;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 201, "0");
    dlg.BaseDialog_GetData();
    EXPECT_EQ(clock, 1e6);
    EXPECT_EQ(Text(r, 201), "1e+06");  // shown again
    EXPECT_EQ(dlg.items.DlgItemContainer_TakeRefused(), std::vector<int>{201});
    EXPECT_TRUE(dlg.items.DlgItemContainer_TakeRefused().empty());
    Type(r, 201, "2e6");
    dlg.BaseDialog_GetData();
    EXPECT_EQ(clock, 2e6);
    EXPECT_TRUE(dlg.items.DlgItemContainer_TakeRefused().empty());
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(clock, 2e6);
}

}  // namespace
