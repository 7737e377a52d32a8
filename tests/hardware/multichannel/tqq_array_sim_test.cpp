// The reduction of measurements the simulator's multichannel instrument
// makes (ctlsim/array, its own Mueller chain over the detector scans) on the
// demonstration instrument ctlsim/demo-array/hardware.cnf, with the true
// calibration: the program's channels are the simulator's pixels, a
// noiseless measurement gives the true sample back, and with noise the
// error bars are one-sigma bars: step h of the reduction propagates each
// normalised coefficient's one-sigma error n at P' = 45 degrees to first
// order, so (value - true) / bar has unit spread.
//
// Tolerances: pooled over 200 seeds the spread over the bar has a relative
// standard error of 1/sqrt(2 x 200) = 5 %, so 0.85 to 1.15 is three standard
// errors. A single measurement's 2 x 1017 values are held to five bars: at
// four, a normal deviate would fail one seed in eight (2034 x 6.3e-5).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "ctlsim/array/array_chain.h"
#include "ctlsim/sim_sample.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "model/optics/model.h"
#include "tests/hardware/multichannel/tqq_fixture.h"
#include "tests/support/test_paths.h"

namespace {

class TqqArraySimTest : public zt::TqqTest {
 protected:
  void SetUp() override {
    zt::TqqTest::SetUp();
    minDelta_ = Models[CurrentModelIndex].options.MinDelta;
    Models[CurrentModelIndex].options.MinDelta = 0;
    const std::string demo = zt::SourceDir() + "/ctlsim/demo-array/hardware.cnf";
    zt::WriteFileBytes(home.file("hardware.cnf"), zt::ReadFileBytes(demo));
    std::string error;
    ASSERT_TRUE(ctlsim::LoadArrayTruth(demo, &truth, &error)) << error;
    ASSERT_EQ(TqqDetConfig(), 1);
    first = RceDetConfig.firstPix1;  // pixel offset 0
    // The calibration a perfect system calibration finds.
    TqqPSG_Class& g = TqqPSG();
    g.Az1 = truth.polAz;
    g.Az3 = -truth.anaAz;
    g.Az2 = truth.anaAz - truth.compAz;
    for (int i = 0; i < TqqChannels.count; ++i)
      g.Attn[i] = ctlsim::ArrayRetardance(truth, ctlsim::ArrayPixelWvl(truth, first + i));
    TqqWinEffects().winEffectsMode = 0;
    TqqWinEffects().offsetMode = 0;
  }
  void TearDown() override {
    Models[CurrentModelIndex].options.MinDelta = minDelta_;
    zt::TqqTest::TearDown();
  }
  // One measurement of channel i at the polarizer's motor angle into the
  // generator's coefficients.
  void Measure(int i, double pol, std::mt19937_64& rng,
               const ctlsim::ArraySampleCache* sample = nullptr) {
    const auto counts = ctlsim::ArrayScanCounts(truth, first + i, pol, rng, sample);
    const ctlsim::ArrayCoefficients c = ctlsim::ArrayReduceScans(truth, counts);
    TqqPSG_Class& g = TqqPSG();
    g.a2[i] = c.a2, g.b2[i] = c.b2, g.a4[i] = c.a4, g.b4[i] = c.b4;
    g.coefErr[i] = c.err;
  }
  ctlsim::ArrayTruth truth;
  int first = 0;
  double minDelta_ = 0;
  const float pol_ = 45.375f;  // P' = 45 exactly
};

TEST_F(TqqArraySimTest, ChannelsAreTheSimulatorsPixelsAndANoiselessMeasurementGivesTheSample) {
  EXPECT_EQ(TqqChannels.count, 1017);
  for (int i = 0; i < TqqChannels.count; i += 101)
    EXPECT_NEAR(TqqChannelWvl(i), ctlsim::ArrayPixelWvl(truth, first + i), 1e-3) << i;
  truth.noise = 0;
  std::mt19937_64 rng(1);
  for (int i = 0; i < TqqChannels.count; ++i) {
    Measure(i, pol_, rng);
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  TqqReduce(0, pol_, 0);
  const TqqPSG_Class& g = TqqPSG();
  for (int i = 0; i < TqqChannels.count; ++i) {
    ASSERT_NEAR(g.Psi[i], truth.psi, 1e-6) << i;
    ASSERT_NEAR(g.Delta[i], truth.delta, 1e-6) << i;
    ASSERT_NEAR(std::sqrt(1 - g.psi2[i] / 100), truth.p, 1e-8) << i;
  }
}

TEST_F(TqqArraySimTest, ErrorBarsAreOneSigmaPooledOverTwoHundredSeeds) {
  const int step = 64;
  for (int i = 0; i < TqqChannels.count; i += step) TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  double sumPsi = 0, sumDelta = 0;
  int n = 0;
  const TqqPSG_Class& g = TqqPSG();
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937_64 rng(seed);
    for (int i = 0; i < TqqChannels.count; i += step) Measure(i, pol_, rng);
    TqqReduce(0, pol_, 0);
    for (int i = 0; i < TqqChannels.count; i += step) {
      const double zp = (g.Psi[i] - truth.psi) / g.PsiErr[i];
      const double zd = (g.Delta[i] - truth.delta) / g.DeltaErr[i];
      sumPsi += zp * zp, sumDelta += zd * zd;
      ++n;
    }
  }
  const double spreadPsi = std::sqrt(sumPsi / n), spreadDelta = std::sqrt(sumDelta / n);
  EXPECT_GT(spreadPsi, 0.85);
  EXPECT_LT(spreadPsi, 1.15);
  EXPECT_GT(spreadDelta, 0.85);
  EXPECT_LT(spreadDelta, 1.15);
}

TEST_F(TqqArraySimTest, EveryChannelOfOneMeasurementLiesWithinFiveBars) {
  std::mt19937_64 rng(90);
  for (int i = 0; i < TqqChannels.count; ++i) {
    Measure(i, pol_, rng);
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  TqqReduce(0, pol_, 0);
  const TqqPSG_Class& g = TqqPSG();
  for (int i = 0; i < TqqChannels.count; ++i) {
    EXPECT_LT(std::fabs(g.Psi[i] - truth.psi), 5 * g.PsiErr[i]) << i;
    EXPECT_LT(std::fabs(g.Delta[i] - truth.delta), 5 * g.DeltaErr[i]) << i;
  }
}

// An anisotropic sample enters the chain by its three ratios: the matrix of
// their Jones matrix in the chain's frame, as aniso_mueller.py computes it
// (the first case isotropic, where it is the chain's Psi-Delta matrix).
TEST(TqqArrayAnisoTest, TheChainsMatrixOfThreeRatiosIsTheScripts) {
  constexpr double kCases[][22] = {
#include "tests/hardware/multichannel/fixtures/aniso_mueller.inc"
  };
  for (const auto& c : kCases) {
    double m[16];
    ctlsim::ArrayAnisoMueller(&c[0], &c[2], &c[4], m);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], c[6 + k], 1e-12) << c[0] << " element " << k;
  }
}

