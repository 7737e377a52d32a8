// The series statistics of the multi-revolution record against numpy on
// the same rows (fixtures/multirev_series.py): spreads about the drift
// line, decorrelated spreads and neighbour correlations, to 1e-9.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hardware/multichannel/diagnostics/multirev_stats.h"

namespace {

#include "tests/hardware/multichannel/diagnostics/fixtures/multirev_series.inc"

class MultiRevStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.allocated = 1;
    m.nblks = kMrBlocks, m.nactual = kMrActual, m.ncoef = kMrCoef, m.nmeas = kMrM;
    const std::size_t N = static_cast<std::size_t>(m.N());
    m.rawRows.assign(kRaw, kRaw + kMrM * N);
    m.refRows.assign(kMrRef, kMrRef + kMrM * N);
    m.fcRows.assign(kMrFc, kMrFc + kMrM * N);
  }
  static void Near(const std::vector<double>& got, const double* want, int n, const char* what) {
    ASSERT_GE(static_cast<int>(got.size()), n) << what;
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[i], 1e-9 * (1 + std::fabs(want[i])))
          << what << " " << i;
  }
  // Rows 0 .. rows-1 of a result set against numpy's rows of N entries.
  void NearSet(const std::array<std::vector<double>, 50>& got, const double* want, int rows,
               const char* what) {
    for (int r = 0; r < rows; ++r)
      Near(got[static_cast<std::size_t>(r)], want + r * m.N(), m.N(),
           (std::string(what) + " row " + std::to_string(r)).c_str());
  }
  static constexpr const double* kRaw = kMrRaw;
  multirev_Class m;
  MultiRevStats s;
};

TEST_F(MultiRevStatsTest, SpreadsAboutTheDriftLineEqualNumpyAndDriftRemovalFlattensTheRows) {
  ASSERT_EQ(MultiRev_StdRaw(m, s, 0), 0);
  Near(s.rawIntercept, kMrRawIntercept, m.N(), "intercept");
  Near(s.rawSlope, kMrRawSlope, m.N(), "slope");
  Near(s.rawSigma, kMrRawSigma, m.N(), "sigma");
  Near(s.refMean, kMrRefMean, m.N(), "ref mean");
  Near(s.refSigma, kMrRefSigma, m.N(), "ref sigma");
  ASSERT_EQ(MultiRev_StdFC(m, s, 0), 0);
  Near(s.statSigma, kMrFcSigma, m.N(), "fc sigma");
  // With the drift removed the same spread is left and no slope.
  ASSERT_EQ(MultiRev_StdRaw(m, s, 1), 0);
  ASSERT_EQ(MultiRev_StdRaw(m, s, 0), 0);
  Near(s.rawSigma, kMrRawSigma, m.N(), "sigma after removal");
  for (double v : s.rawSlope) EXPECT_NEAR(v, 0.0, 1e-9);
}

TEST_F(MultiRevStatsTest, DecorrelatedSpreadsEqualNumpy) {
  ASSERT_EQ(MultiRev_DecorrRaw(m, s), 0);
  NearSet(s.outA, kMrDecorrRaw, 16, "raw");
  ASSERT_EQ(MultiRev_DecorrFC(m, s), 0);
  NearSet(s.outB, kMrDecorrFc, 16, "fc");
}

TEST_F(MultiRevStatsTest, NeighbourCorrelationsEqualNumpy) {
  ASSERT_EQ(MultiRev_CorrRevRaw(m, s), 0);
  NearSet(s.outA, kMrCorrRevRaw, 16, "rev");
  ASSERT_EQ(MultiRev_CorrBlockRaw(m, s), 0);
  NearSet(s.outA, kMrCorrBlockRaw, 14, "block");
  ASSERT_EQ(MultiRev_CorrPtRaw(m, s), 0);
  NearSet(s.outA, kMrCorrPtRaw, 21, "pt");
  ASSERT_EQ(MultiRev_CorrPtFC(m, s), 0);
  NearSet(s.outB, kMrCorrPtFc, 21, "pt fc");
  ASSERT_EQ(MultiRev_CorrRevFC(m, s), 0);
  NearSet(s.outB, kMrCorrRevFc, 16, "rev fc");
  ASSERT_EQ(MultiRev_CorrBlockFC(m, s), 0);
  NearSet(s.outB, kMrCorrBlockFc, 14, "block fc");
  // Lag 1 of two measurements: a single pair, no spread, 0.
  m.nmeas = 2;
  ASSERT_EQ(MultiRev_CorrRevRaw(m, s), 0);
  EXPECT_EQ(s.outA[1][0], 0.0);
}

#include "tests/hardware/multichannel/diagnostics/fixtures/multirev_psidel.inc"

// The psi/delta rows (nine blocks of the selected channels, rows of
// 9 x nactual values) against numpy (fixtures/multirev_psidel.py).
TEST(MultiRevPsiDelStats, LineFitsAndCorrelationsEqualNumpy) {
  multirev_Class m;
  MultiRevStats s;
  m.allocated = 1;
  m.nblks = kPdBlocks, m.nactual = kPdActual, m.nmeas = kPdM, m.nused = kPdUsed;
  const int R = m.N();
  m.psiDelRows.assign(kPdRows, kPdRows + kPdM * m.PsiDelStride());
  const auto near = [](const std::vector<double>& got, const double* want, int n,
                       const std::string& what) {
    ASSERT_GE(static_cast<int>(got.size()), n) << what;
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(got[static_cast<std::size_t>(i)], want[i], 1e-9 * (1 + std::fabs(want[i])))
          << what << " " << i;
  };
  ASSERT_EQ(MultiRev_StdPsiDel(m, s), 0);
  near(s.statIntercept, kPdIntercept, R, "intercept");
  near(s.statSlope, kPdSlope, R, "slope");
  near(s.statSigma, kPdSigma, R, "sigma");
  ASSERT_EQ(MultiRev_CorrRevPsiDel(m, s), 0);
  for (int L = 0; L < 16; ++L) near(s.outB[L], kPdRev + L * R, R, "rev lag " + std::to_string(L));
  ASSERT_EQ(MultiRev_CorrPtPsiDel(m, s), 0);
  for (int L = 0; L < 21; ++L) near(s.outB[L], kPdPt + L * R, R, "pt lag " + std::to_string(L));
  // Nine blocks of the selected channels that do not fit the result arrays
  // are refused, not read past.
  m.nused = kPdActual;
  EXPECT_EQ(MultiRev_StdPsiDel(m, s), -1);
  EXPECT_EQ(MultiRev_CorrPtPsiDel(m, s), -1);
}

