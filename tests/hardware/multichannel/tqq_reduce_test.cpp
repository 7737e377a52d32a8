// The optical-train model and the reduction of a measurement. The
// rotating-compensator model is held against a Mueller-matrix chain built
// independently (fixtures/tqq_reference.py: polarizer, depolarising sample,
// rotating compensator, analyzer); the reduction must give that chain's
// Psi, Delta and depolarisation back. The file configuration's model and
// reduction invert each other over a grid on both sides of the polarizer.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "tests/support/test_paths.h"
#include "tests/hardware/multichannel/tqq_fixture.h"

namespace {

constexpr double kReduceTestRad = 3.14159265358979323846 / 180.0;

struct ChainReference {
  double P, az1, az2, az3, phase, xc, retard, psi, delta, p;
  double coef[4];  // a2, b2, a4, b4
};
const ChainReference kChain[] = {
// The script writes each record's numbers flat, as the language allows;
// clang's -Wall would ask for the inner braces.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-braces"
#endif
#include "tests/hardware/multichannel/fixtures/tqq_chain.inc"
#ifdef __clang__
#pragma clang diagnostic pop
#endif
};

struct JonesReference {
  double j[6];
  double m[15];
};
const JonesReference kJones[] = {
// The script writes each record's numbers flat, as the language allows;
// clang's -Wall would ask for the inner braces.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-braces"
#endif
#include "tests/hardware/multichannel/fixtures/tqq_jones.inc"
#ifdef __clang__
#pragma clang diagnostic pop
#endif
};

// theta1, theta2 of tan(psi) e^(i Delta) = tan(theta1) + i tan(theta2).
void ReduceTestThetas(double psi, double delta, double& th1, double& th2) {
  const double t = std::tan(psi * kReduceTestRad);
  th1 = std::atan(t * std::cos(delta * kReduceTestRad)) / kReduceTestRad;
  th2 = std::atan(t * std::sin(delta * kReduceTestRad)) / kReduceTestRad;
}

// The difference of two angles in degrees, modulo 360.
double ReduceTestAngleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

class TqqReduceTest : public zt::TqqTest {
 protected:
  // One channel of the rotating-compensator configuration with the case's
  // ideal constants (no higher-order terms, Xs = d0 = 0).
  void RceChannel(const ChainReference& c, int channels = 1) {
    RceDetConfig.rceFlag = 1;
    TqqChannels.count = channels;
    TqqChannels.total = channels + 4;
    TqqPSG_Class& g = TqqPSG();
    g.Az1 = c.az1, g.Az2 = c.az2, g.Az3 = c.az3;
    for (int i = 0; i < channels; ++i) {
      g.Attn[i] = c.retard, g.Phase[i] = c.phase, g.Xc[i] = c.xc;
      TqqChanEnabled[i] = 1;
    }
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
  }
  void Measured(int i, const double* coef, double err = 1e-4) {
    TqqPSG_Class& g = TqqPSG();
    g.a2[i] = coef[0], g.b2[i] = coef[1], g.a4[i] = coef[2], g.b4[i] = coef[3];
    g.coefErr[i] = err;
  }
  void SetUp() override {
    zt::TqqTest::SetUp();
    minDelta_ = Models[CurrentModelIndex].options.MinDelta;
  }
  void TearDown() override {
    Models[CurrentModelIndex].options.MinDelta = minDelta_;
    zt::TqqTest::TearDown();
  }
  double minDelta_ = 0;
};

TEST_F(TqqReduceTest, RefinementModelEqualsTheMuellerChain) {
  for (const ChainReference& c : kChain) {
    RceChannel(c);
    TqqPSG_Class& g = TqqPSG();
    g.Record(0).channel = 0;
    g.Record(0).pol = static_cast<float>(c.P);
    // The record holds the angle as a float: the chain was built at it.
    ASSERT_EQ(static_cast<double>(g.Record(0).pol), c.P);
    TqqModel.modelMode = 2;
    ReduceTestThetas(c.psi, c.delta, TqqModel.theta1, TqqModel.theta2);
    TqqModel.p = c.p;
    double out[4];
    ASSERT_EQ(TqqModelEval(0, out), 4);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.coef[k], 1e-12) << c.P << " " << k;
  }
}

