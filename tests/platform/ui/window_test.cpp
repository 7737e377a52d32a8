// Windows, queues, sends across threads, timers and subclassing.
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"

namespace {

using namespace platform;

// RecordingProc appends here with no lock. Creating a window also records messages, so tests clear
// the list just before the step whose exact sequence they compare.
std::vector<UINT> g_seen;
std::thread::id g_handled_on;

// Handles two messages itself and passes the rest to DefWindowProc. WM_USER answers wp + 1, so a
// sender can prove its argument arrived and the result came back; WM_CREATE answers -1, which
// refuses the window, when the creator passed a non-null parameter.
LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back(msg);
  g_handled_on = std::this_thread::get_id();
  if (msg == WM_USER) return static_cast<LRESULT>(wp + 1);
  if (msg == WM_CREATE && reinterpret_cast<CREATESTRUCT*>(lp)->create_params) return -1;
  return DefWindowProc(hwnd, msg, wp, lp);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    RegisterClass(WNDCLASS{"TestWin", RecordingProc, 0, 0});
    g_seen.clear();
  }
  void TearDown() override { ResetMessageQueues(); }
};

TEST_F(WindowTest, CreateRefusedByCreateMessageGivesNoWindow) {
  // Only the address matters: it reaches WM_CREATE as create_params and triggers the refusal.
  int marker = 1;
  EXPECT_EQ(CreateWindowEx(0, "TestWin", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, &marker), nullptr);
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0), nullptr);
  EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(WindowTest, DestroyReachesParentThenChildrenAndFreesThem) {
  HWND top = CreateWindowEx(0, "TestWin", "Top", WS_POPUP, 0, 0, 100, 100, nullptr, 0);
  HWND child = CreateWindowEx(0, "TestWin", "", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top, 7);
  ASSERT_TRUE(child);
  EXPECT_EQ(GetDlgItem(top, 7), child);
  EXPECT_EQ(GetParent(child), top);
  RECT r;
  // The child keeps its offset inside the parent, so its screen position follows: left 100 + 10 =
  // 110, top 200 + 20 = 220, right 110 + 30 = 140.
  MoveWindow(top, 100, 200, 300, 300, false);
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 220);
  EXPECT_EQ(r.right, 140);
  g_seen.clear();
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  // Both windows get WM_DESTROY before either gets WM_NCDESTROY. The list holds message numbers
  // without handles, so it fixes the order of the phases, not which window came first.
  std::vector<UINT> expected = {WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY};
  EXPECT_EQ(g_seen, expected);
  EXPECT_EQ(LiveWindowCount(), 0);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderAndQuitEndsTheLoop) {
  HWND w = CreateWindowEx(0, "TestWin", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  PostMessage(w, WM_USER + 1, 0, 0);
  PostMessage(w, WM_USER + 2, 0, 0);
  PostQuitMessage(42);
  MSG msg;
  std::vector<UINT> got;
  // GetMessage returns false on the quit message but still fills msg, which is why the exit code
  // can be read from wParam after the loop.
  while (GetMessage(&msg, nullptr)) {
    got.push_back(msg.message);
    DispatchMessage(msg);
  }
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  DestroyWindow(w);
}

TEST_F(WindowTest, SendFromAnotherThreadRunsOnTheOwnerAndReturnsItsResult) {
  HWND w = CreateWindowEx(0, "TestWin", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  LRESULT result = 0;
  // The text is set only after SendMessage has returned, so seeing it tells the owner that the
  // send is complete. The lambda captures locals by reference and writes result, so join must come
  // before result is read or the locals go away.
  std::thread other([&] {
    result = SendMessage(w, WM_USER, 41, 0);
    SetWindowText(w, "from worker");
  });
  // The owner keeps pumping; the sender waits meanwhile.
  while (GetWindowTextS(w) != "from worker") PumpWindowMessages();
  other.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(g_handled_on, std::this_thread::get_id());
  DestroyWindow(w);
}

std::vector<std::uintptr_t> g_fired;
void OnTimer(HWND, UINT, std::uintptr_t id, DWORD) { g_fired.push_back(id); }

TEST_F(WindowTest, TimersFollowTheProgramClockAndFireInNestedPumps) {
  // Installed before any timer is set, so that due times count from the fake time and move only
  // with AdvanceMs.
  FakeClock clock(130000000000000000ull);
  SetClock(&clock);
  HWND w = CreateWindowEx(0, "TestWin", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  SetTimer(w, 5, 100, nullptr);
  // With no window the requested id of 0 is not kept; the returned id is the one OnTimer receives
  // and KillTimer needs.
  std::uintptr_t lone = SetTimer(nullptr, 0, 0, OnTimer);
  g_fired.clear();
  g_seen.clear();
  SetPumpFunction(nullptr);
  PumpMessages();  // the default pump: posted work only
  InstallWindowPump();
  PumpMessages();
  EXPECT_EQ(g_fired, (std::vector<std::uintptr_t>{lone}));  // 0 ms: due at once
  EXPECT_TRUE(std::find(g_seen.begin(), g_seen.end(), WM_TIMER) == g_seen.end());
  // Removed before the later pumps, so g_fired still holds one entry at the end.
  KillTimer(nullptr, lone);
  clock.AdvanceMs(100);
  PumpMessages();
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), WM_TIMER), 1);
  PumpMessages();  // re-armed: not due again before another 100 ms
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), WM_TIMER), 1);
  clock.AdvanceMs(100);
  PumpMessages();
  EXPECT_EQ(std::count(g_seen.begin(), g_seen.end(), WM_TIMER), 2);
  EXPECT_EQ(g_fired.size(), 1u);
  SetPumpFunction(nullptr);
  // The clock is a local of this test, so it must be unset before it goes out of scope.
  SetClock(nullptr);
  DestroyWindow(w);
}

