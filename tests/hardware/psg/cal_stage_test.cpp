// The calibration fit stages: their option tests, their names in the
// fitter's list, the stage line, pruning by trial, the error bars after a
// fit, the retarder-offset options, and each stage recovering the constants
// it fits from points the train synthesised from true values (with seeded
// Gaussian noise at the stored points' sigma: within four 90 % bars; without
// noise: to the true value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "fit/srfit.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/retarder_optics.h"
#include "model/optics/model.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/fixtures/cal_stage_reference.inc"

// The sigma AddData gives a stored point at its noise floor.
constexpr double kCalStageSigma = 0.0005;

class CalStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProfileFilesState();
    psg_ = std::make_unique<PSG_Class>();
    for (double& a : psg_->Equalisation.Attn) a = 1.0;
    DL_Calib = 0;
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
  // n points of detector 0 and slot 0 over the polarizer turn and four
  // wavelengths; with the retarder, the plate tilted on both axes.
  void MakePoints(int n, bool retarder) {
    PSG_Class& g = *psg_;
    ASSERT_EQ(g.PSGCalc_AllocStorage(n + 2, 1), 0);
    g.Sample.SlotPsi[0] = 30;
    g.Sample.SlotDelta[0] = 80;
    if (retarder) {
      g.comppresent = 1;
      g.Retarder.K = 11.25;
    }
    for (int k = 0; k < n; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      p.pol = 7.0 + 360.0 * k / n;
      p.wvl = 3000.0 + 1500.0 * (k % 4);
      p.ang = 70;
      p.Slot = 0;
      p.Detector = 0;
      p.dAlpha = p.dBeta = kCalStageSigma;
      p.az = retarder ? 4.0 * ((k / 4) % 5) - 8.0 : 0.0;
      p.el = retarder ? 3.0 * ((k / 3) % 4) - 4.5 : 0.0;
      p.grating = 0;
    }
    g.PointCount = n;
  }
  // The measured pairs from the train at the values in place, with seeded
  // noise at each point's sigma (noise 0: exact).
  void Synthesise(unsigned seed, double noise) {
    PSG_Class& g = *psg_;
    g.CalcCacheClear();
    g.CalSetsGenerate(-1);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int k = 0; k < g.PointCount; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      ASSERT_TRUE(std::isfinite(p.AlphaGen)) << k;
      p.AlphaMeas = p.AlphaGen + noise * p.dAlpha * gauss(rng);
      p.BetaMeas = p.BetaGen + noise * p.dBeta * gauss(rng);
    }
    g.CalcCacheFitMode();
  }
  double Bar(const char* name) const { return psg_->SRFit_ParmErrorByName(name); }

  zt::TestHome home_;
  std::unique_ptr<PSG_Class> psg_;
};

// ---- option tests and the frame ----

TEST_F(CalStageTest, ContainmentAndWholeWordOptionTestsDiffer) {
  PSG_Class& g = *psg_;
  MakePoints(40, true);
  Synthesise(1, 0);
  // "fitk1" holds "fitk": K is fitted; "fitj2" is not the word "fitj":
  // js2 is not added, but jc2 (the word "fitj2") is.
  Options("fitk1 fitj2");
  g.FCalStage_KDiv(0);
  EXPECT_GE(g.SRFit_FindParm("K"), 0);
  g.FCalStage_Jitter();
  EXPECT_LT(g.SRFit_FindParm("js2"), 0);
  EXPECT_GE(g.SRFit_FindParm("jc2"), 0);
  // "fitj=0" switches the word off.
  g.CalFitClear();
  Options("fitj=0");
  g.FCalStage_Jitter();
  EXPECT_EQ(g.parmCount, 0);
}

TEST_F(CalStageTest, AStageRunTwiceLeavesEachNameOnce) {
  PSG_Class& g = *psg_;
  MakePoints(40, true);
  Synthesise(1, 0);
  Options("fitwap fitmap fitj fitj2 fitk fitdi fitptos");
  for (int run = 0; run < 2; ++run) {
    g.FCalStage_PolCal();
    g.FCalStage_Jitter();
    g.FCalStage_KDiv(1);
    g.FCalStage_Xeq(0);
  }
  std::vector<std::string> names;
  for (int i = 0; i < g.parmCount; ++i) names.push_back(g.parms[static_cast<std::size_t>(i)].name);
  for (const char* n : {"wap", "wbp", "map", "mbp", "js2", "jc2", "K", "divergence", "Xc", "Xs"})
    EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
  EXPECT_EQ(g.parmCount, 10);
}

