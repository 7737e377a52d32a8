/*
 * Checks that a lock file admits one holder at a time, reports who holds it, and is free again
 * once the holder releases it or its process ends.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_home.h"

namespace {

using platform::FileLock;

TEST(FileLock, OneHolderAtATimeAndNothingStaleAfterItEnds) {
  zt::TestHome home;
  const std::string path = home.file("x.lock");
  FileLock first;
  std::string detail;
  ASSERT_EQ(first.TryLock(path, &detail), FileLock::Result::kTaken);
  // Both objects live in one process, so the lock must tell holders apart by object; the holder's
  // pid it reports is this test's own.
  FileLock second;
  EXPECT_EQ(second.TryLock(path, &detail), FileLock::Result::kHeldElsewhere);
  EXPECT_EQ(detail, std::to_string(::getpid()));
  first.Release();
  EXPECT_EQ(second.TryLock(path, &detail), FileLock::Result::kTaken);
  second.Release();

  // A holder that ends without letting go (as a crash would) leaves the
  // lock free.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, so no destructor runs and the lock ends only with the
    // process.
    FileLock held;
    ::_exit(held.TryLock(path, nullptr) == FileLock::Result::kTaken ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  FileLock after;
  EXPECT_EQ(after.TryLock(path, &detail), FileLock::Result::kTaken);
}

TEST(FileLock, AFolderThatCannotHoldTheFileFails) {
  std::string detail;
  FileLock lock;
  EXPECT_EQ(lock.TryLock("/nonexistent-folder/x.lock", &detail), FileLock::Result::kFailed);
  EXPECT_EQ(detail, "No such file or directory");
  EXPECT_FALSE(lock.held());
}

}  // namespace
