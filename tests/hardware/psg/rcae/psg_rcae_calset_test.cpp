// The rotating-compensator generator's calibration points as the fitter
// sees them, offline: readings made by fixtures/rcae_calset_reference.py
// (Mueller calculus sampled over one cycle, with a polarizer offset, a
// compensator offset, an analyzer offset, and a light level and chopper
// phase that change from point to point) are stored as the points'
// coefficients; the model channels at the true constants give them back,
// and a fit from nominal start values finds those constants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/str_utils.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/psg_point_result.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "tests/hardware/psg/cal_bar_honesty.h"
#include "tests/support/test_home.h"

namespace {

#include "tests/hardware/psg/rcae/fixtures/rcae_calset_reference.inc"
#include "tests/hardware/psg/rcae/fixtures/rcae_svd_prep_reference.inc"

constexpr int kCalSetN = static_cast<int>(std::size(kCalSetPoints));
constexpr int kCalSetChannels = 2 * static_cast<int>(std::size(kCalSetFitted));

class RcaeCalSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g = std::make_unique<PSGRCAE_Class>();
    g->rcaeMode = 1;
    g->Timing.blade_per_buf = kCalSetTiming[0];
    g->Timing.comp_per_buf = kCalSetTiming[1];
    g->Timing.anl_per_buf = kCalSetTiming[2];
    g->Timing.nscan = 1200;
    g->Timing.sideband = 1;
    g->RcaeTimingNumbers();
    g->rcae.npts = 1200;
    g->rcae.modelbeampattern = 1;  // the plate's secondary beam
    g->rcae.ret[0].type = 999;
    g->rcae.ret[0].retardation = kCalSetPlate[0];
    g->rcae.ret[0].azimuth = kCalSetPlate[1];
    g->chopperHarmonic = kCalSetTiming[0];
    g->fittedList.assign(std::begin(kCalSetFitted), std::end(kCalSetFitted));
    ASSERT_EQ(g->PSGCalc_AllocStorage(kCalSetN + 2, 1), 0);
    g->SavedCount = 0;
    for (int k = 0; k < kCalSetN; ++k) {
      CalPoint p;
      p.pol = kCalSetPoints[k][0];
      p.wvl = kCalSetWvl;
      p.ang = 70;
      p.Index = k;
      g->SavedCalPoints[static_cast<std::size_t>(g->SavedCount++)] = p;
      std::vector<Complex> reading;
      for (const auto& z : kCalSetCoeffs[k]) reading.push_back({z[0], z[1]});
      g->AddDataMainRCAE_StoreFCs(k, reading);
    }
    g->CalWorkingSelect([](const CalPoint&) { return true; });
    Truth();
  }
  void Truth() {
    g->Sample.SlotPsi[0] = kCalSetTruth[0];
    g->Sample.SlotDelta[0] = kCalSetTruth[1];
    g->rcae.Cs = kCalSetTruth[2];
    g->Polarizer.ps = kCalSetTruth[3];
    g->Analyzer.As[0] = kCalSetTruth[4];
    g->Sample.SlotDepol[0] = 0;
  }
  // The largest misfit of any channel of any point.
  double WorstMisfit() {
    double worst = 0;
    for (int i = 0; i < g->PointCount; ++i) {
      const int n = g->LoadPoint(i);
      g->EvalPoint(i);
      for (int ch = 0; ch < n; ++ch) {
        const SRFitChannel& c = g->channels[static_cast<std::size_t>(ch)];
        worst = std::max(worst, std::fabs(c.measured - c.model));
      }
    }
    return worst;
  }
  zt::TestHome home;
  std::unique_ptr<PSGRCAE_Class> g;
};

