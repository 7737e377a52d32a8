// The reduction of measured points against the closed forms of the ideal
// rotating-analyzer ellipsometer (fixtures/psg_reduce_reference.py): one
// record to Psi and Delta with its noise, one and four stored points to the
// point result, the linear starts of N/C/S and of the Mueller matrix; the
// thinning of the records and the gain tables.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/profile_files.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "model/optics/model.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/fixtures/psg_reduce_reference.inc"

// Feeds synthetic calibration records to the reduction and compares the outcome with closed-form
// or tabulated values. Record writes one stored point, and the test then sets PointCount, which
// decides how many records count. PointReduce and Fit_s2s3 work on one record; fitNCS takes the
// stored points together and leaves its result in the global PsgPointResult. That global is
// cleared in SetUp, so a test cannot pass on the result of an earlier one.
class PsgReduceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    // With an attenuation of 0 the model gives no value, so detector 0 needs a nonzero one.
    psg_->Equalisation.Attn[0] = 1.0;
    PsgPointResultNotMeasured();
  }
  void TearDown() override { ResetProfileFilesState(); }

  // Record i at polarizer p with the measured (and corrected) pair.
  CalPoint& Record(int i, double p, double alpha, double beta, double sa = 0.001,
                   double sb = 0.001) {
    CalPoint& c = psg_->CalPoints[static_cast<std::size_t>(i)];
    c.pol = p, c.ang = 70, c.wvl = 5000, c.Detector = 0, c.Slot = 0;
    c.AlphaMeas = c.AlphaCor = alpha;
    c.BetaMeas = c.BetaCor = beta;
    c.dAlpha = sa, c.dBeta = sb;
    return c;
  }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgReduceTest, OneRecordGivesTheInversionsPsiDeltaAndNoiseInItsOwnFrame) {
  PSG_Class& g = *psg_;
  for (const auto& c : kReduceCases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1]);
    Record(0, 10, 0.123, 0.456);
    Record(2, 45, 0.3, 0.3);
    // The neighbours hold other pairs, so reading the wrong record would miss the expected values;
    // fts is set to 7 below as a mark that the call must put back.
    Record(1, 45, c[4], c[5], c[2], c[3]);
    g.PointCount = 3;
    g.Sample.fts = 7;
    g.PointReduce(1);
    EXPECT_NEAR(g.reduceResult[0], c[6], 1e-6);
    EXPECT_NEAR(g.reduceResult[1], c[7], 1e-6);  // Delta -30 comes out as 30
    EXPECT_NEAR(g.reduceResult[2], c[8], 1e-4 * c[8]);
    EXPECT_NEAR(g.reduceResult[3], c[9], 1e-4 * c[9]);
    // Record 1 keeps its result; record 0, the count and the mode are back.
    EXPECT_EQ(g.CalPoints[1].Psi, g.reduceResult[0]);
    EXPECT_EQ(g.CalPoints[1].DeltaErr, g.reduceResult[3]);
    EXPECT_EQ(g.CalPoints[0].AlphaMeas, 0.123);
    EXPECT_EQ(g.CalPoints[0].pol, 10);
    EXPECT_EQ(g.PointCount, 3);
    EXPECT_EQ(g.Sample.fts, 7);
  }
  // Outside the records nothing happens.
  g.reduceResult[0] = -1;
  g.PointReduce(3);
  g.PointReduce(-1);
  EXPECT_EQ(g.reduceResult[0], -1);
}

// At a polarizer of 45 degrees alpha is -cos(2 Psi), so 1.0 means a Psi of 90, where sin(2 Psi) is
// 0 and Delta is undefined. The result is held at or below 89.999, and Delta and its error must
// still be finite.
TEST_F(PsgReduceTest, ACorrectedAlphaOfOneGivesPsiAtItsUpperBound) {
  PSG_Class& g = *psg_;
  Record(0, 45, 1.0, 0.0);
  g.PointCount = 1;
  g.PointReduce(0);
  EXPECT_GT(g.reduceResult[0], 89.99);
  EXPECT_LE(g.reduceResult[0], 89.999);
  EXPECT_TRUE(std::isfinite(g.reduceResult[1]));
  EXPECT_TRUE(std::isfinite(g.reduceResult[3]));
}

