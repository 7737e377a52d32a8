// The calibration fit drivers on points the train synthesised from TRUE
// constants (offline, no link), with seeded Gaussian noise at the sigma
// AddData gives a stored point at its noise floor. The fitter's bars are
// 90 % bars (1.65 sigma): a recovered value lies within 4 of them of the
// truth; over 40 seeds the spread of a constant over its mean one-sigma
// bar (bar / 1.65) lies in 0.6..1.5, which an honest bar leaves with
// probability 1e-4. Without noise the drivers reach the truth itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "fit/srfit.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/retarder_optics.h"
#include "tests/hardware/psg/cal_bar_honesty.h"
#include "tests/support/test_home.h"

namespace {

constexpr double kCalDrvSigma = 0.0005;

// The TRUE constants of the instrument the points come from.
struct CalDrvTruth {
  double ps = 1.3;
  double as[8] = {12.0, 25.0, 0, -6.0};
  double attn[8] = {1.08, 0.93, 1, 1.04};
  double psi[21] = {30, 42, 55, 25, 38, 48};
  double del[21] = {80, 120, 60, 150, 100, 70};
  double azoff = 0.12, eloff = -0.08, k = 11.25;
};

class CalDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    DL_Calib = 0;
    DDE_mode = 0;
    DDE_Args.clear();
  }
  void TearDown() override {
    DDE_mode = 0;
    DDE_Args.clear();
    DL_Calib = 0;
    psg_.reset();
    RetarderMaterialSet(5);
    ResetProfileFilesState();
  }
  static void Options(const char* args) {
    DDE_mode = 1;
    DDE_Args = args;
  }
  void Alloc(int n) {
    ASSERT_EQ(psg_->PSGCalc_AllocStorage(n + 2, 1), 0);
    psg_->SavedCount = 0;
  }
  // n points of a detector and slot over half a polarizer turn (the
  // pattern's range), then nr with the retarder in the beam at the tilts of
  // a retarder pattern.
  void AddSlot(int det, int slot, double wvl, int n, int nr, double ang = 70) {
    PSG_Class& g = *psg_;
    for (int k = 0; k < n + nr; ++k) {
      CalPoint p;
      p.pol = -80.0 + 180.0 * (k % n) / n + 3.0 * (k / n);
      p.wvl = wvl;
      p.ang = ang;
      p.Slot = slot;
      p.Detector = det;
      p.dAlpha = p.dBeta = kCalDrvSigma;
      p.RetarderFlag = k >= n ? 1 : 0;
      const int j = k - n;
      p.az = k >= n ? 4.0 * ((j / 4) % 5) - 8.0 : 0.0;
      p.el = k >= n ? 3.0 * (j % 4) - 4.5 : 0.0;
      p.grating = 0;
      g.SavedCalPoints[static_cast<std::size_t>(g.SavedCount++)] = p;
    }
  }
  // The true constants in place, the measured pairs from the train with
  // noise at each point's sigma, every stored point a working point.
  void Synthesise(const CalDrvTruth& t, unsigned seed, double noise, bool retarder) {
    PSG_Class& g = *psg_;
    g.Polarizer.ps = t.ps;
    for (int d = 0; d < 8; ++d) {
      g.Analyzer.As[static_cast<std::size_t>(d)] = t.as[d];
      g.Equalisation.Attn[static_cast<std::size_t>(d)] = t.attn[d];
    }
    for (int s = 0; s < 21; ++s) {
      g.Sample.SlotPsi[s] = t.psi[s] != 0 ? t.psi[s] : 45;
      g.Sample.SlotDelta[s] = t.del[s];
    }
    g.comppresent = retarder ? 1 : 0;
    g.Retarder.calcmode = 5;
    g.Retarder.K = t.k;
    g.Retarder.azoff = t.azoff;
    g.Retarder.eloff = t.eloff;
    g.CalWorkingSelect([](const CalPoint&) { return true; });
    g.CalcCacheClear();
    g.CacheSnap.forceRefresh = 1;
    g.CalSetsGenerate(-1);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int k = 0; k < g.SavedCount; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      ASSERT_TRUE(std::isfinite(p.AlphaGen)) << k;
      p.AlphaMeas = p.AlphaGen + noise * p.dAlpha * gauss(rng);
      p.BetaMeas = p.BetaGen + noise * p.dBeta * gauss(rng);
      g.SavedCalPoints[static_cast<std::size_t>(k)] = p;
    }
  }
  // The start a calibration has: nominal constants, away from the truth.
  void Start() {
    PSG_Class& g = *psg_;
    g.Polarizer.ps = 0;
    for (int d = 0; d < 8; ++d) {
      g.Analyzer.As[static_cast<std::size_t>(d)] = 0;
      g.Equalisation.Attn[static_cast<std::size_t>(d)] = 1;
    }
    for (int s = 0; s < 21; ++s) {
      g.Sample.SlotPsi[s] = 45;
      g.Sample.SlotDelta[s] = 90;
    }
    g.Retarder.K = 0;
    g.Retarder.azoff = g.Retarder.eloff = 0;
    g.CalcCacheClear();
    g.CacheSnap.forceRefresh = 1;
  }
  std::string DiagnoseLog() const { return zt::ReadFileBytes(home_.file("diagnose.log")); }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

