// The optical train against the Mueller-calculus reference of
// fixtures/psg_train_reference.py (one ideal beam against the closed forms;
// the five-beam pattern with windows and delta offsets), the analyzer and
// polarizer matrices, the cache's bit identity, the sample types, the
// storage and the parameter map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/profile_files.h"
#include "hardware/link/window_corrections.h"
#include "hardware/psg/psg_fitter.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/fixtures/psg_train_reference.inc"

// Holds one PSG_Class built anew for each test, and helpers that write its inputs straight into
// the fields the train reads. They leave PointCount alone, so a test that evaluates points sets it
// itself: an index at or above it gives NaN.
class PsgTrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    // The train fails a point whose detector has attenuation 0, so detector 0, the default of
    // Point, needs a nonzero value before a test can evaluate anything on it.
    psg_->Equalisation.Attn[0] = 1.0;
  }
  void TearDown() override { ResetProfileFilesState(); }

  // Point i at polarizer p, angle a, wavelength w, detector d, slot s.
  void Point(int i, double p, double a, double w = 5000, int d = 0, int s = 0) {
    CalPoint& c = psg_->CalPoints[static_cast<std::size_t>(i)];
    c.pol = p, c.ang = a, c.wvl = w, c.Detector = d, c.Slot = s;
  }
  void Sample(int slot, double psi, double delta, double depol) {
    psg_->Sample.SlotPsi[slot] = psi;
    psg_->Sample.SlotDelta[slot] = delta;
    psg_->Sample.SlotDepol[slot] = depol;
  }
  // The five-beam pattern of mode 2 with the script's windows.
  void PatternWithWindows() {
    PSG_Class& g = *psg_;
    g.beampattern = 2;
    g.usesampleroll = 1;
    g.Sample.div = kDiv;
    g.calcwindows = 3;
    g.WinEffects.winEffectsMode = 2;
    g.WinEffects.Ret1 = 1.5;
    g.WinEffects.Ret2 = 0.8;
    g.WinEffects.offsetMode = 1;
    g.WinEffects.DelOff[0] = 2.0;
    g.WinEffects.DelSplit = 0.3;
  }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

TEST_F(PsgTrainTest, OneIdealBeamGivesTheClosedFormsOfPsiDeltaAndThePolarizer) {
  PSG_Class& g = *psg_;
  g.PointCount = 1;
  for (const auto& c : kIdealCases) {
    Point(0, c[2], 70);
    Sample(0, c[0], c[1], 0);
    const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(0);
    EXPECT_NEAR(ab.alpha, c[3], 1e-12) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_NEAR(ab.beta, c[4], 1e-12) << c[0] << " " << c[1] << " " << c[2];
  }
}

TEST_F(PsgTrainTest, FiveBeamsThroughWindowsAndOffsetsGiveTheScriptsSumOfBeams) {
  PatternWithWindows();
  PSG_Class& g = *psg_;
  double w1, w2, d1, d2;
  WinRetAtWvl(g.WinEffects, 5000, w1, w2);
  DelOffsetAtWvl(g.WinEffects, 5000, d1, d2);
  const double deg = 3.141592653589793 / 180;
  // The corrections come back in radians, 1.5 degrees as about 0.0262. Checking them first
  // separates a wrong unit or split from an error in the sum of beams.
  ASSERT_NEAR(w1, 1.5 * deg, 1e-16);
  ASSERT_NEAR(d2, 0.7 * 2.0 * deg, 1e-16);
  g.PointCount = 1;
  // A row is Psi, Delta, depolarisation, polarizer angle, the point's second angle and the value
  // for Analyzer.As, then the expected alpha and beta.
  for (const auto& c : kPatternCases) {
    Point(0, c[3], c[4]);
    Sample(0, c[0], c[1], c[2]);
    g.Analyzer.As[0] = c[5];
    const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(0);
    EXPECT_EQ(g.LightSets[1].Count, 5);
    EXPECT_NEAR(ab.alpha, c[6], 1e-12) << c[0] << " " << c[3] << " " << c[4];
    EXPECT_NEAR(ab.beta, c[7], 1e-12) << c[0] << " " << c[3] << " " << c[4];
  }
}

