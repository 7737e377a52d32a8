// The dialog-object framework driven through the window layer's messages.
#include "core/base_dialog.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/core/dialog_fixture.h"

namespace {

using namespace platform;
using zt::TestDialog;

// The inherited `script` plays the user: a lambda passed to `script.Dialog` runs while a dialog is
// open, so it must be queued before the display call that uses it.
class BaseDialogTest : public zt::DialogFixture {};

TEST_F(BaseDialogTest, RefusedOkKeepsTheDialogOpenAndTheVariablesUntilAnOkPasses) {
  TestDialog dlg;
  double value = 0;
  dlg.items.DlgItemContainer_AddDouble(&value, 201, 1.5);
  dlg.refuse_ok = 1;
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 201, "2.5");
    Click(r, IDOK);
    EXPECT_TRUE(IsWindow(r.dialog));
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(Text(r, 201), "2.5");  // the values stay as typed
    // The flag is read when OK is handled, so clearing it inside the script affects the very next
    // click.
    dlg.refuse_ok = 0;
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&dlg), 1);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(dlg.finished_with, 1);
  // Once the display has returned, neither the global window pointer nor the object's `open` flag
  // may still refer to the ended dialog.
  EXPECT_EQ(CurrentDialogWindow.load(), nullptr);
  EXPECT_EQ(dlg.open, 0);
}

