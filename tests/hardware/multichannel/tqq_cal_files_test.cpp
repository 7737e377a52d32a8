// The multichannel calibration files: each written, read and rewritten
// byte-identical; the values the readers put into the generator; and every
// refusal leaving the constants and the previous file as they were.
#include <gtest/gtest.h>

#include <string>

#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "platform/atomic_file.h"
#include "tests/hardware/multichannel/tqq_fixture.h"

namespace {

// Each test starts and ends with ResetTqqCalFiles, so calibration file state from one test does
// not reach the next. The tests write literal files into home, call the readers and writers, then
// check the generator's constants, the bytes on disk and the messages collected in boxes.
class TqqCalFilesTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    ResetTqqCalFiles();
  }
  void TearDown() override {
    // -1 switches the injected write failure off. A test that arms it, or stops early at a failed
    // ASSERT, would otherwise make later saves fail.
    platform::SetAtomicWriteFailureForTests(-1);
    ResetTqqCalFiles();
    zt::TqqTest::TearDown();
  }
  // 3 measurement channels from 3000 A, 2 alignment channels, 1 correction
  // pixel: rows of 6.
  static void SmallModel(int align = 2) {
    // The row length is count + align + corrCount, 3 + 2 + 1 = 6 by default, so changing align
    // alone makes an existing file the wrong width. Wavelengths go in from index 1: wvl[1] = 3000,
    // wvl[2] = 3250, wvl[3] = 3500.
    TqqChannels.count = 3;
    TqqChannels.align = align;
    TqqChannels.total = 3 + align;
    RceDetConfig.corrCount = 1;
    for (int i = 0; i < 3; ++i) TqqChannels.wvl[i + 1] = 3000.0f + 250 * i;
  }
  std::string Bytes(const char* name) const { return zt::ReadFileBytes(home.file(name)); }
};

TEST_F(TqqCalFilesTest, DarkOffsetsRoundTripByteIdentical) {
  SmallModel();
  TqqMaxGainNum = 2;
  TqqPSG_Class& g = TqqPSG();
  // Every value is a multiple of 0.25, from -0.75 at [0][0] to 1.5 at [1][5]. Those are exact in a
  // float and in six decimals, so the checks after the reload can use strict equality.
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 6; ++k) g.dcOffset[r][k] = 0.25f * (k + 1) + r - 1;
  RceDcOffset_Write();
  const std::string first = Bytes("rce-dc.cnf");
  // The header is the row length and the first wavelength. Each value is followed by a tab, and
  // CRLF separates the rows, with none after the last.
  EXPECT_EQ(first,
            "6\t3000.000000\r\n"
            "-0.750000\t-0.500000\t-0.250000\t0.000000\t0.250000\t0.500000\t\r\n"
            "0.250000\t0.500000\t0.750000\t1.000000\t1.250000\t1.500000\t");
  // Cleared so that the values checked next can have come from nowhere but the file.
  for (auto& row : g.dcOffset)
    for (float& v : row) v = 0;
  RceDcOffset_Read();
  EXPECT_EQ(g.dcOffset[0][0], -0.75f);
  EXPECT_EQ(g.dcOffset[1][5], 1.5f);
  EXPECT_EQ(g.dcOffset[2][0], 0.0f);  // rows past the gain count untouched
  RceDcOffset_Write();
  EXPECT_EQ(Bytes("rce-dc.cnf"), first);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TqqCalFilesTest, DarkOffsetFilesThatDoNotFitAreRefusedAndKeepTheTable) {
  SmallModel(5);
  TqqMaxGainNum = 1;
  TqqPSG_Class& g = TqqPSG();
  g.dcOffset[0][0] = 7;
  RceDcOffset_Write();
  // Written with 5 alignment channels, read with 4: the row length differs.
  SmallModel(4);
  // The file has rows of 3 + 5 + 1 = 9 holding 7 here, while the model now expects 8. A 3 that
  // survives shows that nothing was copied before the refusal.
  g.dcOffset[0][0] = 3;
  RceDcOffset_Read();
  EXPECT_EQ(g.dcOffset[0][0], 3.0f);
  EXPECT_TRUE(BoxSeen("The RCE-DC.CNF file is not valid"));
  // A file cut short.
  boxes.clear();
  // The 8 matches the current row length, so this file gets past the width check and fails on
  // having five values. A reader that stored values as it parsed would leave 1 in the first cell.
  zt::WriteFileBytes(home.file("rce-dc.cnf"), "8\t3000.0\n1\t2\t3\t4\t5\n");
  RceDcOffset_Read();
  EXPECT_EQ(g.dcOffset[0][0], 3.0f);
  EXPECT_TRUE(BoxSeen("The RCE-DC.CNF file is not valid"));
  boxes.clear();
  std::remove(home.file("rce-dc.cnf").c_str());
  RceDcOffset_Read();
  EXPECT_TRUE(BoxSeen("RCE-DC.CNF file not present"));
}