TEST_F(PsgTrainTest, TheWindowsRotationsTurnTheStokesPlaneAsTheScriptDoes) {
  PatternWithWindows();
  PSG_Class& g = *psg_;
  g.havewindows = 1;
  g.WinEffects.rmode = 2;
  g.WinEffects.rt1 = 0.7;
  g.WinEffects.rt2 = -0.4;
  double r1, r2;
  RtEffectAtWvl(g.WinEffects, 5000, r1, r2);
  const double deg = 3.141592653589793 / 180;
  ASSERT_NEAR(r1, 0.7 * deg, 1e-16);
  ASSERT_NEAR(r2, -0.4 * deg, 1e-16);
  g.PointCount = 1;
  for (const auto& c : kRotationCases) {
    Point(0, c[3], c[4]);
    Sample(0, c[0], c[1], c[2]);
    g.Analyzer.As[0] = c[5];
    const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(0);
    EXPECT_NEAR(ab.alpha, c[6], 1e-12) << c[0] << " " << c[3] << " " << c[4];
    EXPECT_NEAR(ab.beta, c[7], 1e-12) << c[0] << " " << c[3] << " " << c[4];
  }
}

// The train through windows and offsets, reduced by the closed forms of a
// train without them, measures what WinEffectsApplyPsiDelta says it
// measures, to the second order in the windows' retardance.
TEST_F(PsgTrainTest, ATrainWithWindowsReducedWithoutThemGivesTheWindowCorrection) {
  PSG_Class& g = *psg_;
  const double deg = 3.141592653589793 / 180, P = 30, psi0 = 35, delta0 = 100;
  g.PointCount = 1;
  g.calcwindows = 3;
  Point(0, P, 70);
  Sample(0, psi0, delta0, 0);
  // The retardances are ret and 0.6 ret, the offset 0.5 ret, so halving ret halves the whole
  // disturbance; the error ratio at the end depends on that. The result is the distance in degrees
  // between the reduced and the corrected pair, and shift receives the size of the correction.
  auto error = [&](double ret, double& shift) {
    WindowEffects_Class& w = g.WinEffects;
    w.winEffectsMode = 2, w.Ret1 = ret, w.Ret2 = 0.6 * ret;
    w.offsetMode = 1, w.DelOff[0] = 0.5 * ret, w.DelSplit = 0.3;
    w.zoneAveMode = 0, w.Pol = P;
    const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(0);
    const double tp = std::tan(P * deg);
    // Inverts alpha = (tan^2 Psi - tan^2 P) / (tan^2 Psi + tan^2 P) and beta = 2 tan Psi tan P cos
    // Delta / (tan^2 Psi + tan^2 P). Without windows, P 30 and Psi 35 have tan^2 of 0.3333 and
    // 0.4903, so alpha is about 0.1906, and 0.3333 * 1.1906 / 0.8094 returns 0.4903.
    const double t2 = tp * tp * (1 + ab.alpha) / (1 - ab.alpha);
    const double t = std::sqrt(t2);
    const double psi = std::atan(t) / deg;
    // acos returns 0 to 180 degrees, so delta0 has to stay well inside that range; 100 does.
    const double delta = std::acos(ab.beta * (t2 + tp * tp) / (2 * t * tp)) / deg;
    double psiW = psi0, deltaW = delta0;
    WinEffectsApplyPsiDelta(w, 5000, psiW, deltaW);
    shift = std::hypot(psiW - psi0, deltaW - delta0);
    EXPECT_GT((psi - psi0) * (psiW - psi0), 0) << "the windows move Psi the same way, " << ret;
    EXPECT_GT((delta - delta0) * (deltaW - delta0), 0) << "and Delta, " << ret;
    return std::hypot(psi - psiW, delta - deltaW);
  };
  double shift1, shift2;
  const double e1 = error(2.0, shift1), e2 = error(1.0, shift2);
  EXPECT_GT(shift1, 0.5) << "a first-order effect to compare with";
  EXPECT_LT(e1, 0.05 * shift1);
  // An error of second order falls by 2^2 = 4. A first-order remainder would give 2 and a
  // third-order one 8, both outside the accepted 3.4 to 4.6.
  EXPECT_NEAR(e1 / e2, 4.0, 0.6) << "halving the retardance quarters the difference";
}

