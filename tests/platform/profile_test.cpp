#include "platform/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/test_home.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kIni =
    "; settings\r\n"
    "[Hardware]\r\n"
    "Port = COM1 ; serial  \r\n"
    "Count=5\r\n"
    "\r\n"
    "[Mono]\r\n"
    "Grating=1200 600\r\n";

std::string Get(const char* s, const char* k, const char* d, const std::string& f, std::size_t room = 200) {
  return platform::ProfileGet(s, k, d, f, room);
}

}  // namespace

TEST(Profile, ReadSemantics) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  zt::WriteFileBytes(f, kIni);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    std::size_t room;
    std::string expected;
  } cases[] = {
      {"Hardware", "Count", "0", 200, "5"},
      {"hardware", "COUNT", "0", 200, "5"},            // names ignore case
      {"Hardware", "Port", "", 200, "COM1 ; serial"},  // verbatim, comment kept
      {"Hardware", "Missing", "7  ", 200, "7"},        // default, trailing blanks cut
      {"Hardware", "Missing", "   ", 200, ""},
      {"Hardware", "Missing", nullptr, 200, ""},
      {"Nowhere", "Count", "def", 200, "def"},
      {"Mono", "Grating", "", 5, "1200"},  // room counts the terminator
      {"Mono", "Grating", "", 1, ""},
      {"Mono", "Grating", "", 0, ""},             // no room at all
      {"Nowhere", "Count", "default", 4, "def"},  // the default cut as a value
  };
  for (const auto& c : cases)
    EXPECT_EQ(Get(c.section, c.key, c.def, f, c.room), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(Get("x", "y", "fallback", home.file("missing.cnf")), "fallback");
}

TEST(Profile, NullKeyListsKeysAndNullSectionListsSections) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  zt::WriteFileBytes(f, kIni);
  char buf[64];
  std::size_t n = platform::ProfileGetString("HARDWARE", nullptr, "", buf, sizeof buf, f);
  EXPECT_EQ(std::string(buf, n), std::string("Port\0Count\0", 11));
  n = platform::ProfileGetString(nullptr, nullptr, "", buf, sizeof buf, f);
  EXPECT_EQ(std::string(buf, n), std::string("Hardware\0Mono\0", 14));
  EXPECT_EQ(platform::ProfileGetString("none", nullptr, "", buf, sizeof buf, f), 0u);
}

// Names that fill the room to one byte short: the next name cannot start,
// and the list still ends in two terminators within the room.
TEST(Profile, AListThatFillsTheRoomToOneByteEndsWithinIt) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  const std::string longName(254, 'S');
  zt::WriteFileBytes(f, "[" + longName + "]\r\nk=1\r\n[M]\r\nj=2\r\n");
  struct Case {
    std::size_t room;
    std::string expected;
  } cases[] = {
      {256, longName},                                      // one byte short of the next name
      {257, longName + std::string("\0", 1)},             // the next name cut to nothing
      {258, longName + std::string("\0M\0", 3)},          // both fit
      {255, std::string(253, 'S')},                        // the first name cut
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.room + 8, '#');
    const std::size_t n = platform::ProfileGetString(nullptr, nullptr, "", buf.data(), c.room, f);
    EXPECT_EQ(std::string(buf.data(), n), c.expected) << c.room;
    EXPECT_EQ(buf[n], '\0') << c.room;
    EXPECT_EQ(buf[c.room], '#') << "written past the room of " << c.room;
  }
}

TEST(Profile, WritesInPlaceKeepOtherLines) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  zt::WriteFileBytes(f, kIni);
  ASSERT_TRUE(platform::ProfileWriteString("hardware", "count", "6", f));
  ASSERT_TRUE(platform::ProfileWriteString("Hardware", "New", "x y", f));
  ASSERT_TRUE(platform::ProfileWriteString("Extra", "K", "v", f));
  EXPECT_EQ(zt::ReadFileBytes(f),
            "; settings\r\n"
            "[Hardware]\r\n"
            "Port = COM1 ; serial  \r\n"
            "count=6\r\n"
            "New=x y\r\n"
            "\r\n"
            "[Mono]\r\n"
            "Grating=1200 600\r\n"
            "\r\n"
            "[Extra]\r\n"
            "K=v\r\n");
  EXPECT_EQ(Get("Hardware", "Count", "", f), "6");  // the next read sees the write
}