TEST_F(TqqCalFilesTest, AGainNumberAboveTheTableWritesItsTenRowsAndAFailedSaveKeepsTheFile) {
  SmallModel();
  // Twelve gains exceed the ten rows of dcOffset, so the writer has to stop at the table's end,
  // and the reader has to accept those ten rows while the gain number is still 12.
  TqqMaxGainNum = 12;
  RceDcOffset_Write();
  const std::string ten = Bytes("rce-dc.cnf");
  // Eleven lines give ten line feeds, because the last row has no line break.
  int lines = 0;
  for (char c : ten) lines += c == '\n';
  EXPECT_EQ(lines, 10);  // the header and ten rows
  RceDcOffset_Read();
  EXPECT_TRUE(boxes.empty());
  // Changes the contents, so a save that went through would not match the earlier bytes.
  TqqPSG().dcOffset[0][0] = 99;
  // The write fails after ten bytes, part-way through the new contents.
  platform::SetAtomicWriteFailureForTests(10);
  RceDcOffset_Write();
  EXPECT_TRUE(BoxSeen("Could not save DC offset values to disk"));
  EXPECT_EQ(Bytes("rce-dc.cnf"), ten);
}

TEST_F(TqqCalFilesTest, MultiRevolutionStoreRoundTrips) {
  TqqIntrNum = -1;
  EXPECT_EQ(MultiRevDcOffsetWrite(home.path(), "multirevdcoffset"), -1);  // not set up
  MultiRev.nactual = 3;
  MultiRev.nblks = 2;
  MultiRev.chanOffset = 1;
  // nactual * nblks = 3 * 2 = 6 values. The file has these two counts and chanOffset on its first
  // line, then one value per line.
  MultiRev.darkOffset = {0.5, -1.25, 2, 3, 4.125, 5};
  RceDcOffset_Write();  // the store first, then "rce-dc.cnf"
  const std::string first = Bytes("multirevdcoffset.cal");
  EXPECT_EQ(first,
            "3 2 1\r\n0.500000\r\n-1.250000\r\n2.000000\r\n3.000000\r\n4.125000\r\n5.000000\r\n");
  MultiRev.darkOffset.assign(6, 0.0);
  RceDcOffset_Read();
  EXPECT_EQ(MultiRev.darkOffset[4], 4.125);
  EXPECT_EQ(MultiRevDcOffsetWrite(home.path(), "multirevdcoffset"), 0);
  EXPECT_EQ(Bytes("multirevdcoffset.cal"), first);
  // Another channel count: zeroed, not taken.
  MultiRev.nactual = 4;
  MultiRev.darkOffset.assign(8, 1.0);
  EXPECT_EQ(MultiRevDcOffsetRead(home.path(), "multirevdcoffset"), 0);
  EXPECT_EQ(MultiRev.darkOffset, std::vector<double>(8, 0.0));
  EXPECT_EQ(MultiRevDcOffsetRead(home.path(), "missing"), -2);
}

