#include "core/time_utils.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/app_busy.h"
#include "platform/clock.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "tests/support/port_fakes.h"

namespace {

// Installs a fake clock (and makes this thread the UI thread) for one test.
class FakeTime : public ::testing::Test {
 protected:
  void Start(platform::CalendarTime utc, std::int64_t local_offset_s = 0) {
    clock_ = std::make_unique<platform::FakeClock>(platform::CalendarToFileTime(utc),
                                                   local_offset_s);
    platform::SetClock(clock_.get());
    platform::SetUiThread(std::this_thread::get_id());
    ResetTimeState();
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    ResetTimeState();
    ResetAppBusy();
  }
  std::unique_ptr<platform::FakeClock> clock_;
};

constexpr std::uint32_t kDay = 86400000u;

}  // namespace

TEST_F(FakeTime, TickCountsMillisecondsOfTheUtcDayAndKeepsRisingPastMidnight) {
  Start({2026, 12, 14, 1, 23, 59, 59, 900});
  EXPECT_EQ(TickMs(), 86399900u);
  clock_->AdvanceMs(200);  // 00:00:00.100 of the next day
  EXPECT_EQ(TickMs(), kDay + 100u);
  // A gap of several days between two readings adds one day only.
  clock_->AdvanceMs(3ull * kDay);
  EXPECT_EQ(TickMs(), 2 * kDay + 100u);
}

TEST_F(FakeTime, WaitSpanningMidnightEndsOnTime) {
  Start({2026, 12, 14, 1, 23, 59, 59, 950});
  const std::uint64_t before = platform::FileTimeNowUtc();
  const std::uint32_t ended = WaitWithMessages(100);
  EXPECT_EQ(ended, kDay + 50u);
  EXPECT_EQ((platform::FileTimeNowUtc() - before) / 10000, 100u);
}

TEST_F(FakeTime, WaitCasesByLength) {
  Start({2026, 12, 14, 1, 10, 0, 0, 0});
  int ran = 0;
  auto post = [&] { platform::PostToUi([&] { ++ran; }); };
  const std::uint64_t t0 = platform::FileTimeNowUtc();

  post();
  EXPECT_EQ(WaitWithMessages(-5), 0u);  // at once, nothing dispatched
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(platform::FileTimeNowUtc(), t0);

  EXPECT_EQ(WaitWithMessages(0), 0u);  // one round of dispatching, no time
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(platform::FileTimeNowUtc(), t0);

  post();
  EXPECT_EQ(WaitWithMessages(1), 0u);  // one round and a 1 ms sleep
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(platform::FileTimeNowUtc() - t0, 10000u);

  const std::uint32_t start = TickMs();
  post();
  const std::uint32_t ended = WaitWithMessages(100);
  EXPECT_EQ(ran, 3);
  EXPECT_GE(ended - start, 100u);
  EXPECT_LE(ended - start, 101u);
}

TEST_F(FakeTime, HandlerRunningInsideTheWaitIsSeenByTheCaller) {
  Start({2026, 12, 14, 1, 10, 0, 0, 0});
  int cancel = 0;
  platform::PostToUi([&] { cancel = 1; });
  WaitWithMessages(50);
  EXPECT_EQ(cancel, 1);
}

TEST_F(FakeTime, ClockSetBackRestartsTheWait) {
  Start({2026, 12, 14, 1, 10, 0, 0, 0});
  const std::uint32_t start = TickMs();
  // Runs in the first round of dispatching, after the end tick was taken.
  platform::PostToUi([&] { clock_->Set(platform::CalendarToFileTime({2026, 12, 14, 1, 9, 59, 50, 0})); });
  const std::uint32_t ended = WaitWithMessages(100);
  EXPECT_EQ(ended, start - 10000u + 100u);
}

