// The DAS equalisation over the link: the simulator's chain carries true
// A/D and detector errors at the level the program sees; the program's
// compensation with the same six numbers in its hardware.cnf restores the
// pair the simulator's sample gives, and without them the pair is biased as
// an independent script predicts from the errors
// (fixtures/das_eq_link_bias.py). The level the reduction sees lies above
// the A/D full scale 100 / gain in the simulated cards' units, so the
// detector's errors are the ones that act here; the A/D errors ride along
// unused, in the simulator as in the program.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "hardware/das_eq/das_eq_comp.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"

namespace {

using zt::CtlSim;

// The true errors (PowerMag Mag1 Mag2 PowerAs As1 As2).
constexpr const char* kDasEqSimAd = "1.5 0.02 0.01 1.5 0.5 0.1";
constexpr const char* kDasEqSimDet = "1.5 0.01 0.002 1.25 0.3 0.05";

// The script's scenario and prediction.
#include "tests/hardware/psg/acquire/fixtures/das_eq_link_bias.inc"

class DasEqSimTest : public zt::ReadingSimTest {
 protected:
  void TearDown() override {
    for (DasEqComp& c : DasEqComps()) DasEqComp_Reset(c);
    zt::ReadingSimTest::TearDown();
  }
  // The simulator with the true errors in its instrument file (the
  // program's, whose [CtlSim] the program does not read), initialised,
  // noise off, 5 nA, the polarizer at 30 degrees.
  std::unique_ptr<CtlSim> Start(bool compensate) {
    HardwareCnfPut("CtlSim", "DasEqAD", kDasEqSimAd);
    HardwareCnfPut("CtlSim", "DasEqDet", kDasEqSimDet);
    if (compensate) {
      HardwareCnfPut("Hardware", "DasEq", kDasEqSimAd);
      HardwareCnfPut("Hardware", "Det0nl", kDasEqSimDet);
    }
    auto sim = std::make_unique<CtlSim>(
        home.path(),
        std::vector<std::string>{"--firmware", "6256", "--config", home.path() + "hardware.cnf"});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    EXPECT_EQ(sim->Control("das light 5"), "OK");
    EXPECT_EQ(sim->Control("das pol 30"), "OK");
    return sim;
  }
};

// The level the program's reduction used: the blade harmonic's raw modulus.
double DasEqSimProgramLevel() {
  const FcEntry& e = CurrentRawPoint().fcRaw[0];
  return std::hypot(e.A, e.B);
}

TEST_F(DasEqSimTest, TheSameSixNumbersRestoreThePair) {
  auto sim = Start(true);
  ASSERT_TRUE(sim);
  const DasEqComp& c = DasEqComps()[0];
  ASSERT_EQ(c.ad.Mag1, 0.02);
  ASSERT_EQ(c.det.As1, 0.3);
  ASSERT_EQ(LowLevelAcquire(Channel(), 5, 0, nullptr), 0) << sim->Control("das");
  const auto f = zt::ControlFields(sim->Control("das"));
  // The simulator's chain took the pair away from its sample's.
  ASSERT_GT(std::fabs(f.at("eqmag") - 1), 1e-3);
  ASSERT_GT(std::fabs(f.at("eqphase")), 0.05);
  EXPECT_NEAR(DasEqSimProgramLevel(), f.at("eqlevel"), 1e-9 * f.at("eqlevel"));
  // Noiseless: the compensated pair is the sample's to the reduction's
  // rounding.
  EXPECT_NEAR(CurPoint_Cor_Alpha(), f.at("talpha"), 1e-6);
  EXPECT_NEAR(CurPoint_Cor_Beta(), f.at("tbeta"), 1e-6);
}

TEST_F(DasEqSimTest, WithoutTheNumbersThePairIsBiasedAsPredicted) {
  auto sim = Start(false);
  ASSERT_TRUE(sim);
  ASSERT_TRUE(DasEqComps()[0].ad.Empty());
  ASSERT_EQ(LowLevelAcquire(Channel(), 5, 0, nullptr), 0) << sim->Control("das");
  const auto f = zt::ControlFields(sim->Control("das"));
  // The scenario the prediction was made for.
  ASSERT_NEAR(f.at("talpha"), kDasEqLinkAlpha, 1e-9);
  ASSERT_NEAR(f.at("tbeta"), kDasEqLinkBeta, 1e-9);
  ASSERT_NEAR(DasEqSimProgramLevel(), kDasEqLinkLevel, 1e-6 * kDasEqLinkLevel);
  ASSERT_EQ(CurrentRawPoint().gains.gain, kDasEqLinkGain);
  const double biasA = CurPoint_Cor_Alpha() - kDasEqLinkAlpha;
  const double biasB = CurPoint_Cor_Beta() - kDasEqLinkBeta;
  EXPECT_NEAR(biasA, kDasEqLinkBiasAlpha, 0.1 * std::fabs(kDasEqLinkBiasAlpha));
  EXPECT_NEAR(biasB, kDasEqLinkBiasBeta, 0.1 * std::fabs(kDasEqLinkBiasBeta));
}

}  // namespace
