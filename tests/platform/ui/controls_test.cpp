// Owner-drawn controls (what they ask their owner to measure and draw), and
// the list box's tab stops, column width and keys handed to its owner.
#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "platform/ui/owner_draw.h"
#include "platform/ui/view_state.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"

namespace {

using namespace platform;

// Apart from the dialog test, the tests put controls under an owner window whose procedure records
// measure, draw, command and key requests in globals. A test sends messages to a control and then
// checks those records. Other globals choose the owner's answers, so they have to be set before
// the message that asks. Drawn holds a draw request's fields by value, because the structure and
// device context behind the message need not outlive it.
struct Drawn {
  UINT type, id, item, action, state;
  RECT rect;
  LONG_PTR data;
  bool has_dc;
};
std::vector<MEASUREITEMSTRUCT> g_measured;
std::vector<Drawn> g_drawn;
std::vector<std::pair<int, int>> g_commands;  // id, code
std::vector<WPARAM> g_vkeys;
int g_measure_height = 0;  // 0: leave the default
// Takes precedence over g_measure_height: the entry's own item data becomes its height.
bool g_measure_by_data = false;
// -2 means the owner handled the key, -1 asks the list for its usual action, and 0 or more names
// the entry to move to.
LRESULT g_vkey_answer = -1;
bool g_vkey_default = false;  // leave WM_VKEYTOITEM to DefWindowProc

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      // Copied before the height is overwritten, so the record keeps what the control preset. That
      // is how a test can see kListItemHeight here while the list ends up 20 high.
      g_measured.push_back(*m);
      if (g_measure_by_data) m->itemHeight = static_cast<UINT>(m->itemData);
      else if (g_measure_height) m->itemHeight = static_cast<UINT>(g_measure_height);
      return 1;
    }
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      g_drawn.push_back(Drawn{d->CtlType, d->CtlID, d->itemID, d->itemAction, d->itemState, d->rcItem,
                              d->itemData, d->hDC != nullptr});
      // The entry's box, filled: what the control then shows.
      if (d->hDC) FillRect(d->hDC, &d->rcItem, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      return 1;
    }
    case WM_COMMAND:
      // The low word is the control's id and the high word its notification code.
      g_commands.emplace_back(LOWORD(wp), HIWORD(wp));
      return 0;
    case WM_VKEYTOITEM:
      g_vkeys.push_back(wp);
      // The key is already recorded, so a test can count it even when DefWindowProc supplies the
      // answer.
      if (g_vkey_default) break;
      return g_vkey_answer;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// The item id in requests that concern no entry: measuring a combo box's field, or drawing the
// focus of an empty list.
constexpr UINT kNone = static_cast<UINT>(-1);

// Gives each test a visible owner window and empty records. The globals that choose the owner's
// answers are not reset here, so a test that changes the measuring ones or g_vkey_default puts
// them back at its end.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    RegisterClass(WNDCLASS{"OwnerWin", OwnerProc, 0, 0});
    owner = CreateWindowEx(0, "OwnerWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0);
    // Cleared after the owner exists, so messages sent while creating it don't count.
    g_measured.clear();
    g_drawn.clear();
    g_commands.clear();
    g_vkeys.clear();
  }
  void TearDown() override {
    // Destroying the owner takes its child controls with it, so the count below reaches zero even
    // when a failed ASSERT left a test before its own DestroyWindow.
    DestroyWindow(owner);
    ResetMessageQueues();
    EXPECT_EQ(LiveWindowCount(), 0);
  }
  // The fixed width of 120 is what the width and right edge checks expect. The height cy decides
  // how many entries show: 60 with entries of 20 gives three.
  HWND Make(const char* cls, DWORD style, int id, int cy = 60) {
    return CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, 120, cy, owner, id);
  }
  static void Add(HWND list, const char* text) { SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  // Handles the pending messages (and so the paint) with a clean record.
  static void Paint() {
    // Drawing done directly by earlier messages is dropped first, leaving what the pump causes.
    g_drawn.clear();
    PumpWindowMessages();
  }
  HWND owner = nullptr;
};

