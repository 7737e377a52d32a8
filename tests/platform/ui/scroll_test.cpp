// Standard scroll bars: the range and position a window keeps, and what a
// view reads of them.
#include <gtest/gtest.h>

#include <thread>

#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/view_state.h"
#include "platform/ui/window.h"

namespace {

using namespace platform;

// Keeps one window with a vertical scroll bar per test and checks the numbers stored for it, first
// through the scroll calls and then through view::ReadWindow. The window procedure adds nothing to
// the default one, so the results come from the layer itself.
LRESULT Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    WNDCLASS wc;
    wc.name = "ScrollTestWindow";
    wc.proc = &Plain;
    RegisterClass(wc);
    window_ = CreateWindowEx(0, "ScrollTestWindow", "", WS_VSCROLL | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0);
  }
  // The window goes first, then the class it was made from.
  void TearDown() override {
    DestroyWindow(window_);
    UnregisterClass("ScrollTestWindow");
    ResetMessageQueues();
  }
  HWND window_ = nullptr;
};

TEST_F(ScrollTest, PositionsStayInsideTheRange) {
  int min = -1, max = -1;
  ASSERT_TRUE(GetScrollRange(window_, SB_VERT, &min, &max));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  ASSERT_TRUE(SetScrollRange(window_, SB_VERT, 0, 32000, false));
  // SetScrollPos returns the position it replaces: 0 here, then 16000 on the next call, even
  // though that call asks for 40000 and stores 32000.
  EXPECT_EQ(SetScrollPos(window_, SB_VERT, 16000, true), 0);
  EXPECT_EQ(SetScrollPos(window_, SB_VERT, 40000, true), 16000);
  EXPECT_EQ(GetScrollPos(window_, SB_VERT), 32000);  // clamped to the maximum
  ASSERT_TRUE(SetScrollRange(window_, SB_VERT, 0, 10, false));
  EXPECT_EQ(GetScrollPos(window_, SB_VERT), 10);  // a narrower range pulls it in
  // 2 is neither SB_HORZ nor SB_VERT, so the call is refused, as it is for a null window.
  EXPECT_FALSE(SetScrollRange(window_, 2, 0, 10, false));
  EXPECT_FALSE(SetScrollRange(nullptr, SB_VERT, 0, 10, false));
  EXPECT_EQ(GetScrollPos(nullptr, SB_VERT), 0);
}

TEST_F(ScrollTest, AViewSeesABarOnlyWhereTheStyleHasItAndTheRangeIsNotEmpty) {
  SetScrollRange(window_, SB_VERT, 0, 50, false);
  SetScrollPos(window_, SB_VERT, 20, false);
  view::WindowInfo info;
  ASSERT_TRUE(view::ReadWindow(window_, &info));
  EXPECT_TRUE(info.scroll[SB_VERT].shown);
  EXPECT_EQ(info.scroll[SB_VERT].max, 50);
  EXPECT_EQ(info.scroll[SB_VERT].pos, 20);
  EXPECT_FALSE(info.scroll[SB_HORZ].shown);  // no WS_HSCROLL
  // Minimum and maximum are equal, so there is nowhere to scroll and the bar is not shown despite
  // WS_VSCROLL.
  SetScrollRange(window_, SB_VERT, 5, 5, false);
  ASSERT_TRUE(view::ReadWindow(window_, &info));
  EXPECT_FALSE(info.scroll[SB_VERT].shown);  // an empty range hides it
}

}  // namespace
