/*
 * Turns what uname reports about the running kernel into one shared version record, which the
 * platform queries then read. Until ReadWindowsVersion has run, the record holds its defaults, and
 * with those both queries answer false.
 */
#include "platform/windows_version.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace platform {

WindowsVersionRecord WindowsVersion;

void ParseKernelRelease(const char* release, WindowsVersionRecord* record) {
  std::uint32_t* fields[3] = {&record->major, &record->minor, &record->build};
  for (std::uint32_t* f : fields) *f = 0;
  if (!release) return;
  const char* p = release;
  for (std::uint32_t* f : fields) {
    if (*p < '0' || *p > '9') return;
    std::uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(*p - '0');
      // Clamping after each digit keeps v small enough that the next multiplication by ten cannot
      // overflow 64 bits.
      if (v > std::numeric_limits<std::uint32_t>::max()) v = std::numeric_limits<std::uint32_t>::max();
      ++p;
    }
    *f = static_cast<std::uint32_t>(v);
    // In "5.10-rc1" the dash after 10 ends the reading here, and build keeps its 0.
    if (*p != '.') return;
    ++p;
  }
}

bool ReadWindowsVersion() {
  WindowsVersion = WindowsVersionRecord{};
  struct utsname u;
  if (::uname(&u) != 0) return false;
  ParseKernelRelease(u.release, &WindowsVersion);
  // Cut to the record's room, always terminated.
  std::string text = std::string(u.sysname) + " " + u.release;
  const std::size_t n = std::min(text.size(), sizeof WindowsVersion.service_text - 1);
  std::memcpy(WindowsVersion.service_text, text.data(), n);
  WindowsVersion.service_text[n] = '\0';
  return true;
}

bool IsWin32sPlatform() { return WindowsVersion.platform == kPlatformWin32s; }
bool IsWindows95Platform() { return WindowsVersion.platform == kPlatformWindows95; }

void ResetWindowsVersion() { WindowsVersion = WindowsVersionRecord{}; }

}  // namespace platform