// The fit-parameter rows (2 x fitGroups blocks of the channel sets, rows
// of 20 x nactual values; each spread scaled by the root of its fit's point
// count) against numpy (the same script), for either parameter's rows.
TEST(MultiRevPsiDelStats, FitParameterStatisticsEqualNumpy) {
  multirev_Class m;
  MultiRevStats s;
  m.allocated = 1;
  m.nblks = kPdBlocks, m.nactual = kPdActual, m.nmeas = kPdM, m.nused = kPdUsed;
  m.fitGroups = 4;
  const int R = m.N();
  s.normaliser.assign(kFpPoints, kFpPoints + R);
  const auto near = [](const std::vector<double>& got, const double* want, int n,
                       const std::string& what) {
    ASSERT_GE(static_cast<int>(got.size()), n) << what;
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(got[static_cast<std::size_t>(i)], want[i], 1e-9 * (1 + std::fabs(want[i])))
          << what << " " << i;
  };
  for (const int which : {1, 2}) {
    SCOPED_TRACE(which);
    std::vector<double>& rows = which == 1 ? m.fitP1Rows : m.fitP2Rows;
    m.fitP1Rows.clear(), m.fitP2Rows.clear();
    EXPECT_EQ(MultiRev_StdFitParm(m, s, which), -1);  // no rows yet
    rows.assign(kFpRows, kFpRows + kPdM * m.FitStride());
    ASSERT_EQ(MultiRev_StdFitParm(m, s, which), 0);
    near(s.statIntercept, kFpIntercept, R, "intercept");
    near(s.statSlope, kFpSlope, R, "slope");
    near(s.statSigma, kFpSigma, R, "sigma");
    ASSERT_EQ(MultiRev_CorrRevFitParm(m, s, which), 0);
    for (int L = 0; L < 16; ++L) near(s.outB[L], kFpRev + L * R, R, "rev lag " + std::to_string(L));
    ASSERT_EQ(MultiRev_CorrPtFitParm(m, s, which), 0);
    for (int L = 0; L < 21; ++L) near(s.outB[L], kFpPt + L * R, R, "pt lag " + std::to_string(L));
  }
  // More blocks than the results hold are refused.
  m.fitGroups = 5;
  EXPECT_EQ(MultiRev_CorrPtFitParm(m, s, 2), -1);
}

TEST_F(MultiRevStatsTest, AnUnallocatedRecordIsRefused) {
  m.allocated = 0;
  EXPECT_EQ(MultiRev_StdRaw(m, s, 0), -1);
  EXPECT_EQ(MultiRev_DecorrFC(m, s), -1);
  EXPECT_EQ(MultiRev_CorrPtRaw(m, s), -1);
}

}  // namespace

namespace {

// A record of 13 blocks of 5 channels and three measurements of readings
// near 1000 with a few counts of spread.
void FillRecord(multirev_Class& m) {
  ASSERT_EQ(m.MultiRev_Setup(13, 5, 1, 13), 0);
  m.nmeas = 3;
  for (int k = 0; k < m.nmeas; ++k)
    for (int i = 0; i < m.N(); ++i) {
      m.Row(m.rawRows, k)[i] = 1000 + 30 * std::cos(0.7 * i + k) + 3 * std::sin(1.3 * i * k);
      m.Row(m.varRows, k)[i] = 1;
    }
}

TEST(MultiRevFCProcessAll, DividingByEachRowsDcLeavesDcOneAndMagnitudesOfTheNormalisedPairs) {
  multirev_Class m;
  MultiRevStats s;
  FillRecord(m);
  ASSERT_EQ(FCProcessAll(m, s, 2, 0, 0), 0);
  const int C = m.nactual, K = m.ncoef;
  std::vector<double> normalised(m.fcRows.begin(), m.fcRows.begin() + 3 * m.N());
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < C; ++c) EXPECT_DOUBLE_EQ(m.Row(m.fcRows, k)[c], 1.0) << k << " " << c;
  // The same again with magnitude and phase: the first pair's modulus and
  // angle, phases within 180 degrees of the first measurement's.
  ASSERT_EQ(FCProcessAll(m, s, 2, 1, 0), 0);
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < C; ++c) {
      const double* n = normalised.data() + k * m.N();
      const double sn = n[c + C], cs = n[c + 2 * C];
      EXPECT_NEAR(m.Row(m.fcRows, k)[c + C], std::hypot(sn, cs), 1e-12);
      const double phase = m.Row(m.fcRows, k)[c + 2 * C];
      EXPECT_NEAR(std::remainder(phase - std::atan2(sn, cs) * 180 / M_PI, 360.0), 0.0, 1e-9);
      EXPECT_LT(std::fabs(phase - m.Row(m.fcRows, 0)[c + 2 * C]), 180.0 + 1e-9);
    }
  EXPECT_EQ(K, 13);
}

}  // namespace