TEST_F(ControlsTest, AFixedOwnerDrawnListAsksItsHeightOnceAndLaysItsEntriesOutByIt) {
  g_measure_height = 20;
  HWND list = Make(kListBoxClass, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, 7);
  ASSERT_EQ(g_measured.size(), 1u);
  EXPECT_EQ(g_measured[0].CtlType, static_cast<UINT>(ODT_LISTBOX));
  EXPECT_EQ(g_measured[0].CtlID, 7u);
  EXPECT_EQ(g_measured[0].itemID, 0u);
  EXPECT_EQ(g_measured[0].itemWidth, 120u);
  EXPECT_EQ(g_measured[0].itemHeight, static_cast<UINT>(kListItemHeight));  // preset default
  for (const char* s : {"a", "b", "c", "d", "e"}) Add(list, s);
  EXPECT_EQ(g_measured.size(), 1u);  // fixed: never again
  EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 20);
  RECT r;
  // Entry 1 starts after one height of 20, so it spans 20 to 40. By the same rule a click at y 45
  // falls in entry 2, which spans 40 to 60.
  SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 40);
  SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 45));  // third entry
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  g_measure_height = 0;
  DestroyWindow(list);
}

TEST_F(ControlsTest, PaintDrawsEveryShownEntryWholeAndASelectionChangeDrawsOnlyWhatChanged) {
  g_measure_height = 20;
  HWND list = Make(kListBoxClass, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 8);  // 60 px: three rows
  for (const char* s : {"a", "b", "c", "d", "e"}) Add(list, s);
  SendMessage(list, LB_SETITEMDATA, 1, 42);
  SendMessage(list, LB_SETCURSEL, 1, 0);
  Paint();
  // Five entries at 20 each need 100 pixels, but the list has 60, so the owner is asked for the
  // first three alone.
  ASSERT_EQ(g_drawn.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Drawn& d = g_drawn[static_cast<size_t>(i)];
    EXPECT_EQ(d.type, static_cast<UINT>(ODT_LISTBOX));
    EXPECT_EQ(d.id, 8u);
    EXPECT_EQ(d.item, static_cast<UINT>(i));
    EXPECT_EQ(d.action, static_cast<UINT>(ODA_DRAWENTIRE));
    EXPECT_EQ(d.rect.top, 20 * i);
    EXPECT_EQ(d.rect.right, 120);
    EXPECT_TRUE(d.has_dc);
  }
  // An exact match: the list does not have the focus yet, so no focus bit may appear beside the
  // selection.
  EXPECT_EQ(g_drawn[1].state, static_cast<UINT>(ODS_SELECTED));
  EXPECT_EQ(g_drawn[1].data, 42);
  EXPECT_EQ(g_drawn[0].state, 0u);
  // What the owner drew is the list's contents, in the paint's order.
  EXPECT_EQ(draw::DrawCallLog(WindowContents(list)),
            (std::vector<std::string>{"rectangle (0,0)-(120,20) pen null brush solid #808080",
                                      "rectangle (0,20)-(120,40) pen null brush solid #808080",
                                      "rectangle (0,40)-(120,60) pen null brush solid #808080"}));

  g_drawn.clear();
  // Moving the selection from 1 to 2 draws the old entry without its selected state, then the new
  // one with it. This happens inside the message, with no pump.
  SendMessage(list, LB_SETCURSEL, 2, 0);
  ASSERT_EQ(g_drawn.size(), 2u);
  // Drawn outside a paint: added to what the list shows.
  EXPECT_EQ(WindowContents(list).ops.size(), 5u);
  EXPECT_EQ(g_drawn[0].item, 1u);
  EXPECT_EQ(g_drawn[0].action, static_cast<UINT>(ODA_SELECT));
  EXPECT_EQ(g_drawn[0].state, 0u);
  EXPECT_EQ(g_drawn[1].item, 2u);
  EXPECT_EQ(g_drawn[1].state, static_cast<UINT>(ODS_SELECTED));

  SetFocus(list);  // the caret entry draws its focus
  ASSERT_FALSE(g_drawn.empty());
  // The latest record is the one to check, since the two from the selection change are still in
  // the list.
  EXPECT_EQ(g_drawn.back().action, static_cast<UINT>(ODA_FOCUS));
  EXPECT_EQ(g_drawn.back().state, static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));

  ShowWindow(list, SW_HIDE);  // a hidden list draws nothing
  // Cleared after hiding, so the check below sees the effect of the selection change alone.
  g_drawn.clear();
  SendMessage(list, LB_SETCURSEL, 0, 0);
  EXPECT_TRUE(g_drawn.empty());
  EnableWindow(list, false);
  ShowWindow(list, SW_SHOW);
  Paint();
  ASSERT_FALSE(g_drawn.empty());
  // Tested as a bit because entry 0 is also the selection by now, so its state holds more than
  // ODS_DISABLED.
  EXPECT_TRUE(g_drawn[0].state & ODS_DISABLED);
  g_measure_height = 0;
  DestroyWindow(list);
}