// At the true constants every channel's model is the reading's coefficient
// (the light level and chopper phase of each point come from its chopper
// coefficient); each offset the model would not see leaves a misfit far
// above rounding (Delta off by 0.1 degree: 8e-5; a depolarisation of 1 %
// shortens the sample's N, C and S by 0.5 %). The coefficients are
// about 0.1: 1e-9 is rounding.
TEST_F(RcaeCalSetTest, TheModelChannelsAreTheSampledMuellerProduct) {
  int maxChannels = 0;
  EXPECT_EQ(g->NumPoints(&maxChannels), kCalSetN);
  EXPECT_EQ(maxChannels, kCalSetChannels);
  EXPECT_EQ(g->LoadPoint(0), kCalSetChannels);
  EXPECT_LT(WorstMisfit(), 1e-9);
  // Point 0 has light level 1 and chopper phase 0: the train's own
  // coefficients are the reading's, not only their ratios.
  g->EvalPoint(0);
  for (int h : kCalSetFitted) {
    EXPECT_NEAR(g->rcae.Model()[static_cast<std::size_t>(h)].re, kCalSetCoeffs[0][h][0], 1e-9);
    EXPECT_NEAR(g->rcae.Model()[static_cast<std::size_t>(h)].im, kCalSetCoeffs[0][h][1], 1e-9);
  }
  struct Off {
    double* value;
    double by;
  };
  const Off offs[] = {{&g->rcae.Cs, -0.3},
                      {&g->Polarizer.ps, -0.2},
                      {&g->Analyzer.As[0], -0.15},
                      {&g->Sample.SlotDelta[0], 0.1},
                      {&g->Sample.SlotDepol[0], 1.0}};
  for (const Off& o : offs) {
    *o.value += o.by;
    EXPECT_GT(WorstMisfit(), 1e-5) << o.by;
    Truth();
  }
  // Rcae mode -1 is the standard generator's two channels.
  g->rcaeMode = -1;
  g->NumPoints(&maxChannels);
  EXPECT_EQ(maxChannels, 5);
}

// From nominal start values (every offset 0, Psi 45, Delta 90) the fitter
// finds the true constants: noise-free, within the fit's convergence.
TEST_F(RcaeCalSetTest, AFitFromNominalValuesFindsTheTrueConstants) {
  g->rcae.Cs = g->Polarizer.ps = g->Analyzer.As[0] = 0;
  g->Sample.SlotPsi[0] = 45;
  g->Sample.SlotDelta[0] = 90;
  g->CalFitClear();
  g->SRFit_AddParm(&g->Sample.SlotPsi[0], "Psi", 1, 89, 0, -0.001);
  g->SRFit_AddParm(&g->Sample.SlotDelta[0], "Del", 0.1, 179.9, 0, -0.001);
  g->SRFit_AddParm(&g->rcae.Cs, "Cs", -15, 15, 0, -0.001);
  g->SRFit_AddParm(&g->Polarizer.ps, "Ps", -15, 15, 0, -0.001);
  g->SRFit_AddParm(&g->Analyzer.As[0], "As", -15, 15, 0, -0.001);
  const double merit = g->SRFit_Fit(50);
  EXPECT_LT(merit, 1e-5);
  const double found[5] = {g->Sample.SlotPsi[0], g->Sample.SlotDelta[0], g->rcae.Cs,
                           g->Polarizer.ps, g->Analyzer.As[0]};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(found[i], kCalSetTruth[i], 1e-6) << i;
}

// The calibration's Depol trial on readings of an undepolarising sample at
// the true constants (noise-free) finds 0 with a finite bar: the term acts
// on the channels. A trial whose term the channels ignored had a bar of
// +-inf.
TEST_F(RcaeCalSetTest, TheDepolarisationTrialFindsNoneWithAFiniteBar) {
  g->CalFitClear();
  g->SRFit_AddParm(&g->Sample.SlotPsi[0], "Psi", 1, 89, 0, -0.001);
  g->SRFit_AddParm(&g->Sample.SlotDelta[0], "Del", 0.1, 179.9, 0, -0.001);
  g->RcaeTrialsClear();
  g->Sample.SlotDepol[0] = 1;
  g->RcaeTrial_Run({{&g->Sample.SlotDepol[0], "Depol"}}, -10, 99.99, 20, -0.1, "FCV_depol");
  ASSERT_EQ(g->trialCount, 1);
  EXPECT_EQ(g->trials[0].name, "Depol");
  EXPECT_NEAR(g->trials[0].value, 0, 1e-3);
  EXPECT_TRUE(std::isfinite(g->trials[0].error)) << g->trials[0].error;
  EXPECT_GE(g->trials[0].error, 0);
  EXPECT_LT(g->trials[0].error, 1e-3);
}

