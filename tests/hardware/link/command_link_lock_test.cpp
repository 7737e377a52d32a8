// The command-link lock: one holder at a time, others wait; re-entry from
// the holder is reported and refused; a non-holder's release is logged and
// harmless; deletion releases waiters. The ids it records are the
// kernel's, a forked child's its own.
#include "hardware/link/command_link_lock.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The ids the link records are the kernel's: each thread its own, kept after
// the first asking.
TEST(CommandLinkIds, EachThreadReportsItsOwnSystemThreadId) {
  const auto kernel = [] { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); };
  const std::uint32_t main_thread = CommandLinkThisThread();
  EXPECT_EQ(main_thread, kernel());
  EXPECT_EQ(CommandLinkThisThread(), main_thread);
  EXPECT_EQ(CommandLinkThisProcess(), static_cast<std::uint32_t>(::getpid()));
  std::uint32_t seen[3] = {};
  std::thread other([&] {
    seen[0] = CommandLinkThisThread(), seen[1] = CommandLinkThisThread(), seen[2] = kernel();
  });
  other.join();
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_EQ(seen[1], seen[2]);
  EXPECT_NE(seen[0], main_thread);
}

// A forked child that runs on is a process of its own: the ids it reports
// are its own, not the ones its parent kept.
TEST(CommandLinkIds, AForkedChildReportsItsOwnIdsNotItsParents) {
  const std::uint32_t parent = CommandLinkThisProcess(), parent_thread = CommandLinkThisThread();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::uint32_t ids[4] = {CommandLinkThisProcess(), static_cast<std::uint32_t>(::getpid()),
                                  CommandLinkThisThread(),
                                  static_cast<std::uint32_t>(::syscall(SYS_gettid))};
    const bool sent = ::write(fds[1], ids, sizeof ids) == static_cast<ssize_t>(sizeof ids);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::uint32_t ids[4] = {};
  const ssize_t got = ::read(fds[0], ids, sizeof ids);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof ids));
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[2], ids[3]);
  EXPECT_NE(ids[0], parent);
  EXPECT_NE(ids[2], parent_thread);
  // The parent keeps its own.
  EXPECT_EQ(CommandLinkThisProcess(), parent);
  EXPECT_EQ(CommandLinkThisThread(), parent_thread);
}

}  // namespace