void CalDrvExpect(const std::vector<CalDrvValue>& values, double noise, const char* what) {
  for (const CalDrvValue& v : values) {
    if (noise == 0.0) {
      EXPECT_NEAR(v.value, v.truth, v.exact) << what << " " << v.name;
    } else {
      EXPECT_GT(v.bar, 0) << what << " " << v.name;
      EXPECT_LT(std::fabs(v.value - v.truth), 4 * v.bar)
          << what << " " << v.name << " = " << v.value << " bar " << v.bar;
    }
  }
}

// ---- FCalV ----

std::vector<CalDrvValue> CalDrvFCalVValues(PSG_Class& g, const CalDrvTruth& t) {
  return {{"Ps", g.Polarizer.ps, g.Polarizer.PsErr, t.ps, 1e-6},
          {"As", g.Analyzer.As[0], g.Analyzer.AsErr[0], t.as[0], 1e-6},
          {"Attn", g.Equalisation.Attn[0], g.Equalisation.AttnErr[0], t.attn[0], 1e-6 * t.attn[0]},
          {"Psi", g.Sample.SlotPsi[0], g.Sample.SlotPsiErr[0], t.psi[0], 1e-6},
          {"Del", g.Sample.SlotDelta[0], g.Sample.SlotDeltaErr[0], t.del[0], 1e-6}};
}

TEST_F(CalDriverTest, FCalVRecoversPsAsAttnAndTheSlot) {
  const CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    Alloc(60);
    AddSlot(0, 0, 5000, 40, 0);
    Synthesise(t, 7, noise, false);
    Start();
    const double chi = psg_->FCalV(1, 0, 0);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    CalDrvExpect(CalDrvFCalVValues(*psg_, t), noise, "FCalV");
    // Every stored point is a working point again.
    EXPECT_EQ(psg_->PointCount, psg_->SavedCount);
    TearDown();
  }
}

// The wrong model: the points pass the retarder tilted, the train leaves it
// out.
void CalDrvTiltAll(PSG_Class& g) {
  for (int k = 0; k < g.SavedCount; ++k) {
    CalPoint& p = g.SavedCalPoints[static_cast<std::size_t>(k)];
    p.az = 6.0 * (k % 3) - 6.0;
    p.el = 4.0 * (k % 2);
  }
}

TEST_F(CalDriverTest, FCalVBarsAreHonestAndAWrongModelIsCaught) {
  const CalDrvTruth t;
  const CalDrvRun fcalv = [&](unsigned seed, bool wrong) {
    SetUp();
    Alloc(40);
    AddSlot(0, 0, 5000, 30, 0);
    if (wrong) CalDrvTiltAll(*psg_);
    Synthesise(t, seed, 1.0, wrong);
    Start();
    psg_->FCalV(1, 0, 0);
    const auto v = CalDrvFCalVValues(*psg_, t);
    TearDown();
    return v;
  };
  EXPECT_EQ(CalDrvHonesty(fcalv, false), "");
  EXPECT_NE(CalDrvHonesty(fcalv, true), "");
}

TEST_F(CalDriverTest, FCalAllBarsAreHonestAndAWrongModelIsCaught) {
  const CalDrvTruth t;
  const CalDrvRun fcalall = [&](unsigned seed, bool wrong) {
    SetUp();
    Alloc(60);
    AddSlot(3, 3, 5000, 25, 0);
    AddSlot(1, 1, 5000, 25, 0);
    if (wrong) CalDrvTiltAll(*psg_);
    Synthesise(t, seed, 1.0, wrong);
    Start();
    psg_->comppresent = 0;
    psg_->FCalAll(1);
    PSG_Class& g = *psg_;
    std::vector<CalDrvValue> v = {
        {"Ps", g.Polarizer.ps, g.Polarizer.PsErr, t.ps, 0},
        {"As1", g.Analyzer.As[1], g.Analyzer.AsErr[1], t.as[1], 0},
        {"As3", g.Analyzer.As[3], g.Analyzer.AsErr[3], t.as[3] + 180, 0},
        {"Attn1", g.Equalisation.Attn[1], g.Equalisation.AttnErr[1], t.attn[1], 0},
        {"Attn3", g.Equalisation.Attn[3], g.Equalisation.AttnErr[3], t.attn[3], 0},
        {"Psi3", g.Sample.SlotPsi[3], g.Sample.SlotPsiErr[3], t.psi[3], 0},
        {"Del1", g.Sample.SlotDelta[1], g.Sample.SlotDeltaErr[1], t.del[1], 0}};
    TearDown();
    return v;
  };
  EXPECT_EQ(CalDrvHonesty(fcalall, false), "");
  EXPECT_NE(CalDrvHonesty(fcalall, true), "");
}

