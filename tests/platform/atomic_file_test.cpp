#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_home.h"

namespace {

namespace fs = std::filesystem;

// The files of a folder other than the ones named (a temporary left behind).
int OtherFiles(const std::string& folder, const std::string& except) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename() != except) ++n;
  return n;
}

bool Save(const std::string& path, const std::string& text, std::string& error,
          platform::AtomicFile::Links links = platform::AtomicFile::Links::kRefuse) {
  auto file = platform::AtomicFile::Create(path, "wt", links, error);
  if (file == nullptr) return false;
  std::fputs(text.c_str(), file->stream());
  return file->Commit(error);
}

struct FailureReset {
  ~FailureReset() { platform::SetAtomicWriteFailureForTests(-1); }
};

}  // namespace

TEST(AtomicFile, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
  zt::TestHome home;
  const std::string p = home.file("a.dat");
  zt::WriteFileBytes(p, "old");
  std::string error;
  ASSERT_TRUE(Save(p, "new\nlines", error)) << error;
  EXPECT_EQ(zt::ReadFileBytes(p), "new\r\nlines");
  EXPECT_EQ(OtherFiles(home.path(), "a.dat"), 0);
}

// A text file's line ends become CR LF wherever they fall: at the start or
// the end of what one write hands over, several in a row, none at all, and
// across the stream's buffer in a text of many lines.
TEST(AtomicFile, TextModeWritesEveryLineEndAsCrLf) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += (i % 7 == 0 ? "\n" : "line ") + std::to_string(i) + "\n";
  for (const std::string& text :
       {std::string(), std::string("\n"), std::string("\n\nab\n\n"), std::string("no end"),
        std::string("\nfirst"), std::string("last\n"), many}) {
    std::string expected;
    for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    zt::TestHome home;
    const std::string p = home.file("t.txt");
    std::string error;
    ASSERT_TRUE(Save(p, text, error)) << error;
    EXPECT_EQ(zt::ReadFileBytes(p), expected) << text.substr(0, 20);
  }
}

TEST(AtomicFile, AFileAbandonedBeforeCommitLeavesTheOldFile) {
  zt::TestHome home;
  const std::string p = home.file("a.dat");
  zt::WriteFileBytes(p, "old");
  std::string error;
  {
    auto file = platform::AtomicFile::Create(p, "wb", platform::AtomicFile::Links::kRefuse, error);
    ASSERT_NE(file, nullptr);
    std::fputs("half", file->stream());
  }
  EXPECT_EQ(zt::ReadFileBytes(p), "old");
  EXPECT_EQ(OtherFiles(home.path(), "a.dat"), 0);
}

// A full disk met at any moment of the writing: before the first byte, in
// the middle, at the last byte (which only the final flush writes).
TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndReportsIt) {
  FailureReset reset;
  const std::string content(100000, 'x');
  for (long long budget : {0LL, 1LL, 4096LL, 99999LL}) {
    zt::TestHome home;
    const std::string p = home.file("a.mod");
    zt::WriteFileBytes(p, "the old model");
    platform::SetAtomicWriteFailureForTests(budget);
    std::string error;
    EXPECT_FALSE(Save(p, content, error)) << budget;
    EXPECT_NE(error.find("Could not write to file."), std::string::npos) << error;
    EXPECT_EQ(zt::ReadFileBytes(p), "the old model") << budget;
    EXPECT_EQ(OtherFiles(home.path(), "a.mod"), 0) << budget;
    platform::SetAtomicWriteFailureForTests(-1);
  }
}

TEST(AtomicFile, OnlyRegularFilesAreReplaced) {
  zt::TestHome home;
  const std::string fifo = home.file("pipe.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(home.file("folder.dat"));
  std::string error;
  for (const std::string& p : {fifo, home.file("folder.dat"), std::string("/dev/null")}) {
    EXPECT_FALSE(Save(p, "x", error)) << p;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(home.file("folder.dat")));
}

TEST(AtomicFile, ALinkIsRefusedOrItsTargetReplacedAsAsked) {
  zt::TestHome home;
  const std::string real = home.file("real.dat");
  const std::string link = home.file("link.dat");
  zt::WriteFileBytes(real, "old");
  fs::create_symlink(real, link);
  std::string error;
  EXPECT_FALSE(Save(link, "new", error, platform::AtomicFile::Links::kRefuse));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(zt::ReadFileBytes(real), "old");

  ASSERT_TRUE(Save(link, "new", error, platform::AtomicFile::Links::kFollow)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(zt::ReadFileBytes(real), "new");
}

TEST(AtomicFile, FilesNeverGetExecuteBits) {
  zt::TestHome home;
  const std::string old = home.file("run.sh");
  zt::WriteFileBytes(old, "old");
  ASSERT_EQ(::chmod(old.c_str(), 0750), 0);
  std::string error;
  ASSERT_TRUE(Save(old, "new", error)) << error;
  ASSERT_TRUE(Save(home.file("fresh.sh"), "new", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // its read and write bits kept
  ASSERT_EQ(::stat(home.file("fresh.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

// A real full disk: a small tmpfs, where the machine allows mounting.
TEST(AtomicFile, AFullFileSystemKeepsTheOldFile) {
  zt::TestHome home;
  const std::string mnt = home.file("small");
  fs::create_directory(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string p = mnt + "/a.dat";
  zt::WriteFileBytes(p, "the old data");
  std::string error;
  const bool saved = Save(p, std::string(1 << 20, 'x'), error);
  const std::string after = zt::ReadFileBytes(p);
  int others = OtherFiles(mnt, "a.dat");
  ::umount(mnt.c_str());
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("Could not write to file."), std::string::npos) << error;
  EXPECT_EQ(after, "the old data");
  EXPECT_EQ(others, 0);
}

// A save cut off by the end of its process leaves its temporary file; the
// next start removes those whose process is gone and keeps the others.
TEST(AtomicFile, TemporaryFilesOfEndedProcessesAreRemoved) {
  zt::TestHome home;
  const std::string folder = home.path();
  const pid_t child = ::fork();
  if (child == 0) {
    std::string error;
    auto file = platform::AtomicFile::Create(home.file("zolta.cnf"), "wb",
                                             platform::AtomicFile::Links::kFollow, error);
    ::_exit(file != nullptr ? 0 : 1);  // ends with the save unfinished
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its name: the file's, the child's process id and a running number.
  std::string gone;
  const std::string start = ".zolta.cnf.~" + std::to_string(child) + "-";
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(start, 0) == 0) gone = e.path().filename().string();
  ASSERT_FALSE(gone.empty()) << "the child left no temporary file";
  // Kept: a running process's (this one's, and pid 1's), names of another
  // form, and a folder of the same form.
  const std::string kept[] = {".zolta.cnf.~" + std::to_string(::getpid()) + "-3.tmp",
                              ".data.dat.~1-0.tmp",
                              "zolta.cnf.~" + std::to_string(child) + "-1.tmp",
                              ".zolta.cnf.~" + std::to_string(child) + "-x.tmp"};
  for (const std::string& name : kept) zt::WriteFileBytes(folder + "/" + name, "x");
  fs::create_directory(folder + "/.dir.~" + std::to_string(child) + "-2.tmp");
  EXPECT_EQ(platform::RemoveStaleTempFiles(folder), 1);
  EXPECT_FALSE(fs::exists(folder + "/" + gone));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;
  EXPECT_TRUE(fs::exists(folder + "/.dir.~" + std::to_string(child) + "-2.tmp"));
}
