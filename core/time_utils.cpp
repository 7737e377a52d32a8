#include "core/time_utils.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/stop_request.h"
#include "platform/clock.h"
#include "platform/message_pump.h"
#include "platform/sync.h"

namespace {

constexpr std::uint32_t kMsPerDay = 86400000u;

// The day offset of the tick: read and advanced by every thread.
std::mutex g_tick_lock;
bool g_tick_day_known = false;
int g_tick_day = 0;
std::uint32_t g_tick_day_offset = 0;

// Taken during static initialisation, before main runs.
const double g_program_start_ms = FileTimeMs();

struct Stopwatch {
  std::mutex lock;
  bool started = false;
  std::uint32_t start = 0;
};
Stopwatch g_stopwatches[3];

std::string TickSince(Stopwatch& sw, int reset) {
  std::uint32_t now = TickMs();
  std::uint32_t since = 0;
  {
    std::lock_guard<std::mutex> guard(sw.lock);
    if (reset != 0 || !sw.started) {
      sw.started = true;
      sw.start = now;
    }
    since = now - sw.start;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "Tick=%d", static_cast<int>(since));
  return buf;
}

bool UsableDate(const platform::CalendarTime& t) {
  return t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.weekday >= 0 &&
         t.weekday <= 6;
}

}  // namespace

std::uint32_t TickMs() {
  const platform::CalendarTime t = platform::UtcNow();
  std::uint32_t offset;
  {
    std::lock_guard<std::mutex> guard(g_tick_lock);
    if (!g_tick_day_known) {
      g_tick_day_known = true;
      g_tick_day = t.day;
    } else if (t.day != g_tick_day) {
      // A gap of several days still adds one day: the tick only has to keep
      // rising across one midnight for the waits that span it.
      g_tick_day_offset += kMsPerDay;
      g_tick_day = t.day;
    }
    offset = g_tick_day_offset;
  }
  return static_cast<std::uint32_t>(t.hour) * 3600000u + static_cast<std::uint32_t>(t.minute) * 60000u +
         static_cast<std::uint32_t>(t.second) * 1000u + static_cast<std::uint32_t>(t.millisecond) +
         offset;
}

double FileTimeMs() { return static_cast<double>(platform::FileTimeNowUtc() / 10000u); }

std::uint64_t FileTimeNow() { return platform::FileTimeNowUtc(); }

double FileTimeDiffMs(std::uint64_t a, std::uint64_t b) {
  return static_cast<double>(static_cast<std::int64_t>(b - a)) / 10000.0;
}

double FileTimeDiffMs(std::uint32_t a_low, std::uint32_t a_high, std::uint32_t b_low,
                      std::uint32_t b_high) {
  const std::uint64_t a = (static_cast<std::uint64_t>(a_high) << 32) | a_low;
  const std::uint64_t b = (static_cast<std::uint64_t>(b_high) << 32) | b_low;
  return FileTimeDiffMs(a, b);
}

double ProgramStartTimeMs() { return g_program_start_ms; }

std::string TimeString24() {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const platform::CalendarTime t = platform::LocalNow();
  if (!UsableDate(t)) return "time get error";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[t.weekday],
                kMonths[t.month - 1], t.day, t.hour, t.minute, t.second, t.year);
  return buf;
}

namespace {

// The local time now as year, month, day, hour, minute and second in the
// given format (six int conversions, in that order).
std::string LocalStamp(const char* format) {
  const platform::CalendarTime t = platform::LocalNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

void TimeStampFileName(std::string& out) { out = LocalStamp("%04d_%02d_%02d__%02d_%02d_%02d"); }

void TimeStampFileNameCopy(char* buffer) {
  if (buffer == nullptr) return;
  std::string stamp;
  TimeStampFileName(stamp);
  std::memcpy(buffer, stamp.c_str(), stamp.size() + 1);
}

void TimeStampCompact(std::string& out) { out = LocalStamp("%04d%02d%02d_%02d%02d%02d"); }

std::string TickSince1(int reset) { return TickSince(g_stopwatches[0], reset); }
std::string TickSince2(int reset) { return TickSince(g_stopwatches[1], reset); }
std::string TickSince3(int reset) { return TickSince(g_stopwatches[2], reset); }

std::uint32_t WaitWithMessages(int ms) {
  if (ms < 0) return 0;
  const bool pump = platform::IsUiThread();
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  if (ms >= 2) {
    start = TickMs();
    end = start + static_cast<std::uint32_t>(ms);
  }
  for (;;) {
    if (pump) platform::PumpMessages();
    if (ms == 0) return 0;
    if (ms == 1) {
      if (!(pump && platform::WaitForUiWork(1))) platform::SleepMs(1);
      return 0;
    }
    std::uint32_t now = TickMs();
    if (now < start) {
      // The clock was set back: wait the whole time from here.
      start = now;
      end = now + static_cast<std::uint32_t>(ms);
    }
    // With a view the UI thread waits in its event loop (woken by posts and
    // timers) for what is left, instead of sleeping in 1 ms steps.
    const std::uint32_t left = end - now;
    if (!(pump && left < static_cast<std::uint32_t>(ms) + 1 &&
          platform::WaitForUiWork(static_cast<int>(left))))
      platform::SleepMs(1);
    now = TickMs();
    // A stop of the program ends every wait after its first round: the
    // command that waits answers and the program closes.
    if (now >= end || ProgramStopRequested.load() != 0) return now;
  }
}

void ResetTimeState() {
  {
    std::lock_guard<std::mutex> guard(g_tick_lock);
    g_tick_day_known = false;
    g_tick_day = 0;
    g_tick_day_offset = 0;
  }
  for (Stopwatch& sw : g_stopwatches) {
    std::lock_guard<std::mutex> guard(sw.lock);
    sw.started = false;
    sw.start = 0;
  }
}