TEST_F(CalDriverTest, FCalCompBarsAreHonest) {
  const CalDrvTruth t;
  const CalDrvRun fcalcomp = [&](unsigned seed, bool) {
    SetUp();
    Alloc(80);
    AddSlot(0, 0, 5000, 30, 40);
    Synthesise(t, seed, 1.0, true);
    Start();
    psg_->Retarder.K = t.k - 1.5;
    Options("fitk");
    psg_->FCalComp(1, 0, 0);
    PSG_Class& g = *psg_;
    std::vector<CalDrvValue> v = {{"AzOff", g.Retarder.azoff, g.calErr.AzOff, t.azoff, 0},
                                  {"ElOff", g.Retarder.eloff, g.calErr.ElOff, t.eloff, 0},
                                  {"K", g.Retarder.K, g.calErr.K, t.k, 0}};
    TearDown();
    return v;
  };
  EXPECT_EQ(CalDrvHonesty(fcalcomp, false), "");
}

TEST_F(CalDriverTest, FCalVEdgeCases) {
  const CalDrvTruth t;
  // 3 points: an evaluation only, the constants unchanged, the points
  // restored; 4: a fit.
  for (int n : {3, 4}) {
    SetUp();
    Alloc(20);
    AddSlot(0, 0, 5000, n, 0);
    AddSlot(1, 1, 5000, 6, 0);
    Synthesise(t, 3, 0, false);
    Start();
    psg_->Analyzer.As[0] = 10;
    // A reduction left the train on N, C, S: the fit takes the slot's Psi
    // and Delta again; an evaluation alone leaves everything as it was.
    psg_->Sample.fts = 2;
    psg_->FCalV(1, 0, 0);
    EXPECT_EQ(psg_->Sample.fts, n == 3 ? 2 : 0);
    EXPECT_EQ(psg_->PointCount, n + 6) << n;
    if (n == 3)
      EXPECT_EQ(psg_->Analyzer.As[0], 10);
    else
      EXPECT_NEAR(psg_->Analyzer.As[0], t.as[0], 1e-6);
    TearDown();
  }
  // Straight through: Psi 45 and Delta 0 kept, Ps and Delta not fitted.
  SetUp();
  Alloc(40);
  AddSlot(0, 0, 5000, 30, 0, 90);
  CalDrvTruth thru = t;
  thru.psi[0] = 45;
  thru.del[0] = 0;
  Synthesise(thru, 3, 0, false);
  Start();
  Options("sthru psifixed");
  psg_->FCalV(1, 0, 0);
  EXPECT_EQ(psg_->Sample.SlotPsi[0], 45);
  EXPECT_EQ(psg_->Sample.SlotDelta[0], 0);
  EXPECT_LT(psg_->SRFit_FindParm("Ps"), 0);
  EXPECT_LT(psg_->SRFit_FindParm("Del"), 0);
  EXPECT_GE(psg_->SRFit_FindParm("As"), 0);
}

// A driver whose fit cannot give a number hands back the constants it
// started with, never half-fitted ones.
TEST_F(CalDriverTest, AFailedDriverReturnsTheFailureAndTheStartConstants) {
  const CalDrvTruth t;
  Alloc(40);
  AddSlot(0, 0, 5000, 30, 0);
  Synthesise(t, 3, 0, false);
  for (int k = 0; k < psg_->SavedCount; ++k)
    psg_->SavedCalPoints[static_cast<std::size_t>(k)].AlphaMeas = std::nan("");
  Start();
  psg_->Polarizer.ps = 0.7;
  psg_->Analyzer.As[0] = 3;
  // The coarse type sets Ps from the weakest modulation before it fits.
  const double chi = psg_->FCalV(0, 0, 0);
  EXPECT_FALSE(chi < 8e99) << chi;
  EXPECT_EQ(psg_->Polarizer.ps, 0.7);
  EXPECT_EQ(psg_->Analyzer.As[0], 3);
  EXPECT_EQ(psg_->Equalisation.Attn[0], 1);
  EXPECT_EQ(psg_->Sample.SlotPsi[0], 45);
}

// ---- FCalNth ----