TEST_F(ControlsTest, AVariableListWithoutStringsKeepsItemDataAndMeasuresEachEntry) {
  g_measure_by_data = true;  // each entry is as high as its data says
  // Without LBS_HASSTRINGS, the LPARAM given to LB_ADDSTRING is kept as the entry's data and not
  // read as text.
  HWND list = Make(kListBoxClass, LBS_OWNERDRAWVARIABLE, 9, 100);
  EXPECT_TRUE(g_measured.empty());  // variable: nothing asked at creation
  for (LONG_PTR h : {10, 30, 25}) SendMessage(list, LB_ADDSTRING, 0, h);
  ASSERT_EQ(g_measured.size(), 3u);
  EXPECT_EQ(g_measured[1].itemID, 1u);
  EXPECT_EQ(g_measured[1].itemData, 30);
  EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 1, 0), 30);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 25);
  LONG_PTR got = 0;
  // With no strings, the "text" is the item data itself: its value is copied to the buffer and its
  // size in bytes is returned.
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&got)), static_cast<LRESULT>(sizeof(LONG_PTR)));
  EXPECT_EQ(got, 30);
  // -1 starts the search at the top. The data value is compared, and 25 belongs to entry 2.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), 25), 2);
  RECT r;
  SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  // Heights 10 and 30 come first, so entry 2 starts at 40 and, being 25 high, ends at 65. Entry 1
  // covers 10 up to 40, which makes y 39 its last row.
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.bottom, 65);
  SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 39));  // inside the second entry
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  g_measure_by_data = false;
  DestroyWindow(list);
}

TEST_F(ControlsTest, AnEmptyListWithTheFocusAsksForItsFocusAlone) {
  HWND list = Make(kListBoxClass, LBS_OWNERDRAWFIXED, 10);
  SetFocus(list);
  Paint();
  // With no entries there is nothing to draw whole, yet the owner still gets one request so that
  // it can show the focus.
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].item, kNone);
  EXPECT_EQ(g_drawn[0].action, static_cast<UINT>(ODA_FOCUS));
  EXPECT_EQ(g_drawn[0].state, static_cast<UINT>(ODS_FOCUS));
  DestroyWindow(list);
}

