/*
 * Converts between file time and calendar fields in both directions, then runs time reads and a
 * sleep on a fake clock put in place through SetClock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, CalendarConversionsAgreeWithKnownDates) {
  // 1601-01-01 is file time 0's date; 1970-01-01 is 116444736000000000.
  platform::CalendarTime t = platform::FileTimeToCalendar(116444736000000000ULL);
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.weekday, 4);  // Thursday
  // The weekday goes in as 0 and must come back as 4, so it is worked out from the date, not
  // carried over.
  platform::CalendarTime leap{2024, 2, 29, 0, 23, 59, 58, 999};
  platform::CalendarTime back = platform::FileTimeToCalendar(platform::CalendarToFileTime(leap));
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.weekday, 4);  // 2024-02-29 was a Thursday
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_EQ(back.second, 58);
  EXPECT_EQ(back.millisecond, 999);
}

TEST(Clock, FakeClockStandsStillUntilAdvancedAndSleepAdvancesIt) {
  platform::FakeClock fake(platform::CalendarToFileTime({2026, 12, 14, 1, 23, 59, 59, 500}), 3600);
  platform::SetClock(&fake);
  EXPECT_EQ(platform::UtcNow().second, 59);
  // 23:59:59.500 plus 600 ms is 00:00:00.100 on the next day.
  platform::SleepMs(600);
  platform::CalendarTime utc = platform::UtcNow();
  EXPECT_EQ(utc.day, 15);
  EXPECT_EQ(utc.hour, 0);
  EXPECT_EQ(utc.millisecond, 100);
  EXPECT_EQ(platform::LocalNow().hour, 1);  // one hour east of UTC
  // The fake ends with this test, so it must not stay installed.
  platform::SetClock(nullptr);
}