TEST_F(CalDriverTest, FCalNthRecoversItsDetectorAndSlot) {
  CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    Alloc(80);
    AddSlot(2, 5, 6000, 30, 6);
    AddSlot(0, 0, 5000, 20, 0);
    t.as[2] = 33;
    t.attn[2] = 0.95;
    t.psi[5] = 35;
    t.del[5] = 110;
    Synthesise(t, 11, noise, true);
    Start();
    // Ps and the retarder's constants come from the fits before this one;
    // this fit does not vary them.
    psg_->Polarizer.ps = t.ps;
    psg_->Retarder.K = t.k;
    psg_->Retarder.azoff = t.azoff;
    psg_->Retarder.eloff = t.eloff;
    const double chi = psg_->FCalNth(1, 2, 5);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    PSG_Class& g = *psg_;
    CalDrvExpect({{"As", g.Analyzer.As[2], g.Analyzer.AsErr[2], t.as[2], 1e-6},
                  {"Attn", g.Equalisation.Attn[2], g.Equalisation.AttnErr[2], t.attn[2], 1e-6},
                  {"Psi", g.Sample.SlotPsi[5], g.Sample.SlotPsiErr[5], t.psi[5], 1e-6},
                  {"Del", g.Sample.SlotDelta[5], g.Sample.SlotDeltaErr[5], t.del[5], 1e-6}},
                 noise, "FCalNth");
    // Points taken with the retarder never enter; the detector's others
    // are untouched.
    EXPECT_EQ(g.PointCount, g.SavedCount);
    EXPECT_EQ(g.Analyzer.As[0], 0);
    TearDown();
  }
}

TEST_F(CalDriverTest, FCalNthAndFCalAllFitSevenPointsWithTheRetarderNotSix) {
  const CalDrvTruth t;
  struct Case {
    int points;
    bool retarder;
    bool fits;
  } cases[] = {{3, false, false}, {4, false, true}, {6, true, false}, {7, true, true}};
  for (const Case& c : cases) {
    for (int driver = 0; driver < 2; ++driver) {
      SetUp();
      Alloc(20);
      AddSlot(1, 1, 5000, c.points, 0);
      Synthesise(t, 5, 0, c.retarder);
      Start();
      psg_->Analyzer.As[1] = 20;
      if (driver == 0)
        psg_->FCalNth(1, 1, 1);
      else
        psg_->FCalAll(1);
      const bool fitted = psg_->Analyzer.As[1] != 20;
      EXPECT_EQ(fitted, c.fits) << c.points << " retarder " << c.retarder << " driver " << driver;
      EXPECT_EQ(psg_->PointCount, c.points);
      TearDown();
    }
  }
}

// ---- FCalAll ----

TEST_F(CalDriverTest, FCalAllRecoversTheSharedPsWithEachDetector) {
  const CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    Alloc(80);
    // Detectors 1 and 3 with their own slots; a point whose detector is not
    // its slot stays out.
    AddSlot(3, 3, 5000, 30, 0);
    AddSlot(1, 1, 5000, 30, 0);
    AddSlot(1, 2, 5000, 10, 0);
    Synthesise(t, 13, noise, false);
    Start();
    psg_->fitLog = 1;
    const double chi = psg_->FCalAll(1);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    PSG_Class& g = *psg_;
    CalDrvExpect({{"Ps", g.Polarizer.ps, g.Polarizer.PsErr, t.ps, 1e-6},
                  {"As1", g.Analyzer.As[1], g.Analyzer.AsErr[1], t.as[1], 1e-6},
                  {"As3", g.Analyzer.As[3], g.Analyzer.AsErr[3], t.as[3] + 180, 1e-6},
                  {"Attn1", g.Equalisation.Attn[1], g.Equalisation.AttnErr[1], t.attn[1], 1e-6},
                  {"Attn3", g.Equalisation.Attn[3], g.Equalisation.AttnErr[3], t.attn[3], 1e-6},
                  {"Psi1", g.Sample.SlotPsi[1], g.Sample.SlotPsiErr[1], t.psi[1], 1e-6},
                  {"Del3", g.Sample.SlotDelta[3], g.Sample.SlotDeltaErr[3], t.del[3], 1e-6}},
                 noise, "FCalAll");
    EXPECT_EQ(g.Sample.SlotPsi[2], 45);
    const std::string log = DiagnoseLog();
    EXPECT_NE(log.find("FCalAll: type=1, list=0xa, Num=60, bnum=70, adet=1"), std::string::npos);
    // Detector 3 is registered first.
    const std::size_t first = log.find("FCAll0b");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(log.find("<Psi3>", first), log.find("<Psi1>", first));
    TearDown();
  }
}

// ---- FCalComp and the per-slot fits ----