TEST_F(ControlsTest, AnOwnerDrawnDropListMeasuresItsFieldThenItsEntriesAndDrawsItsChoice) {
  g_measure_height = 18;
  HWND combo = Make(kComboBoxClass, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 11, 120);
  // Two requests, the field first and then the entries, because the two heights are separate.
  ASSERT_EQ(g_measured.size(), 2u);
  EXPECT_EQ(g_measured[0].CtlType, static_cast<UINT>(ODT_COMBOBOX));
  EXPECT_EQ(g_measured[0].itemID, kNone);
  EXPECT_EQ(g_measured[1].itemID, 0u);
  // Index -1 asks for the height of the field, not of an entry.
  EXPECT_EQ(SendMessage(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 18);
  for (LONG_PTR colour : {0xFF0000, 0x00FF00}) SendMessage(combo, CB_ADDSTRING, 0, colour);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 0x00FF00);  // no strings: the data
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  Paint();
  ASSERT_EQ(g_drawn.size(), 1u);  // closed: the field alone
  EXPECT_EQ(g_drawn[0].item, 1u);
  EXPECT_EQ(g_drawn[0].data, 0x00FF00);
  // This bit tells the owner it is drawing the field and not a row of the list. The open list's
  // entry 1 is checked below to be without it.
  EXPECT_TRUE(g_drawn[0].state & ODS_COMBOBOXEDIT);
  EXPECT_EQ(g_drawn[0].rect.bottom, 18);
  SendMessage(combo, CB_SHOWDROPDOWN, 1, 0);
  Paint();
  ASSERT_EQ(g_drawn.size(), 3u);  // the field, then both entries of the open list
  EXPECT_EQ(g_drawn[2].item, 1u);
  // Rows are placed from the open list's own top: entry 1 starts at 18. Counted from the top of
  // the field it would be 36.
  EXPECT_EQ(g_drawn[2].rect.top, 18);
  EXPECT_EQ(g_drawn[2].state, static_cast<UINT>(ODS_SELECTED));
  g_measure_height = 0;
  DestroyWindow(combo);
}

TEST_F(ControlsTest, AnOwnerDrawnButtonIsDrawnPressedReleasedAndFocusedAndStillClicks) {
  HWND button = Make(kButtonClass, BS_OWNERDRAW, 12, 20);
  EXPECT_TRUE(g_measured.empty());  // buttons are never measured
  Paint();
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].type, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(g_drawn[0].action, static_cast<UINT>(ODA_DRAWENTIRE));
  EXPECT_EQ(g_drawn[0].rect.right, 120);
  g_drawn.clear();
  // A click is a press and a release, and each draws the button once: selected, then plain. The
  // owner gets a single BN_CLICKED for the pair.
  UserClick(button);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].action, static_cast<UINT>(ODA_SELECT));
  EXPECT_EQ(g_drawn[0].state, static_cast<UINT>(ODS_SELECTED));
  EXPECT_EQ(g_drawn[1].state, 0u);
  EXPECT_EQ(g_commands, (std::vector<std::pair<int, int>>{{12, BN_CLICKED}}));
  g_drawn.clear();
  // Gaining the focus draws at once, without pumping messages.
  SetFocus(button);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].action, static_cast<UINT>(ODA_FOCUS));
  EXPECT_EQ(g_drawn[0].state, static_cast<UINT>(ODS_FOCUS));
  DestroyWindow(button);
}

TEST_F(ControlsTest, TabStopsAndColumnWidthAreKeptForTheView) {
  HWND plain = Make(kListBoxClass, 0, 13);
  int stops[3] = {20, 48, 90};
  EXPECT_EQ(SendMessage(plain, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops)), 0);  // no LBS_USETABSTOPS
  HWND list = Make(kListBoxClass, LBS_USETABSTOPS | LBS_MULTICOLUMN, 14);
  EXPECT_EQ(SendMessage(list, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops)), 1);
  // A count of 2 needs an array, so the call fails and the three stops set before remain. A count
  // of 0, used further down, needs none and clears them.
  EXPECT_EQ(SendMessage(list, LB_SETTABSTOPS, 2, 0), 0);  // no array: refused, kept
  SendMessage(list, LB_SETCOLUMNWIDTH, 75, 0);
  Add(list, "x");
  SendMessage(list, LB_RESETCONTENT, 0, 0);  // emptying keeps the layout
  view::ControlInfo info;
  // Reads the layout back as the view gets it, which shows that the stops and width outlived
  // LB_RESETCONTENT.
  ASSERT_TRUE(view::ReadControl(list, &info));
  EXPECT_EQ(info.tab_stops, (std::vector<int>{20, 48, 90}));
  EXPECT_EQ(info.column_width, 75);
  view::ControlInfo plain_info;
  ASSERT_TRUE(view::ReadControl(plain, &plain_info));
  EXPECT_TRUE(plain_info.tab_stops.empty());
  EXPECT_EQ(SendMessage(list, LB_SETTABSTOPS, 0, 0), 1);  // back to the default stops
  ASSERT_TRUE(view::ReadControl(list, &info));
  EXPECT_TRUE(info.tab_stops.empty());
  DestroyWindow(list);
  DestroyWindow(plain);
}

