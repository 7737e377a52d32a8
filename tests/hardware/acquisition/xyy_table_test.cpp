// The configuration-backed (x, y1, y2) tables through a temporary
// hardware.cnf: the format the writer writes and the reader takes, the
// replacement and insertion rules, the interpolation of both kinds, the
// clear with its backup key, and damaged, empty and oversized values.
#include <gtest/gtest.h>

#include <string>

#include "core/profile_files.h"
#include "hardware/acquisition/xyy_table.h"
#include "tests/support/test_home.h"

namespace {

// The home is a member, so it exists before SetUp and outlasts TearDown; both resets run while it
// is in place and keep one test's profile state from reaching the next.
class XyyTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfileFilesState(); }
  void TearDown() override { ResetProfileFilesState(); }
  // Reads the file itself and not through the profile functions, so a comparison of two results
  // shows whether anything was written to disk.
  std::string Cnf() const { return zt::ReadFileBytes(home_.file("hardware.cnf")); }

  zt::TestHome home_;
};

// The last three arguments are the scales of y1 and y2 and the x tolerance. With both scales at 1
// the stored numbers equal the values passed in.
XyyTable Table() { return XyyTable("hardware", "det2eq", "%.0f", "%.3f", 1.0, 1.0, 11.0); }

std::string Xs(const XyyTable& t) {
  std::string s;
  for (const XyyRecord& r : t.records) s += std::to_string(static_cast<int>(r.x)) + " ";
  return s;
}

// The records are added in descending x and come out ascending, because adding sorts them in. The
// y format has three decimals, so 0.13 is written as 0.130 and still reads back equal.
TEST_F(XyyTableTest, WritesTheCountThenEachRecordWithItsFormats) {
  XyyTable t = Table();
  t.XyyTable_Add(5000, 0.13, 0.47);
  t.XyyTable_Add(4000, 0.123, 0.456);
  EXPECT_EQ(t.XyyTable_Write(), 1);
  EXPECT_EQ(HardwareCnfGet("hardware", "det2eq", ""), "2 4000 0.123 0.456 5000 0.130 0.470");
  XyyTable back = Table();
  back.XyyTable_Read();
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_EQ(back.records[1].x, 5000);
  EXPECT_EQ(back.records[1].y2, 0.47);
  EXPECT_EQ(back.snapshot.size(), 2u);
}

TEST_F(XyyTableTest, AddReplacesWithinTheToleranceAndInsertsInOrderOtherwise) {
  // The tolerance of 11 is exclusive: 5005 is 5 away and replaces, while 5011 and 4989 are exactly
  // 11 away and insert. A replacement takes over the new x as well as the new values.
  struct Case {
    double x;
    const char* order;
    const char* why;
  } cases[] = {{5005, "4000 5005 ", "within 11 of 5000: replaces it, x becomes 5005"},
               {5011, "4000 5000 5011 ", "11 away: a new record after 5000"},
               {4989, "4000 4989 5000 ", "exactly 11 below: a new record before 5000"},
               {3000, "3000 4000 5000 ", "below every record"}};
  for (const Case& c : cases) {
    XyyTable t = Table();
    t.XyyTable_Add(4000, 1, 1);
    t.XyyTable_Add(5000, 2, 2);
    t.XyyTable_Add(c.x, 9, 9);
    EXPECT_EQ(Xs(t), c.order) << c.why;
  }
  XyyTable t = Table();
  t.XyyTable_Add(4000, 1, 1);
  t.XyyTable_Remove(4020);
  EXPECT_EQ(t.records.size(), 1u) << "nothing within the tolerance: unchanged";
  t.XyyTable_Remove(4010);
  EXPECT_TRUE(t.records.empty());
}

TEST_F(XyyTableTest, InterpolatesBetweenRecordsAndHoldsTheEndsWithoutExtrapolating) {
  // Values are divided by their scale when stored and multiplied by it when interpolated: 0.03 /
  // 0.01 is stored as 3 and 0.006 / 0.001 as 6. At 5500, three quarters of the way, y1 is (1 +
  // 0.75 * 2) * 0.01 = 0.025.
  XyyTable t("hardware", "det1x", "%.0f", "%.3f", 0.01, 0.001, 11.0);
  EXPECT_EQ(t.XyyTable_Interpolate(5000).y1, 0.0) << "empty: the default pair";
  t.XyyTable_Add(4000, 0.01, 0.002);  // stored 1 and 2
  t.XyyTable_Add(6000, 0.03, 0.006);  // stored 3 and 6
  struct Case {
    double x, y1, y2;
  } cases[] = {{3000, 0.01, 0.002},  {4000, 0.01, 0.002}, {5000, 0.02, 0.004},
               {5500, 0.025, 0.005}, {6000, 0.03, 0.006}, {9000, 0.03, 0.006}};
  for (const Case& c : cases) {
    const XyyPair p = t.XyyTable_Interpolate(c.x);
    EXPECT_NEAR(p.y1, c.y1, 1e-15) << c.x;
    EXPECT_NEAR(p.y2, c.y2, 1e-15) << c.x;
  }
  XyyTableInvX inv("retarder", "arxaeq", "%.0f", "%.3f", 1.0, 1.0, 11.0);
  inv.XyyTable_Add(4000, 1, 10);
  inv.XyyTable_Add(8000, 3, 30);
  // 1/4000 and 1/8000 average to 0.0001875, which is 1/5333.3, so the result is the mean of both
  // ends. Interpolation linear in x would give y1 = 1.67 here.
  const XyyPair mid = inv.XyyTable_Interpolate(16000.0 / 3.0);  // 1/x halfway
  EXPECT_NEAR(mid.y1, 2.0, 1e-12);
  EXPECT_NEAR(mid.y2, 20.0, 1e-12);
  XyyTableInvX zero = inv;  // an assignment keeps the kind of its target
  // 1/x does not exist at 0, so this interval falls back to x itself: 1000 is a quarter of the way
  // from 0 to 4000, and y1 is a quarter of 1.
  zero.XyyTable_Add(0, 0, 0);
  EXPECT_NEAR(zero.XyyTable_Interpolate(1000).y1, 0.25, 1e-15) << "an end at 0: linear in x";
}