TEST_F(FakeTime, OffTheUiThreadTheWaitOnlyWaits) {
  Start({2026, 12, 14, 1, 10, 0, 0, 0});
  std::uint32_t start = 0;
  std::uint32_t ended = 0;
  int ran = 0;
  std::thread worker([&] {
    platform::PostToThread(std::this_thread::get_id(), [&] { ++ran; });
    start = TickMs();
    ended = WaitWithMessages(20);
    platform::PumpPending();  // leaves the queue empty for the next test
  });
  worker.join();
  EXPECT_GE(ended - start, 20u);
  EXPECT_EQ(ran, 1);  // only by the explicit pump above
}

TEST_F(FakeTime, TimeTextsFollowLocalTimeAcrossMidnightAndNewYear) {
  // One hour east of UTC: 22:59:59 UTC is 23:59:59 local.
  Start({2026, 12, 31, 4, 22, 59, 59, 500}, 3600);
  std::string stamp, compact;
  EXPECT_EQ(TimeString24(), "Thu Dec 31 23:59:59 2026");
  TimeStampFileName(stamp);
  EXPECT_EQ(stamp, "2026_12_31__23_59_59");
  clock_->AdvanceMs(500);
  EXPECT_EQ(TimeString24(), "Fri Jan  1 00:00:00 2027");  // the day padded with a blank
  TimeStampFileName(stamp);
  EXPECT_EQ(stamp, "2027_01_01__00_00_00");
  TimeStampCompact(compact);
  EXPECT_EQ(compact, "20270101_000000");
  char buf[32] = "unchanged";
  TimeStampFileNameCopy(buf);
  EXPECT_STREQ(buf, "2027_01_01__00_00_00");
  TimeStampFileNameCopy(nullptr);  // nothing, no crash
  EXPECT_EQ(TimeString24().size(), 24u);
}

TEST_F(FakeTime, StopwatchesAreIndependent) {
  Start({2026, 12, 14, 1, 10, 0, 0, 0});
  EXPECT_EQ(TickSince1(0), "Tick=0");  // never started: reset first
  EXPECT_EQ(TickSince2(1), "Tick=0");
  clock_->AdvanceMs(250);
  EXPECT_EQ(TickSince1(1), "Tick=0");  // reset first, then read
  EXPECT_EQ(TickSince2(0), "Tick=250");
  clock_->AdvanceMs(40);
  EXPECT_EQ(TickSince1(0), "Tick=40");
  EXPECT_EQ(TickSince2(0), "Tick=290");
  EXPECT_EQ(TickSince3(0), "Tick=0");
}

TEST(FileTime, DifferenceOfHalvesInMilliseconds) {
  const std::uint64_t a = 0x00000001FFFFFFF0ull;
  const std::uint64_t b = a + 12345ull * 10000ull;
  EXPECT_DOUBLE_EQ(FileTimeDiffMs(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32),
                                  static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)),
                   12345.0);
  EXPECT_DOUBLE_EQ(FileTimeDiffMs(b, a), -12345.0);
}

TEST_F(FakeTime, FileTimeMillisecondsSince1601) {
  Start({1970, 1, 1, 4, 0, 0, 1, 0});
  // 1970-01-01 is 11,644,473,600 s after 1601-01-01.
  EXPECT_DOUBLE_EQ(FileTimeMs(), 11644473601000.0);
  EXPECT_GT(ProgramStartTimeMs(), 11644473600000.0);  // taken from the system clock at load
}

TEST_F(FakeTime, BusyHoldKeepsTheWaitCursorThroughInnerOnOff) {
  Start({2026, 12, 14, 1, 10, 0, 0, 0});
  static std::vector<bool> shown;
  shown.clear();
  zt::FakeWindowPort windows;
  windows.busyCursor = [](bool busy) { shown.push_back(busy); };
  zt::ScopedPort<WindowPort> registered(windows);
  AppBusyHold();
  AppBusyOn();
  AppBusyOff();
  EXPECT_EQ(AppBusyFlag.load(), 1);
  AppBusyUnhold();
  EXPECT_EQ(AppBusyFlag.load(), 0);
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false}));
}