TEST_F(CalDriverTest, FCalCompAddsTheRetarderOffsetsAndK) {
  const CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    Alloc(80);
    AddSlot(0, 0, 5000, 30, 40);
    Synthesise(t, 19, noise, true);
    Start();
    psg_->Retarder.K = t.k - 1.5;
    Options("fitk");
    const double chi = psg_->FCalComp(1, 0, 0);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    PSG_Class& g = *psg_;
    CalDrvExpect({{"Ps", g.Polarizer.ps, g.Polarizer.PsErr, t.ps, 1e-6},
                  {"As", g.Analyzer.As[0], g.Analyzer.AsErr[0], t.as[0], 1e-6},
                  {"Attn", g.Equalisation.Attn[0], g.Equalisation.AttnErr[0], t.attn[0], 1e-6},
                  {"AzOff", g.Retarder.azoff, g.calErr.AzOff, t.azoff, 1e-6},
                  {"ElOff", g.Retarder.eloff, g.calErr.ElOff, t.eloff, 1e-6},
                  {"K", g.Retarder.K, g.calErr.K, t.k, 1e-4},
                  {"Psi", g.Sample.SlotPsi[0], g.Sample.SlotPsiErr[0], t.psi[0], 1e-6},
                  {"Del", g.Sample.SlotDelta[0], g.Sample.SlotDeltaErr[0], t.del[0], 1e-6}},
                 noise, "FCalComp");
    TearDown();
  }
}

// The coarse type starts Ps from nothing (+-110) and escalates its grid
// while Ps or the offsets stay poorly determined; it still lands on the
// truth.
TEST_F(CalDriverTest, FCalCompCoarseTypeFindsTheConstantsFromNominal) {
  const CalDrvTruth t;
  Alloc(80);
  AddSlot(0, 0, 5000, 30, 40);
  Synthesise(t, 61, 0, true);
  Start();
  psg_->Retarder.K = t.k;
  const double chi = psg_->FCalComp(0, 0, 0);
  EXPECT_LT(chi, 1e-6);
  EXPECT_NEAR(psg_->Polarizer.ps, t.ps, 1e-6);
  EXPECT_NEAR(psg_->Retarder.azoff, t.azoff, 1e-6);
  EXPECT_NEAR(psg_->Sample.SlotDelta[0], t.del[0], 1e-6);
}

TEST_F(CalDriverTest, CompensatorFitsEdgeCases) {
  const CalDrvTruth t;
  // No retarder: -999 from both retarder drivers, nothing changed.
  Alloc(40);
  AddSlot(0, 0, 5000, 30, 0);
  Synthesise(t, 3, 0, false);
  Start();
  EXPECT_EQ(psg_->FCalComp(1, 0, 0), -999);
  EXPECT_EQ(psg_->FCalCmp18(18), -999);
  EXPECT_EQ(psg_->Polarizer.ps, 0);
  // "calcmodefit=" sets the mode before anything else; the retarder fit
  // clamps it to 4..5.
  struct Case {
    const char* args;
    int mode;
  } cases[] = {{"calcmodefit=9", 5}, {"calcmodefit=1", 4}, {"calcmodefit=4", 4}};
  for (const Case& c : cases) {
    SetUp();
    Alloc(10);
    AddSlot(0, 0, 5000, 4, 0);
    Synthesise(t, 3, 0, true);
    Options(c.args);
    psg_->FCalCmp18(18);
    EXPECT_EQ(psg_->CalcMode, c.mode) << c.args;
    TearDown();
  }
  // Six points with the retarder evaluate only; seven fit.
  for (int n : {6, 7}) {
    SetUp();
    Alloc(10);
    AddSlot(0, 0, 5000, 3, n - 3);
    Synthesise(t, 3, 0, true);
    Start();
    psg_->Sample.div = 0.4;
    psg_->FCalComp(1, 0, 0);
    EXPECT_EQ(psg_->Polarizer.ps != 0, n == 7) << n;
    EXPECT_EQ(psg_->Sample.div, 0.4);
    TearDown();
  }
}

TEST_F(CalDriverTest, PerSlotFitsKeepTheBestSlotAndSpanTheWindowRange) {
  const CalDrvTruth t;
  Alloc(120);
  // A slot of 5 points with 3 retarder points gets FCalV only; slots of 4
  // or fewer are skipped.
  AddSlot(0, 0, 3000, 30, 20);
  AddSlot(0, 1, 9000, 30, 20);
  AddSlot(0, 2, 6000, 2, 3);
  AddSlot(0, 3, 7000, 2, 2);
  Synthesise(t, 23, 0, true);
  Start();
  // The per-slot compensator fit (type 2) does not fit the offsets.
  psg_->Retarder.K = t.k;
  psg_->Retarder.azoff = t.azoff;
  psg_->Retarder.eloff = t.eloff;
  psg_->fitLog = 1;
  for (double& w : psg_->calSlotWvl) w = -1;
  psg_->FitCalVisComp(0);
  EXPECT_EQ(psg_->WinEffects.CalWvlMin, 3000);
  EXPECT_EQ(psg_->WinEffects.CalWvlMax, 9000);
  EXPECT_EQ(psg_->calSlotWvl[2], 6000);
  EXPECT_EQ(psg_->calSlotWvl[3], -1);
  EXPECT_NEAR(psg_->Polarizer.ps, t.ps, 1e-6);
  EXPECT_NEAR(psg_->psas[1][0], t.ps, 1e-6);
  EXPECT_NEAR(psg_->psas[1][1], t.as[0], 1e-6);
  const std::string log = DiagnoseLog();
  const std::size_t slot2 = log.find("psidelslot=2, mseA=");
  ASSERT_NE(slot2, std::string::npos);
  // mseB is mseA: no FCalComp ran for it.
  const std::string line = log.substr(slot2, log.find('\n', slot2) - slot2);
  const std::size_t a = line.find("mseA="), b = line.find("mseB=");
  EXPECT_EQ(line.substr(a + 5, line.find(' ', a) - a - 5),
            line.substr(b + 5, line.find(' ', b) - b - 5));
  EXPECT_EQ(psg_->PointCount, psg_->SavedCount);
}