// The one-point fits over the same readings, with the instrument's true
// constants: the N/C/S fit finds the sample's Psi and Delta from a start
// far off (noise-free: within 1e-6 degrees) with the slot's tweaks held at
// 0 (the tables carry the plate's corrections; these are not the readings'
// plate), and puts them back; the Mueller-matrix fit leaves twkU and twkW
// of the slot at 0 and the others as they were. Both switch the
// diagnostics on for the fit and back as they were.
TEST_F(RcaeCalSetTest, ThePointFitsHoldTheSlotsTweaksAndFindTheSample) {
  const double tweaks[6] = {0.5, -0.4, 0.3, 2, 1, -3};
  double* slot[6] = {&g->rcae.twkR[0], &g->rcae.twkQ[0], &g->rcae.twkU[0],
                     &g->rcae.twkW[0], &g->rcae.twkC[0], &g->rcae.twkS[0]};
  struct Case {
    const char* fit;
    bool mueller;
  };
  for (const Case& c : {Case{"fitNCS", false}, Case{"Fit_MM", true}}) {
    SCOPED_TRACE(c.fit);
    Truth();
    g->Sample.SlotPsi[0] = 30;
    g->Sample.SlotDelta[0] = 120;
    for (int t = 0; t < 6; ++t) *slot[t] = tweaks[t];
    DL_Calib = 0;
    DL_Acquire = 2;
    if (c.mueller)
      g->Fit_MM(0);
    else
      g->fitNCS(0);
    EXPECT_EQ(DL_Calib.load(), 0);
    EXPECT_EQ(DL_Acquire.load(), 2);
    for (int t = 0; t < 6; ++t)
      EXPECT_EQ(*slot[t], c.mueller && (t == 2 || t == 3) ? 0.0 : tweaks[t]) << t;
    if (!c.mueller) {
      EXPECT_NEAR(g->Sample.SlotPsi[0], kCalSetTruth[0], 1e-6);
      EXPECT_NEAR(g->Sample.SlotDelta[0], kCalSetTruth[1], 1e-6);
    }
  }
  DL_Acquire = 0;
}

// The Mueller-matrix point fit over the reference readings, whose plate
// has no retardance or axis error: with the slot's twkR and twkQ at 0 it
// finds the readings' Psi and Delta (noise-free: within 1e-6 degrees). It
// keeps twkR and twkQ in the model: held at 0.5 and -0.4, which the
// readings' plate does not have, they move Psi by 0.008 and Delta by 0.2
// (a model error, not noise: the 90 % bars of these noise-free readings
// come from the fixed coefficient errors alone).
TEST_F(RcaeCalSetTest, TheMuellerMatrixFitFindsTheReadingsSampleWithTheSlotsPlateTweaks) {
  struct Case {
    double twkR, twkQ;
    bool truth;  // the readings' plate
  };
  for (const Case& c : {Case{0, 0, true}, Case{0.5, -0.4, false}}) {
    SCOPED_TRACE(c.twkR);
    Truth();
    g->Sample.SlotPsi[0] = 30;
    g->Sample.SlotDelta[0] = 120;
    for (double* t : {g->rcae.twkU, g->rcae.twkW, g->rcae.twkC, g->rcae.twkS}) t[0] = 0;
    g->rcae.twkR[0] = c.twkR;
    g->rcae.twkQ[0] = c.twkQ;
    g->Fit_MM(0);
    EXPECT_EQ(g->rcae.twkR[0], c.twkR);
    EXPECT_EQ(g->rcae.twkQ[0], c.twkQ);
    const double dPsi = std::abs(PsgPointResult.psi - kCalSetTruth[0]);
    const double dDelta = std::abs(PsgPointResult.delta - kCalSetTruth[1]);
    if (c.truth) {
      EXPECT_LT(dPsi, 1e-6);
      EXPECT_LT(dDelta, 1e-6);
    } else {
      EXPECT_GT(dPsi, 1e-3);
      EXPECT_GT(dDelta, 1e-2);
    }
    EXPECT_GT(PsgPointResult.psiErr, 0);
  }
}

