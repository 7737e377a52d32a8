// Data files named by remote commands: saves that fail leave the old file,
// only regular files of the data kinds are written or read, relative names
// stay in the program's folders, and files that are not data files are
// refused with the data kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "data/data_commands.h"
#include "data/data_file.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "tests/data/data_test_env.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
// Type code 0 is the Psi/Delta pair, so both points the fixture adds are ordinary ellipsometric
// data.
constexpr int kDataFileSafetyE = 0;

// Each test starts from the same small experimental set, two points and the comment "kept". A
// command that must be refused can then be checked by looking for exactly that set afterwards.
class DataFileSafetyTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    // The current folder outlives a single test. Without the reset here and in TearDown, the
    // folder chosen by the relative-name test would still steer relative names in a later one.
    platform::ResetCurrentFolderForTests();
    DataSet& s = ExpData[0];
    std::strcpy(s.comment, "kept");
    AddPoint(s, MakePoint(kDataFileSafetyE, 5000, 70, 20, 100, 0.01f, 0.1f));
    AddPoint(s, MakePoint(kDataFileSafetyE, 6000, 70, 21, 101, 0.01f, 0.1f));
  }
  void TearDown() override {
    // -1 switches the injected write failure off. Repeating it here covers a test that ends before
    // its own reset.
    platform::SetAtomicWriteFailureForTests(-1);
    platform::ResetCurrentFolderForTests();
    DataFileTest::TearDown();
  }
  // The experimental set is as SetUp left it.
  void ExpectSetKept() {
    const DataSet& s = ExpData[0];
    // The count is asserted first because a wrong count makes the indexing below meaningless.
    // ASSERT leaves this helper but not the calling test, which goes on.
    ASSERT_EQ(s.numPoints, 2);
    EXPECT_FLOAT_EQ(s.points[0].wvl, 5000);
    EXPECT_FLOAT_EQ(s.points[1].value1, 21);
    EXPECT_STREQ(s.comment, "kept");
  }
  // The reply is returned as a copy of the shared DDE_Return, so a result kept by the caller is
  // not changed by the next command.
  std::string Reply(const std::string& args, void (*command)()) {
    Remote(args, command);
    return DDE_Return;
  }
};

