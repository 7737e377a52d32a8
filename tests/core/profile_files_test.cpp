/*
 * Exercises reading, merging, writing and deleting keys in two INI-style files, the hardware
 * configuration and the settings file. The fixture writes fresh copies of both into a test home
 * and points the global SettingsFilePath at the second. The SettingsXchg calls work in two
 * directions through the same arguments: SettingsDirection 0 fills the variables from the file, 1
 * writes them out, so a test sets it before its first exchange. What was written is read back
 * through the platform profile calls or compared as raw bytes. Two tests at the end need no files
 * and check the flag gate and the token splitter.
 */
#include "core/profile_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "core/settings_target.h"
#include "core/sys_init_flags.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "tests/support/test_home.h"

namespace {

// The write test compares the file byte for byte, so the blanks after the comment, the tab before
// 7 and the empty line all matter. K has two fields in [A] and one in [B], which lets the merge
// cases show fields being overridden and kept.
const char* kHardwareCnf =
    "; instrument\r\n"
    "[Hardware]\r\n"
    "Mono=2 ; the monochromator  \r\n"
    "Port=COM1\r\n"
    "\r\n"
    "[A]\r\n"
    "K=10 20\r\n"
    "[B]\r\n"
    "K=\t7\r\n";

// Long has 22 digits, more than the number reader takes; Pair has a second field that is no
// number; [Empty] is a header without keys.
const char* kSettings =
    "[Fit]\r\n"
    "MaxIter=29 ; iterations\r\n"
    "Pair=5 x\r\n"
    "Long=1234567890123456789012\r\n"
    "Tail=a\r\n"
    "[Empty]\r\n";

class ProfileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::WriteFileBytes(home_.file("hardware.cnf"), kHardwareCnf);
    zt::WriteFileBytes(home_.file("zolta.cnf"), kSettings);
    SettingsFilePath = home_.file("zolta.cnf");
  }
  // These globals outlive a test. The fake clock is a local of the trace test, so the pointer to
  // it must be gone before a later test asks for the time.
  void TearDown() override {
    ResetProfileFilesState();
    ResetSettingsTarget();
    ResetSysInitFlags();
    platform::SetClock(nullptr);
  }
  zt::TestHome home_;
};

}  // namespace