TEST_F(PsgReduceTest, TheIncidentPolarizationOfARecordIsFittedToItsPair) {
  PSG_Class& g = *psg_;
  Record(0, 10, 0.5, 0.5);  // record 0 stays
  CalPoint& r = Record(1, 45, 0.3, -0.2);
  r.InStokes = {1.0, 0.1, 0.1, 0.0};
  g.PointCount = 2;
  EXPECT_EQ(g.Fit_s2s3(r), 0);
  // The analyzer at 0 sees S1 and S2 of the state itself.
  EXPECT_NEAR(r.InStokes.s2, 0.3, 1e-6);
  EXPECT_NEAR(r.InStokes.s3, -0.2, 1e-6);
  // The fourth component follows from full polarization, the positive root sqrt(1 - 0.09 - 0.04),
  // about 0.933.
  EXPECT_NEAR(r.InStokes.s4, std::sqrt(1 - 0.09 - 0.04), 1e-6);
  EXPECT_EQ(g.CalPoints[0].AlphaMeas, 0.5);
  EXPECT_EQ(g.CalPoints[0].InStokes.s2, 0.0);
  EXPECT_EQ(g.PointCount, 2);
}

TEST_F(PsgReduceTest, OnePointGivesPsiDeltaAndTheSensitivityBars) {
  PSG_Class& g = *psg_;
  // The models are global, so MinDelta is saved here and put back after the loops; the checks
  // between are EXPECTs, which do not leave the test early.
  const double kept = Models[CurrentModelIndex].options.MinDelta;
  for (double minDelta : {-90.0, -180.0}) {
    Models[CurrentModelIndex].options.MinDelta = minDelta;
    for (const auto& c : kOnePointCases) {
      SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << minDelta);
      Record(0, 45, c[2], c[3]);
      g.PointCount = 1;
      g.SampleType = 8;  // one point: no N, C, S, W fit
      // A mark of 5 that fitNCS must clear, as the sample matrix is expected to be zero
      // afterwards.
      g.Sample.SampleMueller.m[0] = 5;
      g.fitNCS(1);  // one point: treated as without the retarder
      const PsgPointResultRec& r = PsgPointResult;
      EXPECT_EQ(r.measured, 1);
      EXPECT_NEAR(r.psi, c[4], 1e-6);
      EXPECT_NEAR(r.delta, c[5], 1e-6);  // 0..180 whatever mindelta
      EXPECT_NEAR(r.psiErr, c[6], 1e-3 * c[6]);
      EXPECT_NEAR(r.deltaErr, c[7], 1e-3 * c[7]);
      EXPECT_EQ(r.depolErr, -1);  // not fitted
      EXPECT_NEAR(r.depol, 0, 1e-9);
      EXPECT_EQ(g.Sample.fts, 30);
      EXPECT_EQ(g.calcwindows, 0);
      EXPECT_EQ(g.Sample.SlotPsi[1], r.psi);
      EXPECT_EQ(g.Sample.SlotDeltaErr[0], r.deltaErr);
      for (double m : g.Sample.SampleMueller.m) EXPECT_EQ(m, 0);
    }
  }
  Models[CurrentModelIndex].options.MinDelta = kept;
  g.SampleType = 0;
}

