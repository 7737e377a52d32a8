// The view's read-only access: the tree, geometry, flags, focus, pending
// paint and control contents, read without disturbing the program.
#include "platform/ui/view_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"

namespace {

using namespace platform;

// Compares what the view functions report with a small window tree of known shape: a frame with
// two children, plus controls that a test adds. Changes go through the normal window calls, and
// the view functions then read them back. This counter grows with each message to a ViewFrame
// window, so an unchanged count proves that a read ran no window procedure.
int g_messages = 0;

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ++g_messages;
  return DefWindowProc(hwnd, msg, wp, lp);
}

class ViewStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    RegisterClass(WNDCLASS{"ViewFrame", CountingProc, 0, 0});
    frame = CreateWindowEx(0, "ViewFrame", "Frame", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr, 0);
    a = CreateWindowEx(0, "ViewFrame", "a", WS_CHILD | WS_VISIBLE, 10, 20, 50, 40, frame, 1);
    b = CreateWindowEx(0, "ViewFrame", "b", WS_CHILD | WS_VISIBLE | WS_DISABLED, 70, 20, 50, 40, frame, 2);
    // Handles what creation left queued, paints included, so tests start with nothing waiting to
    // be painted.
    PumpWindowMessages();
  }
  void TearDown() override {
    // Takes both children along, so the live count reaches 0 without destroying them separately.
    DestroyWindow(frame);
    ResetMessageQueues();
    EXPECT_EQ(LiveWindowCount(), 0);
  }
  HWND frame = nullptr, a = nullptr, b = nullptr;
};

