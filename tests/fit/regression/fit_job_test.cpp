#include "fit/regression/fit_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/command_lock.h"
#include "core/shell_state.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_thread.h"

namespace {

class FitJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fit_job::Join();
    CommandLock_ResetForTests();
    FitStopRequest = 0;
    FitStudyHalt = 0;
    AbortFlag = 0;
  }
  void TearDown() override {
    fit_job::StopAndJoin();
    FitStopRequest = 0;
    FitStudyHalt = 0;
    AbortFlag = 0;
    CommandLock_ResetForTests();
  }
};

// Waits for the flag with a generous deadline (the job's thread may be
// slow to start on a loaded machine).
bool WaitFor(const std::atomic<int>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (flag.load() == 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The job is shaped like a global search or a Monte Carlo run: fits one
// after the other, each clearing the stop request as it starts and ending
// once it sees one, the outer loop ending on the job's abort flag. The
// program's end (StopAndJoin) returns only after the job's thread has
// ended and given the long-work hold back, however many fits it started.
TEST_F(FitJobTest, TheProgramsEndWaitsForARunningJobToStop) {
  std::atomic<int> started{0}, fits{0}, ended{0};
  ASSERT_TRUE(fit_job::Start([&] {
    while (!fit_job::AbortRequested()) {
      FitStopRequest = 0;  // a fit starts
      started = 1;
      while (FitStopRequest.load() == 0) std::this_thread::yield();
      ++fits;
    }
    EndLongWork();
    ended = 1;
  }));
  ASSERT_TRUE(WaitFor(started));
  EXPECT_TRUE(LongWorkHoldsCommandLock());
  EXPECT_EQ(ended.load(), 0);
  fit_job::StopAndJoin();
  EXPECT_EQ(ended.load(), 1);
  EXPECT_GE(fits.load(), 1);
  EXPECT_FALSE(LongWorkHoldsCommandLock());
  EXPECT_TRUE(fit_job::AbortRequested());
  // The next job starts with its flag down.
  std::atomic<int> sawAbort{-1};
  ASSERT_TRUE(fit_job::Start([&] {
    sawAbort = fit_job::AbortRequested() ? 1 : 0;
    EndLongWork();
  }));
  fit_job::Join();
  EXPECT_EQ(sawAbort.load(), 0);
}

// With no job running the program's end returns at once and asks nothing.
TEST_F(FitJobTest, WithoutAJobTheProgramsEndLeavesTheFlagsAlone) {
  fit_job::StopAndJoin();
  EXPECT_EQ(FitStopRequest.load(), 0);
  EXPECT_EQ(FitStudyHalt.load(), 0);
  EXPECT_FALSE(LongWorkHoldsCommandLock());
}

}  // namespace