WNDPROC g_previous = nullptr;
int g_sub_calls = 0;
LRESULT SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ++g_sub_calls;
  // The added 100 marks results that passed through here: WM_USER with 1 gives 2 from
  // RecordingProc, then 102. g_previous must be set before a message arrives.
  return CallWindowProc(g_previous, hwnd, msg, wp, lp) + 100;
}

TEST_F(WindowTest, SubclassingChainsToThePreviousProcedure) {
  HWND w = CreateWindowEx(0, "TestWin", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  g_sub_calls = 0;
  g_previous = SetWindowProc(w, SubclassProc);
  EXPECT_EQ(g_previous, &RecordingProc);
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 0), 102);
  SetWindowProc(w, g_previous);
  EXPECT_EQ(SendMessage(w, WM_USER, 1, 0), 2);
  EXPECT_EQ(g_sub_calls, 1);
  DestroyWindow(w);
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsEmptyAndValidates) {
  HWND w = CreateWindowEx(0, "TestWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
  // Works off what showing the window left pending, so the list below starts from a quiet window.
  PumpWindowMessages();
  g_seen.clear();
  InvalidateRect(w, nullptr, false);
  // Posted after the invalidation yet expected first, because WM_PAINT waits until no posted
  // message is left.
  PostMessage(w, WM_USER + 3, 0, 0);
  PumpWindowMessages();
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 3, WM_PAINT}));
  RECT r;
  EXPECT_FALSE(GetUpdateRect(w, &r, false));
  DestroyWindow(w);
}

TEST_F(WindowTest, FocusMovesWithKillAndSetMessages) {
  HWND top = CreateWindowEx(0, "TestWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
  HWND a = CreateWindowEx(0, "TestWin", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
  HWND b = CreateWindowEx(0, "TestWin", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 2);
  // Done before the list is cleared, so only the move from a to b is recorded.
  SetFocus(a);
  g_seen.clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS}));
  EXPECT_EQ(GetFocus(), b);
  EnableWindow(top, false);  // disabling takes the focus away
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(top);
}

}  // namespace