TEST_F(CalStageTest, StagesWithNothingAskedAddNothingAndFitNothing) {
  PSG_Class& g = *psg_;
  MakePoints(20, false);
  Synthesise(1, 0);
  g.SRFit_Fit(0);
  const double before = g.merit;
  EXPECT_EQ(g.FCalStage_Jitter(), before);
  EXPECT_EQ(g.FCalStage_PolCal(), before);
  // No retarder: neither K nor the divergence, whatever is asked.
  Options("fitk fitdi");
  g.FCalStage_KDiv(1);
  g.FCalStage_Depol(0);
  g.FCalStage_AROffsets(1, 0);
  // Window mode 0 clears both switches.
  g.win1 = g.win2 = 1;
  g.WinFit_Add_12();
  EXPECT_EQ(g.win1, 0);
  EXPECT_EQ(g.parmCount, 0);
}

TEST_F(CalStageTest, StageLabelIsPaddedToTwelveAndTheLogKeepsAHundredParameters) {
  EXPECT_EQ(CalFitLabel("FCV0"), "FCV0        ");
  EXPECT_EQ(CalFitLabel("FCwin_add_12x"), "FCwin_add_12x");
  EXPECT_EQ(CalFitLabel(nullptr), "");
  PSG_Class& g = *psg_;
  MakePoints(20, false);
  Synthesise(1, 0);
  std::vector<double> values(150, 0.0);
  for (int k = 0; k < 150; ++k)
    ASSERT_EQ(g.SRFit_AddParm(&values[static_cast<std::size_t>(k)], "p" + std::to_string(k), -1, 1,
                              0, -0.1),
              0);
  g.fitLog = 1;
  g.CalFitLog("FCV0");
  g.CalFitLogFull();
  const std::string log = zt::ReadFileBytes(home_.file("diagnose.log"));
  const std::size_t stageLine = log.find("FCV0        : Num=20, nFit=150");
  ASSERT_NE(stageLine, std::string::npos) << log.substr(0, 400);
  const std::string line = log.substr(stageLine, log.find('\n', stageLine) - stageLine);
  EXPECT_NE(line.find("<p99> = "), std::string::npos);
  EXPECT_EQ(line.find("<p100>"), std::string::npos);
  EXPECT_NE(log.find("i=149, <p149>="), std::string::npos);
  EXPECT_NE(log.find("\nNum=20, nFit=150, ChiSq="), std::string::npos);
}

// ---- pruning ----

TEST_F(CalStageTest, TrialsAcceptAnEqualChiSquareAndRejectANumberThatIsNot) {
  PSG_Class& g = *psg_;
  MakePoints(30, false);
  Synthesise(1, 0);
  // The true wobble is 0: holding wap at 0 fits as well as freeing it.
  g.SRFit_AddParm(&g.Sample.SlotPsi[0], "Psi", 0.01, 89.99, 0, -0.01);
  g.SRFit_AddParm(&g.Polarizer.wapa, "wap", -1000, 1000, 0, -0.5);
  g.SRFit_Fit(0);
  double best = g.merit;
  g.FCalParmTrial("wap", best, 0, 10);
  EXPECT_LT(g.SRFit_FindParm("wap"), 0);
  EXPECT_EQ(g.Polarizer.wapa, 0);
  // An absent name changes nothing and returns the best.
  double kept = 0.25;
  EXPECT_EQ(g.FCalParmTrial("nothere", kept, 0, 10), 0.25);
  EXPECT_EQ(kept, 0.25);
  // A trial whose chi-square is not a number (a detector whose attenuation
  // is held at 0 gives no model) is rejected; the value stays.
  g.SRFit_AddParm(&g.Equalisation.Attn[0], "Attn", 0.6, 1.6, 0, -0.001);
  g.SRFit_Fit(0);
  best = g.merit;
  const double trial = g.FCalParmTrial("Attn", best, 0, 5);
  EXPECT_FALSE(trial <= best);
  EXPECT_GE(g.SRFit_FindParm("Attn"), 0);
  EXPECT_EQ(g.Equalisation.Attn[0], 1.0);
}