TEST(Profile, NullValueDeletesKeyAndNullKeyDeletesSection) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  zt::WriteFileBytes(f, kIni);
  ASSERT_TRUE(platform::ProfileWriteString("Hardware", "Port", nullptr, f));
  EXPECT_EQ(Get("Hardware", "Port", "gone", f), "gone");
  ASSERT_TRUE(platform::ProfileWriteString("Mono", nullptr, nullptr, f));
  EXPECT_EQ(Get("Mono", "Grating", "gone", f), "gone");
  EXPECT_EQ(Get("Hardware", "Count", "", f), "5");
}

TEST(Profile, MissingFileIsCreatedAndReadOnlyFileRefused) {
  zt::TestHome home;
  std::string f = home.file("new.cnf");
  ASSERT_TRUE(platform::ProfileWriteString("S", "K", "1", f));
  EXPECT_EQ(Get("S", "K", "", f), "1");
  ::chmod(f.c_str(), 0444);
  if (::geteuid() != 0) {  // root may write anyway
    EXPECT_FALSE(platform::ProfileWriteString("S", "K", "2", f));
  }
}

TEST(Profile, SectionReadGivesKeyValuePairs) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  zt::WriteFileBytes(f, kIni);
  char buf[64];
  std::size_t n = platform::ProfileGetSection("mono", buf, sizeof buf, f);
  EXPECT_EQ(std::string(buf, n), std::string("Grating=1200 600\0", 17));
}

TEST(Profile, AFailedWriteKeepsTheOldFile) {
  zt::TestHome home;
  std::string f = home.file("t.cnf");
  zt::WriteFileBytes(f, "[A]\r\nk=1\r\n");
  platform::SetAtomicWriteFailureForTests(3);
  EXPECT_FALSE(platform::ProfileWriteString("A", "k", "2", f));
  platform::SetAtomicWriteFailureForTests(-1);
  EXPECT_EQ(zt::ReadFileBytes(f), "[A]\r\nk=1\r\n");
  EXPECT_EQ(platform::ProfileGet("A", "k", "", f), "1");
}

// Writes in a batch reach the file in one save when the last batch ends;
// reads meanwhile see them.
TEST(ProfileBatch, WritesAreSavedOnceWhenTheLastBatchEnds) {
  zt::TestHome home;
  const std::string file = home.file("batch.ini");
  const std::size_t before = platform::ProfileFilesWritten();
  {
    platform::ProfileBatch outer;
    {
      platform::ProfileBatch inner;
      for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(
            platform::ProfileWriteString("S", ("k" + std::to_string(i)).c_str(), "v", file));
      EXPECT_EQ(platform::ProfileGet("S", "k7", "<missing>", file), "v");
    }
    EXPECT_FALSE(std::filesystem::exists(file));  // still held by the outer batch
    ASSERT_TRUE(platform::ProfileWriteString("S", "k3", nullptr, file));
  }
  EXPECT_EQ(platform::ProfileFilesWritten() - before, 1u);
  platform::ProfileFlushCache();
  EXPECT_EQ(platform::ProfileGet("S", "k19", "<missing>", file), "v");
  EXPECT_EQ(platform::ProfileGet("S", "k3", "<missing>", file), "<missing>");
  ASSERT_TRUE(platform::ProfileWriteString("S", "k0", "w", file));  // no batch: at once
  EXPECT_EQ(platform::ProfileFilesWritten() - before, 2u);
}

// In a batch, a file that is not there is searched for in another case once;
// the path as written is still looked at on every read, and the search runs
// again once the batch has ended.
TEST(ProfileBatch, AMissingFileIsReadAsSoonAsItAppears) {
  zt::TestHome home;
  const std::string file = home.file("later.ini");
  {
    platform::ProfileBatch batch;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("Hardware", "Count", "none", file), "none");
    zt::WriteFileBytes(file, kIni);  // behind the engine's back, as written
    EXPECT_EQ(Get("Hardware", "Count", "none", file), "5");
    std::filesystem::remove(file);
    EXPECT_EQ(Get("Hardware", "Count", "none", file), "none");
    zt::WriteFileBytes(home.file("LATER.INI"), kIni);
  }
  EXPECT_EQ(Get("Hardware", "Count", "none", file), "5");  // found in another case
}