TEST_F(TqqReduceTest, CalibrationModelTakesTheChannelsPsiAndDelta) {
  for (const ChainReference& c : kChain) {
    if (c.p != 1.0) continue;
    RceChannel(c);
    TqqPSG_Class& g = TqqPSG();
    g.Psi[0] = c.psi, g.Delta[0] = c.delta;
    g.Record(0).pol = static_cast<float>(c.P);
    g.pointsPerChannel = 1;
    TqqModel.modelMode = 0;
    double out[4];
    TqqModelEval(0, out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.coef[k], 1e-12) << c.P;
  }
}

// The refinement fits the angles with p held at 1, then p, two iterations
// each from the closed form: it reaches the sample where the instrument
// measures, P' = +-45, where the closed form is exact for any p and the
// normalised harmonics do not depend on p.
TEST_F(TqqReduceTest, ReductionReturnsTheChainsPsiDeltaAndDepolarisation) {
  Models[CurrentModelIndex].options.MinDelta = -180;
  int checked = 0;
  for (const ChainReference& c : kChain) {
    if (std::fabs(c.P - c.az1) != 45) continue;
    ++checked;
    RceChannel(c);
    Measured(0, c.coef);
    TqqReduce(0, static_cast<float>(c.P), 0);
    const TqqPSG_Class& g = TqqPSG();
    EXPECT_NEAR(g.Psi[0], c.psi, 1e-6) << c.P;
    EXPECT_NEAR(ReduceTestAngleDiff(g.Delta[0], c.delta), 0.0, 1e-6) << c.P;
    EXPECT_GE(g.Delta[0], -180.0);
    EXPECT_LE(g.Delta[0], 180.0);
    // psi2 holds the depolarisation (1 - p^2) x 100.
    EXPECT_NEAR(std::sqrt(1 - g.psi2[0] / 100), c.p, 1e-8) << c.P;
    EXPECT_EQ(g.del2[0], 1.0);
    EXPECT_EQ(TqqModel.modelMode, 0);
    EXPECT_EQ(g.pointsPerChannel, 1);
  }
  EXPECT_EQ(checked, 11);
}

TEST_F(TqqReduceTest, WithHigherOrderTermsTheRefinementNotTheClosedFormReachesTheSample) {
  // P' = -45 and no depolarisation: the angle fit holds p at 1.
  const ChainReference& c = kChain[2];
  RceChannel(c, 2);
  TqqPSG_Class& g = TqqPSG();
  const double h[20] = {0.01,  -0.02,  0.015, 0.004, 0.003, -0.01, 0.006,  0.002, -0.004, 0.008,
                        0.012, -0.005, 0.002, 0.02,  -0.01, 0.003, -0.002, 0.01,  -0.015, 0.004};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 20; ++k) g.higherOrder[i][k] = h[k];
  g.Xs[0] = g.Xs[1] = 0.01;
  g.d0[0] = g.d0[1] = -0.02;
  // The measurement: the model's coefficients of the sample (mode 2 itself
  // equals the chain with ideal terms above).
  g.Record(0).channel = 0;
  g.Record(0).pol = static_cast<float>(c.P);
  TqqModel.modelMode = 2;
  ReduceTestThetas(c.psi, c.delta, TqqModel.theta1, TqqModel.theta2);
  TqqModel.p = c.p;
  double coef[4];
  TqqModelEval(0, coef);
  TqqModel = TqqModelState{};
  Measured(0, coef);
  Measured(1, coef);
  TqqChanEnabled[1] = 0;
  g.Psi[1] = 12.5;  // a disabled channel keeps what it had
  Models[CurrentModelIndex].options.MinDelta = -90;
  TqqReduce(0, static_cast<float>(c.P), 1);  // the closed form alone
  const double closedPsi = g.Psi[0], closedDelta = g.Delta[0];
  EXPECT_GT(std::fabs(closedPsi - c.psi) + std::fabs(closedDelta - c.delta), 1e-3);
  TqqReduce(0, static_cast<float>(c.P), 0);
  EXPECT_NEAR(g.Psi[0], c.psi, 1e-6);
  EXPECT_NEAR(ReduceTestAngleDiff(g.Delta[0], c.delta), 0.0, 1e-6);
  EXPECT_NEAR(std::sqrt(1 - g.psi2[0] / 100), c.p, 1e-8);
  EXPECT_EQ(g.Psi[1], 12.5);
}