TEST_F(ViewStateTest, TheTreeGeometryAndFlagsReadAsTheLayerHoldsThem) {
  HWND popup = CreateWindowEx(0, "ViewFrame", "", WS_POPUP, 0, 0, 10, 10, frame, 0);
  // Topmost first: the popup was created later and lies above its owner. Children, by contrast,
  // are listed in creation order until one is moved.
  EXPECT_EQ(view::TopLevelWindows(), (std::vector<HWND>{popup, frame}));
  EXPECT_EQ(view::ChildWindows(frame), (std::vector<HWND>{a, b}));
  SetWindowPos(a, HwndBottom(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(view::ChildWindows(frame), (std::vector<HWND>{b, a}));

  view::WindowInfo info;
  ASSERT_TRUE(view::ReadWindow(a, &info));
  EXPECT_EQ(info.parent, frame);
  EXPECT_EQ(info.class_name, "ViewFrame");
  EXPECT_EQ(info.text, "a");
  EXPECT_EQ(info.id, 1);
  // Index 0 is the top, so the child just sent to the bottom of two has 1.
  EXPECT_EQ(info.z_index, 1);
  EXPECT_EQ(info.rect.left, 10);
  // The parent's origin is added: 100 + 10 = 110 and 50 + 20 = 70. The right edge is 110 plus the
  // width of 50.
  EXPECT_EQ(info.screen_rect.left, 110);
  EXPECT_EQ(info.screen_rect.top, 70);
  EXPECT_EQ(info.screen_rect.right, 160);
  EXPECT_TRUE(info.enabled);
  ASSERT_TRUE(view::ReadWindow(b, &info));
  EXPECT_FALSE(info.enabled);
  ASSERT_TRUE(view::ReadWindow(popup, &info));
  EXPECT_EQ(info.owner, frame);
  EXPECT_EQ(info.parent, nullptr);
  EXPECT_FALSE(info.visible);

  ShowWindow(frame, SW_HIDE);  // a child keeps its own flag but is not shown
  ASSERT_TRUE(view::ReadWindow(a, &info));
  EXPECT_TRUE(info.visible);
  EXPECT_FALSE(info.shown);
  DestroyWindow(popup);
  // A destroyed handle gives false or an empty list, so a view may still ask about a window that
  // has just gone.
  EXPECT_FALSE(view::ReadWindow(popup, &info));
  EXPECT_TRUE(view::ChildWindows(popup).empty());
}

TEST_F(ViewStateTest, PendingPaintFocusAndCaptureAreSeenAndReadingChangesNothing) {
  EXPECT_TRUE(view::WindowsNeedingPaint().empty());
  RECT part{1, 2, 5, 6};
  InvalidateRect(b, &part, false);
  InvalidateRect(frame, nullptr, true);
  // The frame comes before its child although it was invalidated second: the order follows the
  // tree, not the calls.
  EXPECT_EQ(view::WindowsNeedingPaint(), (std::vector<HWND>{frame, b}));
  view::WindowInfo info;
  ASSERT_TRUE(view::ReadWindow(b, &info));
  EXPECT_TRUE(info.needs_paint);
  EXPECT_EQ(info.update.right, 5);
  // The erase flag is the last argument of InvalidateRect, false for b and true for the frame.
  EXPECT_FALSE(info.erase);
  SetFocus(a);
  SetCapture(b);
  // Taken after SetFocus and SetCapture, which may send messages of their own.
  const int before = g_messages;
  view::FocusInfo f = view::ReadFocus();
  for (HWND h : {frame, a, b}) view::ReadWindow(h, &info);
  view::WindowsNeedingPaint();
  EXPECT_EQ(g_messages, before);  // no procedure ran
  EXPECT_EQ(f.focus, a);
  // Focus went to a child, yet the active window is its top-level frame.
  EXPECT_EQ(f.active, frame);
  EXPECT_EQ(f.capture, b);
  EXPECT_EQ(view::WindowsNeedingPaint().size(), 2u);  // still pending: the view only looks
  ReleaseCapture();
  PumpWindowMessages();
  EXPECT_TRUE(view::WindowsNeedingPaint().empty());
}

TEST_F(ViewStateTest, ControlContentsReadAlsoFromAnotherThread) {
  HWND list = CreateWindowEx(0, kListBoxClass, "", WS_CHILD | WS_VISIBLE | LBS_EXTENDEDSEL, 0, 0, 80, 48, frame, 3);
  for (const char* s : {"one", "two", "three", "four"}) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessage(list, LB_SETITEMDATA, 2, 33);
  // The first number means select and the second is the item, so this selects "three", which also
  // carries the data 33.
  SendMessage(list, LB_SETSEL, 1, 2);
  SendMessage(list, LB_SETTOPINDEX, 1, 0);
  HWND edit = CreateWindowEx(0, kEditClass, "hello", WS_CHILD | WS_VISIBLE, 0, 60, 80, 12, frame, 4);
  SendMessage(edit, EM_SETSEL, 1, 3);
  HWND check = CreateWindowEx(0, kButtonClass, "c", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 80, 80, 12, frame, 5);
  UserClick(check);
  HWND combo = CreateWindowEx(0, kComboBoxClass, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 100, 80, 80, frame, 6);
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
  // Selected by message, so the combo has a current item while its list stays closed.
  SendMessage(combo, CB_SETCURSEL, 0, 0);

  view::ControlInfo li, ei, bi, ci, none;
  std::atomic<bool> done{false};
  bool ok = false;
  // Stops at the first read that fails, so ok covers all five. The reads need the UI thread to
  // pump, and the structures are examined only after the join.
  std::thread reader([&] {  // the control's thread copies while this one waits
    ok = view::ReadControl(list, &li) && view::ReadControl(edit, &ei) && view::ReadControl(check, &bi) &&
         view::ReadControl(combo, &ci) && view::ReadControl(frame, &none);
    done = true;
  });
  while (!done) PumpWindowMessages();
  reader.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(li.kind, view::ControlKind::kListBox);
  ASSERT_EQ(li.entries.size(), 4u);
  EXPECT_EQ(li.entries[2].text, "three");
  EXPECT_EQ(li.entries[2].data, 33);
  EXPECT_TRUE(li.entries[2].selected);
  EXPECT_FALSE(li.entries[1].selected);
  EXPECT_EQ(li.entries[0].height, kListItemHeight);
  EXPECT_EQ(li.top, 1);
  EXPECT_EQ(ei.kind, view::ControlKind::kEdit);
  EXPECT_EQ(ei.sel_start, 1u);
  EXPECT_EQ(ei.sel_end, 3u);
  EXPECT_EQ(bi.check, BST_CHECKED);
  EXPECT_EQ(ci.kind, view::ControlKind::kComboBox);
  EXPECT_EQ(ci.current, 0);
  EXPECT_FALSE(ci.dropped);
  // A window that is no standard control reads successfully and reports kNone; only a dead handle
  // fails, as the last line checks.
  EXPECT_EQ(none.kind, view::ControlKind::kNone);
  DestroyWindow(list);
  EXPECT_FALSE(view::ReadControl(list, &li));
}

}  // namespace