TEST_F(CalStageTest, ChiSquareWithAParameterHeldPutsEveryValueBack) {
  PSG_Class& g = *psg_;
  MakePoints(30, false);
  Synthesise(1, 1);
  g.SRFit_AddParm(&g.Sample.SlotPsi[0], "Psi", 0.01, 89.99, 0, -0.01);
  g.SRFit_AddParm(&g.Sample.SlotDelta[0], "Del", -110, 290, 0, -0.01);
  g.Sample.SlotPsi[0] = 31, g.Sample.SlotDelta[0] = 79;
  const double held = g.SRFit_ChiSqWithParmFixed(0, 30.5, 10);
  EXPECT_EQ(g.Sample.SlotPsi[0], 31);
  EXPECT_EQ(g.Sample.SlotDelta[0], 79);
  EXPECT_EQ(g.parmCount, 2);
  // Held nearer the truth than the start, the refit beats the start.
  EXPECT_LT(held, g.SRFit_ChiSq());
  // Out of range: the chi-square at the values in place.
  EXPECT_EQ(g.SRFit_ChiSqWithParmFixed(5, 0, 10), g.SRFit_ChiSq());
}

TEST_F(CalStageTest, PruningTriesItsNeutralValuesAndHoldsBaseTermsBack) {
  PSG_Class& g = *psg_;
  MakePoints(30, false);
  Synthesise(1, 0);
  // Terms the points do not depend on fit as well at any value: each trial
  // is accepted and leaves its neutral value, tf 0.15 and divergence 0.3.
  double tf = 1.0, k1 = 3.0;
  g.SRFit_AddParm(&g.Sample.SlotPsi[0], "Psi", 0.01, 89.99, 0, -0.01);
  g.SRFit_AddParm(&tf, "tf", -2, 2, 0, -0.01);
  g.SRFit_AddParm(&k1, "K1", -30, 30, 0, -1);
  g.SRFit_AddParm(&g.Sample.div, "divergence", 0.001, 2, 0, -0.03);
  g.Sample.div = 0.7;
  g.FCalPrune_AR(5);
  EXPECT_EQ(tf, 0.15);
  EXPECT_EQ(k1, 0);
  EXPECT_EQ(g.Sample.div, 0.3);
  EXPECT_EQ(g.parmCount, 1);
}

TEST_F(CalStageTest, WindowPruningOfModeFourTriesRot2OnlyWhenWindowTwoIsPruned) {
  PSG_Class& g = *psg_;
  MakePoints(30, false);
  g.WinEffects.winEffectsMode = 4;
  Synthesise(2, 0);
  // Risp1 stands for a window-1 term the points hold (here the slot's Psi):
  // its trial at 0 fails and it stays, so Rot1 is not tried; every window-2
  // term goes, so Rot2 is.
  double rot1 = 0.5, rot2 = 0.5, rot62 = 0.5;
  g.SRFit_AddParm(&rot1, "Rot1", -1, 1, 0, -0.01);
  g.SRFit_AddParm(&rot2, "Rot2", -1, 1, 0, -0.01);
  g.SRFit_AddParm(&rot62, "Rot6_2", -1, 1, 0, -0.01);
  g.SRFit_AddParm(&g.Sample.SlotPsi[0], "Risp1", 0.01, 89.99, 0, -0.01);
  g.FCalPrune_Windows(5);
  EXPECT_LT(g.SRFit_FindParm("Rot6_2"), 0);
  EXPECT_LT(g.SRFit_FindParm("Rot2"), 0);
  EXPECT_EQ(rot2, 0);
  EXPECT_GE(g.SRFit_FindParm("Risp1"), 0);
  EXPECT_GE(g.SRFit_FindParm("Rot1"), 0);
  EXPECT_EQ(rot1, 0.5);
  EXPECT_NEAR(g.Sample.SlotPsi[0], 30, 1e-9);
}

// ---- error bars ----

TEST_F(CalStageTest, ErrorBarsFoldAnglesAndMarkWhatWasNotFitted) {
  PSG_Class& g = *psg_;
  MakePoints(30, false);
  Synthesise(1, 1);
  g.Analyzer.As[0] = 200;
  g.Analyzer.As[1] = -20;
  g.Analyzer.As[2] = 100;
  g.Sample.SlotDelta[3] = -100;
  g.Sample.SlotDelta[4] = 300;
  g.Sample.SlotDelta[5] = 100;
  g.CalFitClear();
  g.FitCal_ErrBar_Get(-1, -1);
  EXPECT_EQ(g.Analyzer.As[0], 20);
  EXPECT_EQ(g.Analyzer.As[1], 160);
  EXPECT_EQ(g.Analyzer.As[2], 100);
  EXPECT_EQ(g.Sample.SlotDelta[3], 260);
  EXPECT_EQ(g.Sample.SlotDelta[4], -60);
  EXPECT_EQ(g.Sample.SlotDelta[5], 100);
  // Neither an analyser azimuth nor Ps fitted: Ps's error is 999.
  EXPECT_EQ(g.Polarizer.PsErr, 999);
  EXPECT_EQ(g.calErr.AzOff, -1);
}

