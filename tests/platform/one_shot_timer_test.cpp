// The one-shot timer: fires once, never after a cancel, and a re-arm
// replaces the arming before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/one_shot_timer.h"

namespace {

// Polls every millisecond until value reaches target; the 60-second limit turns a timer that never
// fires into a failed assertion instead of a hang.
bool WaitUntil(const std::atomic<int>& value, int target) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (value.load() < target) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(OneShotTimerTest, FiresOnceAfterItsDelay) {
  std::atomic<int> fired{0};
  platform::OneShotTimer timer;
  std::uint32_t id = 0;
  ASSERT_TRUE(timer.Arm(
      5, [&] { ++fired; }, &id));
  EXPECT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil(fired, 1));
  timer.Cancel();  // joins the thread: nothing more can come
  EXPECT_EQ(fired.load(), 1);
  EXPECT_FALSE(timer.Armed());
}

TEST(OneShotTimerTest, ACancelledOrReplacedArmingNeverFires) {
  // The counters are declared before the timer and so outlive it, since the callbacks hold
  // references to them.
  std::atomic<int> first{0}, second{0};
  platform::OneShotTimer timer;
  ASSERT_TRUE(timer.Arm(600000, [&] { ++first; }));
  EXPECT_TRUE(timer.Armed());
  timer.Cancel();
  EXPECT_FALSE(timer.Armed());
  ASSERT_TRUE(timer.Arm(600000, [&] { ++first; }));
  // Armed again with no Cancel between, so this call itself must drop the pending long arming;
  // first staying 0 shows that it did.
  ASSERT_TRUE(timer.Arm(1, [&] { ++second; }));
  ASSERT_TRUE(WaitUntil(second, 1));
  timer.Cancel();
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 1);
}

}  // namespace