TEST_F(TqqReduceTest, DeltaIsBroughtIntoTheModelsRange) {
  const ChainReference& c = kChain[0];
  RceChannel(c);
  TqqPSG_Class& g = TqqPSG();
  g.Record(0).pol = static_cast<float>(c.P);
  TqqModel.modelMode = 2;
  ReduceTestThetas(30, -30, TqqModel.theta1, TqqModel.theta2);
  double coef[4];
  TqqModelEval(0, coef);
  TqqModel.modelMode = 0;
  Measured(0, coef);
  Models[CurrentModelIndex].options.MinDelta = 0;
  TqqReduce(0, static_cast<float>(c.P), 1);
  EXPECT_NEAR(g.Delta[0], 330, 1e-9);
}

TEST_F(TqqReduceTest, FileConfigurationModelAndReductionInvertEachOther) {
  RceDetConfig.rceFlag = 0;
  TqqChannels.count = 1;
  TqqPSG_Class& g = TqqPSG();
  g.Az1 = 0.25, g.Az2 = 30.5, g.Az3 = 89.2;
  g.Attn[0] = 1.15, g.Phase[0] = 2.5, g.Xc[0] = 0.02, g.Xs[0] = -0.015;
  int checked = 0;
  for (double pPrime : {-45.0, -30.0, -10.0, 10.0, 30.0, 45.0})
    for (double psi : {5.0, 20.0, 45.0, 70.0, 85.0})
      for (double delta : {5.0, 60.0, 90.0, 135.0, 175.0}) {
        const float P = static_cast<float>(pPrime + g.Az1);
        g.Record(0).channel = 0;
        g.Record(0).pol = P;
        g.Psi[0] = psi, g.Delta[0] = delta;
        double coef[2];
        ASSERT_EQ(TqqModelEval(0, coef), 2);
        g.a2[0] = coef[0], g.b2[0] = coef[1], g.coefErr[0] = 1e-4;
        g.Psi[0] = g.Delta[0] = -1;
        TqqReduce(0, P, 0);
        // P' is taken as the float angle minus Az1.
        EXPECT_NEAR(g.Psi[0], psi, 1e-9) << pPrime << " " << psi << " " << delta;
        EXPECT_NEAR(g.Delta[0], delta, 1e-9) << pPrime << " " << psi << " " << delta;
        ++checked;
      }
  EXPECT_EQ(checked, 150);
}

// The window-effect cases of hardware/link (fixtures/window_corrections.py:
// a sample between two window retarders, simulated independently); only
// the Psi/Delta cases are used here.
struct JonesCase {
  double lambda, ret1, ret2, disp1, disp2, doff1, doff2, doff3, dsplit;
  double j[8], jw[8], m[16], mw[16];
};
struct PsiDeltaCase {
  double lambda, pol, zone, ret1, ret2, disp1, doff1, psi, delta;
  double psiClosed, deltaClosed, psiSim, deltaSim, alphaSim, betaSim;
  double psiHalfClosed, deltaHalfClosed, psiHalfSim, deltaHalfSim;
};
struct IsoCase {
  double lambda, pol, zone, ret1, ret2, disp1, doff1, doff2, dsplit, intensity, psi, delta;
  double psiOut, deltaOut;
};
// The script writes each record's numbers flat, as the language allows;
// clang's -Wall would ask for the inner braces.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-braces"
#endif
#include "tests/hardware/link/fixtures/window_corrections.inc"
#ifdef __clang__
#pragma clang diagnostic pop
#endif