TEST_F(TqqArraySimTest, ASampleFromAModelFileIsMeasuredAtEveryPixelsWavelength) {
  std::string error;
  // SiO2 on Si at 70 degrees, computed once per sample and angle.
  const auto sample =
      ctlsim::SimSample::FromModelFile(zt::SourceDir() + "/ctlsim/demo/sio2_on_si.mod", &error);
  ASSERT_TRUE(sample) << error;
  Models[CurrentModelIndex].options.MinDelta = 0;
  ctlsim::ArraySampleCache cache;
  ASSERT_TRUE(cache.Update(truth, sample, 70, 1024, &error)) << error;
  ASSERT_TRUE(cache.Update(truth, sample, 70, 1024, &error));
  EXPECT_EQ(cache.computed(), 1);
  truth.noise = 0;
  std::mt19937_64 rng(1);
  for (int i = 0; i < TqqChannels.count; ++i) {
    Measure(i, pol_, rng, &cache);
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  TqqReduce(0, pol_, 0);
  const TqqPSG_Class& g = TqqPSG();
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < TqqChannels.count; ++i) {
    ASSERT_NEAR(g.Psi[i], cache.Psi(first + i), 1e-6) << i;
    ASSERT_NEAR(std::remainder(g.Delta[i] - cache.Delta(first + i), 360.0), 0.0, 1e-6) << i;
    lo = std::min(lo, g.Psi[i]), hi = std::max(hi, g.Psi[i]);
  }
  EXPECT_GT(hi - lo, 1.0);  // the film's interference shows across the array
  ASSERT_TRUE(cache.Update(truth, sample, 65, 1024, &error));
  EXPECT_EQ(cache.computed(), 2);
}

}  // namespace
