// The version record read at start-up: size 148, the running kernel's
// numbers, and no old-platform path on Linux.
#include "platform/windows_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace platform;

TEST(WindowsVersionTest, KernelReleaseNumbersBecomeMajorMinorAndBuild) {
  struct Case {
    const char* release;
    std::uint32_t major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"5.15.167.4-microsoft-standard-WSL2", 5, 15, 167},
      {"4.19", 4, 19, 0},
      {"3", 3, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"99999999999.2.1", 0xFFFFFFFFu, 2, 1},  // held at the field's largest value
  };
  for (const Case& c : cases) {
    WindowsVersionRecord r;
    r.major = r.minor = r.build = 77;
    ParseKernelRelease(c.release, &r);
    EXPECT_EQ(r.major, c.major) << c.release;
    EXPECT_EQ(r.minor, c.minor) << c.release;
    EXPECT_EQ(r.build, c.build) << c.release;
  }
}

TEST(WindowsVersionTest, TheRecordReadAtStartUpDescribesTheRunningKernel) {
  ResetWindowsVersion();
  ASSERT_TRUE(ReadWindowsVersion());
  EXPECT_EQ(WindowsVersion.size, 148u);
  EXPECT_EQ(WindowsVersion.platform, static_cast<std::uint32_t>(kPlatformNt));
  EXPECT_FALSE(IsWin32sPlatform());
  EXPECT_FALSE(IsWindows95Platform());
  // The kernel's own account of its release, read another way.
  std::ifstream in("/proc/sys/kernel/osrelease");
  std::string release;
  if (std::getline(in, release)) {
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(release.c_str(), "%u.%u", &major, &minor), 2);
    EXPECT_EQ(WindowsVersion.major, major);
    EXPECT_EQ(WindowsVersion.minor, minor);
    EXPECT_EQ(std::string(WindowsVersion.service_text), "Linux " + release);
  }
  ResetWindowsVersion();
  EXPECT_EQ(WindowsVersion.major, 0u);
}

}  // namespace
