// The generator's fitter operations: Psi, Delta and depolarisation fitted
// back through SRFit from points the train synthesised, the error bars of a
// seeded noisy set against the covariance of fixtures/psg_train_reference.py,
// the channel modes, the harmonic choice, the reference-set codes, the
// residual report and the equalisation lists with their lookups.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/profile_files.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/fixtures/psg_train_reference.inc"

// Fixture for the fitter tests: a fresh generator per test, plus helpers that lay out the script's
// points, set the sample's slot values and register those slots as fit parameters. The two fit
// tests chain them as points, measured values, start values, parameters, then the fit.
class PsgFitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile state outlives a single test, so it is reset here and again in TearDown; keys
    // put by one test would otherwise reach the next.
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    // A factor of 1 leaves alpha and beta unscaled.
    psg_->Equalisation.Attn[0] = 1.0;
  }
  void TearDown() override { ResetProfileFilesState(); }

  // The script's fit set-up: one beam, windows of 15 and 10 degrees.
  void FitPoints() {
    PSG_Class& g = *psg_;
    g.calcwindows = 1;
    g.WinEffects.winEffectsMode = 2;
    g.WinEffects.Ret1 = 15;
    g.WinEffects.Ret2 = 10;
    const int n = static_cast<int>(std::size(kFitPoints));
    for (int k = 0; k < n; ++k) {
      // Columns of kFitPoints: 0 is the polarizer setting, 1 and 2 the noiseless alpha and beta, 3
      // and 4 the noisy pair. Only the setting and the common sigma are filled in here; each test
      // supplies the measured values itself.
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      p.pol = kFitPoints[k][0];
      p.ang = 70;
      p.dAlpha = p.dBeta = kFitSigma;
    }
    g.PointCount = n;
  }
  void SetSample(double psi, double delta, double depol) {
    psg_->Sample.SlotPsi[0] = psi;
    psg_->Sample.SlotDelta[0] = delta;
    psg_->Sample.SlotDepol[0] = depol;
  }
  // The fitter gets the addresses of the slots and leaves its solution in them, so the tests read
  // results straight from Sample. The names given here are the ones SRFit_ParmErrorByName looks up
  // later. A failed ASSERT leaves only this helper, not the calling test.
  void AddSampleParms() {
    SampleElement& s = psg_->Sample;
    ASSERT_EQ(psg_->SRFit_AddParm(&s.SlotPsi[0], "Psi", 0, 90, 0, 0), 0);
    ASSERT_EQ(psg_->SRFit_AddParm(&s.SlotDelta[0], "Del", -180, 360, 0, 0), 0);
    ASSERT_EQ(psg_->SRFit_AddParm(&s.SlotDepol[0], "Depol", 0, 50, 0, 0), 0);
  }

  // Members are destroyed in reverse order, so the generator goes before the test home.
  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgFitterTest, PointsSynthesisedByTheTrainFitBackToTheirPsiDeltaAndDepolarisation) {
  PSG_Class& g = *psg_;
  FitPoints();
  SetSample(kFitTrue[0], kFitTrue[1], kFitTrue[2]);
  g.CalSetsGenerate(-1);
  for (int k = 0; k < g.PointCount; ++k) {
    CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
    EXPECT_NEAR(p.AlphaGen, kFitPoints[k][1], 1e-12) << k;
    EXPECT_NEAR(p.BetaGen, kFitPoints[k][2], 1e-12) << k;
    // The synthesised values become the measurement, so an exact solution with zero residuals
    // exists and the tight 1e-8 tolerance below is justified.
    p.AlphaMeas = p.AlphaGen;
    p.BetaMeas = p.BetaGen;
  }
  // Moves the sample off the true values used for the synthesis; without this the fit would start
  // at its own answer.
  SetSample(30, 100, 1);
  AddSampleParms();
  g.SRFit_Fit(100);
  EXPECT_NEAR(g.Sample.SlotPsi[0], kFitTrue[0], 1e-8);
  EXPECT_NEAR(g.Sample.SlotDelta[0], kFitTrue[1], 1e-8);
  EXPECT_NEAR(g.Sample.SlotDepol[0], kFitTrue[2], 1e-8);
}

