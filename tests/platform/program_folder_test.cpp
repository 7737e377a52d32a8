/*
 * Checks that the program folder, taken from ZOLTA_HOME or set by SetProgramFolder, ends in a
 * slash, and puts the earlier folder back after each change because the tests share it.
 */
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(ProgramFolder, EnvironmentNamesTheFolderWithTrailingSlash) {
  std::string prev = platform::ProgramFolder();
  ::setenv("ZOLTA_HOME", "/tmp/zolta-home-test", 1);
  platform::SetProgramFolder("");
  EXPECT_EQ(platform::ProgramFolder(), "/tmp/zolta-home-test/");
  ::unsetenv("ZOLTA_HOME");
  platform::SetProgramFolder(prev);
}

TEST(ProgramFolder, LongFoldersAreKeptWhole) {
  std::string prev = platform::ProgramFolder();
  // 5 + 300 = 305 characters, so a shorter fixed buffer would cut the name.
  std::string longdir = "/tmp/" + std::string(300, 'x');
  platform::SetProgramFolder(longdir);
  EXPECT_EQ(platform::ProgramFolder(), longdir + "/");
  platform::SetProgramFolder(prev);
}

TEST(ProgramFolder, ExecutableFolderIsAbsolute) {
  std::string f = platform::ExecutableFolder();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.front(), '/');
  EXPECT_EQ(f.back(), '/');
}
