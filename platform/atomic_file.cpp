#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"

namespace platform {
namespace {

// Bytes that may still be written before the injected failure; negative: off.
std::atomic<long long> g_failAfter{-1};
std::atomic<unsigned> g_tempCounter{0};

// The stream over the temporary file: translates line ends in text mode and
// counts bytes for the injected failure. Writes go straight to the file
// descriptor, so the stream's own buffer is the only one to flush.
struct Cookie {
  int fd = -1;
  bool text = false;
  bool failed = false;
  int error = 0;  // errno of the first failed write
  // The text of one write with its line ends translated, kept from write to
  // write: a file written through the stream's buffer reuses one block
  // rather than taking a new one per buffer.
  std::string translated;
};

bool WriteAll(Cookie& c, const char* data, std::size_t n) {
  while (n > 0) {
    std::size_t chunk = n;
    long long budget = g_failAfter.load();
    if (budget >= 0) {
      if (budget == 0) {
        errno = ENOSPC;
        return false;
      }
      if (static_cast<long long>(chunk) > budget) chunk = static_cast<std::size_t>(budget);
      g_failAfter = budget - static_cast<long long>(chunk);
    }
    const ssize_t w = ::write(c.fd, data, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

ssize_t CookieWrite(void* p, const char* buf, size_t size) {
  auto* c = static_cast<Cookie*>(p);
  if (c->failed) return static_cast<ssize_t>(size);  // already failed: discard
  bool ok = true;
  if (!c->text) {
    ok = WriteAll(*c, buf, size);
  } else {
    // Copied a line at a time: a character at a time, the tests that write
    // large text files spent most of their time here unoptimised.
    std::string& out = c->translated;
    out.clear();
    out.reserve(size + size / 16 + 1);
    size_t from = 0;
    while (const void* nl = std::memchr(buf + from, '\n', size - from)) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buf);
      out.append(buf + from, at - from).append("\r\n");
      from = at + 1;
    }
    out.append(buf + from, size - from);
    ok = WriteAll(*c, out.data(), out.size());
  }
  if (!ok) {
    c->failed = true;
    c->error = errno != 0 ? errno : EIO;
  }
  // A failure is kept in the cookie and reported by Commit, never to the
  // stream: the C library's recovery from a failed cookie write, in the
  // middle of a large fputs, reads past the caller's text.
  return static_cast<ssize_t>(size);
}

int CookieClose(void*) { return 0; }  // the cookie belongs to the AtomicFile

std::string Folder(const std::string& path) {
  const std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) return "";
  return path.substr(0, sep + 1);
}

std::string Reason(int err) { return std::strerror(err); }

}  // namespace

void SetAtomicWriteFailureForTests(long long afterBytes) { g_failAfter = afterBytes; }

std::unique_ptr<AtomicFile> AtomicFile::Create(const std::string& stored, const char* mode,
                                               Links links, std::string& error) {
  error.clear();
  const bool binary = mode != nullptr && std::strchr(mode, 'b') != nullptr;
  std::string target = ResolvePath(stored);
  if (target.empty() || target.back() == '/') {
    error = "Could not open file <" + stored + "> (" + Reason(EISDIR) + ")";
    return nullptr;
  }
  struct stat st {};
  mode_t keep = 0;
  bool exists = false;
  if (::lstat(target.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      if (links == Links::kRefuse) {
        error = "Will not write <" + stored + ">: it is a symbolic link.";
        return nullptr;
      }
      char real[PATH_MAX];
      if (::realpath(target.c_str(), real) != nullptr) {
        target = real;
        exists = ::stat(target.c_str(), &st) == 0;
      } else {
        // A dangling link: the file it names would be made somewhere else.
        error = "Will not write <" + stored + ">: it is a symbolic link to nothing.";
        return nullptr;
      }
    } else {
      exists = true;
    }
    if (exists && !S_ISREG(st.st_mode)) {
      error = "Will not write <" + stored + ">: it is not a regular file.";
      return nullptr;
    }
    if (exists) keep = st.st_mode & 0666;
  }

  // The temporary file sits in the target's folder, so the rename never
  // crosses file systems; exclusive creation never reuses someone's file.
  const std::string folder = Folder(target);
  const std::string base = target.substr(folder.size());
  std::unique_ptr<AtomicFile> file(new AtomicFile());
  std::FILE* raw = nullptr;
  for (int attempt = 0; attempt < 100 && raw == nullptr; ++attempt) {
    file->temp_ = folder + "." + base + ".~" + std::to_string(::getpid()) + "-" +
                  std::to_string(g_tempCounter++) + ".tmp";
    // fopen, not open: every file the program creates goes through fopen.
    raw = std::fopen(file->temp_.c_str(), "wbxe");
    if (raw == nullptr && errno != EEXIST) break;
  }
  if (raw == nullptr) {
    // The reason the file could not be made in its folder (a folder that is
    // read-only, missing or full), named with the file as a failed write is.
    const int err = errno;
    file->temp_.clear();
    error = "Could not open file <" + stored + "> (" + Reason(err) + ")";
    return nullptr;
  }
  file->fd_ = ::dup(::fileno(raw));
  const int dupError = errno;
  std::fclose(raw);
  if (file->fd_ < 0) {
    error = "Could not open file <" + stored + "> (" + Reason(dupError) + ")";
    return nullptr;  // the destructor removes the temporary file
  }
  // Created with read and write bits less the umask; a replaced file's own
  // read and write bits are kept; execute bits never.
  if (exists) ::fchmod(file->fd_, keep);
  file->target_ = target;
  auto cookie = std::make_shared<Cookie>();
  cookie->fd = file->fd_;
  cookie->text = !binary;
  file->cookie_ = cookie;
  cookie_io_functions_t io{nullptr, CookieWrite, nullptr, CookieClose};
  file->stream_ = ::fopencookie(cookie.get(), "w", io);
  if (file->stream_ == nullptr) {
    error = "Could not open file <" + stored + "> (" + Reason(errno) + ")";
    return nullptr;
  }
  return file;
}

bool AtomicFile::Commit(std::string& error) {
  error.clear();
  if (stream_ == nullptr || committed_) {
    error = "Could not write to file. <" + target_ + ">";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  int err = ok ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    err = errno != 0 ? errno : EIO;
  }
  stream_ = nullptr;
  const auto* cookie = static_cast<const Cookie*>(cookie_.get());
  if (ok && cookie->failed) {
    ok = false;
    err = cookie->error;
  }
  if (ok && ::fsync(fd_) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  fd_ = -1;
  if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    error = "Could not write to file. <" + target_ + "> (" + Reason(err) + ")";
    Abandon();
    return false;
  }
  temp_.clear();
  committed_ = true;
  // The rename is durable once the folder itself is synced.
  const std::string folder = Folder(target_);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void AtomicFile::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) Abandon();
}