TEST_F(BaseDialogTest, CancelNeverWritesAVariableAndTheNextDisplayShowsItAgain) {
  TestDialog dlg;
  int count = 0;
  std::string name;
  dlg.items.DlgItemContainer_AddInt(&count, 202, 4);
  dlg.items.DlgItemContainer_AddText(&name, 211, "abc");
  // Two scripts are queued and used in order, one per display; the second sees what the first
  // display left behind.
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 202, "9");
    Type(r, 211, "xyz");
    dlg.BaseDialog_GetData();  // reading the controls does not write the variables
    Click(r, IDCANCEL);
  });
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(Text(r, 202), "4");
    EXPECT_EQ(Text(r, 211), "abc");
    // The key is posted to the focused control, not sent, so it travels through the dialog's
    // message loop; the display then returns 0, as it does for a clicked Cancel.
    PostMessage(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(DialogDisplay(&dlg), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(name, "abc");
  EXPECT_EQ(DialogDisplay(&dlg), 0);
}

TEST_F(BaseDialogTest, RefusedCancelKeepsTheDialogOpen) {
  TestDialog dlg;
  dlg.refuse_cancel = 1;
  script.Dialog([&](const DialogRequest& r) {
    Click(r, IDCANCEL);
    EXPECT_TRUE(IsWindow(r.dialog));
    // Cancel is refused in this test, so the script ends the dialog itself; the 7 must come back
    // from the display unchanged.
    EndDialog(r.dialog, 7);
  });
  EXPECT_EQ(DialogDisplay(&dlg), 7);
}

TEST_F(BaseDialogTest, OkWithStayOpenCommitsAndKeepsTheDialog) {
  TestDialog dlg;
  int n = 0;
  dlg.items.DlgItemContainer_AddInt(&n, 202, 1);
  script.Dialog([&](const DialogRequest& r) {
    Type(r, 202, "3");
    // With argument 1, `DialogIDOK` commits the values but leaves the dialog up and returns 0. The
    // later Cancel makes the display return 0, yet `n` stays 3, because Cancel does not undo an
    // earlier commit.
    EXPECT_EQ(dlg.DialogIDOK(1), 0);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(IsWindow(r.dialog));
    Click(r, IDCANCEL);
  });
  EXPECT_EQ(DialogDisplay(&dlg), 0);
  EXPECT_EQ(n, 3);
}

// Separates two return values: the base initialisation still runs, but its result is replaced by
// `init_result`, while the local hook returns 1 in both runs. If the hook's value decided the
// focus, the run with `init_result` 0 would fail.
class FocusDialog : public TestDialog {
 public:
  int BaseDialog_InitDisplay() override {
    BaseDialog_Class::BaseDialog_InitDisplay();
    return init_result;
  }
  int DialogWM_INITDIALOG_Local() override { return 1; }
  int init_result = 1;
};

TEST_F(BaseDialogTest, InitDisplayDecidesTheFocusAndTheLocalHookDoesNot) {
  for (int init : {1, 0}) {
    FocusDialog dlg;
    dlg.init_result = init;
    script.Dialog([&](const DialogRequest& r) {
      // With 1 the focus must be on control 201, with 0 it must be elsewhere; comparing the two
      // booleans checks both directions in one line.
      EXPECT_EQ(GetFocus() == Item(r, 201), init == 1) << init;
      Click(r, IDOK);
    });
    DialogDisplay(&dlg);
  }
}

// A failed creation reports -1 both through `finished_with` and as the return value, and the
// stacked variant must leave `ModalDepth` balanced, or later dialogs would meet the depth limit
// too early.
TEST_F(BaseDialogTest, MissingTemplateGivesMinusOneToFinishAndCaller) {
  TestDialog dlg;
  dlg.template_name = "NOT_THERE_DLG";
  EXPECT_EQ(DialogDisplay(&dlg), -1);
  EXPECT_EQ(dlg.finished_with, -1);
  EXPECT_EQ(DialogDisplayStacked(&dlg, nullptr), -1);
  EXPECT_EQ(ModalDepth, 0);
}

// Opens stacked dialogs from inside each other down to `levels`, then tries one more.
void OpenNested(zt::UiScript& script, std::vector<TestDialog>& dialogs, size_t level, INT_PTR* refused) {
  // `level` and `refused` are captured by value because `OpenNested` has returned by the time this
  // lambda runs; references to its parameters would dangle. `script` and `dialogs` belong to the
  // test and outlive the whole nest.
  script.Dialog([&script, &dialogs, level, refused](const DialogRequest& r) {
    EXPECT_EQ(ModalDepth, static_cast<int>(level) + 1);
    // The next level's script is queued before its dialog is opened. With nine dialogs, level 7
    // opens level 8, where 8 + 1 < 9 fails and the extra dialog is tried instead.
    if (level + 1 < dialogs.size()) {
      OpenNested(script, dialogs, level + 1, refused);
      DialogDisplayStacked(&dialogs[level + 1], r.dialog);
    } else {
      TestDialog tenth;
      *refused = DialogDisplayStacked(&tenth, r.dialog);
      // A refused dialog must not change the count: it is still 9 after the failed attempt.
      EXPECT_EQ(ModalDepth, 9);
    }
    EndDialog(r.dialog, 1);
  });
}

TEST_F(BaseDialogTest, TheTenthStackedDialogIsRefusedWithABox) {
  std::vector<TestDialog> dialogs(9);
  INT_PTR refused = 0;
  OpenNested(script, dialogs, 0, &refused);
  // The answer is queued up front because the box appears deep inside the nested display call
  // below, which returns only after all nine dialogs have ended.
  script.BoxAnswer(IDOK);
  EXPECT_EQ(DialogDisplayStacked(&dialogs[0], nullptr), 1);
  EXPECT_EQ(refused, -1);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  EXPECT_EQ(script.boxes_seen[0].text, "Stack Overflow. Unable to display BASE Dialog Box more than 7 levels deep.");
  EXPECT_EQ(script.boxes_seen[0].title, "ZOLTA Message");
  // The mask keeps the icon bits of the message box flags, so the button choice does not affect
  // the comparison.
  EXPECT_EQ(script.boxes_seen[0].flags & 0xF0, platform::kMbIconError);
  EXPECT_EQ(ModalDepth, 0);
}

// The depth is set directly instead of opening nine dialogs. With `DDE_mode` on, the refusal text,
// prefixed with "Error: ", replaces the earlier "OK" in `DDE_Return`, and no box may appear, since
// none is scripted.
TEST_F(BaseDialogTest, DuringARemoteCommandTheRefusalBecomesTheReply) {
  ModalDepth = 9;  // nine dialogs open
  DDE_mode = 1;
  DDE_Return = "OK";
  TestDialog dlg;
  EXPECT_EQ(DialogDisplayStacked(&dlg, nullptr), -1);
  EXPECT_EQ(DDE_Return, "Error: Stack Overflow. Unable to display BASE Dialog Box more than 7 levels deep.");
  EXPECT_TRUE(script.boxes_seen.empty());
}

TEST_F(BaseDialogTest, AMessageForAnOuterStackedDialogGoesToTheTopObject) {
  TestDialog outer, inner;
  std::vector<int> outer_ids, inner_ids;
  // Both handlers record only command 555, so other commands that reach the dialogs cannot disturb
  // the lists.
  outer.on_process = [&](int id, int) {
    if (id == 555) outer_ids.push_back(id);
  };
  inner.on_process = [&](int id, int) {
    if (id == 555) inner_ids.push_back(id);
  };
  script.Dialog([&](const DialogRequest& r) {
    HWND outer_window = r.dialog;
    script.Dialog([&, outer_window](const DialogRequest& inner_r) {
      // `SendMessage` calls the window procedure directly, so the command arrives although the
      // outer window is disabled. It is addressed to the outer window, but the inner object, being
      // on top of the stack, must handle it.
      SendMessage(outer_window, WM_COMMAND, MAKEWPARAM(555, 0), 0);
      EXPECT_FALSE(IsWindowEnabled(outer_window));
      EndDialog(inner_r.dialog, 1);
    });
    DialogDisplayStacked(&inner, r.dialog);
    // Ending the inner dialog must undo the modal state: the outer window accepts input again and
    // has the focus back.
    EXPECT_TRUE(IsWindowEnabled(r.dialog));
    EXPECT_EQ(GetFocus(), r.dialog);
    EndDialog(r.dialog, 1);
  });
  DialogDisplayStacked(&outer, nullptr);
  EXPECT_TRUE(outer_ids.empty());
  EXPECT_EQ(inner_ids, std::vector<int>{555});
}

// A dialog object that paints only into a control and claims the paint
// still leaves its dialog valid: otherwise the paint would repeat for ever.
TEST_F(BaseDialogTest, AClaimedPaintLeavesTheDialogValid) {
  struct ControlPainter : TestDialog {
    // Returning 1 claims the paint without validating any part of the dialog, so the empty update
    // region checked below has to come from the framework.
    int BaseDialog_Paint() override {
      ++paints;
      return 1;
    }
    int paints = 0;
  } dlg;
  script.Dialog([&](const DialogRequest& r) {
    InvalidateRect(r.dialog, nullptr, true);
    SendMessage(r.dialog, WM_PAINT, 0, 0);
    EXPECT_EQ(dlg.paints, 1);
    EXPECT_FALSE(GetUpdateRect(r.dialog, nullptr, false));
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplayStacked(&dlg, nullptr), 1);
}

TEST_F(BaseDialogTest, ADialogOpenedFromASecondThreadRunsOnTheUiThread) {
  TestDialog dlg;
  int n = 0;
  dlg.items.DlgItemContainer_AddInt(&n, 202, 1);
  std::thread::id ran_on;
  script.Dialog([&](const DialogRequest& r) {
    ran_on = std::this_thread::get_id();
    Type(r, 202, "8");
    Click(r, IDOK);
  });
  INT_PTR result = 0;
  std::atomic<bool> done{false};
  // The worker blocks in the display call while this thread runs the dialog from its message pump.
  // Joining before the loop would leave both threads waiting for each other. `done` is atomic
  // because both threads touch it; `result` is read only after the join.
  std::thread worker([&] {
    result = DialogDisplay(&dlg);
    done = true;
  });
  while (!done) PumpWindowMessages();
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(n, 8);
}

// Copying a dialog object copies shared pointers, not items: the use count is 2 and the item's
// `owner` is still the source. Destroying the source clears `owner`, so the surviving copy holds
// an item that no longer writes to the variable.
TEST_F(BaseDialogTest, ACopySharesItemsAndOutlivesItsSourceSafely) {
  int value = 0;
  auto source = std::make_unique<TestDialog>();
  source->items.DlgItemContainer_AddInt(&value, 202, 5);
  TestDialog copy(*source);
  ASSERT_EQ(copy.items.items.size(), 1u);
  EXPECT_EQ(copy.items.items[0].use_count(), 2);
  EXPECT_EQ(copy.items.items[0]->owner, source.get());
  source.reset();
  EXPECT_EQ(copy.items.items[0].use_count(), 1);
  EXPECT_EQ(copy.items.items[0]->owner, nullptr);
  copy.items.DlgItemContainer_CommitAll();  // no owner, no variable: nothing happens
  EXPECT_EQ(value, 5);
}

}  // namespace

// However its dialog ends, the object forgets the window: a later call
// through the object touches no window (a freed window's address may belong
// to another window by then), and a second dialog shown afterwards keeps
// its controls.
TEST_F(BaseDialogTest, AnObjectUsedAfterItsDialogEndedTouchesNoWindow) {
  struct End {
    const char* name;
    std::function<void(const DialogRequest&)> act;
  };
  const End ends[] = {
      {"OK", [](const DialogRequest& r) { Click(r, IDOK); }},
      {"Cancel", [](const DialogRequest& r) { Click(r, IDCANCEL); }},
      {"EndDialog", [](const DialogRequest& r) { EndDialog(r.dialog, 7); }},
      {"unanswered", [](const DialogRequest&) {}},  // cancelled by the dialog manager
  };
  // Four endings, each shown plainly and stacked, give eight runs; the trace names the failing
  // combination.
  for (const bool stacked : {false, true}) {
    for (const End& end : ends) {
      SCOPED_TRACE(std::string(end.name) + (stacked ? " stacked" : ""));
      TestDialog first;
      int n = 1;
      std::string name = "kept";
      first.items.DlgItemContainer_AddInt(&n, 202, 1);
      first.items.DlgItemContainer_AddText(&name, 211, "kept");
      // The handle is kept outside the script so that it can be tested after the dialog is gone.
      HWND shown = nullptr;
      script.Dialog([&](const DialogRequest& r) {
        shown = r.dialog;
        end.act(r);
      });
      stacked ? DialogDisplayStacked(&first, nullptr) : DialogDisplay(&first);
      EXPECT_FALSE(IsWindow(shown));
      EXPECT_EQ(first.window, nullptr);
      EXPECT_EQ(first.open, 0);

      TestDialog second;
      script.Dialog([&](const DialogRequest& r) {
        const std::string before = Text(r, 211);
        // Three routes to a control are tried through the ended object: one text, all bound
        // values, and the enabled state. The second dialog has the same control ids, so a call
        // that reached the wrong window would show up here.
        first.DlgSetText(211, "stale");
        first.BaseDialog_PutData();
        first.DlgEnableItem(201, 0);
        EXPECT_EQ(Text(r, 211), before);
        EXPECT_TRUE(IsWindowEnabled(Item(r, 201)));
        Click(r, IDOK);
      });
      stacked ? DialogDisplayStacked(&second, nullptr) : DialogDisplay(&second);
      EXPECT_EQ(second.window, nullptr);
      first.BaseDialog_GetData();  // no window: the controls read nothing
      // The commit follows a reading that found no window, so it must put back the values already
      // held, not zero or empty text.
      first.items.DlgItemContainer_CommitAll();
      EXPECT_EQ(n, 1);
      EXPECT_EQ(name, "kept");
    }
  }
}

// A dialog shown from inside another one ends without taking over the
// outer dialog: the outer's OK is its own object's, and the inner object
// keeps no window of either.
TEST_F(BaseDialogTest, AnInnerDialogHandsTheOuterDialogBackToItsObject) {
  TestDialog outer, inner;
  int outer_n = 1, inner_n = 1;
  outer.items.DlgItemContainer_AddInt(&outer_n, 202, 1);
  inner.items.DlgItemContainer_AddInt(&inner_n, 202, 1);
  script.Dialog([&](const DialogRequest& r) {
    script.Dialog([&](const DialogRequest& inner_r) {
      Type(inner_r, 202, "2");
      Click(inner_r, IDOK);
    });
    EXPECT_EQ(DialogDisplay(&inner), 1);
    EXPECT_EQ(inner.window, nullptr);
    // The inner dialog has been the current one in the meantime. If it stayed current, the outer
    // OK would commit the wrong object's values and `outer_n` would not become 3.
    EXPECT_EQ(outer.window, r.dialog);
    Type(r, 202, "3");
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&outer), 1);
  EXPECT_EQ(outer_n, 3);
  EXPECT_EQ(inner_n, 2);
  EXPECT_EQ(outer.window, nullptr);
  EXPECT_EQ(inner.window, nullptr);
  EXPECT_EQ(CurrentDialogObject, nullptr);
}

// A copy made while the source's dialog is open has no dialog of its own;
// an object whose dialog is open keeps its window when another object's
// values are assigned to it.
TEST_F(BaseDialogTest, CopyingAndAssigningLeaveEachObjectItsOwnWindow) {
  TestDialog dlg;
  TestDialog closed;
  script.Dialog([&](const DialogRequest& r) {
    TestDialog copy(dlg);
    EXPECT_EQ(copy.window, nullptr);
    // Assignment in both directions: the open object keeps its window when it receives a closed
    // one's values, and the closed object does not pick up the open one's window.
    dlg = closed;
    EXPECT_EQ(dlg.window, r.dialog);
    closed = dlg;
    EXPECT_EQ(closed.window, nullptr);
    Click(r, IDOK);
  });
  EXPECT_EQ(DialogDisplay(&dlg), 1);
  EXPECT_EQ(dlg.window, nullptr);
}
