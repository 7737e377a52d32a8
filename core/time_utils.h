// Time as the program measures it: a millisecond tick that keeps counting
// past midnight, file times (100 ns since 1601), local time texts and stamps
// for logs and file names, three stopwatches, and the one routine that waits
// on the main thread without freezing the windows. Everything reads the
// injectable clock of platform/clock.h, so tests run hour-long waits at once.
#pragma once
#include <cstdint>
#include <string>

// The millisecond tick: UTC hours, minutes, seconds and milliseconds of the
// day plus a day offset that grows by 86,400,000 whenever the day of the
// month changed since the previous reading. Unsigned: it wraps, so compare
// differences, not values.
std::uint32_t TickMs();

// The current time in milliseconds since 1601-01-01 (UTC).
double FileTimeMs();
// The current UTC time as a file-time count (100 ns units since 1601).
std::uint64_t FileTimeNow();
// (b - a) in milliseconds for two file-time counts.
double FileTimeDiffMs(std::uint64_t a, std::uint64_t b);
// The same for counts stored as their low and high 32-bit halves.
double FileTimeDiffMs(std::uint32_t a_low, std::uint32_t a_high, std::uint32_t b_low,
                      std::uint32_t b_high);

// The program start time in milliseconds since 1601, taken when the program
// is loaded (before main); the acquisition code uses it as its time origin.
double ProgramStartTimeMs();

// The standard 24-character text of the local time, "Www Mmm dd hh:mm:ss
// yyyy" (the day padded with a blank), or "time get error" when the clock
// gives no usable date.
std::string TimeString24();

// "%04d_%02d_%02d__%02d_%02d_%02d" of the local time (year .. second).
void TimeStampFileName(std::string& out);
// Copies that stamp into a caller's buffer (at least 21 bytes); nothing when
// the buffer is null.
void TimeStampFileNameCopy(char* buffer);
// "%04d%02d%02d_%02d%02d%02d" of the local time.
void TimeStampCompact(std::string& out);

// "Tick=%d": milliseconds since the stopwatch's last reset. The stopwatch is
// reset first when reset is non-zero or when it was never started. The three
// stopwatches are independent.
std::string TickSince1(int reset);
std::string TickSince2(int reset);
std::string TickSince3(int reset);

// Waits ms milliseconds while dispatching the calling thread's pending
// messages, so windows, menus and remote commands stay alive (a Cancel
// handler can run inside the wait and set the flag the caller polls).
//   ms < 0: returns 0 at once.  ms 0: one round of dispatching, 0.
//   ms 1: one round, a 1 ms sleep, 0.
//   ms >= 2: dispatches and sleeps 1 ms until the tick reaches start + ms
//   (restarting when the tick goes back), and returns that tick.
// Off the UI thread nothing is dispatched: it only waits.
std::uint32_t WaitWithMessages(int ms);

// Clears the day offset and the stopwatches (tests).
void ResetTimeState();