TEST_F(CalStageTest, OneDetectorAndSlotFitSetsOnlyTheirErrors) {
  PSG_Class& g = *psg_;
  MakePoints(30, false);
  for (int k = 0; k < 30; ++k) {
    g.CalPoints[static_cast<std::size_t>(k)].Detector = 2;
    g.CalPoints[static_cast<std::size_t>(k)].Slot = 5;
  }
  g.Sample.SlotPsi[5] = 30;
  g.Sample.SlotDelta[5] = 80;
  Synthesise(3, 1);
  g.AddParmAs(0, 2, "As", -30, 210, 0, -0.02);
  g.AddParmAttn(0, 2, "Attn", 0.6, 1.6, 0, -0.001);
  g.SRFit_AddParm(&g.Sample.SlotPsi[5], "Psi", 0.01, 89.99, 0, -0.01);
  g.AddParmDel(0, 5, "Del", 0.005, 179.995, 0, -0.01);
  g.SRFit_Fit(20);
  g.FitCal_ErrBar_Get(2, 5);
  for (int d = 0; d < 8; ++d) {
    if (d == 2) continue;
    EXPECT_EQ(g.Analyzer.AsErr[static_cast<std::size_t>(d)], -1) << d;
    EXPECT_EQ(g.Equalisation.AttnErr[static_cast<std::size_t>(d)], -1) << d;
  }
  for (int s = 0; s < 21; ++s) {
    if (s == 5) continue;
    EXPECT_EQ(g.Sample.SlotPsiErr[s], -1) << s;
    EXPECT_EQ(g.Sample.SlotDeltaErr[s], -1) << s;
  }
  EXPECT_GT(g.Analyzer.AsErr[2], 0);
  EXPECT_GT(g.Equalisation.AttnErr[2], 0);
  EXPECT_GT(g.Sample.SlotPsiErr[5], 0);
  EXPECT_GT(g.Sample.SlotDeltaErr[5], 0);
  // Ps not fitted: the smallest analyser error stands in.
  EXPECT_EQ(g.Polarizer.PsErr, g.Analyzer.AsErr[2]);
  // A chi-square of 1e9 or more marks every fitted parameter 1e9.
  g.merit = 1e9;
  g.FitCal_ErrBar_Get(2, 5);
  EXPECT_EQ(g.Analyzer.AsErr[2], 1e9);
  EXPECT_EQ(g.Sample.SlotDeltaErr[5], 1e9);
}

TEST_F(CalStageTest, WindowBarsOfUnfittedTermsAreMinusOneAndLinkedOffsetsTakeTheDispersions) {
  PSG_Class& g = *psg_;
  MakePoints(20, false);
  g.calcwindows = 1;
  g.WinEffects.winEffectsMode = 2;
  g.WinEffects.Ret1 = 2;
  Synthesise(4, 1);
  g.SRFit_AddParm(&g.WinEffects.Ret1, "Win1", -90, 90, 0, -0.01);
  g.SRFit_AddParm(&g.Sample.SlotDelta[0], "Disp1", -90, 270, 0, -0.01);
  g.Cache.WindowsInValid = g.Cache.WindowsOutValid = 0;
  g.SRFit_Fit(20);
  g.WinEffects.DelUsesWinDisp = 1;
  const WindowEffects_Class kept = Models[CurrentModelIndex].options.WinEffects;
  g.FitCal_WinErrBar_Get(0);
  EXPECT_GT(g.WinEffectsErr.Ret1, 0);
  EXPECT_EQ(g.WinEffectsErr.Ret2, -1);
  EXPECT_EQ(g.WinEffectsErr.DelOff[0], -1);
  EXPECT_EQ(g.WinEffectsErr.DelOff[1], g.WinEffectsErr.Disp1);
  EXPECT_EQ(g.WinEffectsErr.DelOff[2], -1);
  EXPECT_EQ(g.WinEffectsErr.winEffectsMode, 2);
  // The current model shows the calibrated window effects.
  EXPECT_EQ(Models[CurrentModelIndex].options.WinEffects.Ret1, g.WinEffects.Ret1);
  EXPECT_EQ(Models[CurrentModelIndex].options.WinEffects.winEffectsMode, 2);
  Models[CurrentModelIndex].options.WinEffects = kept;
}

