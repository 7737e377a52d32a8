/*
 * Converts between file times and calendar fields, and routes time, local offset and sleep through
 * one replaceable clock. The free functions ask CurrentClock at each call, so a clock installed
 * with SetClock takes effect from the next one. Calendar conversion is plain arithmetic on days
 * since 1970 and uses no clock. FakeClock keeps its time behind a lock, so one thread can advance
 * it while another reads.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;
constexpr std::int64_t kSecondsPerDay = 86400;

class SystemClock final : public Clock {
 public:
  std::uint64_t FileTimeNow() override {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return kUnixEpochAsFileTime + static_cast<std::uint64_t>(ns / 100);
  }
  std::int64_t LocalOffsetSeconds(std::uint64_t file_time) override {
    // The subtraction is unsigned, so the file time must not lie before 1970.
    std::time_t t = static_cast<std::time_t>((file_time - kUnixEpochAsFileTime) / kTicksPerSecond);
    std::tm local{};
    localtime_r(&t, &local);
    // The offset includes daylight saving at that moment, so it can differ between two file times
    // in one zone.
    return local.tm_gmtoff;
  }
  void SleepMs(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

SystemClock g_system_clock;
// Null stands for the system clock. An installed clock stays the caller's and must outlive its use
// here.
std::atomic<Clock*> g_clock{nullptr};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Counts from 0000-03-01 instead, so that a leap day falls at the end of the counted year. Day 0
  // becomes 719468, which gives era 4, year of era 369 and day of year 306, and so 1970-01-01.
  z += 719468;
  // Division truncates towards zero; the adjustment makes it round down for negative days.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March here: (153 * n + 2) / 5 gives 0 days before March, 31 before April and
  // 61 before May.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

Clock& CurrentClock() {
  Clock* c = g_clock.load();
  return c != nullptr ? *c : g_system_clock;
}

void SetClock(Clock* clock) { g_clock = clock; }

std::uint64_t FileTimeNowUtc() { return CurrentClock().FileTimeNow(); }

CalendarTime FileTimeToCalendar(std::uint64_t file_time) {
  // Times before 1970 are not needed by the program; clamp to the epoch.
  std::uint64_t since_unix = file_time > kUnixEpochAsFileTime ? file_time - kUnixEpochAsFileTime : 0;
  std::int64_t secs = static_cast<std::int64_t>(since_unix / kTicksPerSecond);
  std::int64_t days = secs / kSecondsPerDay;
  std::int64_t rem = secs % kSecondsPerDay;
  CalendarTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.weekday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  // The remainder is in 100 ns units, 10000 to the millisecond; anything finer is dropped, so a
  // round trip can lose just under a millisecond.
  t.millisecond = static_cast<int>(since_unix % kTicksPerSecond / 10000);
  return t;
}

std::uint64_t CalendarToFileTime(const CalendarTime& t) {
  std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
  // The weekday is ignored and fields are not range-checked: minute 90 simply carries into the
  // next hour.
  std::int64_t secs = days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(secs) * kTicksPerSecond +
         static_cast<std::uint64_t>(t.millisecond) * 10000;
}

CalendarTime UtcNow() { return FileTimeToCalendar(FileTimeNowUtc()); }

CalendarTime LocalNow() {
  // One clock answers both questions, even if another is installed in between.
  Clock& c = CurrentClock();
  std::uint64_t now = c.FileTimeNow();
  std::int64_t off = c.LocalOffsetSeconds(now);
  return FileTimeToCalendar(static_cast<std::uint64_t>(static_cast<std::int64_t>(now) +
                                                       off * static_cast<std::int64_t>(kTicksPerSecond)));
}

void SleepMs(std::uint32_t ms) { CurrentClock().SleepMs(ms); }

namespace {
std::atomic<double> g_settle_scale{1.0};
}  // namespace

// Zero is allowed and removes the waits; a negative factor or NaN fails the comparison and gives
// 1.
void SetSettleScale(double factor) { g_settle_scale = factor >= 0.0 ? factor : 1.0; }
double SettleScale() { return g_settle_scale.load(); }

namespace {
std::mutex g_fake_mutex;
}

std::uint64_t FakeClock::FileTimeNow() {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  return now_;
}

void FakeClock::AdvanceMs(std::uint64_t ms) {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  // A fake sleep also ends here, so it returns at once with the time moved on.
  now_ += ms * 10000;
}

void FakeClock::Set(std::uint64_t file_time) {
  std::lock_guard<std::mutex> lock(g_fake_mutex);
  now_ = file_time;
}

}  // namespace platform