// The linear starts of the point fits (the partial solver over the stored
// sidebands) against fixtures/rcae_svd_prep_reference.py, which samples the
// train of each basis matrix and solves the same weighted system with
// numpy's SVD: the script's noisy readings give its solution for N, C, S
// (and W), N and C with S held (S then from N and C), and the Mueller
// matrix of nine and of twelve bases (rcae mode 41's retarder-in-use
// answer adds m14, m24, m34), none dropped. The noise makes the solution
// depend on the matrix and the weights; the two agree to rounding (1e-9,
// the coefficients about 1, the conditioning 0.3). With the noise-free
// readings the start is the readings' sample, and fitNCS, which starts
// from it, records it.
TEST_F(RcaeCalSetTest, TheLinearStartsAreTheScriptsSvdSolutionOfTheSidebands) {
  for (int k = 0; k < kCalSetN; ++k) {
    std::vector<Complex> reading(kCalSetMaxH + 1, Complex{0, 0});
    for (std::size_t f = 0; f < std::size(kCalSetFitted); ++f)
      reading[static_cast<std::size_t>(kCalSetFitted[f])] = {kPrepReadings[k][f][0],
                                                             kPrepReadings[k][f][1]};
    g->AddDataMainRCAE_StoreFCs(k, reading);
  }
  const auto ncs = [&](const PrepCase& c) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(g->ncsN, c.solution[1], 1e-9);
    EXPECT_NEAR(g->ncsC, c.solution[2], 1e-9);
    if (c.flags[3] != 0)
      EXPECT_NEAR(g->ncsS, c.solution[3], 1e-9);
    else
      EXPECT_NEAR(g->ncsS, std::sqrt(1 - g->ncsN * g->ncsN - g->ncsC * g->ncsC), 1e-12);
    EXPECT_NEAR(g->ncsW, c.solution[4], 1e-9);
    EXPECT_EQ(g->ncsStatus, c.dropped);
  };
  g->calcwindows = 0;
  g->svdMMpartPrepNCS(1, 0);
  ncs(kPrepCases[0]);
  g->svdMMpartPrepNCS(1, 1);
  ncs(kPrepCases[1]);
  g->svdMMpartPrepNCS(0, 0);
  ncs(kPrepCases[2]);
  constexpr int kElements[11] = {1, 2, 4, 5, 6, 8, 9, 10, 3, 7, 11};
  for (const int mode : {1, 41}) {
    const PrepCase& c = kPrepCases[mode == 1 ? 3 : 4];
    SCOPED_TRACE(c.name);
    g->rcaeMode = mode;
    g->mm_nsing = -1;
    g->MM_prep();
    const RMat4& mm = g->Sample.SampleMueller;
    EXPECT_EQ(mm.m[0], 1);
    for (int j = 1; j < 12; ++j)
      EXPECT_NEAR(mm.m[kElements[j - 1]], j < c.m ? c.solution[j] : 0.0, 1e-9) << j;
    for (int k = 12; k < 16; ++k) EXPECT_EQ(mm.m[k], 0) << k;
    EXPECT_EQ(g->mm_nsing, c.dropped);
  }
  g->rcaeMode = 1;
  // The noise-free readings: the start is the sample.
  for (int k = 0; k < kCalSetN; ++k) {
    std::vector<Complex> reading;
    for (const auto& z : kCalSetCoeffs[k]) reading.push_back({z[0], z[1]});
    g->AddDataMainRCAE_StoreFCs(k, reading);
  }
  g->fitNCS(1);
  EXPECT_NEAR(g->prepN, kPrepTruth[0], 1e-9);
  EXPECT_NEAR(g->prepC, kPrepTruth[1], 1e-9);
  EXPECT_NEAR(g->prepS, kPrepTruth[2], 1e-9);
  EXPECT_NEAR(g->prepW, 1, 1e-12);
  EXPECT_LT(g->prepMse, 1e-12);
  EXPECT_NEAR(g->Sample.SlotPsi[0], kCalSetTruth[0], 1e-6);
  EXPECT_NEAR(g->Sample.SlotDelta[0], kCalSetTruth[1], 1e-6);
}