// ---- retarder offsets ----

TEST_F(CalStageTest, RetarderOffsetOptions) {
  PSG_Class& g = *psg_;
  MakePoints(20, true);
  auto names = [&g] {
    std::string s;
    for (int i = 0; i < g.parmCount; ++i) s += g.parms[static_cast<std::size_t>(i)].name + " ";
    return s;
  };
  struct Case {
    const char* args;
    const char* added;
  } cases[] = {
      {"", "AzOff ElOff "},
      {"fixar", ""},
      {"fitaroffsets2 fitaroffsets3", "AzOff2 ElOff2 "},
      {"fitarg03", "AzOff ElOff g0 "},
      {"fixar fitarg0", ""},
  };
  for (const Case& c : cases) {
    g.CalFitClear();
    g.Cache.CompensatorValid = 1;
    Options(c.args);
    if (c.args[0] == '\0') DDE_mode = 0;
    g.FCalStage_AROffsets(1.0, 0);
    EXPECT_EQ(names(), c.added) << c.args;
    EXPECT_EQ(g.Cache.CompensatorValid, 0) << c.args;
  }
  // The g0 of state 3 is the one added.
  g.CalFitClear();
  Options("fitarg03");
  g.FCalStage_AROffsets(1.0, 0);
  EXPECT_EQ(g.parms[2].value, &g.Retarder.ar_g0_2[2]);
  // Clearing then fitting a state starts from 0.
  g.CalFitClear();
  g.Retarder.AzOffByGrating[0] = 0.2;
  Options("cleararoffsets1 fitaroffsets1");
  g.FCalStage_AROffsets(1.0, 0);
  EXPECT_EQ(g.Retarder.AzOffByGrating[0], 0);
  EXPECT_EQ(names(), "AzOff1 ElOff1 ");
  // No retarder: nothing cleared, nothing added.
  g.comppresent = 0;
  g.CalFitClear();
  g.Retarder.AzOffByGrating[0] = 0.2;
  g.FCalStage_AROffsets(1.0, 0);
  EXPECT_EQ(g.Retarder.AzOffByGrating[0], 0.2);
  EXPECT_EQ(g.parmCount, 0);
}

TEST_F(CalStageTest, PsIsAddedOnlyWithASamplePointAndFoldedFirst) {
  PSG_Class& g = *psg_;
  MakePoints(10, false);
  g.Polarizer.ps = 350;
  g.AddParmPs(1, 0, 0, 0);
  ASSERT_EQ(g.SRFit_FindParm("Ps"), 0);
  EXPECT_EQ(g.Polarizer.ps, -10);
  EXPECT_EQ(g.parms[0].lower, -40);
  EXPECT_EQ(g.parms[0].upper, 20);
  EXPECT_EQ(g.Cache.PolarizerValid, 0);
  g.CalFitClear();
  g.AddParmPs(0, 0, 0, 0);
  EXPECT_EQ(g.parms[0].lower, -120);
  EXPECT_EQ(g.parms[0].upper, 100);
  // Straight through (90) and 0 are no sample points.
  g.CalFitClear();
  for (int k = 0; k < 10; ++k) g.CalPoints[static_cast<std::size_t>(k)].ang = k % 2 == 0 ? 90 : 0;
  g.AddParmPs(1, 0, 0, 0);
  EXPECT_EQ(g.parmCount, 0);
  EXPECT_EQ(g.Cache.PolarizerValid, 1);
}

// ---- recovery of the true constants ----

struct CalStageRecovery {
  const char* what;
  const char* options;
  // Sets the true values (the points are made with them), then the start.
  void (*truth)(PSG_Class&);
  void (*start)(PSG_Class&);
  // Runs the stage (and the fit a driver would run after an adding stage).
  void (*run)(PSG_Class&);
  std::vector<std::pair<const char*, double>> expected;
  bool retarder;
};

double* CalStageValue(PSG_Class& g, const char* name) {
  const int k = g.SRFit_FindParm(name);
  return k < 0 ? nullptr : g.parms[static_cast<std::size_t>(k)].value;
}