// ---- FCalCmp18 ----

// Three wavelength slots of one detector, each with points without and
// with the retarder.
class CalCmp18Test : public CalDriverTest {
 protected:
  void Pattern(int n, int nr) {
    Alloc(3 * (n + nr) + 2);
    AddSlot(0, 0, 4000, n, nr);
    AddSlot(0, 1, 6000, n, nr);
    AddSlot(0, 2, 8000, n, nr);
  }
  void StartNear(const CalDrvTruth& t) {
    Start();
    psg_->Retarder.K = t.k - 1.5;
  }
};

TEST_F(CalCmp18Test, RecoversTheBasicConstantsAndK) {
  const CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    Pattern(20, 40);
    Synthesise(t, 29, noise, true);
    StartNear(t);
    const double chi = psg_->FCalComp(18, 0, 0);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    PSG_Class& g = *psg_;
    CalDrvExpect({{"Ps", g.Polarizer.ps, g.Polarizer.PsErr, t.ps, 1e-6},
                  {"As0", g.Analyzer.As[0], g.Analyzer.AsErr[0], t.as[0], 1e-6},
                  {"Attn0", g.Equalisation.Attn[0], g.Equalisation.AttnErr[0], t.attn[0], 1e-6},
                  {"AzOff", g.Retarder.azoff, g.calErr.AzOff, t.azoff, 1e-6},
                  {"ElOff", g.Retarder.eloff, g.calErr.ElOff, t.eloff, 1e-6},
                  {"K", g.Retarder.K, g.calErr.K, t.k, 1e-4},
                  {"Psi2", g.Sample.SlotPsi[2], g.Sample.SlotPsiErr[2], t.psi[2], 1e-6},
                  {"Del1", g.Sample.SlotDelta[1], g.Sample.SlotDeltaErr[1], t.del[1], 1e-6}},
                 noise, "FCalCmp18");
    EXPECT_EQ(g.PointCount, g.SavedCount);
    TearDown();
  }
}

TEST_F(CalCmp18Test, TheOptionGroupsRecoverTheirTerms) {
  const CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    // K, K1 and K2 shape the plate's dispersion: six wavelengths hold them
    // apart.
    Alloc(6 * 76 + 2);
    for (int s = 0; s < 6; ++s) AddSlot(0, s, 2500 + 1500 * s, 16, 60);
    PSG_Class& g = *psg_;
    RetarderElement& r = g.Retarder;
    r.K1 = 12, r.K2 = -20, r.g1 = 5, r.g3 = -4, r.wax = 3, r.wbx = -2, r.way = 2.5, r.wby = -1.5;
    Synthesise(t, 31, noise, true);
    StartNear(t);
    r.K1 = r.K2 = r.g1 = r.g3 = r.wax = r.wbx = r.way = r.wby = 0;
    Options("fitk1 fitk2 fitgg fitww");
    const double chi = g.FCalCmp18(18);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    CalDrvExpect({{"K", r.K, g.calErr.K, t.k, 1e-4},
                  {"K1", r.K1, g.calErr.K1, 12, 1e-4},
                  {"K2", r.K2, g.calErr.K2, -20, 1e-4},
                  {"g1", r.g1, g.calErr.g1, 5, 1e-4},
                  {"g3", r.g3, g.calErr.g3, -4, 1e-4},
                  {"wax", r.wax, g.calErr.wax, 3, 1e-4},
                  {"wbx", r.wbx, g.calErr.wbx, -2, 1e-4},
                  {"way", r.way, g.calErr.way, 2.5, 1e-4},
                  {"wby", r.wby, g.calErr.wby, -1.5, 1e-4},
                  {"AzOff", r.azoff, g.calErr.AzOff, t.azoff, 1e-6}},
                 noise, "FCalCmp18 options");
    // Each TRUE term stands at least 10 bars from the value its pruning
    // trial holds it at (0), so that the pruning keeps it free.
    if (noise != 0.0) {
      for (const auto& [name, truth, bar] : {std::tuple{"K1", 12.0, g.calErr.K1},
                                             {"K2", -20.0, g.calErr.K2},
                                             {"g1", 5.0, g.calErr.g1},
                                             {"g3", -4.0, g.calErr.g3},
                                             {"wax", 3.0, g.calErr.wax},
                                             {"wbx", -2.0, g.calErr.wbx},
                                             {"way", 2.5, g.calErr.way},
                                             {"wby", -1.5, g.calErr.wby}})
        EXPECT_GT(std::fabs(truth), 10 * bar) << name;
    }
    TearDown();
  }
}