TEST_F(TqqCalFilesTest, RotatingCompensatorFilesFillTheConstants) {
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 2;
  // Format 4 has 23 values per channel: five main constants, then 18 higher-order terms. Channel i
  // holds 100 * i + 1 to 100 * i + 23, so a value found in the wrong place tells which column it
  // came from.
  std::string comp = "4\t2\t3000.000000\n";
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 23; ++k) comp += std::to_string(100 * i + k + 1) + (k < 22 ? "\t" : "\n");
  }
  zt::WriteFileBytes(home.file("rce-comp.cnf"), comp);
  // Just one azimuth is given. The other two must default to 0 and be added to the file by the
  // read.
  zt::WriteFileBytes(home.file("rce-cal.cnf"),
                     "[Optical Element Calibration Parameters]\nAnalyzer Azimuth=1.5\n");
  EXPECT_EQ(TqqCalRead(), 0);
  TqqPSG_Class& g = TqqPSG();
  EXPECT_EQ(g.Az1, 1.5);
  EXPECT_EQ(g.Az2, 0.0);
  EXPECT_EQ(g.Attn[1], 101);
  EXPECT_EQ(g.Xc[1], 102);
  EXPECT_EQ(g.Phase[1], 103);
  EXPECT_EQ(g.Xs[1], 104);
  EXPECT_EQ(g.d0[1], 105);
  // h2 h3 h4 h8 h5 h9 h6 h10 h7 h11 h12 h16 h13 h17 h14 h18 h15 h19 in the file.
  const int order[18] = {2, 3, 4, 8, 5, 9, 6, 10, 7, 11, 12, 16, 13, 17, 14, 18, 15, 19};
  // Term k of channel 0 is 6 + k in the file and belongs at index order[k]: for k = 3 the value 9
  // goes to index 8. Indexes 0 and 1 have no column and stay 0.
  for (int k = 0; k < 18; ++k) EXPECT_EQ(g.higherOrder[0][order[k]], 6 + k) << order[k];
  EXPECT_EQ(g.higherOrder[0][0], 0);
  EXPECT_EQ(g.higherOrder[0][1], 0);
  // The three azimuths are in the file after the first read, and a second
  // read changes nothing.
  const std::string cal = Bytes("rce-cal.cnf");
  EXPECT_NE(cal.find("Polarizer Azimuth=0.000000"), std::string::npos);
  EXPECT_NE(cal.find("Analyzer Azimuth=1.500000"), std::string::npos);
  EXPECT_NE(cal.find("Compensator Azimuth=0.000000"), std::string::npos);
  TqqCalRead();
  EXPECT_EQ(Bytes("rce-cal.cnf"), cal);
  EXPECT_TRUE(boxes.empty());

  // Format 2: Xc negated, Phase minus the negated Xc.
  zt::WriteFileBytes(home.file("rce-comp.cnf"), "2\t7\t3000.0\n10\t2\t5\t0.1\t1\n1\t1\t1\t1\t1\n");
  TqqCalRead();
  EXPECT_EQ(g.Attn[0], 10);
  EXPECT_EQ(g.Xc[0], -2);
  EXPECT_EQ(g.Phase[0], 7);
  EXPECT_EQ(g.Xs[0], 0.1);
  EXPECT_EQ(g.d0[0], 1);
  // This was 6 after the format 4 read, so a format 2 read must clear the higher-order terms it
  // has no columns for.
  EXPECT_EQ(g.higherOrder[0][2], 0);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TqqCalFilesTest, RotatingCompensatorFilesThatDoNotFitKeepTheConstants) {
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 3;
  TqqPSG_Class& g = TqqPSG();
  // Format 2 needs at least as many channels as are in use, format 4 exactly as many. In the last
  // case the first line is complete, so the reader must check the whole file before it stores
  // anything.
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"format 2 shorter than the channels", "2\t3\t3000.0\n10\t2\t5\t0.1\t1\n9\t2\t5\t0.1\t1\n"},
      {"format 4 of another channel count", "4\t2\t3000.0\n"},
      {"unknown format", "3\t3\t3000.0\n"},
      {"a line short of its values", "2\t3\t3000.0\n1\t1\t1\t1\t1\n1\t1\t1\n1\t1\t1\t1\t1\n"},
  };
  for (const auto& c : cases) {
    boxes.clear();
    // 45 and 0.5 occur neither in the case files nor among the defaults, so both a partial load
    // and a reset would show.
    g.Attn.fill(45);
    g.Xc.fill(0.5);
    zt::WriteFileBytes(home.file("rce-comp.cnf"), c.text);
    TqqCalRead();
    EXPECT_TRUE(BoxSeen("The RCE-COMP.CNF calibration file is not valid")) << c.what;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(g.Attn[i], 45) << c.what;
      EXPECT_EQ(g.Xc[i], 0.5) << c.what;
    }
  }
  boxes.clear();
  std::remove(home.file("rce-comp.cnf").c_str());
  TqqCalRead();
  EXPECT_TRUE(BoxSeen("Could not open the RCE-COMP.CNF calibration file"));
  // A file that cannot be opened is handled differently from an invalid one: the constants go to
  // their defaults, Attn to -90 and Xc to 0, instead of being kept.
  EXPECT_EQ(g.Attn[2], -90);
  EXPECT_EQ(g.Xc[2], 0);
}

