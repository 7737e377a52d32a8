// The generator object's fitter operations and header: which records a
// parameter acts on, the fast-calibration hook, the model values stored in
// the records, the Jones-matrix mode on the chain of a plain sample, and the
// measurement header.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "core/hardware_state.h"
#include "data/method_line.h"
#include "hardware/link/attachments.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/model.h"
#include "tests/hardware/multichannel/tqq_fixture.h"

namespace {

constexpr double kPsgTestRad = 3.14159265358979323846 / 180.0;

struct PsgChainReference {
  double P, az1, az2, az3, phase, xc, retard, psi, delta, p;
  double coef[4];
};
const PsgChainReference kPsgChain[] = {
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

class TqqPsgTest : public zt::TqqTest {};

TEST_F(TqqPsgTest, PerChannelParametersActOnlyOnTheirChannelsPoints) {
  TqqPSG_Class& g = TqqPSG();
  g.pointsPerChannel = 4;
  g.sharedParms = 3;
  g.parmsPerChannel = 2;
  g.channelSelector = 5;
  EXPECT_EQ(g.ParmAffectsPoint(10, 7), 1);  // one channel: every parameter
  g.channelSelector = -3;
  EXPECT_EQ(g.ParmAffectsPoint(2, 11), 1);  // shared
  EXPECT_EQ(g.ParmAffectsPoint(3, 3), 1);   // block 0, channel 0
  EXPECT_EQ(g.ParmAffectsPoint(4, 4), 0);   // block 0, channel 1
  EXPECT_EQ(g.ParmAffectsPoint(5, 4), 1);   // block 1, channel 1
  EXPECT_EQ(g.ParmAffectsPoint(7, 11), 1);  // block 2, channel 2
  EXPECT_EQ(g.SRFit_DependsOn(7, 3), 0);
}

TEST_F(TqqPsgTest, StoredModelValuesAreTheModelsAndTheSelectorIsLeftOnEveryChannel) {
  const PsgChainReference& c = kPsgChain[0];
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 2;
  TqqPSG_Class& g = TqqPSG();
  g.recordStride = 3;
  g.pointsPerChannel = 2;
  for (int i = 0; i < 2; ++i) {
    g.Attn[i] = c.retard;
    g.Psi[i] = c.psi + 5 * i, g.Delta[i] = c.delta;
    for (int j = 0; j < 2; ++j) {
      TqqCalRecord& r = g.Record(i * 3 + j);
      r.channel = i;
      r.pol = static_cast<float>(30 + 15 * j);
      r.err = 0.01;
    }
  }
  g.Az1 = 1.25;
  TqqStoreModelCoeffs();
  EXPECT_EQ(g.channelSelector, kTqqAllChannels);
  EXPECT_EQ(g.Az1, 1.25);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      double want[4];
      TqqModelEval(i * 3 + j, want);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(g.Record(i * 3 + j).model[k], static_cast<float>(want[k])) << i << j << k;
    }
  EXPECT_EQ(g.Record(2).model[0], 0.0f);  // the stride's spare place untouched
}

TEST_F(TqqPsgTest, FastCalibrationReducesEachChannelsFirstAndLastRecords) {
  RceDetConfig.rceFlag = 0;
  TqqChannels.count = 1;
  TqqPSG_Class& g = TqqPSG();
  g.Attn[0] = 1, g.Az2 = 0, g.Az3 = 0;
  g.recordStride = 5;
  g.pointsPerChannel = 3;
  g.firstZonePol = -10;
  TqqCalRecord& first = g.Record(0);
  first.pol = 10, first.a2 = 0, first.b2 = 0.5, first.err = 0.01;
  TqqCalRecord& last = g.Record(2);
  last.pol = -10, last.a2 = 0, last.b2 = -0.5, last.err = 0.03;
  g.SRFit_GridPointHook();  // the flag is clear: nothing
  EXPECT_EQ(g.b2[0], 0.0);
  TqqFastCal = 1;
  g.SRFit_GridPointHook();
  // Two zones at +-10 degrees: alpha 0 and beta (0.5 + 0.5) / 2.
  EXPECT_EQ(g.coefErr[0], 0.02);
  EXPECT_EQ(g.b2[0], 0.5);
  EXPECT_NEAR(g.Psi[0], 10.0, 1e-12);  // tan psi = tan((P - P2) / 2)
  EXPECT_NEAR(g.Delta[0], 60.0, 1e-12);
}

TEST_F(TqqPsgTest, JonesModeOfAPlainSampleEqualsTheChain) {
  for (const PsgChainReference& c : kPsgChain) {
    if (c.p != 1) continue;
    RceDetConfig.rceFlag = 1;
    TqqChannels.count = 1;
    TqqPSG_Class& g = TqqPSG();
    g.Az1 = c.az1, g.Az2 = c.az2, g.Az3 = c.az3;
    g.Attn[0] = c.retard, g.Phase[0] = c.phase, g.Xc[0] = c.xc;
    g.Record(0).pol = static_cast<float>(c.P);
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
    // The sample's Jones matrix diag(tan psi e^(i Delta), 1).
    const std::complex<double> j1 =
        std::polar(std::tan(c.psi * kPsgTestRad), c.delta * kPsgTestRad);
    TqqModel.modelMode = 3;
    TqqModel.jones[0] = j1.real(), TqqModel.jones[1] = j1.imag();
    double out[4];
    TqqModelEval(0, out);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], c.coef[k], 1e-12) << c.P << " " << k;
  }
}

