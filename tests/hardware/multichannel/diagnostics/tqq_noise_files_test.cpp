// The noise test's result writers on a small record of known rows: which
// files a series too short for a statistic leaves out, and the threshold
// that keeps weakly normalised coefficients out of the "_cut" files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "hardware/multichannel/diagnostics/tqq_noise_test.h"
#include "hardware/multichannel/tqq/tqq_multirev.h"
#include "tests/support/test_home.h"

namespace {

class TqqNoiseFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MultiRev.MultiRev_Alloc(20, 3, 4, 4, 1), 0);
    MultiRev.allocated = 1;
    MultiRev.ncoef = 3;
    for (std::size_t i = 0; i < MultiRev.rawRows.size(); ++i) {
      MultiRev.rawRows[i] = static_cast<double>((i * 7919) % 101);
      MultiRev.fcRows[i] = static_cast<double>((i * 104729) % 97);
    }
    TqqNoiseTest() = TqqNoiseTestSettings{};
    TqqNoiseTest().folder = home_.path();
    MultiRevStats& s = TqqNoiseTestStats();
    s = MultiRevStats{};
    s.normaliser.assign(static_cast<std::size_t>(MultiRev.N()), 1.0);
  }
  void TearDown() override {
    MultiRev.MultiRev_Free();
    TqqNoiseTest() = TqqNoiseTestSettings{};
    TqqNoiseTestStats() = MultiRevStats{};
  }
  bool Exists(const std::string& stem, const std::string& suffix) const {
    return std::filesystem::exists(TqqNoiseTestFile(stem, suffix));
  }
  zt::TestHome home_;
};

// Nine measurements: the decorrelations and the coefficient correlations
// need ten and write nothing; the raw correlations are written.
TEST_F(TqqNoiseFilesTest, NineMeasurementsLeaveOutTheDecorrelationsButNotTheRawCorrelations) {
  MultiRev.nmeas = 9;
  EXPECT_EQ(MultiRev_WriteRawDecorr("_"), -3);
  EXPECT_EQ(MultiRev_WriteFCDecorr("_", -9e9), -2);
  EXPECT_EQ(MultiRev_WriteFCCorrRev("_", -9e9), -2);
  EXPECT_EQ(MultiRev_WritePsiDelData("_"), -2);
  EXPECT_EQ(MultiRev_WriteRawCorrRev("_"), 0);
  EXPECT_EQ(MultiRev_WriteRawCorrPt("_"), 0);
  EXPECT_FALSE(Exists("digdecor1", "_"));
  EXPECT_FALSE(Exists("fcdecor1", "_"));
  EXPECT_FALSE(Exists("fccorrrev", "_"));
  EXPECT_FALSE(Exists("psideldata", "_"));
  EXPECT_TRUE(Exists("digcorrrev", "_"));
  EXPECT_TRUE(Exists("digcorrpt", "_"));
  MultiRev.nmeas = 10;
  EXPECT_EQ(MultiRev_WriteRawDecorr("_"), 0);
  EXPECT_TRUE(Exists("digdecor2_chanused", "_"));
}

// A coefficient whose normaliser is 0.3 is in the file of threshold
// -9e9 and not in the one of threshold 0.5.
TEST_F(TqqNoiseFilesTest, AWeaklyNormalisedCoefficientStaysOutOfTheCutFile) {
  MultiRev.nmeas = 10;
  MultiRevStats& s = TqqNoiseTestStats();
  s.statSigma.assign(static_cast<std::size_t>(MultiRev.N()), 0.5);
  s.normaliser[5] = 0.3;
  ASSERT_EQ(MultiRev_WriteFCStd("_cut", 0.5), 0);
  ASSERT_EQ(MultiRev_WriteFCStd("_", -9e9), 0);
  const std::string cut = zt::ReadFileBytes(TqqNoiseTestFile("fcstd", "_cut"));
  const std::string all = zt::ReadFileBytes(TqqNoiseTestFile("fcstd", "_"));
  // Entry 5 is the sixth row (x = 6), its normaliser in the fourth column.
  EXPECT_NE(all.find("\nE\t6.0\t0.00\t0.5000000\t0.3000000\t"), std::string::npos) << all;
  EXPECT_EQ(cut.find("\nE\t6.0\t"), std::string::npos) << cut;
  EXPECT_NE(cut.find("\nE\t7.0\t"), std::string::npos) << cut;
  // The coefficient count is ncoef x nactual: 12 rows, 11 past the cut.
  EXPECT_EQ(std::count(all.begin(), all.end(), 'E') - std::count(cut.begin(), cut.end(), 'E'), 1);
}

// A file that cannot be made is left out, and the writer says so.
TEST_F(TqqNoiseFilesTest, AFolderThatCannotBeWrittenGivesMinusTwo) {
  MultiRev.nmeas = 10;
  TqqNoiseTest().folder = home_.path() + "no-such-folder/";
  EXPECT_EQ(MultiRev_WriteRawStd("_"), -2);
  EXPECT_EQ(MultiRev_WriteRaw("_"), -2);
  multirev_Class empty;
  std::swap(empty.allocated, MultiRev.allocated);
  EXPECT_EQ(MultiRev_WriteRaw("_"), -1);
  std::swap(empty.allocated, MultiRev.allocated);
}

}  // namespace