// With fitted windows the file configuration's model takes alpha and beta
// through the windows at the record's P' and the channel's wavelength: with
// the analyzer, compensator and phase at 0 and Attn 1 the record's two
// values are that alpha and beta, equal to the independent simulation
// within 1e-4 (the wavelength passes as a float). Windows of no retardance
// give the plain form's values.
TEST_F(TqqReduceTest, FileConfigurationModelThroughFittedWindows) {
  RceDetConfig.rceFlag = 0;
  TqqChannels.count = 1;
  TqqPSG_Class& g = TqqPSG();
  g.Az1 = 0.25, g.Az2 = 0, g.Az3 = 0;
  g.Attn[0] = 1, g.Phase[0] = 0, g.Xc[0] = 0, g.Xs[0] = 0;
  g.Record(0).channel = 0;
  int checked = 0;
  for (const PsiDeltaCase& c : kPsiDeltaCases) {
    if (c.zone != 0) continue;
    ++checked;
    TqqChannels.wvl[1] = static_cast<float>(c.lambda);
    WindowEffects_Class& w = TqqWinEffects();
    w = WindowEffectsConstructed();
    w.Ret1 = c.ret1, w.Ret2 = c.ret2, w.Disp1 = c.disp1;
    g.Record(0).pol = static_cast<float>(c.pol + g.Az1);
    g.Psi[0] = c.psi, g.Delta[0] = c.delta;
    g.windowsFitted = 1;
    double coef[2];
    ASSERT_EQ(TqqModelEval(0, coef), 2);
    EXPECT_NEAR(coef[0], c.alphaSim, 1e-4) << c.lambda;
    EXPECT_NEAR(coef[1], c.betaSim, 1e-4) << c.lambda;
    w.Ret1 = w.Ret2 = w.Disp1 = 0;
    double plain[2];
    ASSERT_EQ(TqqModelEval(0, coef), 2);
    g.windowsFitted = 0;
    ASSERT_EQ(TqqModelEval(0, plain), 2);
    EXPECT_NEAR(coef[0], plain[0], 1e-12) << c.lambda;
    EXPECT_NEAR(coef[1], plain[1], 1e-12) << c.lambda;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(TqqReduceTest, FileConfigurationLimitsAndTheSideOfThePolarizer) {
  RceDetConfig.rceFlag = 0;
  TqqChannels.count = 1;
  TqqPSG_Class& g = TqqPSG();
  // No PDS, analyzer and phase 0, Attn 1: alpha = a2, beta = b2.
  g.Attn[0] = 1, g.Az2 = 0, g.Az3 = 0;
  g.a2[0] = 1, g.b2[0] = 0.3;
  TqqReduce(0, 20, 0);
  EXPECT_EQ(g.Psi[0], 90);
  EXPECT_EQ(g.PsiErr[0], 90);
  EXPECT_EQ(g.Delta[0], 0);
  EXPECT_EQ(g.DeltaErr[0], 180);
  for (const auto& [pol, want] : {std::pair{-10.0f, 120.0}, std::pair{10.0f, 60.0}}) {
    g.a2[0] = 0, g.b2[0] = 0.5;
    TqqReduce(0, pol, 0);
    EXPECT_NEAR(g.Delta[0], want, 1e-12) << pol;
  }
  // 100000 stands for the polarizer's current angle: 10 degrees.
  g.polPosition = 2000;
  g.a2[0] = 0, g.b2[0] = 0.5;
  TqqReduce(0, 100000.0f, 0);
  EXPECT_NEAR(g.Delta[0], 60, 1e-12);
}

TEST_F(TqqReduceTest, JonesParametersGiveTheMuellerMatrixOfTheirJonesMatrix) {
  for (const JonesReference& r : kJones) {
    double m[15];
    TqqJonesToMueller({r.j[0], r.j[1]}, {r.j[2], r.j[3]}, {r.j[4], r.j[5]}, m);
    for (int k = 0; k < 15; ++k) EXPECT_NEAR(m[k], r.m[k], 1e-12) << k;
  }
  double m[15];
  TqqJonesToMueller(1.0, 0.0, 0.0, m);
  const double want[15] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int k = 0; k < 15; ++k) EXPECT_NEAR(m[k], want[k], 1e-15) << k;
}

TEST_F(TqqReduceTest, RecordsKeepOneStrideAndRefuseWhatHasNoRoom) {
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 3;
  TqqPSG_Class& g = TqqPSG();
  g.recordStride = 2;
  for (int i = 0; i < 3; ++i)
    g.a2[i] = 10 + i, g.a2z[i] = 20 + i, g.coefErr[i] = 0.01, g.coefErrZ[i] = 0.02;
  EXPECT_EQ(TqqRecordAdd(5.0f), 1);
  EXPECT_EQ(TqqRecordAdd2(7.0f), 1);
  EXPECT_EQ(g.pointsPerChannel, 2);
  EXPECT_EQ(TqqRecordAdd(9.0f), 0);  // a third point of stride 2
  EXPECT_TRUE(BoxSeen("No room for another calibration record"));
  EXPECT_EQ(g.pointsPerChannel, 2);
  EXPECT_EQ(g.Record(2 * 2 + 0).a2, 12.0f);  // channel 2, point 0
  EXPECT_EQ(g.Record(2 * 2 + 1).a2, 22.0f);
  EXPECT_EQ(g.Record(2 * 2 + 1).pol, 7.0f);
  // Every reader finds the same records: all, one channel, a list.
  g.channelSelector = kTqqAllChannels;
  int mc = 0;
  EXPECT_EQ(g.NumPoints(&mc), 6);
  EXPECT_EQ(mc, 5);
  g.LoadPoint(5);
  EXPECT_EQ(g.channels[0].measured, 22.0);
  EXPECT_DOUBLE_EQ(g.channels[0].weight, 1 / 0.02);
  g.channelSelector = 2;
  EXPECT_EQ(g.NumPoints(&mc), 2);
  g.LoadPoint(1);
  EXPECT_EQ(g.channels[0].measured, 22.0);
  g.channelSelector = -2;
  g.channelList[0] = 2, g.channelList[1] = 0;
  EXPECT_EQ(g.NumPoints(&mc), 4);
  g.LoadPoint(0);
  EXPECT_EQ(g.channels[0].measured, 12.0);
  g.LoadPoint(3);
  EXPECT_EQ(g.channels[0].measured, 20.0);
  // A stride past the room of 1400 x 300 is refused too.
  g.pointsPerChannel = 0;
  g.recordStride = 400;
  TqqChannels.count = 1400;
  EXPECT_EQ(TqqRecordAdd(1.0f), 0);
  // -3 with 7 points per channel: 21 points, the offset unchanged.
  TqqChannels.count = 3;
  g.recordStride = 8;
  g.channelSelector = -3;
  g.channelList[2] = 1;
  g.pointsPerChannel = 7;
  g.pointOffset = 5;
  EXPECT_EQ(g.NumPoints(&mc), 21);
  EXPECT_EQ(g.pointOffset, 5);
  // Selections that would read outside the tables have no points.
  g.channelList[2] = 3;
  EXPECT_EQ(g.NumPoints(&mc), 0);
  g.channelSelector = 3;
  EXPECT_EQ(g.NumPoints(&mc), 0);
  g.channelSelector = -300;
  EXPECT_EQ(g.NumPoints(&mc), 0);
  g.channelSelector = 0;
  g.pointsPerChannel = 9;  // more than the stride
  EXPECT_EQ(g.NumPoints(&mc), 0);
}

// Scaled to unit length, a point keeps three independent numbers: it is
// fitted as the model's components across the measured vector, against
// zero, each weighted by the length over the record's error.
TEST_F(TqqReduceTest, NormalisedLoadScalesTheFourCoefficientsToUnitLength) {
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 1;
  TqqPSG_Class& g = TqqPSG();
  g.pointsPerChannel = 1;
  g.channelSelector = 0;
  g.Attn[0] = 90;
  g.Psi[0] = 30, g.Delta[0] = 60;
  TqqCalRecord& r = g.Record(0);
  r.channel = 0;
  r.a2 = 3, r.b2 = 4, r.a4 = 0, r.b4 = 0, r.err = 0.5f;
  TqqModel.coefficientNormalisationFlag = 1;
  ASSERT_EQ(g.LoadPoint(0), 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(g.channels[static_cast<std::size_t>(c)].measured, 0.0);
    EXPECT_DOUBLE_EQ(g.channels[static_cast<std::size_t>(c)].weight, 10.0);
  }
  // The three components are the model's part across the measured unit
  // vector (0.6, 0.8, 0, 0): their squares sum to |m|^2 - (m . v)^2.
  double m[4];
  ASSERT_EQ(TqqModelEval(0, m), 4);
  g.EvalPoint(0);
  double across = 0;
  for (int c = 0; c < 3; ++c) across += std::pow(g.channels[static_cast<std::size_t>(c)].model, 2);
  const double along = 0.6 * m[0] + 0.8 * m[1];
  const double all = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  EXPECT_NEAR(all, 1.0, 1e-12);
  EXPECT_GT(across, 1e-3);
  EXPECT_NEAR(across, all - along * along, 1e-12);
  // A model equal to the measured direction leaves nothing across it.
  r.a2 = m[0] * 7, r.b2 = m[1] * 7, r.a4 = m[2] * 7, r.b4 = m[3] * 7;
  g.EvalPoint(0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.channels[static_cast<std::size_t>(c)].model, 0, 1e-12);
  // Without the scaling, the four coefficients go in as they are.
  TqqModel.coefficientNormalisationFlag = 0;
  r.a2 = 3, r.b2 = 4, r.a4 = 0, r.b4 = 0;
  ASSERT_EQ(g.LoadPoint(0), 4);
  EXPECT_EQ(g.channels[0].measured, 3.0);
  EXPECT_DOUBLE_EQ(g.channels[1].weight, 2.0);
}

TEST_F(TqqReduceTest, CalibrationTypesAssignThePointsToTheirSamples) {
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 1;
  TqqPSG_Class& g = TqqPSG();
  g.Attn[0] = 90;
  g.recordStride = 8;
  g.pointsPerChannel = 8;
  g.calType = 6;
  const double psis[4] = {10, 20, 30, 40};
  g.Psi[0] = psis[0], g.psi2[0] = psis[1], g.psi3[0] = psis[2], g.psi4[0] = psis[3];
  g.Delta[0] = g.del2[0] = g.del3[0] = g.del4[0] = 0;
  TqqModel.modelMode = 0;
  // At P' = 45 with Delta 0, analyzer and compensator at 0 and a quarter
  // wave: (e, d, c, b) = (1, -W, -sin 2psi, 0), DC = 1 - W/2 and
  // a4 = (-W/2) / DC, W = cos 2psi of the record's sample.
  for (int j = 0; j < 8; ++j) {
    g.Record(j).channel = 0;
    g.Record(j).pol = 45;
    double out[4];
    TqqModelEval(j, out);
    const double W = std::cos(2 * psis[j / 2] * kReduceTestRad);
    EXPECT_NEAR(out[2], -W / (2 - W), 1e-12) << j;
  }
  // Calibration type 4: the last third is straight through (W 0, Kc 1).
  g.calType = 4;
  g.pointsPerChannel = 6;
  for (int j = 4; j < 6; ++j) {
    g.Record(j).channel = 0;
    g.Record(j).pol = 45;
    double out[4];
    TqqModelEval(j, out);
    // Psi 45, Delta 0 at P' = 45: the second harmonic of a linear state is 0.
    EXPECT_NEAR(out[0], 0.0, 1e-12) << j;
    EXPECT_NEAR(out[1], 0.0, 1e-12) << j;
  }
}

// A reference sample from a layer model: Psi and Delta of bare Si (the
// demonstration model, Si's table at its node 4133 Angstrom, n 5.222,
// k 0.269) at data set 1's angle, 70 degrees, by Fresnel's closed form with
// the program's Delta = arg(rs) - arg(rp). The record's coefficients equal
// those of the per-channel arrays holding that pair (against 10 and 10 they
// would differ by tenths), and data set 1 is not written. A set without
// points gives no model value.
TEST_F(TqqReduceTest, AModelSampleTakesPsiAndDeltaFromItsLayerModel) {
  for (const ChainReference& c : kChain) {
    if (c.p != 1.0) continue;
    RceChannel(c);
    break;
  }
  TqqChannels.wvl[1] = 4133.0f;
  RegisterDispersionLayers();
  CalcGenPoint_Startup();
  ResetAllModels();
  const std::string demo = zt::SourceDir() + "/ctlsim/demo/";
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = demo;
  ModelFileOpen((demo + "bare_si.mod").c_str());
  ASSERT_EQ(Models[0].layerCount, 1);
  DataPoint point{};
  point.wvl = 6328, point.angle = 70, point.type = 0;
  DataSet& set = ExpData[0];
  const DataSet kept = set;
  set.points = &point;
  set.numPoints = 1;

  const std::complex<double> N(5.222, 0.269);
  const double t = 70 * kReduceTestRad;
  const std::complex<double> c0(std::cos(t), 0), s0(std::sin(t), 0);
  const std::complex<double> c1 = std::sqrt(1.0 - s0 * s0 / (N * N));
  const std::complex<double> rp = (N * c0 - c1) / (N * c0 + c1), rs = (c0 - N * c1) / (c0 + N * c1);
  const double psi = std::atan(std::abs(rp / rs)) / kReduceTestRad;
  const double delta = -std::arg(rp / rs) / kReduceTestRad;

  TqqPSG_Class& g = TqqPSG();
  g.pointsPerChannel = 1;
  g.Record(0).channel = 0;
  g.Record(0).pol = 45;
  TqqModel.modelMode = 0;
  g.Psi[0] = psi, g.Delta[0] = delta;
  double arrays[4], model[4];
  ASSERT_EQ(TqqModelEval(0, arrays), 4);
  g.Psi[0] = 10, g.Delta[0] = 10;  // not what the model sample takes
  TqqModel.sampleCount = 1;
  ASSERT_EQ(TqqModelEval(0, model), 4);
  // The point's wavelength and the table's are single precision: the table
  // node is met within about 1e-8 relative, and n and k with it.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(model[k], arrays[k], 1e-7) << k;
  EXPECT_EQ(point.wvl, 6328.0f);
  EXPECT_EQ(set.numPoints, 1);

  set.numPoints = 0;
  ASSERT_EQ(TqqModelEval(0, model), 4);
  for (double v : model) EXPECT_TRUE(std::isnan(v));
  set = kept;
  TqqModel.sampleCount = 0;
  ResetAllModels();
}

TEST_F(TqqReduceTest, StoreAllStopsWhenTheSetIsFull) {
  TqqChannels.count = 5;
  for (int i = 0; i < 5; ++i) TqqChannels.wvl[i + 1] = 3000.0f + 100 * i;
  TqqPSG().Psi[1] = 33;
  const int cap = DataPointCapacity.load();
  std::vector<DataPoint> points(static_cast<std::size_t>(cap));
  DataSet set{};
  set.points = points.data();
  set.numPoints = cap - 3;
  EXPECT_EQ(TqqStorePsiDeltaAll(set, 0, 70, 1.5, 2.5), 0);
  EXPECT_EQ(set.numPoints, cap);
  const DataPoint& p = points[static_cast<std::size_t>(cap - 2)];
  EXPECT_EQ(p.wvl, 3100.0f);
  EXPECT_EQ(p.value1, 33.0f);
  EXPECT_EQ(p.angle, 70.0f);
  EXPECT_EQ(p.time, 1.5f);
  EXPECT_EQ(p.stamp, 2.5f);
}

}  // namespace
