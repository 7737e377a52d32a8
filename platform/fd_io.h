// Whole reads and writes on a stream descriptor (a socket, a serial line, a
// pseudo-terminal) bounded by a deadline: the instrument link never waits
// longer than its command's time-out, however the bytes arrive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Outcome of a bounded transfer.
enum class FdResult {
  kDone,     // every byte moved
  kTimeout,  // the deadline passed first
  kClosed,   // end of stream, reset or another error
};

// Writes n bytes (no SIGPIPE on a socket) within timeout_ms.
FdResult WriteAllFd(int fd, const void* data, std::size_t n, int timeout_ms);
// Reads exactly n bytes within timeout_ms of the call.
FdResult ReadExactFd(int fd, void* data, std::size_t n, int timeout_ms);
// Reads exactly n bytes before the monotonic deadline (MonotonicMs()). Each
// of these waits only while the deadline lasts, but bytes (or room) already
// there are taken even when the caller comes to them late.
FdResult ReadExactFdUntil(int fd, void* data, std::size_t n, std::int64_t deadline_ms);
// Milliseconds of a monotonic clock.
std::int64_t MonotonicMs();
// Discards whatever input is waiting now (nothing waits for more).
void DrainFd(int fd);
// Reads a regular file (or a kernel table) from its start to its end as it
// is now, appending to *text; false when it cannot be opened. One string
// grown by whole chunks: kernel tables are read at every accepted client,
// logs again and again while a test waits on them.
bool AppendFileToEnd(const char* path, std::string* text);

}  // namespace platform