// The order of the stage lines is what the operators read: a golden list.
TEST_F(CalCmp18Test, StageLabelsFollowTheGoldenOrder) {
  const CalDrvTruth t;
  Pattern(12, 20);
  Synthesise(t, 37, 1.0, true);
  StartNear(t);
  psg_->fitLog = 1;
  Options("fitk1");
  psg_->FCalCmp18(18);
  std::vector<std::string> labels;
  const std::string log = DiagnoseLog();
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    // The stage line follows its time stamp.
    std::size_t label = line.find("FC18");
    if (label == std::string::npos) label = line.find("FCtwk18");
    if (label != std::string::npos)
      labels.push_back(line.substr(label, line.find_first_of(" :", label) - label));
    at = end + 1;
  }
  const std::vector<std::string> golden = {"FC18a0",    "FC18a50", "FC18K",       "FC18k1",
                                           "FC18smpdp", "FC18jit", "FC18twkDone", "FCtwk18done",
                                           "FC18f1c5",  "FC18f1",  "FC18f2c5",    "FC18f2",
                                           "FC18f3c5",  "FC18f3",  "FC18fin0",    "FC18fin50"};
  EXPECT_EQ(labels, golden);
  const std::string messages = zt::ReadFileBytes(home_.file("current.log"));
  std::size_t at = 0;
  for (const char* stage : {"AR sys cal stage 1 chisq=", "AR sys cal stage -K1- chisq=",
                            "AR sys cal stage -smpdepol- chisq=", "AR sys cal stage f1 chisq=",
                            "AR sys cal stage f2 chisq=", "AR sys cal stage f3 chisq="}) {
    at = messages.find(stage, at);
    EXPECT_NE(at, std::string::npos) << stage;
  }
}

TEST_F(CalCmp18Test, GroupModeFitsTheStateTermsAndSkipsTheSingleOnes) {
  const CalDrvTruth t;
  struct Case {
    const char* args;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"fitgr2 fitgg",
       {"FC18gr2k2", "FC18gr4kgg0", "FC18gg13"},
       {"FC18K ", "FC18gg ", "FC18gr4k2"}},
      {"fitgr3", {"FC18gr3k2", "FC18gr3gg0"}, {"FC18K ", "FC18gg13"}},
      {"fitgg", {"FC18K ", "FC18gg ", "FC18gg13"}, {"FC18gr"}},
  };
  for (const Case& c : cases) {
    SetUp();
    zt::WriteFileBytes(home_.file("diagnose.log"), "");
    Pattern(8, 12);
    Synthesise(t, 47, 1.0, true);
    StartNear(t);
    psg_->fitLog = 1;
    Options(c.args);
    psg_->FCalCmp18(18);
    const std::string log = DiagnoseLog();
    for (const char* label : c.present)
      EXPECT_NE(log.find(label), std::string::npos) << c.args << " " << label;
    for (const char* label : c.absent)
      EXPECT_EQ(log.find(label), std::string::npos) << c.args << " " << label;
    TearDown();
  }
  // A slot measured straight through (90 degrees) is no sample: Psi 45,
  // Delta 0, no parameter of its own.
  SetUp();
  Alloc(80);
  AddSlot(0, 0, 5000, 12, 20);
  AddSlot(0, 1, 6000, 12, 20, 90);
  CalDrvTruth thru = t;
  thru.psi[1] = 45;
  thru.del[1] = 0;
  Synthesise(thru, 53, 1.0, true);
  StartNear(t);
  psg_->Sample.SlotDelta[1] = 33;
  psg_->FCalCmp18(18);
  EXPECT_EQ(psg_->Sample.SlotPsi[1], 45);
  EXPECT_EQ(psg_->Sample.SlotDelta[1], 0);
  EXPECT_LT(psg_->SRFit_FindParm("Psi1"), 0);
  EXPECT_GE(psg_->SRFit_FindParm("Psi0"), 0);
}

// ---- FCalV_multiwvl ----

