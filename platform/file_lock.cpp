/*
 * Takes an exclusive flock on a file and writes the process id into it for others to read. The
 * open descriptor is the lock: it is kept in the object on success and closed on failure.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileLock::~FileLock() { Release(); }

FileLock::Result FileLock::TryLock(const std::string& path, std::string* detail) {
  // A lock already held by this object is given up first, even if the new attempt then fails.
  Release();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (detail != nullptr) *detail = std::strerror(errno);
    return Result::kFailed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because the calls below can change errno.
    const int error = errno;
    Result result = Result::kFailed;
    if (error == EWOULDBLOCK) {
      result = Result::kHeldElsewhere;
      if (detail != nullptr) {
        char text[32] = "";
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        detail->assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!detail->empty() && (detail->back() == '\n' || detail->back() == ' ')) detail->pop_back();
      }
    } else if (detail != nullptr) {
      *detail = std::strerror(error);
    }
    ::close(fd);
    return result;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied only once the lock is held, so a failed attempt leaves the holder's id readable.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  fd_ = fd;
  return Result::kTaken;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