TEST_F(PsgReduceTest, WithTheFitLogTheReductionWritesItsLinesInOrder) {
  PSG_Class& g = *psg_;
  Record(0, 45, kOnePointCases[0][2], kOnePointCases[0][3]);
  g.PointCount = 1;
  g.fitNCS(0);
  EXPECT_EQ(zt::ReadFileBytes(home_.file("diagnose.log")).find("fitNCS"), std::string::npos);
  g.fitLog = 1;
  g.fitNCS(0);
  const std::string log = zt::ReadFileBytes(home_.file("diagnose.log"));
  std::size_t at = 0;
  for (const char* line :
       {"NCS prep SVDsolve=", ", fitNCS, prefit:  prepN,C,S,W=", ", fts=20, nsing=0, mse_prep=",
        ", type=0, calcwindows=0x0, havewindows=0x0",
        ", fitNCS, saveN,C,S,W=", ", fitNCS, prepPDD=", ", fts=30",
        "fitPDD30, mse0=", "fitPDD30, mse10=", ", fitNCS, finalPDD=30.00000,30.00000,"}) {
    // The search starts at the previous match, so a line that is present but written too early
    // fails too.
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

TEST_F(PsgReduceTest, FourAzimuthsGiveTheWeightedLeastSquaresPsiDelta) {
  PSG_Class& g = *psg_;
  for (int i = 0; i < 4; ++i)
    Record(i, kMultiRecords[i][0], kMultiRecords[i][1], kMultiRecords[i][2], kMultiSigma,
           kMultiSigma);
  g.PointCount = 4;
  g.fitNCS(0);
  const PsgPointResultRec& r = PsgPointResult;
  EXPECT_EQ(r.measured, 1);
  EXPECT_NEAR(r.psi, kMultiResult[0], 1e-6);
  EXPECT_NEAR(r.delta, kMultiResult[1], 1e-6);
  EXPECT_NEAR(r.psiErr, kMultiResult[2], 0.02 * kMultiResult[2]);
  EXPECT_NEAR(r.deltaErr, kMultiResult[3], 0.02 * kMultiResult[3]);
}

TEST_F(PsgReduceTest, APointWithoutAModelValueIsNotMeasuredAndKeepsNoEarlierResult) {
  PSG_Class& g = *psg_;
  Record(0, 45, kOnePointCases[0][2], kOnePointCases[0][3]);
  g.PointCount = 1;
  g.fitNCS(0);
  // A valid result has to be there first, or the zeros checked below would not show that it was
  // cleared.
  ASSERT_EQ(PsgPointResult.measured, 1);
  // The detector's attenuation 0: the train gives no value.
  g.Equalisation.Attn[0] = 0.0;
  g.fitNCS(0);
  EXPECT_EQ(PsgPointResult.measured, 0);
  EXPECT_EQ(PsgPointResult.psi, 0);
  EXPECT_EQ(PsgPointResult.delta, 0);
  // An unmeasured point carries errors of 90 degrees, not 0, so its zero angles cannot pass for
  // exact values.
  EXPECT_EQ(PsgPointResult.psiErr, 90);
  EXPECT_EQ(PsgPointResult.deltaErr, 90);
  // No stored point at all.
  g.Equalisation.Attn[0] = 1.0;
  g.fitNCS(0);
  ASSERT_EQ(PsgPointResult.measured, 1);
  g.PointCount = 0;
  g.fitNCS(0);
  EXPECT_EQ(PsgPointResult.measured, 0);
  EXPECT_EQ(PsgPointResult.deltaErr, 90);
}

TEST_F(PsgReduceTest, TheNcsStartOfOneRecordIsItsLinearSolution) {
  PSG_Class& g = *psg_;
  for (const auto& c : kOnePointCases) {
    Record(0, 45, c[2], c[3]);
    g.PointCount = 1;
    g.Sample.fts = 20;
    g.PSGCalc_CollectSlots();
    g.PSGCalc_Clear();
    g.SRFit_AddParm(&g.Sample.SlotN[0], "N", -1.1, 1.1, 4, -0.001);
    g.SRFit_AddParm(&g.Sample.SlotC[0], "C", -1.1, 1.1, 4, -0.001);
    // Zeroed after the parameters are added, so the solution cannot be a value left by the
    // previous case.
    g.Sample.SlotN[0] = g.Sample.SlotC[0] = 0;
    EXPECT_EQ(g.NcsPrep(0, 0), 0);
    // At 45 degrees alpha = -N and beta = C.
    EXPECT_NEAR(g.Sample.SlotN[0], -c[2], 1e-9);
    EXPECT_NEAR(g.Sample.SlotC[0], c[3], 1e-9);
    // The partial solver: N and C solved, S from them, W kept at 1.
    g.svdMMpartPrepNCS(1, 1);
    EXPECT_NEAR(g.ncsN, -c[2], 1e-9);
    EXPECT_NEAR(g.ncsC, c[3], 1e-9);
    EXPECT_NEAR(g.ncsS, std::sqrt(std::max(0.0, 1 - c[2] * c[2] - c[3] * c[3])), 1e-9);
    EXPECT_EQ(g.ncsW, 1);
  }
}

TEST_F(PsgReduceTest, ThePartialSolverGivesTheMuellerMatrixOfEightAzimuths) {
  PSG_Class& g = *psg_;
  const double psi = 28, delta = 71;
  const double deg = 3.141592653589793 / 180;
  const double n = std::cos(2 * psi * deg), c = std::sin(2 * psi * deg) * std::cos(delta * deg);
  for (int i = 0; i < 8; ++i) {
    // Forward model with N = cos(2 Psi) and C = sin(2 Psi) cos(Delta), about 0.559 and 0.270. At 0
    // degrees the pair is (1, 0); at 45 degrees it is (-N, C), the relation the test above uses.
    const double p = 22.5 * i, c2 = std::cos(2 * p * deg), s2 = std::sin(2 * p * deg);
    Record(i, p, (c2 - n) / (1 - n * c2), c * s2 / (1 - n * c2));
  }
  g.PointCount = 8;
  const RMat4 mm = g.svdMMpartPrepMM();
  EXPECT_EQ(g.mm_nsing, 0);
  // The fourth row and column are 0 because a rotating analyzer without a retarder does not see
  // circular polarization; the S of the sample therefore does not appear, and C stands at element
  // 10.
  const double want[16] = {1, -n, 0, 0, -n, 1, 0, 0, 0, 0, c, 0, 0, 0, 0, 0};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(mm.m[k], want[k], 1e-7) << k;
}

TEST_F(PsgReduceTest, TheMuellerStartFitsTheRetarderColumnOnlyWithRetarderRecords) {
  PSG_Class& g = *psg_;
  for (int i = 0; i < 8; ++i) Record(i, 22.5 * i, 0.1 * i - 0.3, 0.2);
  g.PointCount = 8;
  struct Case {
    int code, parms;
  } cases[] = {{-1, 8}, {4, 11}};
  // Element 0 is fixed at 1, so the first three rows and columns leave 9 - 1 = 8 parameters. One
  // record with code 4 among the eight adds the fourth column of those rows, 8 + 3 = 11.
  for (const Case& c : cases) {
    g.CalPoints[3].subMeasCode = c.code;
    // Stale values that must be cleared when the fourth column is not fitted.
    g.Sample.SampleMueller.m[3] = g.Sample.SampleMueller.m[7] = 0.5;
    g.MM_prep();
    EXPECT_EQ(g.parmCount, c.parms);
    EXPECT_EQ(g.Sample.SampleMueller.m[0], 1);
    EXPECT_GE(g.mm_nsing, 0);
    if (c.code != 4) {
      for (int k : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(g.Sample.SampleMueller.m[k], 0) << k;
    }
  }
}

TEST_F(PsgReduceTest, ThinningKeepsEvenlySpreadRecords) {
  PSG_Class& g = *psg_;
  struct Case {
    int n, m;
    std::vector<int> kept;
  } cases[] = {
      {20, 3, {1, 4, 7, 11, 14, 17}},  // at least 6; start 1.17, step 20/6
      {10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {7, 6, {0, 1, 2, 3, 4, 5}},
      {40, 8, {2, 7, 12, 17, 22, 27, 32, 37}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.n; ++i) g.CalPoints[static_cast<std::size_t>(i)].pol = i;
    g.PointCount = c.n;
    // The step is n over the kept count and the start is half of the step less one, both cut to
    // whole indexes at the end. For 20 and 6 that is 3.33 and 1.17, so 1.17, 4.5 and 7.83 give 1,
    // 4 and 7; for 40 and 8 it is 5 and 2.
    EXPECT_EQ(g.CalPointsThin(c.m), static_cast<int>(c.kept.size())) << c.n << " " << c.m;
    ASSERT_EQ(g.PointCount, static_cast<int>(c.kept.size()));
    for (std::size_t k = 0; k < c.kept.size(); ++k)
      EXPECT_EQ(g.CalPoints[k].pol, c.kept[k]) << c.n << " " << c.m << " " << k;
  }
}

TEST_F(PsgReduceTest, DefaultGainTablesAndTheirTrimAtTheScaleLimit) {
  PSG_Class& g = *psg_;
  struct Case {
    int fourBit;
    std::vector<double> values;
    std::vector<int> bits;
    std::size_t kept;
  } cases[] = {
      {0, {1, 10, 100, 500}, {0, 1, 2, 3}, 4},
      {1,
       {1, 2, 4, 8, 20, 40, 80, 200, 400, 800, 2000, 4000, 8000},
       {0, 4, 8, 12, 5, 9, 13, 6, 10, 14, 7, 11, 15},
       10},  // 1 to 800
  };
  for (const Case& c : cases) {
    std::vector<GainEntry> t;
    ASSERT_EQ(PSG_Class::GainTableDefault(c.fourBit, t), static_cast<int>(c.values.size()));
    for (std::size_t k = 0; k < t.size(); ++k) {
      EXPECT_EQ(t[k].configured, c.values[k]);
      EXPECT_EQ(t[k].inUse, c.values[k]);
      EXPECT_EQ(t[k].inUseCopy, c.values[k]);
      // In the four-bit table the lower two bits choose the decade and the upper two the factor 1,
      // 2, 4 or 8: 40 has bits 9, which is 2 x 4 + 1, for 4 x 10.
      EXPECT_EQ(t[k].bits, c.bits[k]);
      EXPECT_EQ(t[k].bitsCopy, c.bits[k]);
    }
    g.GainTableTrim(t);
    // The limit falls between 800 and 2000, so the 13 entries lose their last three, and the
    // two-bit table, ending at 500, stays whole.
    EXPECT_EQ(t.size(), c.kept);
  }
  // Entry 0 stays whatever its value.
  std::vector<GainEntry> big{{0, 0, 5000, 5000, 5000}, {1, 1, 6000, 6000, 6000}};
  g.GainTableTrim(big);
  // 6000 goes and 5000 stays, so the trim still leaves a table with one entry.
  EXPECT_EQ(big.size(), 1u);
}

}  // namespace