std::vector<CalStageRecovery> CalStageRecoveries() {
  return {
      {"jitter",
       "fitj fitj2",
       [](PSG_Class& g) { g.Analyzer.AnDcCorrA = 40, g.Analyzer.AnDcCorrB = -30; },
       [](PSG_Class& g) { g.Analyzer.AnDcCorrA = 0, g.Analyzer.AnDcCorrB = 0; },
       [](PSG_Class& g) { g.FCalStage_Jitter(); },
       {{"js2", 40}, {"jc2", -30}},
       false},
      {"polarizer calibrations",
       "fitwap fitmap",
       [](PSG_Class& g) {
         g.Polarizer.F1 = 1.0 / 180, g.Polarizer.F2 = 1.0 / 90;
         g.Polarizer.wapa = 150, g.Polarizer.wapb = -80, g.Polarizer.mapa = 60,
         g.Polarizer.mapb = 120;
       },
       [](PSG_Class&) {},
       [](PSG_Class& g) { g.FCalStage_PolCal(); },
       {{"wap", 150}, {"wbp", -80}, {"map", 60}, {"mbp", 120}},
       false},
      {"equalisation pair",
       "fitptos",
       [](PSG_Class& g) {
         g.Response.RespUseFixed = 1;
         g.Response.RespFixed1[0] = 2.0, g.Response.RespFixed2[0] = -1.5;
       },
       [](PSG_Class& g) { g.Response.RespFixed1[0] = 0, g.Response.RespFixed2[0] = 0; },
       [](PSG_Class& g) { g.FCalStage_Xeq(0); },
       {{"Xc", 2.0}, {"Xs", -1.5}},
       false},
      {"K with the divergence",
       "fitk fitdi",
       [](PSG_Class& g) {
         g.beampattern = 2;
         g.Retarder.K = 11.25, g.Sample.div = 0.4;
       },
       [](PSG_Class& g) { g.Retarder.K = 14.0, g.Sample.div = 0.3; },
       // K stays in the list while the divergence is added: the stage's
       // last fit varies both (adding K again would list it twice and
       // leave its bar undetermined).
       [](PSG_Class& g) { g.FCalStage_KDiv(1); },
       {{"K", 11.25}, {"divergence", 0.4}},
       true},
      {"window retardances",
       "",
       [](PSG_Class& g) {
         g.havewindows = 1;
         g.calcwindows = 3;
         g.WinEffects.winEffectsMode = 2;
         g.WinEffects.Ret1 = 1.5, g.WinEffects.Ret2 = 0.8;
         g.win1 = g.win2 = 1;
       },
       [](PSG_Class& g) { g.WinEffects.Ret1 = 0, g.WinEffects.Ret2 = 0; },
       [](PSG_Class& g) {
         g.WinFit_Add_12();
         g.CalStageFit(50, false);
       },
       {{"Win1", 1.5}, {"Win2", 0.8}},
       false},
      {"retarder offsets",
       "fitaroffsets1",
       [](PSG_Class& g) {
         g.Retarder.AzOffByGrating[0] = 0.12, g.Retarder.ElOffByGrating[0] = -0.08;
       },
       [](PSG_Class& g) { g.Retarder.AzOffByGrating[0] = 0, g.Retarder.ElOffByGrating[0] = 0; },
       [](PSG_Class& g) {
         g.FCalStage_AROffsets(1.0, 0);
         g.CalStageFit(50, false);
       },
       {{"AzOff1", 0.12}, {"ElOff1", -0.08}},
       true},
  };
}

TEST_F(CalStageTest, EachStageRecoversItsTrueConstants) {
  for (const CalStageRecovery& c : CalStageRecoveries()) {
    for (double noise : {0.0, 1.0}) {
      SetUp();
      PSG_Class& g = *psg_;
      MakePoints(120, c.retarder);
      c.truth(g);
      Synthesise(17, noise);
      c.start(g);
      Options(c.options);
      if (c.options[0] == '\0') DDE_mode = 0;
      c.run(g);
      for (const auto& [name, truth] : c.expected) {
        const double* v = CalStageValue(g, name);
        ASSERT_NE(v, nullptr) << c.what << " " << name;
        if (noise == 0.0) {
          EXPECT_NEAR(*v, truth, 1e-7) << c.what << " " << name;
        } else {
          const double bar = Bar(name);
          EXPECT_GT(bar, 0) << c.what << " " << name;
          EXPECT_LT(std::fabs(*v - truth), 4 * bar) << c.what << " " << name << " bar " << bar;
        }
      }
      TearDown();
    }
  }
}