TEST_F(TqqPsgTest, MeasurementHeader) {
  RceDetConfig.rceFlag = 1;
  TqqPSG_Class& g = TqqPSG();
  g.zoneAverage = 1;
  g.nominalPol = 45.004;
  g.polPosition = 9000;  // 45 degrees
  g.Az1 = 0.5;
  TqqMeasRevs = 20;
  const int type = Models[CurrentModelIndex].options.EllipsometerType;
  MethodLineSource h;
  h.trackPolarizer = 1;
  h.fixedSlit = 7;
  TqqPSG_FillDataHeader(h);
  EXPECT_EQ(h.ellipsometerType, 4);
  EXPECT_EQ(Models[CurrentModelIndex].options.EllipsometerType, 4);
  EXPECT_EQ(h.trackPolarizer, 0);
  EXPECT_EQ(h.zoneAverage, 1);
  EXPECT_EQ(h.revolutions, 20);
  EXPECT_EQ(h.fixedPolAngle, static_cast<double>(45.004f));
  EXPECT_EQ(h.polarizerAngle, 44.5);
  EXPECT_EQ(h.fixedSlit, 7);  // not the header's to set
  Models[CurrentModelIndex].options.EllipsometerType = type;
  TqqMeasRevs = 0;
}

// The configuration's alignment polarizer angle (45 with the rotating
// compensator, which also makes model 0's data type 4; 30 otherwise; the
// key overrides), and its attachments: the base configuration's window
// effects reach the generator and model 0.
TEST_F(TqqPsgTest, TheConfigurationSetsTheAlignmentAngleAndTheAttachmentsWindowEffects) {
  struct Case {
    const char* name;
    int rce;
    const char* key;
    double angle;
  };
  const Case cases[] = {
      {"array", 0, "", 30},
      {"rotating compensator", 1, "", 45},
      {"key", 1, "12.5", 12.5},
      {"none", 0, "-999", -999},
  };
  OfflineMode = 1;
  Put("Hardware", "WinEffects", "2 0.5 0.25 0 0 0");
  TqqPSG_Class& g = TqqPSG();
  const int type = Models[0].options.EllipsometerType;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("Hardware", "AlignPolarizer", c.key);
    RceDetConfig.rceFlag = c.rce;
    Models[0].options.EllipsometerType = 0;
    Models[0].options.WinEffects = WindowEffectsConstructed();
    EXPECT_EQ(g.Config(), 1);
    EXPECT_EQ(TqqAlignPolarizer, c.angle);
    EXPECT_EQ(Models[0].options.EllipsometerType, c.rce != 0 ? 4 : 0);
    EXPECT_DOUBLE_EQ(g.winEffects->Ret1, 0.5);
    EXPECT_DOUBLE_EQ(g.winEffects->Ret2, 0.25);
    EXPECT_DOUBLE_EQ(Models[0].options.WinEffects.Ret1, 0.5);
    EXPECT_EQ(Models[0].options.WinEffects.winEffectsMode, g.winEffects->winEffectsMode);
  }
  Models[0].options.EllipsometerType = type;
  Models[0].options.WinEffects = WindowEffectsConstructed();
  AttachGeneratorUnregister("multichannel");
  ResetAttachments();
  OfflineMode = 0;
}

}  // namespace
