// For the targets whose input names files (the command buffer): every file
// the program opens goes through fopen (platform::OpenFile), and the link
// routes fopen here. Files are written only inside the throwaway program
// folder (and libFuzzer's own folders, where it keeps the corpus and crash
// inputs), and only plain files are read, so that a fuzzed name can neither
// overwrite something of the machine's nor wait on a device or a pipe.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_home.h"

extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" std::FILE* __real_fopen64(const char* path, const char* mode);

namespace {

bool Allowed(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return false;
  const bool writes = std::strpbrk(mode, "wa+") != nullptr;
  if (writes) {
    std::error_code ec;
    const std::filesystem::path full =
        std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    const std::string text = full.string();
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
  struct stat st {};
  if (::stat(path, &st) != 0) return true;  // missing: fopen reports it
  if (!S_ISREG(st.st_mode)) return false;
  std::error_code ec;
  const std::string full = std::filesystem::weakly_canonical(path, ec).string();
  return !ec && full.rfind("/proc/", 0) != 0 && full.rfind("/sys/", 0) != 0 &&
         full.rfind("/dev/", 0) != 0;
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