// Four stages on the reference script's points: the values and the 90 %
// bars are the script's least-squares solution and 1.65 sqrt(diag
// (J^T J)^-1) merit of the same residuals.
TEST_F(CalStageTest, StageFitsAndBarsMatchTheReferenceScript) {
  struct Case {
    const char* what;
    const double (*points)[3];
    const double* solution;
    const double* errors;
  } cases[] = {{"wobble", kWobblePoints, kWobbleSolution, kWobbleErrors},
               {"windows", kWindowsPoints, kWindowsSolution, kWindowsErrors},
               {"jitter", kJitterPoints, kJitterSolution, kJitterErrors},
               {"equalisation", kEqualisationPoints, kEqualisationSolution, kEqualisationErrors}};
  for (const Case& c : cases) {
    SetUp();
    PSG_Class& g = *psg_;
    const int n = static_cast<int>(std::size(kWobblePoints));
    for (int k = 0; k < n; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      p.pol = c.points[k][0];
      p.ang = 70;
      p.AlphaMeas = c.points[k][1];
      p.BetaMeas = c.points[k][2];
      p.dAlpha = p.dBeta = kStageSigma;
    }
    g.PointCount = n;
    g.Sample.SlotPsi[0] = kStageSample[0];
    g.Sample.SlotDelta[0] = kStageSample[1];
    g.Sample.SlotDepol[0] = kStageSample[2];
    g.Polarizer.F1 = 1.0 / 180.0;
    g.CalcCacheFitMode();
    const char* names[2];
    double* values[2];
    if (c.solution == kWobbleSolution) {
      Options("fitwap");
      g.FCalStage_PolCal();
      names[0] = "wap", names[1] = "wbp";
      values[0] = &g.Polarizer.wapa, values[1] = &g.Polarizer.wapb;
    } else if (c.solution == kEqualisationSolution) {
      Options("fitptos");
      g.FCalStage_Xeq(0);
      names[0] = "Xc", names[1] = "Xs";
      values[0] = &g.Response.RespFixed1[0], values[1] = &g.Response.RespFixed2[0];
    } else if (c.solution == kJitterSolution) {
      Options("fitj fitj2");
      g.FCalStage_Jitter();
      names[0] = "js2", names[1] = "jc2";
      values[0] = &g.Analyzer.AnDcCorrA, values[1] = &g.Analyzer.AnDcCorrB;
    } else {
      g.calcwindows = 1;
      g.WinEffects.winEffectsMode = 2;
      g.win1 = g.win2 = 1;
      g.WinFit_Add_12();
      g.CalStageFit(50, false);
      names[0] = "Win1", names[1] = "Win2";
      values[0] = &g.WinEffects.Ret1, values[1] = &g.WinEffects.Ret2;
    }
    for (int k = 0; k < 2; ++k) {
      // The fit stops once its merit settles: a thousandth of a bar from the
      // script's exact minimum.
      EXPECT_NEAR(*values[k], c.solution[k], 1e-3 * c.errors[k]) << c.what << " " << names[k];
      EXPECT_NEAR(Bar(names[k]), c.errors[k], 1e-3 * c.errors[k]) << c.what << " " << names[k];
    }
    TearDown();
  }
}