TEST_F(TqqCalFilesTest, FileConfigurationCalibration) {
  // With rceFlag at 0, TqqCalRead works from "tqq-cal.cnf" and other defaults: azimuths 0, 30 and
  // 90, and Attn 1.2 for a channel without a key. The number in a key is the zero-based channel,
  // so Attn1 sets Attn[1].
  RceDetConfig.rceFlag = 0;
  TqqChannels.count = 2;
  zt::WriteFileBytes(home.file("tqq-cal.cnf"),
                     "[Electronic Calibration Parameters]\nAttn1=1.05\nPhase1=-2.5\n"
                     "[Polarization Dependent Sensitivity (PDS) Calibration Parameters]\n"
                     "Xs0=0.01\n");
  EXPECT_EQ(TqqCalRead(), 0);
  const TqqPSG_Class& g = TqqPSG();
  EXPECT_EQ(g.Az1, 0);
  EXPECT_EQ(g.Az2, 30);
  EXPECT_EQ(g.Az3, 90);
  EXPECT_EQ(g.Attn[0], 1.2);
  EXPECT_EQ(g.Attn[1], 1.05);
  EXPECT_EQ(g.Phase[1], -2.5);
  EXPECT_EQ(g.Xs[0], 0.01);
  EXPECT_EQ(g.Xc[1], 0);
  const std::string cal = Bytes("tqq-cal.cnf");
  EXPECT_NE(cal.find("Polarizer Azimuth=0.000000"), std::string::npos);
  EXPECT_NE(cal.find("Analyzer Azimuth=30.000000"), std::string::npos);
  EXPECT_NE(cal.find("Detector Azimuth=90.000000"), std::string::npos);
  EXPECT_EQ(cal.find("Attn0"), std::string::npos);  // per-channel keys are not written back
  TqqCalRead();
  EXPECT_EQ(Bytes("tqq-cal.cnf"), cal);
}

TEST_F(TqqCalFilesTest, TableLogHasItsTitlesOnceThenOneDatedLinePerCall) {
  TqqLogTableLine("tqq-pds", "Chan\tXc\tXs", "0\t0.1\t0.2");
  TqqLogTableLine("tqq-pds", "Chan\tXc\tXs", "1\t0.3\t0.4");
  const std::string text = Bytes("tqq-pds.txt");
  ASSERT_EQ(text.rfind("Time/Date\tChan\tXc\tXs\r\n", 0), 0u) << text;
  // The title line is 20 characters and CRLF, so the first entry starts at 22. Its end is found by
  // the break before the second entry.
  const std::size_t second = text.find("\r\n", 22);
  ASSERT_NE(second, std::string::npos);
  // Line: 24 characters of date, a tab, the text.
  const std::string line1 = text.substr(22, second - 22);
  EXPECT_EQ(line1.size(), 24u + 10);
  EXPECT_EQ(line1.substr(24), "\t0\t0.1\t0.2");
  // The file ends right after the entry's text: a tab and nine characters, with no line break.
  EXPECT_EQ(text.substr(text.size() - 10), "\t1\t0.3\t0.4");
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