TEST_F(PsgFitterTest, ErrorBarsOfASeededNoisySetMatchTheScriptsCovariance) {
  PSG_Class& g = *psg_;
  FitPoints();
  for (int k = 0; k < g.PointCount; ++k) {
    CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
    p.AlphaMeas = kFitPoints[k][3];
    p.BetaMeas = kFitPoints[k][4];
  }
  SetSample(30, 100, 1);
  AddSampleParms();
  g.SRFit_Fit(100);
  const double* values[3] = {&g.Sample.SlotPsi[0], &g.Sample.SlotDelta[0], &g.Sample.SlotDepol[0]};
  const char* names[3] = {"Psi", "Del", "Depol"};
  for (int k = 0; k < 3; ++k) {
    // The tolerance is a millionth of the error bar, so the check scales with how well each
    // parameter is determined.
    EXPECT_NEAR(*values[k], kFitSolution[k], 1e-6 * kFitErrors[k]) << names[k];
    // The fitter's derivatives are forward differences: a relative 1e-3.
    EXPECT_NEAR(g.SRFit_ParmErrorByName(names[k]), kFitErrors[k], 1e-3 * kFitErrors[k]) << names[k];
  }
}

TEST_F(PsgFitterTest, ChannelModesAndTheModelOfEveryPoint) {
  PSG_Class& g = *psg_;
  int channels = 0;
  g.PointCount = 0;
  EXPECT_EQ(g.NumPoints(&channels), 0);
  // The channel count is reported even when there are no points.
  EXPECT_EQ(channels, 5);
  g.PointCount = 1;
  CalPoint& p = g.CalPoints[0];
  p.AlphaMeas = 0.3, p.BetaMeas = -0.2, p.dAlpha = 0.01, p.dBeta = 0.02;
  p.Stokes2 = {1, 0.7, 0.1, 0.2};
  EXPECT_EQ(g.LoadPoint(0), 2);
  EXPECT_EQ(g.channels[0].measured, 0.3);
  // The weight is the reciprocal of the sigma: 1 / 0.02 = 50.
  EXPECT_EQ(g.channels[1].weight, 50.0);
  g.StokesMode = 1;
  EXPECT_EQ(g.LoadPoint(0), 2);
  // In Stokes mode the first channel takes the second component of Stokes2, 0.7, in place of
  // alpha.
  EXPECT_EQ(g.channels[0].measured, 0.7);
  g.StokesMode = 0;
  g.TargetMode = 1;
  g.TargetS3 = 0.4;
  EXPECT_EQ(g.LoadPoint(0), 5) << "target mode: five channels whatever the set holds";
  EXPECT_EQ(g.channels[2].measured, 0.4);
  // This weight does not come from the point's sigmas, which would give 100 or 50.
  EXPECT_EQ(g.channels[4].weight, 1000.0);
}

// The return value tells whether the main harmonic changed. From 1000 up the number is absolute
// (1002 gives 2); below that the DC harmonic is added, so 2 with DC harmonic 3 gives 5.
TEST_F(PsgFitterTest, SelectHarmonicCountsFromTheDcHarmonicBelow1000) {
  PSG_Class& g = *psg_;
  g.MainHarmonic = 4;
  g.DcHarmonic = 0;
  EXPECT_EQ(g.SelectHarmonic(1002), 1) << "1002 asks for harmonic 2";
  EXPECT_EQ(g.MainHarmonic, 2);
  EXPECT_EQ(g.SelectHarmonic(2), 0) << "2 + DC harmonic 0 is the main harmonic already";
  g.DcHarmonic = 3;
  EXPECT_EQ(g.SelectHarmonic(2), 1);
  EXPECT_EQ(g.MainHarmonic, 5);
}

