// One injectable clock behind ticks, dates, sleeps and waits, so that tests
// of long procedures and of midnight roll-over run at once.
#pragma once
#include <cstdint>

namespace platform {

// A calendar time broken down, as the system reports it.
struct CalendarTime {
  int year = 1970;     // e.g. 2026
  int month = 1;       // 1..12
  int day = 1;         // 1..31
  int weekday = 4;     // 0 Sunday .. 6 Saturday
  int hour = 0;        // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // UTC time since 1601-01-01 in 100 ns units (the file-time count).
  virtual std::uint64_t FileTimeNow() = 0;
  // Offset of local time from UTC, in seconds, at the given file time.
  virtual std::int64_t LocalOffsetSeconds(std::uint64_t file_time) = 0;
  // Blocks the calling thread for ms milliseconds of this clock.
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The clock in use: the system clock unless a test installed another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the system clock). Not owned.
void SetClock(Clock* clock);

// Helpers over the current clock.
std::uint64_t FileTimeNowUtc();
CalendarTime UtcNow();
CalendarTime LocalNow();
void SleepMs(std::uint32_t ms);

// Real milliseconds per nominal millisecond of the instrument's fixed settle
// waits (the pause after a move or a gain change before a reading): 1 in the
// program. Tests over the controller simulator, whose devices are at rest
// the moment they answer, shorten them; a test whose check depends on how
// long a settle lasts sets it back to 1.
void SetSettleScale(double factor);
double SettleScale();

// Breaks a file time down into calendar fields (no offset applied).
CalendarTime FileTimeToCalendar(std::uint64_t file_time);
// The file time of a calendar date and time (UTC).
std::uint64_t CalendarToFileTime(const CalendarTime& t);

// A clock for tests: time stands still until advanced; a sleep advances it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint64_t start_file_time, std::int64_t local_offset_s = 0)
      : now_(start_file_time), offset_(local_offset_s) {}
  std::uint64_t FileTimeNow() override;
  std::int64_t LocalOffsetSeconds(std::uint64_t) override { return offset_; }
  void SleepMs(std::uint32_t ms) override { AdvanceMs(ms); }
  void AdvanceMs(std::uint64_t ms);
  void Set(std::uint64_t file_time);

 private:
  std::uint64_t now_;  // guarded by an internal lock in the .cpp
  std::int64_t offset_;
};

}  // namespace platform
