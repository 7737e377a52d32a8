#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Each name not there as written is looked for in another case, folder by
// folder; a name found in none keeps the case it was given.
TEST(Paths, ResolveFindsEachNameInAnotherCaseAndKeepsAMissingOne) {
  zt::TestHome home;
  const std::string h = home.path();
  std::filesystem::create_directories(h + "Dat/Sub");
  zt::WriteFileBytes(h + "Dat/Run1.dat", "x");
  const struct {
    std::string stored, resolved;
  } cases[] = {
      {h + "Dat/Run1.dat", h + "Dat/Run1.dat"},
      {h + "Dat/none.dat", h + "Dat/none.dat"},  // missing, in a folder as written
      {h + "Dat/RUN1.DAT", h + "Dat/Run1.dat"},  // another case, in a folder as written
      {h + "dat/none.dat", h + "Dat/none.dat"},  // missing, in a folder of another case
      {h + "DAT/run1.Dat", h + "Dat/Run1.dat"},  // both in another case
      {h + "dat/sub/RUN1.dat", h + "Dat/Sub/RUN1.dat"},
      {h + "Dat/Run1.dat/x", h + "Dat/Run1.dat/x"},  // below a file: nothing to find
      {h + "Dat/Sub/", h + "Dat/Sub/"},
      {h + "dat/SUB/", h + "Dat/Sub/"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ResolvePath(c.stored), c.resolved) << c.stored;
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

// A pipe or device is never opened: reading would wait for a writer for good.
TEST(Paths, PipesAndDevicesAreRefusedAtOnce) {
  zt::TestHome home;
  const std::string fifo = home.file("pipe.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* mode : {"r", "rb", "rt", "w", "a"}) {
    EXPECT_EQ(platform::OpenFile(fifo, mode), nullptr) << mode;
    EXPECT_EQ(platform::OpenFile("/dev/zero", mode), nullptr) << mode;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST(Paths, RelativeNamesAreTakenFromTheCurrentFolderNeverTheProcessFolder) {
  zt::TestHome home;
  platform::ResetCurrentFolderForTests();
  // None set: the data folder, made when missing.
  EXPECT_EQ(platform::InCurrentFolder("run1.dat"), home.path() + "dat/run1.dat");
  EXPECT_TRUE(std::filesystem::is_directory(home.path() + "dat"));
  EXPECT_EQ(platform::InCurrentFolder("/tmp/x.dat"), "/tmp/x.dat");
  EXPECT_EQ(platform::InCurrentFolder("c:\\data\\x.dat"), "c:\\data\\x.dat");

  ASSERT_TRUE(platform::SetCurrentFolder(home.path() + "runs\\2024"));
  EXPECT_TRUE(std::filesystem::is_directory(home.path() + "runs/2024"));
  EXPECT_EQ(platform::InCurrentFolder("a.dat"), home.path() + "runs/2024/a.dat");
  // A relative folder is taken from the current one.
  ASSERT_TRUE(platform::SetCurrentFolder("sub"));
  EXPECT_EQ(platform::CurrentFolder(), home.path() + "runs/2024/sub/");
  zt::WriteFileBytes(home.file("plain"), "x");
  EXPECT_FALSE(platform::SetCurrentFolder(home.file("plain")));
  EXPECT_EQ(platform::CurrentFolder(), home.path() + "runs/2024/sub/");
  platform::ResetCurrentFolderForTests();
}
