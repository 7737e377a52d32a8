// Dialog items: display, reading, committing on OK only, ranges, and the
// counted handles that hold them.
#include "core/dialog_items.h"

#include <gtest/gtest.h>

#include "core/heapobj.h"
#include "tests/core/dialog_fixture.h"

namespace {

using namespace platform;
using zt::TestDialog;

class DialogItemsTest : public zt::DialogFixture {};

// Binding stores the initial value in the variable. The control shows it rounded, so reading the
// text back on OK would turn 0.1234567 into 0.12346; an unedited control must leave the variable
// alone.
TEST_F(DialogItemsTest, AnUneditedNumberKeepsItsFullValue) {
  TestDialog dlg;
  double v = 0;
  dlg.items.DlgItemContainer_AddDouble(&v, 201, 0.1234567);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 201), "0.12346");
    Click(r, IDOK);
  });
  // The second script waits for the second DialogDisplay, as each display uses up one script in
  // order.
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 201, "0.5");
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 0.1234567);
  EXPECT_EQ(dlg.items.DlgItemContainer_IsChanged(&v), 0);
  DialogDisplay(&dlg);
  EXPECT_EQ(v, 0.5);
  EXPECT_EQ(dlg.items.DlgItemContainer_IsChanged(&v), 1);
}

TEST_F(DialogItemsTest, RangesClampWhatIsTypedAndWhatIsBound) {
  // Typed text is converted first and clamped afterwards: 7.9 is cut to 7, and "abc" reads as 0,
  // which the range 1 to 10 raises to 1. Without a range the 0 and the 25 are stored as they are.
  struct Case {
    bool ranged;
    const char* typed;
    int stored;
  } cases[] = {{true, "25", 10}, {false, "25", 25}, {true, "-4", 1}, {true, "7.9", 7}, {true, "abc", 1}, {false, "abc", 0}};
  for (const Case& c : cases) {
    TestDialog dlg;
    int v = 0;
    if (c.ranged) dlg.items.DlgItemContainer_AddIntRange(&v, 202, 3, 1, 10);
    else dlg.items.DlgItemContainer_AddInt(&v, 202, 3);
    script.Dialog([&](const DialogRequest& r) {
      Type(r, 202, c.typed);
      Click(r, IDOK);
    });
    DialogDisplay(&dlg);
    EXPECT_EQ(v, c.stored) << c.typed << (c.ranged ? " in [1, 10]" : "");
  }
  // The initial value is clamped into the range when bound.
  TestDialog dlg;
  double d = 0;
  // The clamping happens in the call itself, with no dialog displayed: 50 lies above the maximum,
  // so d gets 1.
  dlg.items.DlgItemContainer_AddDoubleRange(&d, 201, 50.0, 0.0, 1.0);
  EXPECT_EQ(d, 1.0);
}

TEST_F(DialogItemsTest, EveryKindPutsAndGetsItsValue) {
  TestDialog dlg;
  int check = 0, check3 = 0;
  unsigned int u = 0;
  std::string lines;
  dlg.items.DlgItemContainer_AddCheck(&check, 204, 5);  // any non-zero value shows checked
  dlg.items.DlgItemContainer_AddCheck3(&check3, 212, 7);  // any other value is indeterminate
  dlg.items.DlgItemContainer_AddUInt(&u, 202, 4000000000u);
  dlg.items.DlgItemContainer_AddText(&lines, 203, "one\ntwo\rthree");
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 204), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 212), BST_INDETERMINATE);
    // 4000000000 - 4294967296 = -294967296. Reading the text back into an unsigned int wraps the
    // other way, so the value survives OK.
    EXPECT_EQ(Text(r, 202), "-294967296");  // written with "%d"
    // A lone LF and a lone CR both become CR LF for the control.
    EXPECT_EQ(Text(r, 203), "one\r\ntwo\r\nthree");
    UserClick(Item(r, 212));  // indeterminate -> unchecked
    UserType(Item(r, 203), "four\r");
    Click(r, IDOK);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(check, 5);  // shown checked and not changed: the value stays
  EXPECT_EQ(check3, 0);
  EXPECT_EQ(u, 4000000000u);  // the low 32 bits of what was shown
  EXPECT_EQ(lines, "four\none\ntwo\nthree");  // typed at the caret (the start), read without CR
}

