// Dialog templates, modal runs through the responder, the dialog manager's
// keys, and the standard controls' behaviour and notifications.
#include "platform/ui/dialog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "tests/support/ui_script.h"

namespace {

using namespace platform;

// Runs dialogs built from template text and checks what reaches the dialog procedure and the
// caller. A test queues a callback on the script and then calls DialogBoxParam, which hands the
// live dialog to that callback, so the callback has to be queued first. Clicks, keys and typed
// text come back to TestProc as WM_COMMAND, which it logs in g_notes before it ends the dialog for
// OK or Cancel. Checks on controls sit inside the callback, while their windows exist; checks on
// the result and on the owner follow the call.
const char* kTemplates = R"(
#define IDC_EDIT 101
TEST_DLG DIALOG 10, 10, 200, 100
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Test ""quoted"""
BEGIN
    LTEXT "Name:", IDC_STATIC, 4, 4, 40, 8
    EDITTEXT IDC_EDIT, 50, 4, 80, 12, ES_AUTOHSCROLL
    EDITTEXT 102, 50, 20, 80, 40, ES_MULTILINE | ES_WANTRETURN
    AUTOCHECKBOX "Check", 103, 4, 64, 60, 10
    AUTO3STATE "Three", 104, 4, 76, 60, 10
    AUTORADIOBUTTON "R1", 105, 70, 64, 30, 10, WS_GROUP
    AUTORADIOBUTTON "R2", 106, 70, 76, 30, 10
    AUTORADIOBUTTON "R3", 107, 100, 64, 30, 10, WS_GROUP
    LISTBOX 108, 140, 4, 50, 40, LBS_SORT
    LISTBOX 109, 140, 50, 50, 40, LBS_EXTENDEDSEL | NOT LBS_NOTIFY
    COMBOBOX 110, 4, 88, 60, 40, CBS_DROPDOWNLIST | CBS_SORT
    COMBOBOX 111, 70, 88, 60, 40, CBS_DROPDOWN
    CONTROL "Hidden", 112, "Static", SS_RIGHT | NOT WS_VISIBLE, 140, 90, 20, 8
    DEFPUSHBUTTON "OK", IDOK, 170, 80, 24, 12
    PUSHBUTTON "Cancel", IDCANCEL, 170, 94, 24, 12, WS_DISABLED
END
)";

// One WM_COMMAND as TestProc received it, with wParam split into the control's id (low word) and
// the notification code (high word).
struct Note {
  int id;
  int code;
};
// Collects notes in arrival order over a whole test, including those raised while a dialog starts,
// so callbacks clear it before the action they want to examine.
std::vector<Note> g_notes;
// TestProc's answer to WM_INITDIALOG. Nonzero leaves the first focus to the dialog manager; SetUp
// restores 1, so a test that sets 0 does not affect the next.
LRESULT g_init_result = 1;
// Written at WM_INITDIALOG and not reset by SetUp, so it has a meaning only after the same test
// has run a dialog.
std::thread::id g_ran_on;

// Neither 10 nor 20 is a button id, so getting one of them from DialogBoxParam shows that this
// procedure ended the dialog, not a callback calling EndDialog with its own number.
INT_PTR TestProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    g_ran_on = std::this_thread::get_id();
    // Keeps the last argument of DialogBoxParam with the window, where a callback can read it back
    // without going through this procedure.
    SetWindowLongPtr(dlg, DWLP_USER, lp);
    return g_init_result;
  }
  if (msg == WM_COMMAND) {
    g_notes.push_back(Note{LOWORD(wp), HIWORD(wp)});
    // Looks at the id alone, so a command with either id ends the dialog whatever its code. The
    // note is already stored by then and can still be checked after the run.
    if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp) == IDOK ? 10 : 20);
    return 1;
  }
  return 0;
}

class DialogTest : public ::testing::Test {
 protected:
  // An empty string from RegisterDialogTemplates means the text was accepted. The fatal ASSERT
  // keeps a test body from running against templates that failed to register.
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    ASSERT_EQ(RegisterDialogTemplates(kTemplates), "");
    g_notes.clear();
    g_init_result = 1;
  }
  // A window left over from a test fails it here, which is why tests destroy the frames they
  // create themselves.
  void TearDown() override {
    ResetMessageQueues();
    EXPECT_EQ(LiveWindowCount(), 0);
  }
  // Answers whether at least one such note exists, not how many there are or in which order they
  // came.
  static bool Noted(int id, int code) {
    for (const Note& n : g_notes) {
      if (n.id == id && n.code == code) return true;
    }
    return false;
  }
  // Built anew for each test along with the fixture. Dialog queues a callback for a dialog,
  // BoxAnswer the answer to a message box.
  zt::UiScript script;
};

TEST_F(DialogTest, TemplateErrorsNameTheLine) {
  EXPECT_EQ(RegisterDialogTemplates("X DIALOG 0, 0, 10, 10\nBEGIN\n  WIDGET 1, 0, 0, 1, 1\nEND\n"),
            "line 3: unknown control WIDGET");
  EXPECT_EQ(RegisterDialogTemplates("X DIALOG 0, 0, 10\n"), "line 1: bad dialog rectangle");
  EXPECT_EQ(RegisterDialogTemplates("X DIALOG 0, 0, 10, 10\nBEGIN\n"), "line 2: missing END");
}

TEST_F(DialogTest, TemplateBuildsTheControlsInDialogUnits) {
  // Registered as TEST_DLG and found in lower case: names match without regard to case.
  const DialogTemplate* t = FindDialogTemplate("test_dlg");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->caption, "Test \"quoted\"");
  // Items keep the order of the template, so an index here is a position in kTemplates: 1 is edit
  // 101, 9 is list 109, 10 is combo 110 and 12 is the hidden static.
  ASSERT_EQ(t->items.size(), 15u);
  EXPECT_EQ(t->items[1].id, 101);
  // Only ES_AUTOHSCROLL is written in the template; the other three styles come with the EDITTEXT
  // statement.
  EXPECT_EQ(t->items[1].style & (WS_TABSTOP | ES_AUTOHSCROLL | WS_CHILD | WS_VISIBLE),
            WS_TABSTOP | ES_AUTOHSCROLL | WS_CHILD | WS_VISIBLE);
  // NOT takes away a style that LISTBOX gives by default; list 108 does not mention LBS_NOTIFY
  // either, yet it notifies.
  EXPECT_EQ(t->items[9].style & LBS_NOTIFY, 0u);
  // The combo kind is a number in the low two bits, not a set of flags, so both bits are compared
  // at once.
  EXPECT_EQ(t->items[10].style & 3, CBS_DROPDOWNLIST);
  EXPECT_EQ(t->items[12].style & WS_VISIBLE, 0u);
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height. With a base of 6 by 13 pixels, 200 * 6 / 4 = 300 and 16 * 13 / 8 = 26.
  EXPECT_EQ(DialogUnitsToPixelsX(200), 300);
  EXPECT_EQ(DialogUnitsToPixelsY(16), 26);
  // The program's own templates are compiled in.
  EXPECT_TRUE(FindDialogTemplate("DEMO1_DLG"));
}

// Nothing is scripted because no dialog may open: one that did would fail the test as unscripted.
TEST_F(DialogTest, UnknownTemplateFailsWithMinusOne) {
  EXPECT_EQ(DialogBoxParam("NO_SUCH_DLG", nullptr, TestProc, 0), -1);
}

TEST_F(DialogTest, ModalRunDisablesTheOwnerAndReturnsTheEndResult) {
  RegisterClass(WNDCLASS{"Frame", DefWindowProc, 0, 0});
  HWND frame = CreateWindowEx(0, "Frame", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, 0);
  // Capturing by reference is fine here, since the callback runs inside the DialogBoxParam call
  // below, while frame is still in scope.
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "TEST_DLG");
    EXPECT_EQ(r.owner, frame);
    EXPECT_FALSE(IsWindowEnabled(frame));
    EXPECT_TRUE(IsWindowVisible(r.dialog));
    EXPECT_EQ(GetWindowLongPtr(r.dialog, DWLP_USER), 77);
    EXPECT_EQ(ModalDialogDepth(), 1);
    // WM_INITDIALOG answered 1: the first tab stop has the focus, all selected.
    EXPECT_EQ(GetFocus(), GetDlgItem(r.dialog, 101));
    // The click sends WM_COMMAND with IDOK to TestProc, which ends the dialog with the 10 expected
    // below.
    UserClick(GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(DialogBoxParam("TEST_DLG", frame, TestProc, 77), 10);
  EXPECT_TRUE(IsWindowEnabled(frame));
  EXPECT_EQ(ModalDialogDepth(), 0);
  DestroyWindow(frame);
}

TEST_F(DialogTest, InitAnsweringZeroLeavesTheFocusAlone) {
  g_init_result = 0;
  script.Dialog([](const DialogRequest& r) {
    EXPECT_NE(GetFocus(), GetDlgItem(r.dialog, 101));
    // Ends the dialog without TestProc, so the caller gets exactly this 3.
    EndDialog(r.dialog, 3);
  });
  EXPECT_EQ(DialogBoxParam("TEST_DLG", nullptr, TestProc, 0), 3);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonAndEscIsRefusedWhileCancelIsDisabled) {
  script.Dialog([](const DialogRequest&) {
    PostMessage(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
    PumpWindowMessages();  // a plain pump: no dialog manager
    // Stays queued when the callback returns, so the modal loop reads it and passes it to the
    // dialog manager. The focus is in a single-line edit that does not want Enter, so OK is
    // pressed and the result is 10.
    PostMessage(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
  });
  EXPECT_EQ(DialogBoxParam("TEST_DLG", nullptr, TestProc, 0), 10);
  EXPECT_FALSE(Noted(IDCANCEL, BN_CLICKED));
}

TEST_F(DialogTest, TabMovesBetweenTabStopsAndAltLetterPressesTheButton) {
  // Adds a second template beside those from SetUp. The ampersand marks the letter that Alt
  // reaches.
  ASSERT_EQ(RegisterDialogTemplates(R"(
KEYS_DLG DIALOG 0, 0, 100, 60
BEGIN
    LTEXT "&Name:", -1, 2, 2, 30, 8
    EDITTEXT 301, 40, 2, 50, 12
    AUTOCHECKBOX "&Keep", 302, 2, 20, 40, 10
    PUSHBUTTON "&Apply", 303, 2, 40, 40, 12
    DEFPUSHBUTTON "OK", IDOK, 50, 40, 40, 12
END
)"),
            "");
  script.Dialog([](const DialogRequest& r) {
    HWND d = r.dialog;
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 301));
    PostMessage(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    PumpWindowMessages();  // no dialog manager in a plain pump
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 301));
    // Given straight to IsDialogMessage, the same call a modal loop makes, so each step can be
    // checked at once.
    MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0};
    EXPECT_TRUE(IsDialogMessage(d, &tab));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 302));
    // The message still names edit 301 while the focus is on 302. Shift+Tab lands on 301, so the
    // move starts from the focus and not from the message's window. The key state outlives the
    // call and has to be put back.
    SetKeyDown(VK_SHIFT, true);
    EXPECT_TRUE(IsDialogMessage(d, &tab));
    SetKeyDown(VK_SHIFT, false);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 301));
    // Letters match in either case. For a check box the letter acts as a press, so 302 ends up
    // checked.
    MSG keep{GetFocus(), WM_SYSCHAR, 'k', 0};
    EXPECT_TRUE(IsDialogMessage(d, &keep));
    EXPECT_EQ(IsDlgButtonChecked(d, 302), BST_CHECKED);
    // A label cannot take the focus, so its letter passes it on to the control after it, edit 301.
    MSG name{GetFocus(), WM_SYSCHAR, 'N', 0};
    EXPECT_TRUE(IsDialogMessage(d, &name));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 301));
    g_notes.clear();
    MSG apply{GetFocus(), WM_SYSCHAR, 'a', 0};
    EXPECT_TRUE(IsDialogMessage(d, &apply));
    EXPECT_TRUE(Noted(303, BN_CLICKED));
    EndDialog(d, 1);
  });
  EXPECT_EQ(DialogBoxParam("KEYS_DLG", nullptr, TestProc, 0), 1);
}

TEST_F(DialogTest, AnUnansweredDialogIsCancelled) {
  // Takes away the script's responder, leaving nobody to answer. The 20 shows that cancelling goes
  // through TestProc as IDCANCEL, even though the template's Cancel button is disabled.
  SetDialogResponder(nullptr);
  std::string logged;
  SetDialogLogger([&](const DialogRequest& r) { logged = r.template_name; });
  EXPECT_EQ(DialogBoxParam("TEST_DLG", nullptr, TestProc, 0), 20);
  EXPECT_EQ(logged, "TEST_DLG");
  // The logger refers to a local string, so it must be removed before the test returns.
  SetDialogLogger(nullptr);
}

TEST_F(DialogTest, AnUnscriptedDialogFailsTheTestInsteadOfHanging) {
  // The macro wants exactly one failure containing this text. If the cancelled dialog did not
  // return 20, the inner check would add a second failure and the macro itself would fail.
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(DialogBoxParam("TEST_DLG", nullptr, TestProc, 0), 20),
                          "unscripted dialog TEST_DLG");
}

TEST_F(DialogTest, TheMessageFilterSeesKeysOfModalDialogs) {
  int f1 = 0;
  // Returning true uses up the key, so F1 goes no further. Enter gets false, carries on to the
  // default button and ends the dialog with 10.
  SetMessageFilterHook([&](int code, MSG& m) {
    if (code == MSGF_DIALOGBOX && m.message == WM_KEYDOWN && m.wParam == VK_F1) {
      ++f1;
      return true;
    }
    return false;
  });
  script.Dialog([](const DialogRequest& r) {
    PostMessage(GetDlgItem(r.dialog, 101), WM_KEYDOWN, VK_F1, 0);
    PostMessage(GetDlgItem(r.dialog, 101), WM_KEYDOWN, VK_RETURN, 0);
  });
  EXPECT_EQ(DialogBoxParam("TEST_DLG", nullptr, TestProc, 0), 10);
  EXPECT_EQ(f1, 1);
  // The hook holds a reference to the local counter and must not outlive it.
  SetMessageFilterHook(nullptr);
}

// A thread's own message filters are offered each message before the
// hook, newest first; one that takes it ends the offer.
TEST_F(DialogTest, ThreadMessageFiltersComeBeforeTheHookNewestFirst) {
  std::vector<int> order;
  SetMessageFilterHook([&](int, MSG&) {
    order.push_back(0);
    return false;
  });
  const int first = AddThreadMessageFilter([&](int, MSG& m) {
    order.push_back(1);
    return m.wParam == VK_F8;
  });
  const int second = AddThreadMessageFilter([&](int, MSG&) {
    order.push_back(2);
    return false;
  });
  MSG f2{nullptr, WM_KEYDOWN, VK_F8, 0}, f3{nullptr, WM_KEYDOWN, VK_F9, 0};
  EXPECT_TRUE(CallMessageFilter(f2, MSGF_DIALOGBOX));
  EXPECT_FALSE(CallMessageFilter(f3, MSGF_DIALOGBOX));
  // For F8, filter 2 declines and filter 1 takes the message, so the hook is not asked: 2, 1. For
  // F9 both decline and the hook comes last: 2, 1, 0.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 1, 0}));
  RemoveThreadMessageFilter(first);
  RemoveThreadMessageFilter(second);
  order.clear();
  EXPECT_FALSE(CallMessageFilter(f2, MSGF_DIALOGBOX));
  EXPECT_EQ(order, (std::vector<int>{0}));
  SetMessageFilterHook(nullptr);
}

// The key filters of the pump: each key-down the thread dispatches, newest
// filter first; a filter that takes it keeps it from the window.
TEST_F(DialogTest, ThreadKeyFiltersSeeDispatchedKeyDowns) {
  std::vector<WPARAM> seen;
  const int id = AddThreadKeyFilter([&](const MSG& m) {
    seen.push_back(m.wParam);
    // Taking F8 does not stop later keys from being offered: F9 is recorded too.
    return m.wParam == VK_F8;
  });
  EXPECT_EQ(ThreadKeyFilterCount(), 1);
  DispatchMessage(MSG{nullptr, WM_KEYDOWN, VK_F8, 0});
  DispatchMessage(MSG{nullptr, WM_KEYUP, VK_F8, 0});  // key-ups are not offered
  DispatchMessage(MSG{nullptr, WM_KEYDOWN, VK_F9, 0});
  EXPECT_EQ(seen, (std::vector<WPARAM>{VK_F8, VK_F9}));
  RemoveThreadKeyFilter(id);
  EXPECT_EQ(ThreadKeyFilterCount(), 0);
  // Filters are the installing thread's own.
  std::thread other([] { EXPECT_EQ(ThreadKeyFilterCount(), 0); });
  // May be installed before or after the other thread counts; that thread must see 0 in both
  // cases.
  const int again = AddThreadKeyFilter([](const MSG&) { return false; });
  other.join();
  RemoveThreadKeyFilter(again);
}

TEST_F(DialogTest, ADialogOpenedOnAnotherThreadRunsOnTheUiThread) {
  std::thread::id ui = std::this_thread::get_id();
  script.Dialog([](const DialogRequest& r) { UserClick(GetDlgItem(r.dialog, IDOK)); });
  script.BoxAnswer(IDNO);
  INT_PTR result = 0;
  int box = 0;
  std::atomic<bool> done{false};
  // Both calls wait for the UI thread to do the work, so the test has to keep pumping until done
  // is set; joining straight away would wait forever. The plain result and box are read only after
  // the join.
  std::thread worker([&] {
    result = DialogBoxParam("TEST_DLG", nullptr, TestProc, 0);
    box = MessageBox(nullptr, "Continue?", "ZOLTA Message", kMbYesNo);
    done = true;
  });
  while (!done) PumpWindowMessages();
  worker.join();
  EXPECT_EQ(result, 10);
  EXPECT_EQ(box, IDNO);
  EXPECT_EQ(g_ran_on, ui);
}

TEST_F(DialogTest, EditsNotifyTheirChangesAndKeepTheirLimit) {
  script.Dialog([](const DialogRequest& r) {
    HWND edit = GetDlgItem(r.dialog, 101);
    g_notes.clear();
    SetWindowText(edit, "abc");  // setting the text raises a change
    EXPECT_TRUE(Noted(101, EN_CHANGE));
    SendMessage(edit, EM_LIMITTEXT, 5, 0);
    // Puts the caret at the end of "abc". With a limit of 5 there is room for "d" and "e", while
    // "f" and "g" are dropped.
    SendMessage(edit, EM_SETSEL, 3, 3);
    UserType(edit, "defg");
    EXPECT_EQ(GetWindowTextS(edit), "abcde");
    char buf[4];
    EXPECT_EQ(GetDlgItemText(r.dialog, 101, buf, 4), 3);  // the room counts the terminator
    EXPECT_STREQ(buf, "abc");
    HWND lines = GetDlgItem(r.dialog, 102);
    SetFocus(lines);
    // Edit 102 has ES_WANTRETURN, so the return is text here and is stored as the pair "\r\n".
    UserType(lines, "one\rtwo");
    EXPECT_EQ(GetWindowTextS(lines), "one\r\ntwo");
    SendMessage(lines, WM_CHAR, '\b', 0);
    SendMessage(lines, WM_CHAR, '\b', 0);
    SendMessage(lines, WM_CHAR, '\b', 0);
    SendMessage(lines, WM_CHAR, '\b', 0);  // the line end goes as one
    EXPECT_EQ(GetWindowTextS(lines), "one");
    EndDialog(r.dialog, 1);
  });
  DialogBoxParam("TEST_DLG", nullptr, TestProc, 0);
}

TEST_F(DialogTest, ButtonsToggleAndAutoRadiosStayInTheirGroup) {
  script.Dialog([](const DialogRequest& r) {
    HWND d = r.dialog;
    UserClick(GetDlgItem(d, 103));
    EXPECT_EQ(IsDlgButtonChecked(d, 103), BST_CHECKED);
    // Each click moves the three-state box one step: unchecked, checked, indeterminate.
    UserClick(GetDlgItem(d, 104));
    UserClick(GetDlgItem(d, 104));
    EXPECT_EQ(IsDlgButtonChecked(d, 104), BST_INDETERMINATE);
    CheckDlgButton(d, 103, BST_INDETERMINATE);  // a two-state box takes it as checked
    EXPECT_EQ(IsDlgButtonChecked(d, 103), BST_CHECKED);
    // WS_GROUP on 105 and on 107 starts a group at each, so 105 and 106 exclude each other while
    // 107 stands alone. Clicking 106 clears 105 and leaves 107 set.
    UserClick(GetDlgItem(d, 107));
    UserClick(GetDlgItem(d, 105));
    UserClick(GetDlgItem(d, 106));
    EXPECT_EQ(IsDlgButtonChecked(d, 105), 0);
    EXPECT_EQ(IsDlgButtonChecked(d, 106), 1);
    EXPECT_EQ(IsDlgButtonChecked(d, 107), 1);  // another group
    EXPECT_TRUE(Noted(106, BN_CLICKED));
    EndDialog(d, 1);
  });
  DialogBoxParam("TEST_DLG", nullptr, TestProc, 0);
}

TEST_F(DialogTest, SortedListsKeepItemDataAndNotifyOnlyUserChoices) {
  script.Dialog([](const DialogRequest& r) {
    HWND list = GetDlgItem(r.dialog, 108);
    for (const char* s : {"pear", "Apple", "fig"}) {
      // LB_ADDSTRING returns the sorted place of the new string, which need not be the end. "pear"
      // goes in at 0 and is pushed to 2 by the two later strings, and its data 'p' moves along
      // with it.
      LRESULT i = SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendMessage(list, LB_SETITEMDATA, static_cast<WPARAM>(i), s[0]);
    }
    char text[16];
    SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Apple");
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 'p');
    g_notes.clear();
    SendMessage(list, LB_SETCURSEL, 1, 0);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    UserSelect(list, 2);
    EXPECT_TRUE(Noted(108, LBN_SELCHANGE));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    // The count of selected items exists for multiple-selection lists only; a single-selection
    // list answers LB_ERR.
    EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), LB_ERR);
    // Deleting the selected item leaves no selection instead of moving it to a neighbour.
    SendMessage(list, LB_DELETESTRING, 2, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), -1);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 5, 0), LB_ERR);

    HWND multi = GetDlgItem(r.dialog, 109);
    for (const char* s : {"a", "b", "c", "d"}) SendMessage(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    g_notes.clear();
    // Sets the anchor at 1, so the Shift choice of 3 selects 1 to 3. The last call adds 0 without
    // clearing them, which makes four and moves anchor and caret to 0.
    UserSelect(multi, 1);
    SetKeyDown(VK_SHIFT, true);
    UserSelect(multi, 3);
    SetKeyDown(VK_SHIFT, false);
    UserSelect(multi, 0, true);
    int sel[4] = {};
    EXPECT_EQ(SendMessage(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(sel)), 4);
    EXPECT_EQ(SendMessage(multi, LB_GETANCHORINDEX, 0, 0), 0);
    EXPECT_EQ(SendMessage(multi, LB_GETCARETINDEX, 0, 0), 0);
    EXPECT_TRUE(g_notes.empty());  // no LBS_NOTIFY
    // An index of -1 addresses all items, so this clears the whole selection.
    SendMessage(multi, LB_SETSEL, 0, -1);
    EXPECT_EQ(SendMessage(multi, LB_GETSELCOUNT, 0, 0), 0);
    SendMessage(multi, LB_SETTOPINDEX, 2, 0);
    EXPECT_EQ(SendMessage(multi, LB_GETTOPINDEX, 0, 0), 2);
    EndDialog(r.dialog, 1);
  });
  DialogBoxParam("TEST_DLG", nullptr, TestProc, 0);
}

TEST_F(DialogTest, CombosSelectByCodeQuietlyAndByUserWithChangeAndAccept) {
  script.Dialog([](const DialogRequest& r) {
    HWND drop = GetDlgItem(r.dialog, 110);
    for (const char* s : {"zeta", "alpha"}) SendMessage(drop, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Sorting puts "alpha" at 0 and "zeta" at 1, so 26 belongs to "zeta", although that was added
    // first.
    SendMessage(drop, CB_SETITEMDATA, 1, 26);
    g_notes.clear();
    SendMessage(drop, CB_SETCURSEL, 1, 0);
    EXPECT_TRUE(g_notes.empty());
    EXPECT_EQ(GetWindowTextS(drop), "zeta");
    // CB_ERR is the normal answer when -1 clears the selection, as the next line confirms.
    EXPECT_EQ(SendMessage(drop, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(SendMessage(drop, CB_GETCURSEL, 0, 0), -1);
    UserSelect(drop, 1);
    EXPECT_TRUE(Noted(110, CBN_SELCHANGE));
    EXPECT_TRUE(Noted(110, CBN_SELENDOK));
    EXPECT_EQ(SendMessage(drop, CB_GETITEMDATA, static_cast<WPARAM>(SendMessage(drop, CB_GETCURSEL, 0, 0)), 0), 26);
    HWND edit = GetDlgItem(r.dialog, 111);
    UserType(edit, "free");
    EXPECT_EQ(GetWindowTextS(edit), "free");
    EXPECT_TRUE(Noted(111, CBN_EDITCHANGE));
    // Emptying the list also empties the edit field, even of text the user typed.
    SendMessage(edit, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(GetWindowTextS(edit), "");
    EndDialog(r.dialog, 1);
  });
  DialogBoxParam("TEST_DLG", nullptr, TestProc, 0);
}

}  // namespace