// The calibration graph of the stored points (the script's readings of the
// calibration set, fitted at the true constants): one group per fitted
// harmonic and pass, up from harmonic 0, each of the nine points one value
// whose second ordinate is its graph abscissa. The measured groups hold
// the script's coefficients (real parts "AAlpha", imaginary "BBeta", named
// by the distance from the chopper harmonic 18), the model groups the last
// evaluation's, which at the truth are the same to rounding; with the
// residual switch only the two measured passes, measured less model. A
// sideband below 1 runs the harmonics downwards with the sign turned.
TEST_F(RcaeCalSetTest, TheCalibrationGraphHoldsEachHarmonicsCoefficients) {
  for (int k = 0; k < kCalSetN; ++k)
    g->SavedCalPoints[static_cast<std::size_t>(k)].GraphAbscissa = 10 * k;
  for (int i = 0; i < g->PointCount; ++i) g->EvalPoint(i);
  const int nh = static_cast<int>(std::size(kCalSetFitted));
  CalGraphArrays a;
  int counter = 0;
  g->CalGraph(a, 0, counter);
  ASSERT_EQ(a.groupCount, 4 * nh);
  EXPECT_EQ(counter, 4 * nh * kCalSetN);
  ASSERT_EQ(a.start.size(), static_cast<std::size_t>(4 * nh + 1));
  for (int pass = 0; pass < 4; ++pass)
    for (int f = 0; f < nh; ++f) {
      const int grp = pass * nh + f, h = kCalSetFitted[f];
      SCOPED_TRACE(grp);
      const std::size_t gi = static_cast<std::size_t>(grp);
      ASSERT_EQ(a.First(grp + 1) - a.First(grp), kCalSetN);
      if (pass < 2) {
        EXPECT_EQ(a.label[gi], StrPrintf(pass == 0 ? "AAlpha%d" : "BBeta%d", h - 18));
        EXPECT_EQ(a.lineMark[gi], 0);
        EXPECT_EQ(a.marker[gi], (grp + 1) % 6);
      } else {
        EXPECT_EQ(a.label[gi], grp == 2 * nh ? "Fit" : "");
        EXPECT_EQ(a.lineMark[gi], 1);
        EXPECT_EQ(a.marker[gi], 0);
      }
      for (int k = 0; k < kCalSetN; ++k) {
        const std::size_t at = static_cast<std::size_t>(a.First(grp) + k);
        EXPECT_EQ(a.x[at], grp);
        EXPECT_EQ(a.y2[at], 10 * k);
        EXPECT_NEAR(a.y[at], kCalSetCoeffs[k][h][pass % 2], pass < 2 ? 0.0 : 1e-9);
      }
    }
  EXPECT_EQ(a.y2Max, 10 * (kCalSetN - 1));
  a.Clear();
  counter = 0;
  g->CalGraph(a, 1, counter);
  ASSERT_EQ(a.groupCount, 2 * nh);
  for (double y : a.y) EXPECT_LT(std::fabs(y), 1e-9);
  a.Clear();
  counter = 0;
  g->rcae.sband = 0;
  g->CalGraph(a, 0, counter);
  EXPECT_EQ(a.label[0], StrPrintf("AAlpha%d", -(kCalSetFitted[nh - 1] - 18)));
  g->rcae.sband = 1;
  // Labels are set only while the switch is on.
  a.Clear();
  a.labels = 0;
  counter = 0;
  g->CalGraph(a, 0, counter);
  EXPECT_EQ(a.label[0], "");
}