TEST_F(DialogItemsTest, BindingAVariableAgainReplacesItsItem) {
  TestDialog dlg;
  int v = 0;
  dlg.items.DlgItemContainer_AddInt(&v, 202, 1);
  // Items are keyed by the variable's address, so this moves v from control 202 to 211 and leaves
  // one item, not two.
  dlg.items.DlgItemContainer_AddIntRange(&v, 211, 2, 0, 5);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(dlg.items.items.size(), 1u);
  int index = -1;
  // FindById returns 0 when an item is found and 1 when there is none.
  EXPECT_EQ(dlg.items.DlgItemContainer_FindById(211, &index), 0);
  EXPECT_EQ(dlg.items.DlgItemContainer_FindById(202, &index), 1);
  dlg.items.DlgItemContainer_Remove(&v);
  EXPECT_TRUE(dlg.items.items.empty());
}

TEST_F(DialogItemsTest, RevertShowsDefaultsAndReadWriteWorkOnTheControls) {
  TestDialog dlg;
  int n = 0;
  double d = 0;
  dlg.items.DlgItemContainer_AddIntRange(&n, 202, 4, 0, 9);
  dlg.items.DlgItemContainer_AddDouble(&d, 201, 2.0);
  // Assigned after binding: the dialog shows these current values, while the defaults 4 and 2 stay
  // with the items for the revert.
  n = 6;
  d = 3.0;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 202), "6");
    Type(r, 202, "12");
    // The typed 12 is clamped to 9 in the returned value only; n changes on OK, not on a read.
    EXPECT_EQ(dlg.items.DlgItemContainer_ReadInt(&n), 9);  // read now, clamped
    EXPECT_EQ(n, 6);
    dlg.items.DlgItemContainer_RevertAll();
    EXPECT_EQ(Text(r, 202), "4");
    EXPECT_EQ(Text(r, 201), "2");
    // Writes the control and not the variable, so d keeps 3.0, and the Cancel below commits
    // nothing.
    dlg.items.DlgItemContainer_WriteDouble(&d, 7.25);
    EXPECT_EQ(Text(r, 201), "7.25");
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(dlg.items.DlgItemContainer_ReadDouble(&d), 7.25);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(d, 3.0);
  int unbound = 42;
  // For a variable without an item the read returns the variable's own value.
  EXPECT_EQ(dlg.items.DlgItemContainer_ReadInt(&unbound), 42);
}

TEST_F(DialogItemsTest, ItemsWithoutOwnerDoNothing) {
  DlgItemInt_Class item;
  int v = 3;
  // With a null owner there is no control to exchange with: ControlXchg reports -1 and must leave
  // the output untouched.
  item.DlgItem_Setup(nullptr, &v, 202, 3, 3, 3);
  int out = 11;
  EXPECT_EQ(item.DlgItem_ControlXchg(0, &out), -1);
  EXPECT_EQ(out, 11);
  EXPECT_EQ(item.DlgItemDialogOpen(), 0);
}

// Counts its living objects. The destructor is virtual because a DerivedCounted may be deleted
// through a handle to Counted.
struct Counted {
  static int alive;
  Counted() { ++alive; }
  virtual ~Counted() { --alive; }
  int value = 0;
};
int Counted::alive = 0;
struct DerivedCounted : Counted {};

TEST(HeapObj, HandlesShareOneObjectAndTheLastDeletesIt) {
  {
    zkp::heapobj<DerivedCounted> typed(new DerivedCounted());
    zkp::heapobj<Counted> base(typed);
    EXPECT_EQ(base.use_count(), 2);
    base->value = 4;
    EXPECT_EQ(typed->value, 4);
    zkp::heapobj<Counted> other;
    // typed, base and other now share one object, hence 3. Giving other a new object drops that
    // count to 2 and leaves two objects alive, both gone at the end of the scope.
    other = base;
    EXPECT_EQ(other.use_count(), 3);
    other = zkp::heapobj<Counted>(new Counted());  // moves to another holder
    EXPECT_EQ(base.use_count(), 2);
    EXPECT_EQ(Counted::alive, 2);
  }
  EXPECT_EQ(Counted::alive, 0);
  // A handle made without an object holds a default one of its own, so it can be used without a
  // null check.
  zkp::heapobj<DlgItemBase_Class> empty;
  EXPECT_EQ(empty->control_id, 0);  // an inert default item
  EXPECT_EQ(empty->DlgItem_Exchange(1), 0);
  EXPECT_EQ(empty.use_count(), 1);
}

}  // namespace
