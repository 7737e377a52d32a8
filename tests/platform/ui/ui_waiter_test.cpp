// The UI waiter an on-screen view installs: where the UI thread would sleep
// it calls the waiter with the time to the next layer timer, and posts from
// other threads wake it through the event counter. A fake waiter here does
// what the view's does, without a toolkit: it waits on the counter.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using namespace platform;

std::vector<int> g_timeouts;  // what each wait was given
int g_woken = 0;              // waits that ended because the counter was written
int g_polls = 0;

void FakeWait(int timeout_ms) {
  g_timeouts.push_back(timeout_ms);
  pollfd p{UiWakeFd(), POLLIN, 0};
  // A generous bound instead of "no limit", so a missing wake fails the
  // test rather than hanging it.
  if (::poll(&p, 1, timeout_ms < 0 ? 60000 : timeout_ms) == 1) ++g_woken;
  DrainUiWake();
}
void FakePoll() { ++g_polls; }
const UiWaiter kFake{&FakeWait, &FakePoll};

class UiWaiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiThread(std::this_thread::get_id());
    InstallWindowPump();
    g_timeouts.clear();
    g_woken = 0;
    g_polls = 0;
    DrainUiWake();
  }
  void TearDown() override {
    SetUiWaiter(nullptr);
    ResetMessageQueues();
  }
};

TEST_F(UiWaiterTest, WithoutAWaiterNothingChanges) {
  EXPECT_FALSE(HasUiWaiter());
  EXPECT_FALSE(WaitForUiWork(10));
  WakeUi();  // writes nothing
  pollfd p{UiWakeFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// The message get waits in the waiter until the timer's deadline, never
// longer, and the timer fires.
TEST_F(UiWaiterTest, AGetWaitsInTheWaiterUntilTheNextTimer) {
  SetUiWaiter(&kFake);
  static bool fired = false;
  fired = false;
  const std::uintptr_t id = SetTimer(nullptr, 0, 40, [](HWND, UINT, std::uintptr_t, DWORD) { fired = true; });
  DrainUiWake();  // the timer's own wake
  MSG msg;
  while (!fired) {
    ASSERT_TRUE(GetMessage(&msg, nullptr));
    DispatchMessage(msg);
  }
  KillTimer(nullptr, id);
  ASSERT_FALSE(g_timeouts.empty());
  for (int t : g_timeouts) {
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 40);
  }
  // Pumps let the waiter handle the view's pending events.
  PumpMessages();
  EXPECT_GE(g_polls, 1);
}

// A post from another thread wakes the waiting UI thread through the event
// counter; with no timer the wait has no deadline of its own.
TEST_F(UiWaiterTest, APostFromAnotherThreadWakesTheWaiter) {
  SetUiWaiter(&kFake);
  std::atomic<bool> ran{false};
  std::thread other([&] { PostToUi([&] { ran = true; }); });
  while (!ran) {
    PumpMessages();
    if (!ran) {
      ASSERT_TRUE(WaitForUiWork(-1));
    }
  }
  other.join();
  for (int t : g_timeouts) EXPECT_EQ(t, -1);
  EXPECT_EQ(g_woken, static_cast<int>(g_timeouts.size()));  // every wait ended by the wake
}

TEST_F(UiWaiterTest, OffTheUiThreadTheWaiterIsNotUsed) {
  SetUiWaiter(&kFake);
  bool used = true;
  std::thread other([&] { used = WaitForUiWork(5); });
  other.join();
  EXPECT_FALSE(used);
  EXPECT_TRUE(g_timeouts.empty());
}

}  // namespace