// As on Windows, a dialog's owner-drawn controls are measured while the
// dialog is being built, so its procedure sees the request before
// WM_INITDIALOG; what it answers through the dialog result holds.
std::vector<UINT> g_dialog_seen;
// Records the order of the two messages and answers 24 for the height. Returning 1 marks the
// request as handled.
INT_PTR MeasuringDialogProc(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_MEASUREITEM || msg == WM_INITDIALOG) g_dialog_seen.push_back(msg);
  if (msg == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 24;
    return 1;
  }
  return msg == WM_INITDIALOG ? 1 : 0;
}

TEST_F(ControlsTest, ADialogMeasuresItsOwnerDrawnListsBeforeItsInit) {
  ASSERT_EQ(RegisterDialogTemplates(R"(
SWATCH_DLG DIALOG 0, 0, 100, 80
BEGIN
    LISTBOX 401, 4, 4, 80, 60, LBS_OWNERDRAWFIXED | LBS_NOTIFY
END
)"),
            "");
  g_dialog_seen.clear();
  // The dialog has no owner window, so destroying the fixture's owner would not remove it and the
  // test must destroy it itself.
  HWND dlg = CreateDialogParam("SWATCH_DLG", nullptr, MeasuringDialogProc, 0);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(g_dialog_seen, (std::vector<UINT>{WM_MEASUREITEM, WM_INITDIALOG}));
  EXPECT_EQ(SendDlgItemMessage(dlg, 401, LB_GETITEMHEIGHT, 0, 0), 24);
  DestroyWindow(dlg);
}

// A key in a list that wants keyboard input goes to its owner first; the
// answer decides what the list does with it.
TEST_F(ControlsTest, TheOwnersKeyAnswerDecidesWhatTheListDoes) {
  // Each case starts with entry 1 of five current and sends Down. An answer of -1 moves to 2, 4
  // moves to 4, and 9 is past the last index, 4, so the list stays at 1 and sends no notification.
  struct Case {
    LRESULT answer;
    bool by_default;  // the owner leaves it to DefWindowProc
    int expected_cur;
    bool notified;
  } cases[] = {
      {-2, false, 1, false},  // the owner did it all
      {-1, false, 2, true},   // the list moves down
      {4, false, 4, true},    // the list moves to the entry named
      {9, false, 1, false},   // no such entry: nothing
      {0, true, 2, true},     // unhandled means -1, not "entry 0"
  };
  for (const Case& c : cases) {
    // A new list for each case keeps one answer's move from changing the next case's start.
    // LBS_NOTIFY is needed for a selection change to reach the owner as WM_COMMAND.
    HWND list = Make(kListBoxClass, LBS_WANTKEYBOARDINPUT | LBS_NOTIFY, 15, 200);
    for (const char* s : {"a", "b", "c", "d", "e"}) Add(list, s);
    SendMessage(list, LB_SETCURSEL, 1, 0);
    g_vkey_answer = c.answer;
    g_vkey_default = c.by_default;
    // Cleared after the setup messages, so what is recorded comes from the key alone.
    g_commands.clear();
    g_vkeys.clear();
    SendMessage(list, WM_KEYDOWN, VK_DOWN, 0);
    ASSERT_EQ(g_vkeys.size(), 1u);
    EXPECT_EQ(LOWORD(g_vkeys[0]), VK_DOWN);
    EXPECT_EQ(HIWORD(g_vkeys[0]), 1);  // the caret
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), c.expected_cur) << "answer " << c.answer;
    EXPECT_EQ(!g_commands.empty(), c.notified) << "answer " << c.answer;
    DestroyWindow(list);
  }
  g_vkey_default = false;
}

}  // namespace