TEST_F(XyyTableTest, DamagedEmptyAndOversizedValuesReadAsTheFormatSays) {
  std::string huge = "1000";
  // Each record takes 17 characters after the 4 of the count, so 176 records end at 4 + 176 * 17 =
  // 2996 and the next is cut inside its x. The last whole one has x = 4000 + 175 * 20 = 7500.
  for (int i = 0; i < 400; ++i) huge += " " + std::to_string(4000 + i * 20) + " 1.000 2.000";
  struct Case {
    std::string value;
    std::size_t records;
    // The last x also shows that the reader keeps the order of the text: in the case with
    // unreadable words the record with x = 0 stays behind 4000.
    double lastX;
    const char* why;
  } cases[] = {{"5 4000 1 2 5000 3", 1, 4000, "five announced, one triple complete"},
               {"", 0, 0, "empty"},
               {"-3 4000 1 2", 0, 0, "a negative count reads as an empty table"},
               {"abc 4000 1 2", 0, 0, "a count that is no number"},
               {"2 4000 x 2 oops 1 1", 2, 0, "words that are no number read as 0"},
               {"99999999999999999999 4000 1 2", 1, 4000, "a count beyond any int"},
               // 176 whole records in the first 2999 characters, the 177th cut.
               {huge, 176, 7500, "cut at the reader's 2999 characters"}};
  for (const Case& c : cases) {
    // The value is put in directly, since the table's own writer would not produce these texts.
    HardwareCnfPut("hardware", "det2eq", c.value.c_str());
    const std::string before = Cnf();
    XyyTable t = Table();
    t.XyyTable_Read();
    EXPECT_EQ(t.records.size(), c.records) << c.why;
    if (c.records > 0) {
      EXPECT_EQ(t.records.back().x, c.lastX) << c.why;
    }
    EXPECT_EQ(Cnf(), before) << "a read writes nothing back: " << c.why;
  }
}

TEST_F(XyyTableTest, AValueTooLongForTheReaderIsRefusedAndTheKeyKept) {
  XyyTable t = Table();
  t.XyyTable_Add(4000, 1, 2);
  ASSERT_EQ(t.XyyTable_Write(), 1);
  const std::string kept = HardwareCnfGet("hardware", "det2eq", "");
  // Steps of 20 exceed the tolerance, so each call inserts a record. These take 24 characters
  // each, which brings 200 records to about 4800; the first 100 need about 2400 and fit.
  for (int i = 1; i < 200; ++i) t.XyyTable_Add(4000 + 20.0 * i, 1234.567, -1234.567);
  ASSERT_GT(t.FormatValue().size(), kXyyValueRoom);
  // A refused write returns 0 and leaves the earlier value in place, so the file does not end up
  // with a table the reader would cut short.
  EXPECT_EQ(t.XyyTable_Write(), 0);
  EXPECT_EQ(HardwareCnfGet("hardware", "det2eq", ""), kept);
  // What the writer does write, the reader takes whole.
  t.records.resize(100);
  ASSERT_LE(t.FormatValue().size(), kXyyValueRoom);
  EXPECT_EQ(t.XyyTable_Write(), 1);
  XyyTable back = Table();
  back.XyyTable_Read();
  EXPECT_EQ(back.records.size(), 100u);
}

TEST_F(XyyTableTest, ClearKeepsTheOldValueUnderATimeStampedKeyOnlyWhenAsked) {
  XyyTable t = Table();
  t.XyyTable_Add(4000, 1, 2);
  t.XyyTable_Write();
  const std::string before = Cnf();
  t.XyyTable_Clear(0);
  EXPECT_TRUE(t.records.empty());
  EXPECT_EQ(Cnf(), before) << "without the flag the file is untouched";
  // The first clear emptied only the memory, so the records are read back from the file before the
  // clear that also changes it.
  t.XyyTable_Read();
  t.XyyTable_Clear(1);
  const std::string after = Cnf();
  // The fallback text comes back only if the key is gone; the old value now stands in a line
  // starting with a semicolon, which is not found as a key.
  EXPECT_EQ(HardwareCnfGet("hardware", "det2eq", "none"), "none");
  const std::size_t at = after.find(";");
  ASSERT_NE(at, std::string::npos) << after;
  const std::string line = after.substr(at, after.find_first_of("\r\n", at) - at);
  // ";" + 24 characters of ctime + "_det2eq=" + the old value.
  EXPECT_EQ(line.substr(25), "_det2eq=1 4000 1.000 2.000") << line;
  // Writing an empty table deletes the key; it reads back empty.
  t.XyyTable_Write();
  t.XyyTable_Read();
  EXPECT_TRUE(t.records.empty());
}

}  // namespace