TEST_F(PsgFitterTest, MuellerReferenceCodesMarkTheExtremeStokesSets) {
  PSG_Class& g = *psg_;
  // Each set is extreme in one way: largest and smallest second component (0.9, -0.8) for codes 0
  // and 1, largest and smallest third (0.95, -0.9) for codes 2 and 3.
  const StokesVector s[4] = {
      {1, 0.9, 0.1, 0.01}, {1, -0.8, 0.2, 0.02}, {1, 0.1, 0.95, -0.03}, {1, 0.2, -0.9, 0.04}};
  for (int k = 0; k < 4; ++k) g.CalPoints[static_cast<std::size_t>(k)].Stokes1 = s[k];
  g.PointCount = 4;
  g.MM_set_codes();
  const int want[4] = {0, 1, 2, 3};  // no S3 beyond +-0.05: no codes 4 and 5
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(g.CalPoints[static_cast<std::size_t>(k)].Flag2, want[k]) << k;
  // The odd value shows that the old flag is overwritten. A lone set is every extreme at once, so
  // codes 0 to 3 land on it in turn and 3 remains.
  g.CalPoints[0].Flag2 = -7;
  g.PointCount = 1;
  g.MM_set_codes();
  EXPECT_EQ(g.CalPoints[0].Flag2, 3) << "a single set ends with the last code given to it";
}

TEST_F(PsgFitterTest, ResidualReportCountsBothChannelsOfEverySet) {
  PSG_Class& g = *psg_;
  for (int k = 0; k < 3; ++k) {
    CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
    p.dAlpha = p.dBeta = 0.001;
    p.pol = 10.0 * k;
  }
  // Three sets give six residuals: five are zero and fall in the first bin, while this one falls
  // in the fifth bin of both lists. The report also names its polarizer setting, 10 x 2 = 20.
  g.CalPoints[2].AlphaMeas = 0.0045;  // 0.0045 absolute, 4.5 sigma
  g.PointCount = 3;
  std::string text;
  g.FitResidualReport(text);
  EXPECT_EQ(
      text,
      "bd:5, 0, 0, 0, 1, 0, 0, 0, 0, 0, pxy2=4.5,20.00,0.00,0.00 (5, 0, 0, 0, 1, 0, 0, 0, 0, 0)");
}

TEST_F(PsgFitterTest, EqualisationListsAndTheirLookups) {
  PSG_Class& g = *psg_;
  // Responses are stored in percent and looked up as fractions, so 1.5 comes back as 0.015. The
  // key's text starts with the record count.
  EXPECT_EQ(g.XeqAdd(2, 5000, 1.5, -0.3), 1);
  EXPECT_EQ(HardwareCnfGet("hardware", "det2x", ""), "1 5000 1.500 -0.300");
  EXPECT_NEAR(g.DetResponse1At(2, 5000), 0.015, 1e-15);
  EXPECT_NEAR(g.DetResponse2At(2, 5000), -0.003, 1e-15);
  EXPECT_EQ(g.DetResponse1At(1, 5000), 0.0) << "an empty table";
  g.Response.RespUseFixed = 1;
  g.Response.RespFixed1[2] = 5;
  EXPECT_NEAR(g.DetResponse1At(2, 5000), 0.05, 1e-15);
  // Switching the response off wins over the fixed values, which in turn win over the tables.
  g.Response.RespOff = 1;
  EXPECT_EQ(g.DetResponse1At(2, 5000), 0.0);
  g.Response.RespOff = 0;
  g.EqReadIn();
  EXPECT_NEAR(g.DetResponse1At(2, 5000), 0.015, 1e-15) << "after the read-in the tables count";

  g.Equalisation.Attn = {0.9, 1.1, 1.2, 1.3};
  EXPECT_EQ(g.EqAttnAt(9, 5000), 0.9) << "beyond the lists: Attn[0]";
  g.EqAdd(1, 5000, 0.02, 0.5);
  // The key holds the first value times 1000 and the second times 100: 0.04 becomes 40.000 and 0.5
  // becomes 50.000.
  g.EqAdd(1, 5006, 0.04, 0.5);  // within the tolerance: replaces
  EXPECT_EQ(HardwareCnfGet("hardware", "det1eq", ""), "1 5006 40.000 50.000");
  // The list's value is added to the channel's own attenuation: 1.1 + 0.04 = 1.14. The analyzer
  // value below works alike: 2 + 0.5 = 2.5.
  EXPECT_NEAR(g.EqAttnAt(1, 5006), 1.14, 1e-15);
  g.Analyzer.As[1] = 2;
  EXPECT_NEAR(g.EqAsAt(1, 5006), 2.5, 1e-15);
  const std::string before = zt::ReadFileBytes(home_.file("hardware.cnf"));
  // An index of -1 is refused with 0, and the file must stay byte for byte the same.
  EXPECT_EQ(g.EqClear(-1), 0);
  EXPECT_EQ(g.EqRemove(-1, 5000), 0);
  EXPECT_EQ(zt::ReadFileBytes(home_.file("hardware.cnf")), before);
  g.Equalisation.Attn.clear();
  g.Analyzer.As.clear();
  EXPECT_EQ(g.EqAttnAt(1, 5000), 1.0) << "no attenuations at all";
  EXPECT_EQ(g.EqAsAt(1, 5000), 0.0);
}

