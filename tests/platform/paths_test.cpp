#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/program_folder.h"
#include "tests/support/test_home.h"

TEST(Paths, StoredWindowsPathsAreMapped) {
  zt::TestHome home;
  struct Case {
    const char* stored;
    std::string mapped;
  } cases[] = {
      {"c:\\data\\x.dat", "/data/x.dat"},
      {"D:\\Data\\Run1.DAT", "/Data/Run1.DAT"},
      {"data\\x.dat", "data/x.dat"},
      {"/tmp/a.b", "/tmp/a.b"},
      {"c:\\zolta32\\dat", home.path() + "dat"},
      {"C:\\ZOLTA32\\wmmfiles\\default.wmm", home.path() + "wmmfiles/default.wmm"},
      {"c:\\zolta32x\\dat", "/zolta32x/dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MapPath(c.stored), c.mapped) << c.stored;
}

TEST(Paths, OpenFindsANameThatDiffersOnlyInCase) {
  zt::TestHome home;
  std::filesystem::create_directories(home.path() + "Dat");
  zt::WriteFileBytes(home.path() + "Dat/Run1.dat", "x");
  std::FILE* f = platform::OpenFile(home.path() + "dat\\RUN1.DAT", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  // A new file keeps the case it was given, inside the folder that exists.
  f = platform::OpenFile(home.path() + "DAT/New.Dat", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(home.path() + "Dat/New.Dat"));
}

TEST(Paths, TextModeWritesCrLfAndReadsBothLineEnds) {
  zt::TestHome home;
  std::string p = home.file("t.txt");
  std::FILE* f = platform::OpenFile(p, "wt");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb\n", f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(p), "a\r\nb\r\n");

  zt::WriteFileBytes(p, "one\r\ntwo\nthree\rfour");
  f = platform::OpenFile(p, "r");
  ASSERT_NE(f, nullptr);
  std::string read;
  int ch;
  while ((ch = std::fgetc(f)) != EOF) read += static_cast<char>(ch);
  std::fclose(f);
  EXPECT_EQ(read, "one\ntwo\nthree\rfour");
}

TEST(Paths, MakeFolderTellsExistingApart) {
  zt::TestHome home;
  EXPECT_EQ(platform::MakeFolder(home.file("sub")), 0);
  EXPECT_EQ(platform::MakeFolder(home.file("sub")), 1);
  EXPECT_EQ(platform::MakeFolder(home.file("no/such/sub")), -1);
}

TEST(Paths, AFolderIsNotOpenedAsAFile) {
  zt::TestHome home;
  std::filesystem::create_directories(home.path() + "Run1.dat");
  for (const char* mode : {"r", "rb", "rt", "r+", "a", "w"}) {
    std::FILE* f = platform::OpenFile(home.path() + "run1.dat", mode);
    EXPECT_EQ(f, nullptr) << mode;
    if (f != nullptr) std::fclose(f);
  }
  EXPECT_EQ(platform::OpenFile(home.path(), "r"), nullptr);
  EXPECT_EQ(platform::OpenFile("c:\\zolta32", "r"), nullptr);  // the program folder itself
}