class CalMultiwvlTest : public CalDriverTest {
 protected:
  void Windows(double lo, double hi, int n, int level) {
    Alloc(3 * n + 2);
    AddSlot(0, 0, lo, n, 0);
    AddSlot(0, 1, std::sqrt(lo * hi), n, 0);
    AddSlot(0, 2, hi, n, 0);
    PSG_Class& g = *psg_;
    g.havewindows = 0;
    g.calcwindows = 3;
    g.WinEffects.winEffectsMode = 2;
    g.WinEffects.Ret1 = 1.5;
    g.WinEffects.Ret2 = 0.8;
    g.WinEffects.Disp1 = 0.05;
    g.win1 = g.win2 = 1;
    g.something = 1;
    g.level = level;
  }
};

TEST_F(CalMultiwvlTest, RecoversTheWindowRetardancesAndDisp1) {
  const CalDrvTruth t;
  for (double noise : {0.0, 1.0}) {
    SetUp();
    Windows(2500, 10000, 30, 104);
    Synthesise(t, 41, noise, false);
    Start();
    PSG_Class& g = *psg_;
    g.WinEffects.Ret1 = g.WinEffects.Ret2 = g.WinEffects.Disp1 = 0;
    const double chi = g.FCalV_multiwvl(1);
    EXPECT_LT(chi, noise == 0 ? 1e-6 : 3.0);
    CalDrvExpect({{"Win1", g.WinEffects.Ret1, g.WinEffectsErr.Ret1, 1.5, 1e-6},
                  {"Win2", g.WinEffects.Ret2, g.WinEffectsErr.Ret2, 0.8, 1e-6},
                  {"Disp1", g.WinEffects.Disp1, g.WinEffectsErr.Disp1, 0.05, 1e-6},
                  {"Ps", g.Polarizer.ps, g.Polarizer.PsErr, t.ps, 1e-6}},
                 noise, "FCalV_multiwvl");
    EXPECT_EQ(g.WinEffects.CalWvlMin, 2500);
    EXPECT_EQ(g.WinEffects.CalWvlMax, 10000);
    TearDown();
  }
}

TEST_F(CalMultiwvlTest, TheRangeRatioAndTheLevelGateTheDispersion) {
  const CalDrvTruth t;
  struct Case {
    double lo, hi;
    int level;
    bool disp1, disp2;
  } cases[] = {{4000, 7000, 116, false, false},
               {2500, 10000, 103, false, false},
               {2500, 10000, 104, true, false},
               {2500, 10000, 107, true, true},
               {3000, 9000, 107, true, false}};
  for (const Case& c : cases) {
    SetUp();
    zt::WriteFileBytes(home_.file("diagnose.log"), "");
    Windows(c.lo, c.hi, 8, c.level);
    Synthesise(t, 43, 0, false);
    psg_->fitLog = 1;
    psg_->FCalV_multiwvl(1);
    const std::string log = DiagnoseLog();
    EXPECT_EQ(log.find("FCDispD1") != std::string::npos, c.disp1) << c.lo << " " << c.level;
    EXPECT_EQ(log.find("FCDispD2") != std::string::npos, c.disp2) << c.lo << " " << c.level;
    TearDown();
  }
}

// The rotation terms stay only when they lower the chi-square by 2 % or
// more: a true window rotation is kept and recovered, none in the points
// is undone and leaves the rotation at its value before.
TEST_F(CalMultiwvlTest, RotationTermsStayOnlyWhenTheyEarnTheirPlace) {
  const CalDrvTruth t;
  for (double rotation : {0.5, 0.0}) {
    SetUp();
    zt::WriteFileBytes(home_.file("diagnose.log"), "");
    Windows(2500, 10000, 30, 104);
    PSG_Class& g = *psg_;
    g.havewindows = 1;
    g.WinEffects.rmode = 2;
    g.WinEffects.rt1 = rotation;
    g.WinEffects.rt2 = 0.6 * rotation;
    Synthesise(t, 59, 1.0, false);
    Start();
    g.WinEffects.rt1 = g.WinEffects.rt2 = 0;
    g.fitLog = 1;
    g.FCalV_multiwvl(1);
    const bool undone = DiagnoseLog().find("FCDispRtUndo") != std::string::npos;
    EXPECT_EQ(undone, rotation == 0) << rotation;
    if (rotation != 0) {
      EXPECT_LT(std::fabs(g.WinEffects.rt1 - rotation), 4 * g.WinEffectsErr.rt1);
      EXPECT_LT(std::fabs(g.WinEffects.rt2 - 0.6 * rotation), 4 * g.WinEffectsErr.rt2);
    } else {
      EXPECT_EQ(g.WinEffects.rt1, 0);
      EXPECT_EQ(g.WinEffects.rt2, 0);
    }
    // The rotation terms are not left as fit parameters.
    EXPECT_LT(g.SRFit_FindParm("Rot1"), 0);
    TearDown();
  }
}

}  // namespace