TEST_F(PsgFitterTest, DamagedTablesInTheConfigurationLoadAsTheFormatSaysAndAreNotWrittenBack) {
  HardwareCnfPut("hardware", "det0x", "3 4000 1 2 5000");          // one whole record
  HardwareCnfPut("hardware", "det1x", "");                         // empty
  HardwareCnfPut("hardware", "det2x", "-4 4000 1 2");              // negative count
  HardwareCnfPut("hardware", "det0eq", "2 4000 junk 3 6000 4 5");  // a word that is no number
  const std::string before = zt::ReadFileBytes(home_.file("hardware.cnf"));
  PSG_Class& g = *psg_;
  g.EqReadIn();
  EXPECT_EQ(g.Response.RespTables[0].records.size(), 1u);
  // The single record at 4000 also serves 4500; its second value, 2 percent, gives 0.02.
  EXPECT_NEAR(g.DetResponse2At(0, 4500), 0.02, 1e-15);
  EXPECT_TRUE(g.Response.RespTables[1].records.empty());
  EXPECT_TRUE(g.Response.RespTables[2].records.empty());
  ASSERT_EQ(g.Equalisation.EqTables[0].records.size(), 2u);
  // The unreadable word counts as 0 and keeps its place, so the record after it is still found.
  EXPECT_EQ(g.Equalisation.EqTables[0].records[0].y1, 0.0);
  EXPECT_EQ(zt::ReadFileBytes(home_.file("hardware.cnf")), before);
}

TEST_F(PsgFitterTest, PostSimulationTurnsAlphaAndBetaIntoTheInputState) {
  PSG_Class& g = *psg_;
  // The analyzer angle counts double: 45 degrees turn the pair by 90, so s2 is 0.5 x 0.8 and s3 is
  // -0.5 x 0.6.
  g.Analyzer.As[1] = 45;
  g.Equalisation.Attn[1] = 0.5;
  CalPoint p;
  p.AlphaMeas = 0.6;
  p.BetaMeas = 0.8;
  g.AddDataPostSim(p, 1);
  // (a, b) turned by 90 degrees and scaled by 0.5.
  EXPECT_NEAR(p.InStokes.s2, 0.4, 1e-15);
  EXPECT_NEAR(p.InStokes.s3, -0.3, 1e-15);
  // The last component completes a fully polarised state of unit intensity: 1 - 0.16 - 0.09 = 0.75
  // under the root.
  EXPECT_NEAR(p.InStokes.s4, std::sqrt(0.75), 1e-15);
}

}  // namespace