TEST_F(DataFileSafetyTest, AFailedSaveKeepsTheOldFileAndReplies) {
  const std::string path = home.file("run.dat");
  // The save is made to fail under three different budgets. The old bytes are written afresh in
  // each round, so damage done under one budget cannot carry over into the check of the next.
  for (long long budget : {0LL, 10LL, 60LL}) {
    WriteFileBytes(path, "the old data");
    platform::SetAtomicWriteFailureForTests(budget);
    const std::string reply = Reply("file=" + path, DDE_ExpSave);
    platform::SetAtomicWriteFailureForTests(-1);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The rest of the message is left open and printed if the check fails.
    EXPECT_EQ(reply.rfind("Error: Could not write to file. <" + path + ">", 0), 0u) << reply;
    EXPECT_EQ(ReadFileBytes(path), "the old data") << budget;
  }
  // With the failure switched off the same path saves normally, which shows that the errors came
  // from the injection and that the failed attempts did not block the target.
  EXPECT_EQ(Reply("file=" + path, DDE_ExpSave), "OK");
  EXPECT_NE(ReadFileBytes(path).find("kept"), std::string::npos);
  for (const auto& e : fs::directory_iterator(home.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// Before, the open waited for a writer to the pipe for good. The guard
// thread plays that writer only if the command has not come back in a
// generous time, so a regression fails instead of hanging.
TEST_F(DataFileSafetyTest, OpeningAPipeFailsAtOnce) {
  const std::string fifo = home.file("pipe.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::mutex m;
  std::condition_variable cv;
  bool done = false, rescued = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(m);
    // The predicate is tested before waiting as well as after each wake-up, so a command that
    // finished before this thread got here still ends the guard at once.
    if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
    rescued = true;
    // Opening the write end releases a reader that is stuck in its open, and closing it gives that
    // reader end of file. O_NONBLOCK makes the open fail when nobody is reading, so the guard
    // itself cannot hang.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const std::string reply = Reply("file=" + fifo, DDE_ExpOpen);
  {
    // The flag is set under the mutex the guard waits with. Otherwise the notification could fall
    // between its test of the flag and its sleep, and the guard would wait out the 30 seconds and
    // report a rescue.
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  // The join must come before rescued is read, since the guard writes it without any other
  // synchronisation with the checks below.
  guard.join();
  EXPECT_FALSE(rescued);
  EXPECT_EQ(reply, "Error: Could not open file <" + fifo + ">.");
  ExpectSetKept();
  EXPECT_EQ(Reply("file=" + fifo, DDE_ExpSave).rfind("Error: ", 0), 0u);
  // The refused save must also leave the pipe in place rather than put a regular file under its
  // name.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(DataFileSafetyTest, FileCommandsWithoutAFileNameReplyWithAnError) {
  for (void (*command)() : {DDE_ExpSave, DDE_ExpOpen, DDE_GenSave, DDE_GenOpen, DDE_ExpAppend,
                            DDE_ExpSaveSelected}) {
    // Four ways to give no name: no arguments, an empty value, a value of blanks, and an argument
    // that is not file= at all.
    for (const char* args : {"", "file=", "file=  ", "merge"})
      EXPECT_EQ(Reply(args, command), "Error: No file name given (file=).") << args;
  }
  ExpectSetKept();
  // An empty name must not be completed into a file in the data folder. That folder may not exist
  // yet, which is just as good.
  EXPECT_TRUE(!fs::exists(home.path() + "dat") || fs::is_empty(home.path() + "dat"));
}

TEST_F(DataFileSafetyTest, RelativeNamesAreTakenFromTheCurrentFolderOrTheDataFolder) {
  // No current folder is set yet, so the name goes to the data folder, and the missing extension
  // is added: "first" becomes dat/first.dat.
  EXPECT_EQ(Reply("file=first", DDE_ExpSave), "OK");
  EXPECT_TRUE(fs::exists(home.path() + "dat/first.dat"));
  ASSERT_TRUE(platform::SetCurrentFolder(home.path() + "runs"));
  // The backslash counts as a folder separator, so this means runs/sub/second.dat. The save does
  // not create the missing sub folder but reports it.
  const std::string reply = Reply("file=sub\\second.dat", DDE_ExpSave);
  EXPECT_EQ(reply.rfind("Error: Could not open file <", 0), 0u) << reply;
  EXPECT_NE(reply.find("second.dat> (No such file or directory)"), std::string::npos) << reply;
  fs::create_directory(home.path() + "runs/sub");
  EXPECT_EQ(Reply("file=sub\\second.dat", DDE_ExpSave), "OK");
  EXPECT_TRUE(fs::exists(home.path() + "runs/sub/second.dat"));
  // Emptied first, so the two points found afterwards can only have come from the file. The
  // forward slash must lead to the same file as the backslash did.
  ExpData[0].numPoints = 0;
  EXPECT_EQ(Reply("file=sub/second.dat", DDE_ExpOpen), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 2);
  // A name in full is used as given.
  EXPECT_EQ(Reply("file=" + home.file("full.dat"), DDE_ExpSave), "OK");
  EXPECT_TRUE(fs::exists(home.file("full.dat")));
}

TEST_F(DataFileSafetyTest, RemoteSavesWriteOnlyRegularDataFilesWithoutExecuteBits) {
  const std::string real = home.file("real.dat");
  WriteFileBytes(real, "real");
  // The link leads to a regular file with a permitted extension, so a refusal can only be due to
  // the link itself.
  fs::create_symlink(real, home.file("link.dat"));
  ASSERT_EQ(::mkfifo(home.file("pipe.dat").c_str(), 0600), 0);
  fs::create_directory(home.file("folder.dat"));
  // The last extension decides, which is why x.dat.sh is refused, and its case does not matter,
  // which is why .DAT and .BDT pass. The pipe and the folder have a good extension and fail on
  // their kind alone.
  struct Case {
    std::string file;
    std::string reply;
  } cases[] = {
      {home.file("x.sh"), "Error: Will not write <" + home.file("x.sh") +
                              ">: a data file must end in .dat or .bdt."},
      {home.file("x.dat.sh"), "Error: Will not write <" + home.file("x.dat.sh") +
                                  ">: a data file must end in .dat or .bdt."},
      {home.file("link.dat"),
       "Error: Will not write <" + home.file("link.dat") + ">: it is a symbolic link."},
      {home.file("pipe.dat"),
       "Error: Will not write <" + home.file("pipe.dat") + ">: it is not a regular file."},
      {home.file("folder.dat"),
       "Error: Will not write <" + home.file("folder.dat") + ">: it is not a regular file."},
      {home.file("upper.DAT"), "OK"},
      {home.file("dyn.BDT"), "OK"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply("file=" + c.file, DDE_ExpSave), c.reply) << c.file;
  EXPECT_FALSE(fs::exists(home.file("x.sh")));
  // Neither the target may be written through the link nor the link be replaced by a new file.
  EXPECT_EQ(ReadFileBytes(real), "real");
  EXPECT_TRUE(fs::is_symlink(home.file("link.dat")));

  const std::string old = home.file("old.dat");
  WriteFileBytes(old, "old");
  ASSERT_EQ(::chmod(old.c_str(), 0755), 0);
  EXPECT_EQ(Reply("file=" + old, DDE_ExpSave), "OK");
  struct stat st {};
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  // Saving over a file with mode 0755 must not hand on its execute bits: 0755 without 0111 is
  // 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DataFileSafetyTest, AFileThatIsNotATextDataFileIsRefusedAndTheDataKept) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string reply;  // after "Error: ", with %s for the path
  } cases[] = {
      {"empty.dat", "", "<%s> is empty."},
      {"blank.dat", "\r\n  \r\n", "<%s> is empty."},
      {"zeros.dat", std::string("c\r\nnm\r\n4000\t65\t1\t2\0\0\0", 20),
       "<%s> is not a text data file: it holds binary bytes."},
      {"control.dat", "c\r\nnm\r\n4000\t65\t1\x01\t2\r\n",
       "<%s> is not a text data file: it holds binary bytes."},
      {"unit.dat", "c\r\nfurlongs\r\n4000\t65\t1\t2\r\n",
       "Unknown wavelength unit <furlongs> in line 2 of <%s>."},
      {"huge.dat", "c\r\nnm\r\n400\t65\t1\t2\r\n500\t65\t1e999\t2\r\n",
       "Number out of range in line 4 of <%s>."},
      {"float.dat", "c\r\nnm\r\n400\t65\t1\t2\r\nE\t500\t65\t1\t-4e38\t0.1\t0.1\r\n",
       "Number out of range in line 4 of <%s>."},
      {"second.dat",
       "c\r\nnm\r\n400\t65\t1\t2\r\nAppend Here\r\nd\r\nleagues\r\n400\t65\t1\t2\r\n",
       "Unknown wavelength unit <leagues> in line 6 of <%s>."},
  };
  for (const Case& c : cases) {
    const std::string path = home.file(c.name);
    WriteFileBytes(path, c.bytes);
    std::string expected = "Error: " + c.reply;
    // Replaces the two characters of the placeholder with the path; every reply in the table has
    // one.
    expected.replace(expected.find("%s"), 2, path);
    for (void (*command)() : {DDE_ExpOpen, DDE_ExpAppend, DDE_ExpMerge})
      EXPECT_EQ(Reply("file=" + path, command), expected) << c.name;
    ExpectSetKept();
  }
  // What the reading rules let through still reads: no unit line, a header
  // line of comments, a first data line in its place.
  WriteFileBytes(home.file("lenient.dat"), "c\r\n;note\r\n4000\t65\t1\t2\r\n5000\t65\t1\t2");
  EXPECT_EQ(Reply("file=" + home.file("lenient.dat"), DDE_ExpOpen), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 2);
}

TEST_F(DataFileSafetyTest, ALongFileGrowsThePointCapacityOnce) {
  std::string text = "long\r\nnm";
  const int lines = 30000;
  // The line break goes before each point, so the last line ends without one and must still be
  // counted.
  for (int i = 0; i < lines; ++i) text += "\r\n" + std::to_string(300 + i * 0.01) + "\t70\t20\t100";
  WriteFileBytes(home.file("long.dat"), text);
  // The test means something only if the file, with 30000 points, exceeds the capacity at the
  // start.
  ASSERT_EQ(DataPointCapacity.load(), 1000);
  EXPECT_EQ(Reply("file=" + home.file("long.dat"), DDE_ExpOpen), "OK");
  EXPECT_EQ(ExpData[0].numPoints, lines);
  // One growth to what the file can hold; growing step by step would have
  // gone 26000, 51000.
  EXPECT_EQ(DataPointCapacity.load(), lines + 1);
  // Appending has to make room for the 30000 points already there as well as the new ones, again
  // in one growth, to 60001.
  EXPECT_EQ(Reply("file=" + home.file("long.dat"), DDE_ExpAppend), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 2 * lines);
  EXPECT_EQ(DataPointCapacity.load(), 2 * lines + 1);
}

TEST_F(DataFileSafetyTest, InteractivelyTheCapacityQuestionIsAskedOnceBeforeReading) {
  std::string text = "long\r\nnm";
  for (int i = 0; i < 3000; ++i) text += "\r\n" + std::to_string(300 + i) + "\t70\t20\t100";
  WriteFileBytes(home.file("long.dat"), text);
  // DataFileOpen is called directly, not through a remote command, so the question appears as a
  // box and is answered with this value.
  answer = IDNO;
  DataFileOpen(&ExpData[0], 0, 0, home.file("long.dat").c_str());
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ExpData[0].numPoints, 1000);  // read up to the capacity, as a No says
  // The No left the capacity at 1000, so the second open has to ask again. The boxes are cleared
  // to count that question alone.
  boxes.clear();
  answer = IDYES;
  DataFileOpen(&ExpData[0], 0, 0, home.file("long.dat").c_str());
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ExpData[0].numPoints, 3000);
}

}  // namespace
}  // namespace zt