// The stages through the retarder on the reference script's points (the
// plate at the script's tilts, no periodic axis errors, misalignments or
// diattenuation): its offsets and the depolarisation with one beam, K with
// the divergence with the five-beam pattern, each beam in its own plane of
// incidence; values and 90 % bars as the script's least squares.
TEST_F(CalStageTest, RetarderStagesMatchTheReferenceScript) {
  enum Kind { kOffsets, kDepolarisation, kThicknessAndDivergence };
  struct Case {
    const char* what;
    Kind kind;
    const double (*points)[5];
    const double* solution;
    const double* errors;
    // In bars, and relative for the bars: the fit stops once its merit
    // settles, a thousandth of a bar from the exact minimum. The
    // divergence's derivative takes the stage's fixed step of 0.03 (near a
    // tenth of its value), which moves the minimum the fit finds by 2.4e-3
    // of a bar and the bar by 0.3 %.
    double tolerance;
  } cases[] = {
      {"retarder offsets", kOffsets, kAROffsetsPoints, kAROffsetsSolution, kAROffsetsErrors, 1e-3},
      {"depolarisation", kDepolarisation, kDepolPoints, kDepolSolution, kDepolErrors, 1e-3},
      {"K with the divergence", kThicknessAndDivergence, kKDivPoints, kKDivSolution, kKDivErrors,
       1e-2}};
  for (const Case& c : cases) {
    SetUp();
    PSG_Class& g = *psg_;
    const int n = static_cast<int>(std::size(kAROffsetsPoints));
    ASSERT_EQ(g.PSGCalc_AllocStorage(n + 2, 1), 0);
    for (int k = 0; k < n; ++k) {
      CalPoint& p = g.CalPoints[static_cast<std::size_t>(k)];
      p.pol = c.points[k][0];
      p.az = c.points[k][1];
      p.el = c.points[k][2];
      p.ang = 70;
      p.wvl = 5000;
      p.AlphaMeas = c.points[k][3];
      p.BetaMeas = c.points[k][4];
      p.dAlpha = p.dBeta = kStageSigma;
    }
    g.PointCount = n;
    g.Sample.SlotPsi[0] = kStageSample[0];
    g.Sample.SlotDelta[0] = kStageSample[1];
    g.Sample.SlotDepol[0] = kStageSample[2];
    g.Polarizer.F1 = 1.0 / 180.0;
    g.comppresent = 1;
    RetarderElement& r = g.Retarder;
    r.calcmode = 5;
    r.K = 11.25;
    r.WobFreq = 0.1, r.wax = r.wbx = r.way = r.wby = 0;
    r.g1 = r.g3 = r.g0 = 0;
    r.DiattenuationFn = nullptr;
    // The stages' starts; the constants a stage does not fit are true.
    r.azoff = 0.3, r.eloff = -0.2;
    const char* names[2] = {nullptr, nullptr};
    double* values[2] = {nullptr, nullptr};
    int count = 2;
    switch (c.kind) {
      case kOffsets:
        r.azoff = r.eloff = 0;
        g.CalcCacheFitMode();
        g.FCalStage_AROffsets(0.5, 0);
        g.CalStageFit(50, false);
        names[0] = "AzOff", names[1] = "ElOff";
        values[0] = &r.azoff, values[1] = &r.eloff;
        break;
      case kDepolarisation:
        g.Sample.SlotDepol[0] = 0;
        g.CalcCacheFitMode();
        g.FCalStage_Depol(0);
        count = 1;
        names[0] = "Depol";
        values[0] = &g.Sample.SlotDepol[0];
        break;
      case kThicknessAndDivergence:
        g.beampattern = 2;
        g.usesampleroll = 1;
        r.K = 14.0, g.Sample.div = 0.3;
        g.CalcCacheFitMode();
        Options("fitk fitdi");
        // K stays in the list while the divergence is added: the last fit
        // varies both.
        g.FCalStage_KDiv(1);
        names[0] = "K", names[1] = "divergence";
        values[0] = &r.K, values[1] = &g.Sample.div;
        break;
    }
    for (int k = 0; k < count; ++k) {
      const double tolerance = c.tolerance * c.errors[k];
      EXPECT_NEAR(*values[k], c.solution[k], tolerance) << c.what << " " << names[k];
      EXPECT_NEAR(Bar(names[k]), c.errors[k], tolerance) << c.what << " " << names[k];
    }
    TearDown();
  }
}

// A stage whose fit cannot evaluate leaves the constants where they were.
TEST_F(CalStageTest, AFailedStageFitPutsTheConstantsBack) {
  PSG_Class& g = *psg_;
  MakePoints(20, false);
  Synthesise(1, 0);
  Options("fitwap");
  g.PointCount = 0;  // nothing to evaluate: 9e99
  g.Polarizer.wapa = 5;
  const double chi = g.FCalStage_PolCal();
  EXPECT_GE(chi, 9e99);
  // The stage's start (1) stands, not where a failed fit left it.
  EXPECT_EQ(g.Polarizer.wapa, 1.0);
  EXPECT_EQ(g.Polarizer.wapb, 1.0);
  EXPECT_EQ(FitCurrentMse.load(), chi);
  // A model that gives no number (attenuation 0): the same.
  g.PointCount = 20;
  g.Equalisation.Attn[0] = 0;
  g.Polarizer.wapa = 5;
  const double nan = g.FCalStage_PolCal();
  EXPECT_FALSE(nan < 9e99) << nan;
  EXPECT_EQ(g.Polarizer.wapa, 1.0);
  EXPECT_EQ(g.Polarizer.wapb, 1.0);
}

}  // namespace
