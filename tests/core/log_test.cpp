/*
 * Checks the log files: trimming of the current log, appends from several threads, time stamps,
 * escaping, and what happens when a log cannot be opened. Each test gets its own home directory, a
 * clock that stands still and a responder that collects message boxes, so whole files can be
 * compared byte for byte. An ordinary message goes to current.log first and then to zolta.log.
 * Failures surface as a message box or, under a remote command, as the reply text.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "tests/support/test_home.h"

namespace {

// The clock, the box hooks and the log, profile and remote states are global, so TearDown puts all
// of them back for the next test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_unique<platform::FakeClock>(
        platform::CalendarToFileTime({2026, 12, 14, 1, 9, 30, 0, 0}));
    platform::SetClock(clock_.get());
    // The responder captures this, so it has to be removed before the fixture goes away. It
    // answers OK at once, and no test waits for a user.
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      boxes_.push_back(box.text);
      return IDOK;
    });
  }
  void TearDown() override {
    platform::SetBoxResponder(nullptr);
    platform::SetBoxLogger(nullptr);
    // The platform was given a bare pointer to clock_, so it is detached here, before the member
    // is destroyed.
    platform::SetClock(nullptr);
    ResetLogState();
    ResetProfileFilesState();
    remote::ResetRemoteState();
  }
  // Lines of numbered text, each 50 bytes with its line feed.
  static std::string NumberedLines(std::size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "line %05d %038d\n", i, 0);
      s += line;
    }
    // Cuts the text to the exact size, which can leave an open last line: 31,001 bytes are 620
    // whole lines and one single byte.
    s.resize(bytes);
    return s;
  }
  zt::TestHome home_;
  std::unique_ptr<platform::FakeClock> clock_;
  std::vector<std::string> boxes_;
  // The entry as the text stream writes it, ended by its line end.
  const std::string entry_ = "Mon Dec 14 09:30:00 2026  new entry\r\n";
};

}  // namespace

TEST_F(LogTest, CurrentLogTrimKeepsTheNewestTextAfterALineFeed) {
  // kept_from is the file offset where the kept text starts: one past the
  // first line feed at or after (size - min(size, 35,999)) + n - 30,500,
  // lines ending at offsets 50k + 49; or no trim at all (npos).
  struct Case {
    std::size_t size;
    std::size_t kept_from;
  } cases[] = {
      {31000, std::string::npos},  // exactly 31,000: not trimmed
      {31001, 550},                // search from 501: line feed at 549
      {35999, 5500},               // search from 5,499: a line feed right there
      {40000, 9550},               // window 4,001..39,999; search from 9,500
      {100000, 69550},             // window 64,001..99,999; its END is kept
  };
  // The current log is written anew for each case while the main log collects all five entries,
  // which the check after the loop counts.
  for (const Case& c : cases) {
    const std::string original = NumberedLines(c.size);
    zt::WriteFileBytes(home_.file("current.log"), original);
    // The trim runs before the append, so the new entry is not part of the size that decides on
    // trimming. At 31,000 bytes the file may still grow.
    LogMessage("new entry");
    // Of these sizes 31,001 and 35,999 leave the last line open, the latter by just its line feed,
    // so there a line end comes before the entry.
    const std::string kept =
        c.kept_from == std::string::npos ? original : original.substr(c.kept_from);
    // A last line left open (by an older version) is ended first.
    const std::string expected = kept + (kept.back() == '\n' ? "" : "\r\n") + entry_;
    EXPECT_EQ(zt::ReadFileBytes(home_.file("current.log")), expected) << c.size;
  }
  // The main log is never trimmed.
  EXPECT_EQ(zt::ReadFileBytes(home_.file("zolta.log")).size(), 5 * entry_.size());
}

// With no line feed to cut at, the kept text starts at 33,000 - 27,999 = 5,001, in the middle of
// the line. A single huge line therefore cannot keep the log from shrinking.
TEST_F(LogTest, TrimWithoutLineFeedInTheSearchRangeKeepsTheLast27999Bytes) {
  zt::WriteFileBytes(home_.file("current.log"), std::string(33000, 'x'));
  LogTrimCurrent();
  EXPECT_EQ(zt::ReadFileBytes(home_.file("current.log")), std::string(27999, 'x'));
}

TEST_F(LogTest, MissingCurrentLogIsCreated) {
  LogTrimCurrent();
  EXPECT_TRUE(std::filesystem::exists(home_.file("current.log")));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogTest, ConcurrentAppendsAllLandWhole) {
  constexpr int kThreads = 8;
  constexpr int kEach = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        char text[160];
        // A thread number and a counter make each text unique, which the duplicate check needs.
        // The pattern below accepts one digit for the thread, so kThreads must not exceed 10.
        std::snprintf(text, sizeof text, "T%d-%04d %0100d", t, i, 0);
        LogMessage(text);
      }
    });
  }
  for (std::thread& th : threads) th.join();

  const std::regex whole("Mon Dec 14 09:30:00 2026  T([0-9])-([0-9]{4}) 0{100}");
  // Splits a log at its line ends and requires each line to be a whole entry seen once. Two writes
  // mixed into each other fail the pattern. The number of lines is checked only with all set, as
  // the current log loses old entries to trimming.
  auto check = [&](const std::string& bytes, bool all) {
    std::set<std::string> seen;
    std::size_t pos = 0;
    int lines = 0;
    while (pos < bytes.size()) {
      std::size_t end = bytes.find("\r\n", pos);
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(pos, end - pos);
      pos = end + 2;
      if (line.empty()) continue;
      ++lines;
      EXPECT_TRUE(std::regex_match(line, whole)) << line;
      EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    if (all) {
      EXPECT_EQ(lines, kThreads * kEach);
    }
    return seen;
  };
  const std::string main_log = zt::ReadFileBytes(home_.file("zolta.log"));
  check(main_log, true);
  const std::string current = zt::ReadFileBytes(home_.file("current.log"));
  // An entry takes 26 + 108 + 2 = 136 bytes. Trimming comes before the append, so the file can
  // exceed 31,000 by about one entry, and 200 leaves room for that.
  EXPECT_LE(current.size(), 31000u + 200u);
  check(current, false);
  // The current log is the newest part of the main log, entry for entry.
  ASSERT_GT(current.size(), 28000u);
  const std::size_t first = current.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  // The comparison starts at the line end of the first entry. It holds only if both logs receive
  // the entries in the same order, so the two writes of one message must not be separated by
  // another thread.
  const std::string tail = current.substr(first);
  // Without this check the subtraction below would wrap around, as both sizes are unsigned.
  ASSERT_GE(main_log.size(), tail.size());
  EXPECT_EQ(main_log.substr(main_log.size() - tail.size()), tail);
}

TEST_F(LogTest, SingleLogsStampOnlyWithFlagOne) {
  struct Case {
    void (*write)(const char*, int);
    const char* file;
    int stamp;
    const char* expected;
  } cases[] = {
      {LogDiagnoseEx, "diagnose.log", 1, "Mon Dec 14 09:30:00 2026  a\r\n"},
      {LogDiagnoseEx, "diagnose.log", 2, "Mon Dec 14 09:30:00 2026  a\r\na\r\n"},
      {LogMemory, "memory.log", 0, "a\r\n"},
      {LogDiffGrating, "diff-grating.log", 1, "Mon Dec 14 09:30:00 2026  a\r\n"},
  };
  // The files are not cleared between rows, so the second diagnose row expects the text of the
  // first as well.
  for (const Case& c : cases) {
    c.write("a", c.stamp);
    EXPECT_EQ(zt::ReadFileBytes(home_.file(c.file)), c.expected) << c.file << c.stamp;
  }
  // The last argument becomes part of the file name, here calPSG.log.
  LogCal("cal text", 0, "PSG");
  EXPECT_EQ(zt::ReadFileBytes(home_.file("calPSG.log")), "cal text\r\n");
  // Here flag 1 leaves the stamp out, the reverse of its meaning for the single logs above.
  LogMessageEx("plain", 1);
  EXPECT_EQ(zt::ReadFileBytes(home_.file("current.log")), "plain\r\n");
  // Both hooks append to diagnose.log. The one with a level passes it on as the stamp flag, the
  // other writes no stamp.
  HookReportDiagnoseLevel("level", 1);
  HookReportDiagnose("flat");
  EXPECT_EQ(zt::ReadFileBytes(home_.file("diagnose.log")),
            "Mon Dec 14 09:30:00 2026  a\r\na\r\nMon Dec 14 09:30:00 2026  level\r\nflat\r\n");
}

TEST_F(LogTest, UnopenableCurrentLogIsReportedAndTheMainLogSkipped) {
  // A directory with the name of the log makes opening it fail. The main log is then not even
  // created, because the current log is written first.
  std::filesystem::create_directory(home_.file("current.log"));
  LogMessage("lost");
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "Could not open log file #1 \n<" + home_.file("current.log") + ">");
  EXPECT_FALSE(std::filesystem::exists(home_.file("zolta.log")));
}

TEST_F(LogTest, HeadlessBoxLoggerDoesNotRecurseWhenTheLogFails) {
  // Without a responder the box takes the headless path, which calls the logger installed next.
  // That logger writes to the same log that cannot be opened.
  platform::SetBoxResponder(nullptr);
  InstallBoxLogger();
  std::filesystem::create_directory(home_.file("current.log"));
  LogMessage("lost");  // shows a box whose logging fails again: must end
  SUCCEED();
}

TEST_F(LogTest, HeadlessBoxesAreLogged) {
  platform::SetBoxResponder(nullptr);
  InstallBoxLogger();
  EXPECT_EQ(platform::MessageBox(nullptr, "two\nlines", "ZOLTA Message", platform::kMbOkCancel), IDOK);
  // The line feed in the box text becomes a space, so the entry stays on one line. The answer is
  // logged as a number, and IDOK is 1.
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log"))
                .find("  Message box <ZOLTA Message>: two lines [answered 1]"),
            std::string::npos);
}

TEST_F(LogTest, LogFailureUnderRemoteCommandBecomesTheReply) {
  std::filesystem::create_directory(home_.file("diagnose.log"));
  // With a remote command active the failure goes into DDE_Return and no box appears, since nobody
  // may be there to close it.
  DDE_mode = 1;
  LogDiagnose("x");
  EXPECT_EQ(DDE_Return, "Error: Could not open log file #4");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogTest, HardwareCnfDumpToBufferAndToLog) {
  zt::WriteFileBytes(home_.file("hardware.cnf"), "[hardware]\r\nmono=2\r\n");
  std::string buf;
  // Given a buffer, the dump returns the text with plain line feeds. Given null, it writes the
  // lines to the current log between a start and an end line.
  HardwareCnfDump(&buf);
  EXPECT_EQ(buf, "[hardware]\nmono=2\n");
  HardwareCnfDump(nullptr);
  const std::string log = zt::ReadFileBytes(home_.file("current.log"));
  EXPECT_NE(log.find("  Start of HardWare.CNF <" + home_.file("hardware.cnf") + ">"), std::string::npos);
  EXPECT_NE(log.find("  mono=2\r\n"), std::string::npos);
  EXPECT_NE(log.find("  End of HardWare.CNF <"), std::string::npos);
  std::filesystem::remove(home_.file("hardware.cnf"));
  // Emptied so that the comparison sees only the text for the missing file, which goes into the
  // buffer too.
  buf.clear();
  HardwareCnfDump(&buf);
  EXPECT_EQ(buf, "Could not open hardware.cnf file <" + home_.file("hardware.cnf") + ">");
}

TEST_F(LogTest, LogReadersAndTexts) {
  EXPECT_EQ(ReadCurrentLogHead(), "");
  EXPECT_EQ(ReadCommLogTail(100), "");
  zt::WriteFileBytes(home_.file("current.log"), std::string(40000, 'h'));
  // The head is capped at 32,999 bytes, however long the file is.
  EXPECT_EQ(ReadCurrentLogHead().size(), 32999u);
  zt::WriteFileBytes(home_.file("druxcm32.log"), "0123456789");
  // The size counts one byte more than is returned: 5 gives the last four characters. A size
  // beyond the file gives all of it.
  EXPECT_EQ(ReadCommLogTail(5), "6789");
  EXPECT_EQ(ReadCommLogTail(100), "0123456789");
  EXPECT_EQ(VersionKeyText(), "ZOLTA=3.698");
  // Each CR and each LF becomes its own space, hence two spaces after a, and the length stays the
  // same.
  EXPECT_STREQ(SingleLineText("a\r\nb\nc"), "a  b c");
  EXPECT_EQ(SingleLineText(nullptr), nullptr);
  // The stamp has 24 characters and a terminating zero, so a buffer needs at least 25 bytes.
  char stamp[32];
  TimeStamp24Copy(stamp);
  EXPECT_STREQ(stamp, "Mon Dec 14 09:30:00 2026");
}

TEST_F(LogTest, OutsideTextIsEscapedForOneLogLine) {
  // Tab, CR and LF get their short escapes, and other control bytes, 0x7F included, become \x with
  // two uppercase hex digits. Backslashes are not doubled, so paths stay readable but the original
  // cannot always be recovered from the log.
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain text, c:\\data\\a.dat", "plain text, c:\\data\\a.dat"},
      {"a\r\nMon Dec 14 09:30:00 2026  forged", "a\\r\\nMon Dec 14 09:30:00 2026  forged"},
      {"tab\tbell\aesc\x1b[2Jdel\x7f", "tab\\tbell\\x07esc\\x1B[2Jdel\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\xe9t\xe9 1252", "\xe9t\xe9 1252"},  // text of the code page stays
  };
  for (const auto& c : cases) EXPECT_EQ(LogSafeText(c.text), c.logged) << c.text;

  // A box text that carries such a name is logged on one line.
  platform::SetBoxResponder(nullptr);
  InstallBoxLogger();
  platform::MessageBox(nullptr, "File <a\x0b\x0c\x1b[1mb> not found", "ZOLTA Message",
                       platform::kMbOk);
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log"))
                .find("Message box <ZOLTA Message>: File <a\\x0B\\x0C\\x1B[1mb> not found"),
            std::string::npos);
}
