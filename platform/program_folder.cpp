/*
 * Works out the program folder on first use, keeps it in one mutex-guarded string and lets a
 * caller replace it, ending the text with a slash either way.
 */
#include "platform/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_program_folder_mutex;
std::string g_folder;  // with a trailing '/'; empty until first asked

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string DefaultFolder() {
  const char* home = std::getenv("ZOLTA_HOME");
  if (home != nullptr && *home != '\0') return WithSlash(home);
  return ExecutableFolder();
}

}  // namespace

std::string ExecutableFolder() {
  // The link may be any length: grow the buffer until it fits.
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "./";
    // readlink cuts a long target without an error and adds no terminator, so a count equal to the
    // buffer size may be a cut path. Only a smaller count is accepted; otherwise the buffer
    // doubles, 256 to 512 and so on.
    if (static_cast<std::size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<std::size_t>(n));
      auto slash = path.rfind('/');
      return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    }
    buf.resize(buf.size() * 2);
  }
}

const std::string& ProgramFolder() {
  std::lock_guard<std::mutex> lock(g_program_folder_mutex);
  if (g_folder.empty()) g_folder = DefaultFolder();
  return g_folder;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_program_folder_mutex);
  g_folder = folder.empty() ? DefaultFolder() : WithSlash(folder);
}

}  // namespace platform