TEST_F(PsgTrainTest, IdealPolarizerAndAnalyzerMatricesAndAnUnpolarisedBeam) {
  PSG_Class& g = *psg_;
  CalPoint p;
  p.pol = 0;
  const RMat4 m = g.Polarizer.ElementMatrix(p);
  const double want[16] = {0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(m.m[k], want[k]) << k;
  g.Polarizer.ps = 5;  // no periodic terms: exactly P0 - ps
  EXPECT_EQ(g.Polarizer.PolarizerAzimuth(30), 25);
  RMat4 a;
  g.AnalyzerMatrixSet(a, 5000, 0);
  Beam l, r;
  l.S0 = r.S0 = 1;
  // The sums are cleared first so that they hold the share of this one beam alone. With S0 = 1 and
  // no polarised part, an ideal analyzer passes half at every angle: 0.5 of DC and no second
  // harmonic.
  g.Dc = g.A2 = g.B2 = 0;
  g.PSGCalc_AccumulateBeam(r, a, l);
  EXPECT_EQ(g.Dc, 0.5);
  EXPECT_EQ(g.A2, 0.0);
  EXPECT_EQ(g.B2, 0.0);
}

// Every cached path gives the bits of the full evaluation, over points that
// change wavelength, slot and detector.
TEST_F(PsgTrainTest, CachedEvaluationsAreBitIdenticalToUncachedOnes) {
  PatternWithWindows();
  PSG_Class& g = *psg_;
  g.havewindows = 1;
  g.WinEffects.rmode = 2;
  g.WinEffects.rt1 = 0.7;
  g.WinEffects.rt2 = -0.4;
  g.ReferenceAnalyzer = 1;
  g.FourthHarmonics = 1;
  // The points share some keys and differ in others: 0 and 3 have the same wavelength and slot but
  // different detectors, 1 and 2 the same detector at different wavelengths. A value cached on too
  // few keys would show up.
  struct Case {
    double p, a, w;
    int det, slot;
  } cases[] = {{20, 70, 5000, 0, 0}, {-35, 70, 6300, 1, 1}, {60, 65, 4200, 1, 2},
               {85, 75, 5000, 2, 0}, {10, 70, 8000, 0, 3},  {-70, 60, 3000, 2, 1}};
  const int n = static_cast<int>(std::size(cases));
  for (int i = 0; i < n; ++i)
    Point(i, cases[i].p, cases[i].a, cases[i].w, cases[i].det, cases[i].slot);
  for (int s = 0; s < 4; ++s) Sample(s, 20 + 9 * s, 40 + 50 * s, 2 * s);
  for (int d = 0; d < 3; ++d) {
    g.Analyzer.As[static_cast<std::size_t>(d)] = 0.3 * d;
    g.Equalisation.Attn[static_cast<std::size_t>(d)] = 1 + 0.01 * d;
    g.Response.RespTables[static_cast<std::size_t>(d)].XyyTable_Add(4000, 0.01 * d, -0.02);
    g.Response.RespTables[static_cast<std::size_t>(d)].XyyTable_Add(7000, 0.03, 0.01 * d);
  }
  g.Equalisation.EqTables[1].XyyTable_Add(5000, 0.002, 0.04);
  g.PointCount = n;
  // Results are stored by point index, not by order of evaluation, so a reversed pass lines up
  // with a forward one. Reversing changes what was evaluated just before: point 2 follows point 1
  // going forward and point 3 going back.
  auto evaluate = [&](std::vector<double>& out, bool reversed) {
    out.assign(static_cast<std::size_t>(n) * 5, 0.0);
    for (int k = 0; k < n; ++k) {
      const int i = reversed ? n - 1 - k : k;
      const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(i);
      // A4 and RefA2 are members that the evaluation leaves behind, so they have to be read before
      // the next point is evaluated.
      const double v[5] = {ab.alpha, ab.beta, g.A4, g.RefA2,
                           g.CalPoints[static_cast<std::size_t>(i)].StokesFinal.s3};
      std::memcpy(&out[static_cast<std::size_t>(i) * 5], v, sizeof v);
    }
  };
  std::vector<double> plain, fit, valid, again;
  g.CalcCacheClear();
  evaluate(plain, false);
  g.CalcCacheFitMode();
  evaluate(fit, true);
  g.CalcCacheAllValid();
  evaluate(valid, false);
  evaluate(again, true);
  // memcmp also finds two equal NaN patterns identical, so the first result has to be a number for
  // the comparisons to mean something.
  ASSERT_TRUE(std::isfinite(plain[0]));
  EXPECT_EQ(std::memcmp(plain.data(), fit.data(), plain.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(plain.data(), valid.data(), plain.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(plain.data(), again.data(), plain.size() * sizeof(double)), 0);
}

TEST_F(PsgTrainTest, SampleTypesTwentyAndTenAndAnUnknownType) {
  PSG_Class& g = *psg_;
  g.PointCount = 1;
  Point(0, 30, 70);
  g.Sample.fts = 20;
  g.Sample.SlotN[0] = 0.8;
  g.Sample.SlotC[0] = 0.7;
  g.Sample.SlotS[0] = 0.5;
  g.PSGCalc_ModelAlphaBeta(0);
  EXPECT_EQ(g.Sample.SlotS[0], 0.0) << "1 - N^2 - C^2 < 0: S = 0 written back";

  g.Sample.fts = 10;
  const AlphaBeta none = g.PSGCalc_ModelAlphaBeta(0);
  EXPECT_TRUE(std::isnan(none.alpha));
  ASSERT_NE(g.TrainFailure, nullptr);
  EXPECT_STREQ(g.TrainFailure, "no sample model is installed");

  // With a sample model installed its matrix is applied: the same as the
  // general type with that matrix stored.
  const RMat4 model = RMat4Set(1, -0.3, 0, 0, -0.3, 1, 0, 0, 0, 0, 0.5, 0.6, 0, 0, -0.6, 0.5);
  zt::FakeHardwarePort port;
  port.modelMuellerAt = [&](double, double) { return model; };
  zt::ScopedPort<HardwarePort> scoped(port);
  const AlphaBeta viaModel = g.PSGCalc_ModelAlphaBeta(0);
  EXPECT_EQ(g.TrainFailure, nullptr);
  g.Sample.fts = 77;
  g.Sample.SampleMueller = model;
  const AlphaBeta stored = g.PSGCalc_ModelAlphaBeta(0);
  EXPECT_EQ(viaModel.alpha, stored.alpha);
  EXPECT_EQ(viaModel.beta, stored.beta);
  // At P 30 the light has S1 = cos 60 = 0.5. The matrix turns that into S0 = 1 - 0.3 * 0.5 = 0.85
  // and S1 = 0.5 - 0.3 = 0.2, so alpha is 0.2 / 0.85, about 0.235.
  EXPECT_NEAR(stored.alpha,
              (std::cos(60 * 3.141592653589793 / 180) - 0.3) /
                  (1 - 0.3 * std::cos(60 * 3.141592653589793 / 180)),
              1e-15);

  // An unknown type with the matrix as constructed (all zeros): no light, DC floor.
  g.Sample.SampleMueller = RMat4{};
  g.PSGCalc_ModelAlphaBeta(0);
  EXPECT_EQ(g.Dc, 1e-8);
}

TEST_F(PsgTrainTest, JonesAndInputStateTypes) {
  PSG_Class& g = *psg_;
  g.PointCount = 1;
  Point(0, 30, 70);
  // 501 with |rho|^2 + |Y|^2 + |Z|^2 >= 2: w = 1e-5 (psi 50: tan^2 > 1; Y
  // and Z at psi 45: 1 each).
  g.Sample.fts = 501;
  Sample(0, 50, 0, 0);
  AnisoAsp = {45, 0};
  AnisoAps = {45, 0};
  const RMat4 m = g.Sample.JonesSampleMatrix(0);
  const double t = std::tan(50 * 3.141592653589793 / 180);
  // tan^2 50 is about 1.4203, so the entry is about 1.7101. The term w^2 / 2 = 5e-11 exceeds the
  // tolerance, so the test notices if it is left out.
  EXPECT_NEAR(m.m[0], (t * t + 1e-10 + 1 + 1) / 2, 1e-12);
  // These are not members of the PSG, so a fresh object does not reset them and the test has to
  // put them back itself.
  AnisoAsp = AnisoAps = {0, 0};
  // 100: the recorded input state, S3 rebuilt from S0, S1, S2 for every beam.
  g.Sample.fts = 100;
  g.beampattern = 1;
  g.Sample.div = 1;
  // S0 = S1 = 1 with S2 = 0 leaves sqrt(1 - 1 - 0) = 0 for S3, so the recorded 0.7 has to vanish.
  // The fields s1 to s4 hold S0 to S3.
  g.CalPoints[0].InStokes = {1, 1, 0, 0.7};
  g.PSGCalc_ModelAlphaBeta(0);
  EXPECT_EQ(g.CalPoints[0].InStokes.s4, 0.0);
  for (int b = 0; b < 5; ++b) EXPECT_EQ(g.LightSets[1].Beams[b].S1, 1.0) << b;
  EXPECT_EQ(g.CalPoints[0].StokesFinal.s2, 1.0);
}

TEST_F(PsgTrainTest, ANewCalPointHasItsDefaults) {
  const CalPoint p;
  EXPECT_EQ(p.Weight, 1.0);
  EXPECT_EQ(p.Tol1 + p.Tol2 + p.Tol3, 0.003);
  EXPECT_EQ(p.StateP, 45.0);
  EXPECT_EQ(p.Aux1, -1.0);
  EXPECT_EQ(p.Aux2, -1.0);
  EXPECT_EQ(p.wvl, 5000.0);
  EXPECT_EQ(p.pol, 45.0);
  EXPECT_EQ(p.ang, 70.0);
  EXPECT_EQ(p.fcRaw.size(), 2u);
}

TEST_F(PsgTrainTest, StagesThatCannotBeComputedFailThePointAndSayWhy) {
  PSG_Class& g = *psg_;
  g.PointCount = 1;
  Point(0, 30, 70);
  // Each row leaves one cause of failure. The first has the compensator in place and a nonzero
  // attenuation; the second takes the compensator out, so calcmode 6 no longer matters and the
  // attenuation of 0 is reported.
  struct Case {
    int havewindows, comppresent;
    double attn;
    const char* reason;
  } cases[] = {{0, 1, 1, "the compensator's layer model is not available"},
               {0, 0, 0, "the detector's attenuation is 0"}};
  g.Retarder.calcmode = 6;  // a layer model with none installed
  for (const Case& c : cases) {
    g.havewindows = c.havewindows;
    g.comppresent = c.comppresent;
    g.Equalisation.Attn[0] = c.attn;
    const AlphaBeta ab = g.PSGCalc_ModelAlphaBeta(0);
    EXPECT_TRUE(std::isnan(ab.alpha)) << c.reason;
    ASSERT_NE(g.TrainFailure, nullptr) << c.reason;
    EXPECT_STREQ(g.TrainFailure, c.reason);
  }
  g.havewindows = g.comppresent = 0;
  g.Equalisation.Attn[0] = 1;
  EXPECT_TRUE(std::isnan(g.PSGCalc_ModelAlphaBeta(1).alpha)) << "beyond the points in use";
}

TEST_F(PsgTrainTest, StorageIsClampedToItsMaximaAndGrowsByHalf) {
  PSG_Class& g = *psg_;
  // The expected size is (n + 2) * m after clamping: (50 + 2) * 1 = 52, (300 + 2) * 3 = 906, (2000
  // + 2) * 1 = 2002.
  struct Case {
    int maxPoints, n, m;
    std::size_t sets;
    const char* why;
  } cases[] = {{2000, 10, 0, 52, "n raised to 50, m to 1"},
               {2000, 300, 3, 302 * 3, "within the limits"},
               {20, 1 << 30, 1, 2002, "MaxPoints below 50: still bounded by 2000"},
               {2000, -5, -5, 52, "negative counts"}};
  for (const Case& c : cases) {
    g.MaxPoints = c.maxPoints;
    EXPECT_EQ(g.PSGCalc_AllocStorage(c.n, c.m), 0) << c.why;
    EXPECT_EQ(g.LightSets.Size(), c.sets) << c.why;
    EXPECT_EQ(g.ResponseSets.Size(), c.sets) << c.why;
    EXPECT_EQ(g.CalPoints.Size(), c.sets) << c.why;
  }
  g.MaxPoints = 2000;
  g.PSGCalc_AllocStorage(50, 1);
  EXPECT_EQ(g.PSGCalc_EnsureCapacity(51), 0) << "room for index 51";
  EXPECT_EQ(g.PSGCalc_EnsureCapacity(60), 1);
  EXPECT_EQ(g.CalPoints.Size(), 93u) << "(91 + 2) x 1";
  // The limit now lies below the 91 points already allotted, so nothing grows and the answer is 0,
  // the same as when there is room. The size shows which of the two it was.
  g.MaxPoints = 90;
  EXPECT_EQ(g.PSGCalc_EnsureCapacity(200), 0) << "the room has reached MaxPoints";
  EXPECT_EQ(g.CalPoints.Size(), 93u);
}

TEST_F(PsgTrainTest, ParameterMapLimitsAParameterToItsDetectorOrSlot) {
  PSG_Class& g = *psg_;
  double a = 0, b = 0;
  g.SRFit_AddParm(&a, "a", -1, 1, 0, 0);
  g.SRFit_AddParm(&b, "b", -1, 1, 0, 0);
  Point(0, 0, 70, 5000, 2, 4);
  Point(1, 0, 70, 5000, 1, 4);
  Point(2, 0, 70, 5000, 2, 3);
  // -1 sets no limit: parameter 0 counts for detector 2 in whatever slot, parameter 1 for slot 4
  // on whatever detector. Point 1 is on detector 1, so parameter 0 skips it; point 2 is in slot 3,
  // so parameter 1 does.
  g.FitParmDetSet(0, 2, -1);
  g.FitParmDetSet(1, -1, 4);
  const int want[2][3] = {{1, 0, 1}, {1, 1, 0}};
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.PSGCalc_ParmAffectsPoint(p, i), want[p][i]) << p << i;
  g.PSGCalc_Clear();
  EXPECT_EQ(g.PSGCalc_ParmAffectsPoint(0, 1), 1);
  EXPECT_EQ(g.PSGCalc_ParmAffectsPoint(1, 2), 1);
}

}  // namespace
