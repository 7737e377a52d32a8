// For the targets whose input names files (the command buffer): every file
// the program opens goes through fopen or open (platform::OpenFile reads
// through open, without blocking), and the link routes both here. Files are written only inside the throwaway program
// folder (and libFuzzer's own folders, where it keeps the corpus and crash
// inputs), and only plain files are read, so that a fuzzed name can neither
// overwrite something of the machine's nor wait on a device or a pipe.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_home.h"

extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" std::FILE* __real_fopen64(const char* path, const char* mode);
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_open64(const char* path, int flags, ...);

namespace {

// Inside the program folder or one of libFuzzer's (which may themselves
// lie under /dev/shm).
bool InsideOwnFolders(const std::string& text) {
  const auto inside = [&](const std::string& folder) {
    return !folder.empty() && text.size() > folder.size() &&
           text.compare(0, folder.size(), folder) == 0;
  };
  if (inside(fuzz::Home())) return true;
  for (const std::string& folder : fuzz::FuzzerFolders()) {
    if (inside(folder)) return true;
  }
  return false;
}

bool Allowed(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return false;
  const bool writes = std::strpbrk(mode, "wa+") != nullptr;
  if (writes) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    return InsideOwnFolders(full.string());
  }
  struct stat st {};
  if (::stat(path, &st) != 0) return true;  // missing: fopen reports it
  if (!S_ISREG(st.st_mode)) return false;
  std::error_code ec;
  const std::string full = std::filesystem::weakly_canonical(path, ec).string();
  return !ec &&
         (InsideOwnFolders(full) || (full.rfind("/proc/", 0) != 0 && full.rfind("/sys/", 0) != 0 &&
                                     full.rfind("/dev/", 0) != 0));
}

}  // namespace

extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
  if (!Allowed(path, mode)) {
    errno = EACCES;
    return nullptr;
  }
  return __real_fopen(path, mode);
}

extern "C" std::FILE* __wrap_fopen64(const char* path, const char* mode) {
  if (!Allowed(path, mode)) {
    errno = EACCES;
    return nullptr;
  }
  return __real_fopen64(path, mode);
}

namespace {

const char* ModeOf(int flags) {
  return (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0 ? "r" : "w";
}

mode_t CreationMode(int flags, va_list args) {
  return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Folders are opened only to sync them after a rename.
bool OpenAllowed(const char* path, int flags) {
  struct stat st {};
  const bool folder = (flags & O_DIRECTORY) != 0 && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  if (folder || Allowed(path, ModeOf(flags))) return true;
  errno = EACCES;
  return false;
}

}  // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = CreationMode(flags, args);
  va_end(args);
  return OpenAllowed(path, flags) ? __real_open(path, flags, mode) : -1;
}

extern "C" int __wrap_open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = CreationMode(flags, args);
  va_end(args);
  return OpenAllowed(path, flags) ? __real_open64(path, flags, mode) : -1;
}
