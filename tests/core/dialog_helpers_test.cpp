// Control helpers of dialog objects, the message-box rule of dialogs, the
// busy cursor, centring and path splitting.
#include "core/dialog_helpers.h"

#include <gtest/gtest.h>

#include "platform/ui/input.h"
#include "tests/core/dialog_fixture.h"

namespace {

using namespace platform;
using zt::TestDialog;

class DialogHelpersTest : public zt::DialogFixture {};

// The scripted callback is queued first and runs while DialogDisplay is active. It ends with a
// click on Cancel, which closes the dialog and lets DialogDisplay return.
TEST_F(DialogHelpersTest, ExchangesFollowTheDirection) {
  TestDialog dlg;
  script.Dialog([&](const DialogRequest& r) {
    double half = 2.5, third = 1.0 / 3.0;
    // Direction 1 writes the variable to the control, and direction 0 reads the control into the
    // variable.
    dlg.exchange_direction = 1;
    dlg.DlgExchangeDouble(201, half);
    EXPECT_EQ(Text(r, 201), "2.5");
    dlg.DlgExchangeDouble(201, third);
    // Five significant digits are shown, so 1/3 loses precision. Reading the control below into
    // half therefore gives 0.33333, neither 2.5 nor the full third.
    EXPECT_EQ(Text(r, 201), "0.33333");
    dlg.exchange_direction = 0;
    dlg.DlgExchangeDouble(201, half);
    EXPECT_EQ(half, 0.33333);
    Type(r, 202, "nonsense");
    int n = 5;
    dlg.DlgExchangeInt(202, n);
    // Text that is not a number reads as 0 and replaces the 5; the old value is not kept.
    EXPECT_EQ(n, 0);
    // The direction is still 0 here, so this put leaves the control alone. The DlgSetDoubleFmt
    // call below writes regardless of it.
    dlg.DlgPutText(202, "ignored in get");
    EXPECT_EQ(Text(r, 202), "nonsense");
    dlg.DlgSetDoubleFmt(202, 3.14159, "%8.2f");
    EXPECT_EQ(Text(r, 202), "3.14");  // leading blanks dropped
    ItemSetDoubleDigits(r.dialog, 202, 5.0, 6);
    // A whole number keeps its decimal point in this form.
    EXPECT_EQ(Text(r, 202), "5.");
    ItemSetDoubleDigits(r.dialog, 202, 123456789.0, 6);
    // Nine digits do not fit into six, so the text changes to exponent form, rounded to 1.23457.
    EXPECT_EQ(Text(r, 202), "1.23457e+08");
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
}

TEST_F(DialogHelpersTest, RadioReadingTakesTheLastCheckedAndKeepsTheValueWhenNone) {
  TestDialog dlg;
  const int ids[] = {205, 206, 207};
  script.Dialog([&](const DialogRequest& r) {
    int v = 2;
    // The value is an index into ids, so 2 checks 207.
    dlg.DlgPutRadio(ids, 3, v);
    EXPECT_EQ(IsDlgButtonChecked(r.dialog, 207), BST_CHECKED);
    // CheckDlgButton sets this one button without clearing the rest of the group, which gives the
    // two checked buttons that a user's click could not.
    CheckDlgButton(r.dialog, 205, BST_CHECKED);
    v = -1;
    dlg.DlgGetRadio(ids, 3, v);
    EXPECT_EQ(v, 2);  // 205 and 207 checked: the later wins
    for (int id : ids) CheckDlgButton(r.dialog, id, BST_UNCHECKED);
    v = 9;
    dlg.DlgGetRadio(ids, 3, v);
    EXPECT_EQ(v, 9);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
}

TEST_F(DialogHelpersTest, ComboListSelectsOnlyValidValues) {
  TestDialog dlg;
  const char* texts[] = {"a", "b", "c"};
  script.Dialog([&](const DialogRequest& r) {
    // Three texts have the indexes 0 to 2, so 3 selects nothing. The list is still filled, and
    // reading back without a selection gives -1.
    int v = 3;
    dlg.exchange_direction = 1;
    dlg.DlgExchangeComboList(209, 3, texts, v);
    EXPECT_EQ(SendMessage(Item(r, 209), CB_GETCOUNT, 0, 0), 3);
    dlg.exchange_direction = 0;
    dlg.DlgExchangeComboList(209, 3, texts, v);
    EXPECT_EQ(v, -1);
    dlg.exchange_direction = 1;
    v = 4;
    dlg.DlgExchangeComboNumber(209, 5, v);
    dlg.exchange_direction = 0;
    // Cleared before reading, so the 4 expected below can come only from the control.
    v = 0;
    dlg.DlgExchangeComboNumber(209, 5, v);
    EXPECT_EQ(v, 4);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
}

TEST_F(DialogHelpersTest, BoxRuleTurnsErrorsIntoTheReplyDuringARemoteCommand) {
  // A box appears when no remote command runs, or when one runs, the call is urgent and the
  // arguments lack "nodialog". The reply changes only for an error under a remote command, whether
  // or not a box is shown too; an information box leaves "OK" in place.
  struct Case {
    bool error;
    int remote;
    bool nodialog;
    int urgent;
    bool box;
    const char* reply;
  } cases[] = {
      {true, 0, false, 0, true, "OK"},       {true, 1, false, 0, false, "Error: Bad"},
      {true, 1, false, 1, true, "Error: Bad"}, {true, 1, true, 1, false, "Error: Bad"},
      {false, 0, false, 0, true, "OK"},      {false, 1, false, 0, false, "OK"},
      {false, 1, false, 1, true, "OK"},      {false, 1, true, 1, false, "OK"},
  };
  TestDialog dlg;
  for (const Case& c : cases) {
    DDE_mode = c.remote;
    DDE_Return = "OK";
    DDE_Args = c.nodialog ? "x,nodialog" : "x";
    if (c.box) script.BoxAnswer(IDOK);
    // One script serves all the cases and boxes_seen keeps growing, so each case counts only what
    // it added.
    size_t before = script.boxes_seen.size();
    if (c.error) dlg.DlgErrorBox("Bad", c.urgent, nullptr);
    else dlg.DlgInfoBox("Bad", c.urgent, "Mine");
    EXPECT_EQ(script.boxes_seen.size() - before, c.box ? 1u : 0u) << c.error << c.remote << c.nodialog << c.urgent;
    EXPECT_EQ(DDE_Return, c.reply);
    if (c.box) {
      const BoxRequest& b = script.boxes_seen.back();
      // The error call passes a null title and gets the default one, while the information call's
      // own title is kept.
      EXPECT_EQ(b.title, c.error ? "ZOLTA Message" : "Mine");
      // The mask 0xF0 picks out the icon bits of the flags, and 0xF000 below picks out the
      // modality bits.
      EXPECT_EQ(b.flags & 0xF0, c.error ? kMbIconError : kMbIconInformation);
      EXPECT_EQ(b.flags & 0xF000, c.urgent ? kMbSystemModal : kMbTaskModal);
    }
  }
}

TEST_F(DialogHelpersTest, ABoxOfAClosedDialogIsOwnedByTheMainWindow) {
  RegisterClass(WNDCLASS{"MainFrame", DefWindowProc, 0, 0});
  HWND main = CreateWindowEx(0, "MainFrame", "", WS_POPUP, 0, 0, 100, 100, nullptr, 0);
  MainWindowHandle = main;
  TestDialog dlg;
  script.Dialog([](const DialogRequest& r) { Click(r, IDCANCEL); });
  DialogDisplay(&dlg);
  EXPECT_EQ(dlg.window, nullptr);  // forgotten when the dialog ended
  script.BoxAnswer(IDOK);
  dlg.DlgErrorBox("late", 0, nullptr);
  EXPECT_EQ(script.boxes_seen.back().owner, main);
  // Must go before TearDown, which expects no live windows.
  DestroyWindow(main);
}

TEST_F(DialogHelpersTest, BusyHoldKeepsTheWaitCursorThroughInnerPairs) {
  TestDialog dlg;
  script.Dialog([&](const DialogRequest& r) {
    dlg.DlgBusyHold();
    dlg.DlgBusyOn();
    dlg.DlgBusyOff();
    // The inner on and off pair leaves busy at 1 and the wait cursor in place; the unhold below
    // ends both.
    EXPECT_EQ(CurrentCursor(), Cursor::kWait);
    EXPECT_EQ(dlg.busy, 1);
    EXPECT_EQ(SendMessage(r.dialog, WM_SETCURSOR, 0, 0), 0);  // the layer's result, after the object answered
    EXPECT_EQ(CurrentCursor(), Cursor::kWait);
    dlg.DlgBusyUnhold();
    EXPECT_EQ(CurrentCursor(), Cursor::kArrow);
    EXPECT_EQ(dlg.busy, 0);
    Click(r, IDCANCEL);
  });
  DialogDisplay(&dlg);
}

TEST_F(DialogHelpersTest, CenterWindowUsesTheParentOrElseTheScreen) {
  SetScreenSize(1000, 800);
  RegisterClass(WNDCLASS{"Plain", DefWindowProc, 0, 0});
  HWND parent = CreateWindowEx(0, "Plain", "", WS_POPUP, 50, 50, 400, 300, nullptr, 0);
  HWND small = CreateWindowEx(0, "Plain", "", WS_POPUP, 0, 0, 200, 100, parent, 0);
  HWND big = CreateWindowEx(0, "Plain", "", WS_POPUP, 0, 0, 600, 500, parent, 0);
  // The parent's centre is (250, 200), so the 200 by 100 window goes to 250 - 100 = 150 and 200 -
  // 50 = 150. For the 600 wide window the left edge would be 250 - 300 = -50, so the screen is
  // used: (1000 - 600) / 2 = 200 and (800 - 500) / 2 = 150.
  CenterWindow(small);
  CenterWindow(big);  // would start left of the screen
  RECT r;
  GetWindowRect(small, &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 150);
  GetWindowRect(big, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 150);
  // Windows owned by the parent are destroyed with it, so small and big need no calls of their
  // own.
  DestroyWindow(parent);
  // The screen size is not part of the fixture's resets, so the test sets it again itself.
  SetScreenSize(1920, 1080);
}

// A colon separates like a backslash, and the separator belongs to neither part. A separator in
// first place does not split: "\top" stays whole as the file name.
TEST(PathParts, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file;
  } cases[] = {
      {"C:\\dir\\name.ext", "C:\\dir", "name.ext"}, {"C:name", "C", "name"},
      {"name.ext", "", "name.ext"},                   {"\\top", "", "\\top"},
      {"", "", ""},                                   {"a\\b\\", "a\\b", ""},
  };
  PathParts_Class parts;
  for (const Case& c : cases) {
    EXPECT_STREQ(parts.GetPathDir(c.path), c.dir) << c.path;
    EXPECT_STREQ(parts.GetPathFile(c.path), c.file) << c.path;
  }
  EXPECT_STREQ(parts.GetPathFile(nullptr), "");
}

}  // namespace