namespace {

// The process id of a temporary file's name ("." name ".~PID-N.tmp"), or 0.
pid_t TempFileOwner(const std::string& name) {
  constexpr std::size_t kSuffix = 4;  // ".tmp"
  if (name.size() < 1 + 2 + kSuffix || name[0] != '.' ||
      name.compare(name.size() - kSuffix, kSuffix, ".tmp") != 0)
    return 0;
  const std::size_t mark = name.rfind(".~");
  if (mark == std::string::npos || mark == 0) return 0;
  const char* p = name.c_str() + mark + 2;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(p, &end, 10);
  if (end == p || *end != '-' || errno != 0 || pid <= 0 || pid > INT_MAX) return 0;
  const char* count = end + 1;
  const long n = std::strtol(count, &end, 10);
  if (end == count || n < 0 ||
      static_cast<std::size_t>(end - name.c_str()) != name.size() - kSuffix)
    return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int RemoveStaleTempFiles(const std::string& folder) {
  std::string dir = ResolvePath(folder);
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir += '/';
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const pid_t pid = TempFileOwner(name);
    if (pid == 0 || pid == ::getpid() || !ProcessGone(pid)) continue;
    struct stat st;
    // Only regular files of this user: never a folder or another user's file.
    if (::lstat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink((dir + name).c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace platform
