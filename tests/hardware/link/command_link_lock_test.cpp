// The command-link lock: one holder at a time, others wait; re-entry from
// the holder is reported and refused; a non-holder's release is logged and
// harmless; deletion releases waiters.
#include "hardware/link/command_link_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/log.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "tests/support/test_home.h"
#include "tests/support/ui_script.h"

namespace {

// Waits (with a generous deadline) until n threads wait for the link.
bool WaitForWaiters(int n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CommandLinkWaiters() != n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class CommandLinkLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread(std::this_thread::get_id());
    CommandLinkLockCreate();
  }
  void TearDown() override { CommandLinkLockDelete(); }
  zt::TestHome home;
  zt::UiScript script;
};

TEST_F(CommandLinkLockTest, AnotherThreadWaitsUntilTheHolderGivesTheLinkBack) {
  ASSERT_EQ(CommandLinkLockEnter(), 0);
  EXPECT_TRUE(CommandLinkHeldByMe());
  const std::uint32_t me = CommandLinkOwner();
  std::atomic<bool> entered{false};
  std::atomic<std::uint32_t> seen_owner{0};
  int result = 99;
  std::thread other([&] {
    result = CommandLinkLockEnter();
    entered = true;
    seen_owner = CommandLinkOwner();
    CommandLinkLockLeave();
  });
  ASSERT_TRUE(WaitForWaiters(1));
  EXPECT_FALSE(entered);  // still waiting
  EXPECT_EQ(CommandLinkOwner(), me);
  CommandLinkLockLeave();
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_NE(seen_owner.load(), me);
  EXPECT_EQ(CommandLinkOwner(), 0u);
}

TEST_F(CommandLinkLockTest, ASecondStartFromTheHolderIsReportedAndRefusedNotAHang) {
  ASSERT_EQ(CommandLinkLockEnter(), 0);
  script.BoxAnswer(IDOK);
  EXPECT_EQ(CommandLinkLockEnter(0x1234, 0), -1);
  ASSERT_EQ(script.boxes_seen.size(), 1u);
  const std::string& text = script.boxes_seen[0].text;
  EXPECT_EQ(text.rfind("Terminal Error in CommandStart() ProcessID -> ", 0), 0u) << text;
  EXPECT_NE(text.find("Cmd -> 1234, IDs Comm,Remote,Main="), std::string::npos) << text;
  EXPECT_NE(ReadCurrentLogHead().find("Terminal Error in CommandStart()"), std::string::npos);
  EXPECT_TRUE(CommandLinkHeldByMe());  // the first start still holds it
  CommandLinkLockLeave();
  EXPECT_EQ(CommandLinkOwner(), 0u);
}

TEST_F(CommandLinkLockTest, AReleaseByAThreadThatDoesNotHoldTheLinkIsLoggedAndHarmless) {
  CommandLinkLockLeave();  // nobody holds it: nothing happens
  EXPECT_EQ(ReadCurrentLogHead().find("Mismatched"), std::string::npos);
  std::thread holder([] { ASSERT_EQ(CommandLinkLockEnter(), 0); });
  holder.join();
  EXPECT_NE(CommandLinkOwner(), 0u);
  CommandLinkLockLeave();
  EXPECT_NE(
      ReadCurrentLogHead().find("Warning: Mismatched thread IDs in CommandEnd() ProcessID -> "),
      std::string::npos);
  EXPECT_EQ(CommandLinkOwner(), 0u);
  EXPECT_EQ(CommandLinkLockEnter(), 0);  // free again
  CommandLinkLockLeave();
}

TEST_F(CommandLinkLockTest, TheUiThreadServesTheHoldersCallsWhileItWaits) {
  std::atomic<bool> held{false};
  bool ran_on_ui = false;
  std::thread holder([&] {
    ASSERT_EQ(CommandLinkLockEnter(), 0);
    held = true;
    platform::InvokeSync([&] { ran_on_ui = platform::IsUiThread(); });  // a box or a title
    CommandLinkLockLeave();
  });
  while (!held) std::this_thread::yield();  // the holder has the link
  EXPECT_EQ(CommandLinkLockEnter(), 0);     // would never return without pumping
  EXPECT_TRUE(ran_on_ui);
  CommandLinkLockLeave();
  holder.join();
}

TEST_F(CommandLinkLockTest, DeletingTheLockReleasesAWaiterRefusedAndRefusesLaterStarts) {
  ASSERT_EQ(CommandLinkLockEnter(), 0);
  int result = 99;
  std::thread waiter([&] { result = CommandLinkLockEnter(); });
  ASSERT_TRUE(WaitForWaiters(1));  // the delete must find it waiting
  CommandLinkLockDelete();
  waiter.join();
  EXPECT_EQ(result, -2);
  EXPECT_EQ(CommandLinkLockEnter(), -2);
  EXPECT_EQ(CommandLinkOwner(), 0u);
}

}  // namespace