// The variant's system calibration (FCalV, type 0, rcae mode 1) of the
// stored points from the nominal Cs, As, Psi and Delta. With the polarizer
// offset known it finds the true Cs, As, Psi and Delta, and the tweaks stay
// 0; with Ps unknown (it is not fitted in these modes) the compensator
// takes the polarizer's part: Cs + Ps, and twkQ turns the plate's output
// back by Ps, while Psi, Delta and As are those found with Ps known: the
// polarizer offset is held at its stored value, and the result lines say
// so. Noise-free: within 1e-3 degrees, the convergence tolerance;
// the stage lines of the variant are in diagnose.log.
TEST_F(RcaeCalSetTest, TheSystemCalibrationFindsTheCompensatorOffset) {
  struct Case {
    double ps;        // the polarizer offset the calibration starts from
    double cs, twkQ;  // what it must find
  };
  const double cs = kCalSetTruth[2], ps = kCalSetTruth[3];
  for (const Case& c : {Case{ps, cs, 0.0}, Case{0.0, cs + ps, ps}}) {
    SCOPED_TRACE(c.ps);
    Truth();
    g->Polarizer.ps = c.ps;
    g->rcae.Cs = g->Analyzer.As[0] = 0;
    g->Sample.SlotPsi[0] = 45;
    g->Sample.SlotDelta[0] = 90;
    g->FCalV(0, 0, 0);
    EXPECT_NEAR(g->Sample.SlotPsi[0], kCalSetTruth[0], 1e-3);
    EXPECT_NEAR(g->Sample.SlotDelta[0], kCalSetTruth[1], 1e-3);
    EXPECT_NEAR(g->Analyzer.As[0], kCalSetTruth[4], 1e-3);
    EXPECT_NEAR(g->rcae.Cs, c.cs, 1e-3);
    EXPECT_NEAR(g->rcae.twkQ[0], c.twkQ, 1e-3);
    EXPECT_NEAR(g->rcae.twkR[0], 0, 1e-3);
    EXPECT_EQ(g->Polarizer.ps, c.ps);
    // Ps is not fitted here: the acceptance judges the analyzer's bar in
    // its place, never a bar of Ps.
    EXPECT_EQ(g->SRFit_FindParm("Ps"), -1);
    EXPECT_GE(g->Analyzer.AsErr[0], 0);
    EXPECT_EQ(g->Polarizer.PsErr, g->Analyzer.AsErr[0]);
    const std::string held = StrPrintf("Calib: RCAE: Ps=%.6f held", c.ps);
    EXPECT_NE(zt::ReadFileBytes(home.file("current.log")).find(held), std::string::npos) << held;
  }
  const std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  for (const char* stage : {"FCV_Q", "FCV_R", "FCV_filt", "FCVfin", "Calib: RCAE: Cs="})
    EXPECT_NE(log.find(stage), std::string::npos) << stage;
}

// The system calibration's bars are honest: the script's nine readings
// (polarizer -80..80 degrees in steps of 20, rcae mode 1) with seeded
// Gaussian noise (sigma 2e-4 on each part of each fitted
// coefficient, about 0.2 % of the compensated light's; the chopper
// coefficient too), fitted (type 1, the polarizer offset known) from the
// nominal Cs, As, Psi and Delta. Over 20 seeds each constant lies within
// four of its 90 % bars of the truth and its spread over its mean one-sigma
// bar (bar / 1.65) lies in 0.45..1.7: an honest bar leaves that band with a
// chance of 1e-4 per constant (chi-square, 19 degrees of freedom), the same
// as 0.6..1.5 over 40 seeds.
TEST_F(RcaeCalSetTest, TheSystemCalibrationBarsMatchTheSpreadOverTwentySeeds) {
  // No ramp since the last accepted calibration: the run stays type 1.
  HardInitRampCntCalib = HardInitRampCnt.load();
  constexpr double kNoise = 2e-4;
  const CalDrvRun run = [&](unsigned seed, bool) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, kNoise);
    for (int k = 0; k < kCalSetN; ++k) {
      std::vector<Complex> reading;
      for (const auto& z : kCalSetCoeffs[k]) reading.push_back({z[0], z[1]});
      for (int h : kCalSetFitted) {
        reading[static_cast<std::size_t>(h)].re += noise(gen);
        reading[static_cast<std::size_t>(h)].im += noise(gen);
      }
      g->AddDataMainRCAE_StoreFCs(k, reading);
    }
    g->CalWorkingSelect([](const CalPoint&) { return true; });
    Truth();
    g->rcae.Cs = g->Analyzer.As[0] = 0;
    g->Sample.SlotPsi[0] = 45;
    g->Sample.SlotDelta[0] = 90;
    g->FCalV(1, 0, 0);
    return std::vector<CalDrvValue>{
        {"Psi", g->Sample.SlotPsi[0], g->Sample.SlotPsiErr[0], kCalSetTruth[0], 0},
        {"Delta", g->Sample.SlotDelta[0], g->Sample.SlotDeltaErr[0], kCalSetTruth[1], 0},
        {"Cs", g->rcae.Cs, g->rcae.dCs, kCalSetTruth[2], 0},
        {"As", g->Analyzer.As[0], g->Analyzer.AsErr[0], kCalSetTruth[4], 0}};
  };
  for (const CalDrvValue& v : run(1, false)) EXPECT_GT(v.bar, 0) << v.name;
  EXPECT_EQ(CalDrvHonesty(run, false, 20, 0.45, 1.7), "");
}

}  // namespace