// Merging starts from the default's fields and lets each section in turn overwrite from the left:
// "1 2 3 4" becomes "10 20 3 4" after A and "7 20 3 4" after B. The key list has embedded zero
// bytes, so its expected string is built with an explicit length of 10.
TEST_F(ProfileFilesTest, ReadSemanticsTable) {
  struct Case {
    const char* what;
    std::function<std::string()> read;
    std::string expected;
  } cases[] = {
      {"default for a missing key, trailing blanks cut",
       [] { return HardwareCnfGet("Hardware", "Missing", "5  "); }, "5"},
      {"a default of blanks only becomes empty",
       [] { return HardwareCnfGet("Hardware", "Missing", "   "); }, ""},
      {"names ignore case", [] { return HardwareCnfGet("hardware", "MONO", ""); },
       "2 ; the monochromator"},
      {"string forms", [] { return HardwareCnfGetS("HARDWARE", "port", ""); }, "COM1"},
      {"null key lists the keys",
       [] { return HardwareCnfGet("Hardware", nullptr, ""); }, std::string("Mono\0Port\0", 10)},
      {"merge: later sections override leading fields",
       [] { return HardwareCnfGetMerged({"A", "B"}, "K", "1 2 3 4"); }, "7 20 3 4"},
      {"merge without the key anywhere joins the default's fields",
       [] { return HardwareCnfGetMerged({"X", "Y"}, "K", " 1  2\t3 4 "); }, "1 2 3 4"},
      {"merge: a longer section grows the list",
       [] { return HardwareCnfGetMergedS({"B", "A"}, "K", "9"); }, "10 20"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.what;
}

TEST_F(ProfileFilesTest, SettingsReadConversionsTable) {
  SettingsDirection = 0;
  int i = -1, a = -1, b = -1;
  double d = -1;
  std::string text = "preset";
  SettingsXchgInt("Fit", "MaxIter", "0", &i);
  EXPECT_EQ(i, 29);  // the trailing comment is part of the value; %d stops before it
  SettingsXchg2Int("fit", "pair", "0 0", &a, &b);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, -1);  // a field that does not convert is left as it was
  SettingsXchgDouble("Fit", "Long", "0", &d);
  EXPECT_DOUBLE_EQ(d, 1234567890123456789.0);  // only the first 19 characters
  SettingsXchgInt("Fit", "Missing", "17", &i);
  EXPECT_EQ(i, 17);  // the default text
  i = 3;
  SettingsXchgInt("Fit", "Missing", "", &i);
  EXPECT_EQ(i, 3);  // an empty default keeps the preset
  // Written past the exchange functions, so the 250 characters reach the file whole and the two
  // readers below differ only in their own limits.
  platform::ProfileWriteString("Fit", "Text", std::string(250, 't').c_str(), SettingsFilePath);
  SettingsXchgText("Fit", "Text", "", text);
  EXPECT_EQ(text, std::string(199, 't'));  // room 200 holds 199 characters
  SettingsXchgTextLong("Fit", "Text", "", text);
  EXPECT_EQ(text, std::string(250, 't'));
  double x = 0, y = 0, z = 0, w = 0;
  // The key is missing, so the default text goes through the conversion and fills the four
  // variables.
  SettingsXchg4Double("Fit", "Missing", "1 2.5 -3 1e3", &x, &y, &z, &w);
  EXPECT_EQ((std::vector<double>{x, y, z, w}), (std::vector<double>{1, 2.5, -3, 1000}));
  // A header with no keys under it counts the same as no section.
  EXPECT_GT(SettingsSectionExists("fit"), 0);
  EXPECT_EQ(SettingsSectionExists("Empty"), 0);
  EXPECT_EQ(SettingsSectionExists("Nowhere"), 0);
}

TEST_F(ProfileFilesTest, SettingsWriteFormsTable) {
  SettingsDirection = 1;
  struct Case {
    double value;
    const char* text;  // six significant digits, a whole number keeping its point
  } doubles[] = {{5, "5."}, {-3, "-3."}, {0.1, "0.1"}, {123456, "123456."},
                 {1234567, "1.23457e+06"}, {2.5e-7, "2.5e-07"}, {0, "0."}};
  // 123456 still fits six digits and gets a bare point; 1234567 does not, so it is rounded and
  // takes an exponent.
  for (const Case& c : doubles) {
    double v = c.value;
    SettingsXchgDouble("Out", "D", "", &v);
    EXPECT_EQ(platform::ProfileGet("Out", "D", "", SettingsFilePath), c.text) << c.value;
  }
  int a = 1, b = 2, c3 = 3, d = 4, e = 5;
  SettingsXchg5Int("Out", "I5", "", &a, &b, &c3, &d, &e);
  EXPECT_EQ(platform::ProfileGet("Out", "I5", "", SettingsFilePath), "1 2 3 4 5");
  double p = 0.5, q = 2;
  // The two-value form adds no point to a whole number: 2 is written as "2", where the single form
  // above would give "2.".
  SettingsXchg2Double("Out", "D2", "", &p, &q);
  EXPECT_EQ(platform::ProfileGet("Out", "D2", "", SettingsFilePath), "0.5 2");

  std::string empty;
  SettingsXchgTextLong("Fit", "Tail", "", empty);  // an empty long text leaves the key
  EXPECT_EQ(platform::ProfileGet("Fit", "Tail", "", SettingsFilePath), "a");
  // The present value is read first and the new text joined to it with one blank.
  SettingsAppendText("Fit", "Tail", "", "b");
  EXPECT_EQ(platform::ProfileGet("Fit", "Tail", "", SettingsFilePath), "a b");
  SettingsAppendText("Fit", "Nothing", "", "b");  // missing key, empty default: nothing
  EXPECT_EQ(platform::ProfileGet("Fit", "Nothing", "none", SettingsFilePath), "none");
  // The other lines of the file stay as they were.
  EXPECT_EQ(platform::ProfileGet("Fit", "MaxIter", "", SettingsFilePath), "29 ; iterations");
}

TEST_F(ProfileFilesTest, WritesKeepOtherLinesAndNullValueDeletes) {
  EXPECT_EQ(HardwareCnfPutIfMissing("hardware", "mono", "9"), 0);  // present: unchanged
  EXPECT_EQ(zt::ReadFileBytes(home_.file("hardware.cnf")), kHardwareCnf);
  EXPECT_EQ(HardwareCnfPutIfMissing("Hardware", "Slit", "1"), 1);
  EXPECT_EQ(HardwareCnfGet("Hardware", "Slit", ""), "1");
  // The section and key are found whatever their case, but the line is rewritten with the key as
  // passed, so Port turns into port while the header keeps its spelling.
  EXPECT_EQ(HardwareCnfPutSK("hardware", "port", "COM2"), 1);
  EXPECT_EQ(HardwareCnfPut("Hardware", "Mono", nullptr), 1);  // deletes the key
  EXPECT_EQ(HardwareCnfGet("Hardware", "Mono", "gone"), "gone");
  // Slit lands after the section's last key and before the empty line, not at the end of the file.
  // Mono's line went together with its comment.
  EXPECT_EQ(zt::ReadFileBytes(home_.file("hardware.cnf")),
            "; instrument\r\n"
            "[Hardware]\r\n"
            "port=COM2\r\n"
            "Slit=1\r\n"
            "\r\n"
            "[A]\r\n"
            "K=10 20\r\n"
            "[B]\r\n"
            "K=\t7\r\n");
}

TEST_F(ProfileFilesTest, TraceWritesEveryReadToTheDiagnoseLog) {
  // A fixed clock makes the time stamps predictable, so the log can be compared as exact text.
  platform::FakeClock clock(platform::CalendarToFileTime({2026, 12, 14, 1, 8, 0, 0, 0}));
  platform::SetClock(&clock);
  HardwareCnfTrace = 1;
  HardwareCnfGet("Hardware", "Missing", "5  ");
  HardwareCnfGet("Hardware", "Port", "");
  // The missing key logs its result and the default, both with trailing blanks cut; the key that
  // was found logs its value alone.
  EXPECT_EQ(zt::ReadFileBytes(home_.file("diagnose.log")),
            "Mon Dec 14 08:00:00 2026  [Hardware]Missing=<5>, def=<5>\r\n"
            "Mon Dec 14 08:00:00 2026  [Hardware]Port=<COM1>\r\n");
}

TEST_F(ProfileFilesTest, MakeWritableClearsReadOnly) {
  ::chmod(SettingsFilePath.c_str(), 0444);
  EXPECT_EQ(SettingsMakeWritable(), 1);
  struct stat st;
  ASSERT_EQ(::stat(SettingsFilePath.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  ResetSettingsTarget();
  EXPECT_EQ(SettingsMakeWritable(), 0);
}

// Only bits present in both the mask and the use mask have to be set. With flags 1 and mask 3, use
// 0x0F demands the bit of value 2 and fails, while use 0x0D drops it and passes.
TEST(SysInitFlags, OnlyUsedBitsGate) {
  struct Case {
    std::uint32_t flags, use, mask;
    int expected;
  } cases[] = {
      {0x0, 0x0, 0xFF, 1},  // no used bit in the mask
      {0x0, 0x0F, 0xF0, 1},
      {0x3, 0x0F, 0x03, 1},
      {0x1, 0x0F, 0x03, 0},
      {0x1, 0x0D, 0x03, 1},  // bit 2 is not used
  };
  for (const Case& c : cases) {
    SysInitFlags = c.flags;
    SysInitUseMask = c.use;
    EXPECT_EQ(SysInitFlagsHave(c.mask), c.expected) << c.flags << " " << c.use << " " << c.mask;
  }
  ResetSysInitFlags();
}

TEST(SplitTokens, MaximalRunsWithoutDelimiters) {
  // The old entry shows that the result replaces the list instead of being appended to it.
  std::vector<std::string> list{"old"};
  SplitTokens("  a\tbb  c ", " \t", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "bb", "c"}));
  SplitTokens("", " ", list);
  EXPECT_TRUE(list.empty());
}
