#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

std::int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Waits for the descriptor to be ready for `events` until the deadline.
// Once the deadline has passed the descriptor is still looked at once: a
// reply that came in time while this thread was not running (a loaded
// machine) is taken, not thrown away as a time-out.
FdResult WaitReady(int fd, short events, std::int64_t deadline_ms) {
  for (;;) {
    const std::int64_t left = deadline_ms - MonotonicMs();
    const int wait = left <= 0 ? 0 : left > 1000000 ? 1000000 : static_cast<int>(left);
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return FdResult::kClosed;
    if (r > 0 && (p.revents & (events | POLLHUP | POLLERR | POLLNVAL))) return FdResult::kDone;
    if (left <= 0) return FdResult::kTimeout;
  }
}

}  // namespace

// A socket is sent to and received from without blocking first, and polled
// only when that would block: the link's frames are small, so the room to
// send and the rest of a reply whose head has come are nearly always there,
// and a poll before each of them doubled the system calls per frame (each
// one intercepted again under the sanitizers). A descriptor that is not a
// socket (a serial line, a pseudo-terminal) may be blocking, so it is
// polled first, as before. step(socket, done) moves the bytes from `done`
// on and answers as send/recv (or write/read) do.
template <typename Step>
FdResult MoveAll(int fd, std::size_t n, short events, std::int64_t deadline_ms, Step step) {
  std::size_t done = 0;
  bool socket = true;
  bool ready = false;  // a poll has just found the descriptor ready
  while (done < n) {
    if (!socket && !ready) {
      const FdResult r = WaitReady(fd, events, deadline_ms);
      if (r != FdResult::kDone) return r;
    }
    ready = false;
    const ssize_t r = step(socket, done);
    if (r < 0 && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const FdResult w = WaitReady(fd, events, deadline_ms);
      if (w != FdResult::kDone) return w;
      ready = true;
      continue;
    }
    if (r <= 0) return FdResult::kClosed;
    done += static_cast<std::size_t>(r);
  }
  return FdResult::kDone;
}

FdResult WriteAllFd(int fd, const void* data, std::size_t n, int timeout_ms) {
  if (fd < 0) return FdResult::kClosed;
  const char* p = static_cast<const char*>(data);
  return MoveAll(fd, n, POLLOUT, MonotonicMs() + timeout_ms, [&](bool socket, std::size_t done) {
    return socket ? ::send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                  : ::write(fd, p + done, n - done);
  });
}

FdResult ReadExactFdUntil(int fd, void* data, std::size_t n, std::int64_t deadline_ms) {
  if (fd < 0) return FdResult::kClosed;
  char* p = static_cast<char*>(data);
  return MoveAll(fd, n, POLLIN, deadline_ms, [&](bool socket, std::size_t done) {
    return socket ? ::recv(fd, p + done, n - done, MSG_DONTWAIT) : ::read(fd, p + done, n - done);
  });
}

FdResult ReadExactFd(int fd, void* data, std::size_t n, int timeout_ms) {
  return ReadExactFdUntil(fd, data, n, MonotonicMs() + timeout_ms);
}

void DrainFd(int fd) {
  if (fd < 0) return;
  char scrap[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    if (::read(fd, scrap, sizeof scrap) <= 0) return;
  }
}

bool AppendFileToEnd(const char* path, std::string* text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text->append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace platform
