// The operating-system version record the program reads once at start-up
// and keeps for its platform tests: a record whose size field says 148,
// filled from the running Linux kernel. The program only ever asks whether
// it runs on one of the old platforms (Win32s, the Windows 95 family) to
// take an older path; on Linux the answer is no, so the record names the NT
// family, whose paths are the current ones.
#pragma once
#include <cstdint>

namespace platform {

enum : std::uint32_t { kPlatformWin32s = 0, kPlatformWindows95 = 1, kPlatformNt = 2 };

struct WindowsVersionRecord {
  std::uint32_t size = 148;  // the record's size field
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platform = kPlatformNt;
  char service_text[128] = {};  // "Linux <release>", zero-terminated
};

// The record read at start-up.
extern WindowsVersionRecord WindowsVersion;

// Fills WindowsVersion from uname: the kernel release's first three numbers
// as major, minor and build ("6.1.0-18-amd64" gives 6, 1, 0). False when
// the kernel cannot be asked (the numbers stay 0).
bool ReadWindowsVersion();
// The numbers of a kernel release text (missing ones 0).
void ParseKernelRelease(const char* release, WindowsVersionRecord* record);

// The old-platform queries: false on Linux.
bool IsWin32sPlatform();
bool IsWindows95Platform();

// Back to a fresh record (tests).
void ResetWindowsVersion();

}  // namespace platform
