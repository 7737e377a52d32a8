// One measured point against the controller simulator: after "hardinit",
// "movemono(6328)" and "moveaoi(70)", TakeData of an isotropic sample
// gives the Psi and Delta of the simulator's sample at its true polarizer,
// wavelength and angle; a point too dark fails with 2; a killed simulator
// ends the point as not measured with the lost-link message; sample types
// not built yet are refused; a point is measured on the command runner
// while the keep-alive thread checks the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "core/remote_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/remote_check.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/motion/motion_fixture.h"

namespace {

using zt::CtlSim;

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;

// The rotating analyzer's closed form inverted: at polarizer P the pair
// (alpha, beta) of the sample is tan Psi = sqrt((1 + alpha) / (1 - alpha))
// |tan P| and cos Delta = beta / sqrt(1 - alpha^2) (sign of P).
void PsiCosDelta(double alpha, double beta, double p, double* psi, double* cosDelta) {
  *psi = std::atan(std::sqrt((1 + alpha) / (1 - alpha)) * std::abs(std::tan(p * kDeg))) / kDeg;
  *cosDelta = beta / std::sqrt(1 - alpha * alpha) * (p < 0 ? -1 : 1);
}

// The motion tests' instrument (goniometer and polarizer with their
// switches), initialised as the program does it, with the simulator's
// acquisition reading the polarizer's true position.
class TakeDataSimTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    ResetRawPoints();
    HardwareCnfPut("Hardware", "Monochromator", "DK242");
    HardwareCnfPut("hardware", "hardwareversion", "6.250 6.256");
    HardwareCnfPut("Angle", "GoniometerSafetyLimits", "-50 120 -10 200");
  }
  void TearDown() override {
    zt::PutBackMonoModels();
    CurMono = nullptr;
    StandardPsg().PolTracking = 1;
    StandardPsg().PolSetting = 20;
    MotionTest::TearDown();
    zt::PutBackInitState();
  }
  // extra: further arguments of the simulator; the closed form unless
  // another modulation is asked for ("--modulation generator").
  std::unique_ptr<CtlSim> Start(const std::vector<std::string>& extra = {"--modulation",
                                                                         "closed"}) {
    Configure();
    std::vector<std::string> args{"--config", Instrument(), "--firmware", "6256"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<CtlSim>(home.path(), args);
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(RunCommandBuffer("movemono(6328)"), "OK");
    EXPECT_EQ(RunCommandBuffer("moveaoi(70)"), "OK");
    EXPECT_EQ(sim->Control("das noise 0"), "OK");
    EXPECT_EQ(sim->Control("das polport " + std::to_string(zt::kPolPort)), "OK");
    // The ideal instrument (analyzer at 0, no attenuation) and the settings
    // of one fixed polarizer azimuth, after the configuration set its own.
    PSG_Class& g = *CurrentPsg();
    g.SampleType = 0;
    g.ZoneAverage = 0;
    g.RetarderMode = 0;
    g.PolTracking = 0;
    g.PolSetting = 30;
    g.DynamicAveraging = 0;
    g.PointCount = 0;
    std::fill(g.Equalisation.Attn.begin(), g.Equalisation.Attn.end(), 1.0);
    std::fill(g.Analyzer.As.begin(), g.Analyzer.As.end(), 0.0);
    g.Polarizer.ps = 0;
    return sim;
  }
};

TEST_F(TakeDataSimTest, AnIsotropicPointIsTheSimulatorsSample) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  EXPECT_NE(sim->Control("das").find(" modulation=closed"), std::string::npos);
  PSG_Class& g = *CurrentPsg();
  for (double setting : {30.0, -25.0}) {
    SCOPED_TRACE(setting);
    g.PolSetting = setting;
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    ASSERT_EQ(g.PointCount, 1);
    EXPECT_EQ(g.CalPoints[0].subMeasCode, 2);
    EXPECT_EQ(PsgPointResult.measured, 1);
    const auto das = zt::ControlFields(sim->Control("das"));
    double psi = 0, cosDelta = 0;
    PsiCosDelta(das.at("alpha"), das.at("beta"), g.PolAzimuthEff(), &psi, &cosDelta);
    EXPECT_NEAR(PsgPointResult.psi, psi, 2e-6);
    EXPECT_NEAR(std::cos(PsgPointResult.delta * kDeg), cosDelta, 1e-7);
  }
}

// The simulator's own generator modulates the buffers (the instrument
// file's [Simulation] "Ps", the generator's polarizer offset, given by ps,
// "" for none); the point's Psi, Delta and the closed form of the
// simulator's sample (the independent check).
class TakeDataGeneratorTest : public TakeDataSimTest {
 protected:
  struct Point {
    double psi, cosDelta, refPsi, refCosDelta;
  };
  bool Measure(const char* ps, Point* out) {
    platform::ProfileWriteString("Simulation", "Ps", *ps != 0 ? ps : nullptr, Instrument());
    auto sim = Start({"--modulation", "generator"});
    if (!sim) return false;
    PSG_Class& g = *CurrentPsg();
    EXPECT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
    EXPECT_EQ(PsgPointResult.measured, 1);
    const std::string state = sim->Control("das");
    EXPECT_NE(state.find(" modulation=generator"), std::string::npos) << state;
    EXPECT_EQ(state.find("generator-error"), std::string::npos) << state;
    const auto das = zt::ControlFields(state);
    PsiCosDelta(das.at("alpha"), das.at("beta"), g.PolAzimuthEff(), &out->refPsi,
                &out->refCosDelta);
    out->psi = PsgPointResult.psi;
    out->cosDelta = std::cos(PsgPointResult.delta * kDeg);
    return true;
  }
};

TEST_F(TakeDataGeneratorTest, ThePointOfTheGeneratorsModulationIsTheSimulatorsSample) {
  Point p{};
  ASSERT_TRUE(Measure("", &p));
  EXPECT_NEAR(p.psi, p.refPsi, 2e-6);
  EXPECT_NEAR(p.cosDelta, p.refCosDelta, 1e-7);
}

// The generator's polarizer 0.05 degrees off the configured one moves the
// point away from the closed form: the buffers are the generator's.
TEST_F(TakeDataGeneratorTest, TheGeneratorsPolarizerOffsetMovesThePoint) {
  Point p{};
  ASSERT_TRUE(Measure("0 0 0 0.05", &p));
  EXPECT_GT(std::abs(p.psi - p.refPsi), 1e-3) << p.psi << " " << p.refPsi;
}

// With noise on (seeded) the generator-modulated point lies within four of
// its reported error bars of the sample's closed form, for a few seeds.
TEST_F(TakeDataSimTest, ANoisyPointOfTheGeneratorsModulationIsWithinFourBars) {
  auto sim = Start({"--modulation", "generator"});
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  for (int seed : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    ASSERT_EQ(PsgPointResult.measured, 1);
    const auto das = zt::ControlFields(sim->Control("das"));
    double psi = 0, cosDelta = 0;
    PsiCosDelta(das.at("alpha"), das.at("beta"), g.PolAzimuthEff(), &psi, &cosDelta);
    const double delta = std::acos(cosDelta) / kDeg;
    EXPECT_GT(PsgPointResult.psiErr, 0);
    EXPECT_GT(PsgPointResult.deltaErr, 0);
    EXPECT_LT(std::abs(PsgPointResult.psi - psi), 4 * PsgPointResult.psiErr)
        << PsgPointResult.psi << " " << psi;
    EXPECT_LT(std::abs(std::abs(PsgPointResult.delta) - delta), 4 * PsgPointResult.deltaErr)
        << PsgPointResult.delta << " " << delta;
  }
}

TEST_F(TakeDataSimTest, APointTooDarkFailsWithTwo) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.DynamicAveraging = 1;
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(PsgPointResult.measured, 1);
  ASSERT_EQ(sim->Control("das light 0"), "OK");
  EXPECT_EQ(g.TakeData(0), kPointFailed);
  EXPECT_EQ(g.pointFailed, 1);
  EXPECT_EQ(PsgPointResult.measured, 0);
  // With tracking one retry at 45 degrees is made first.
  g.PolTracking = 1;
  const std::size_t before = sim->LogLines("> B010 ").size();
  EXPECT_EQ(g.TakeData(0), kPointFailed);
  EXPECT_EQ(sim->LogLines("> B010 ").size(), before + 2);
}

TEST_F(TakeDataSimTest, AKilledSimulatorEndsThePointNotMeasured) {
  auto sim = Start();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(PsgPointResult.measured, 1);
  ASSERT_EQ(sim->Control("delay 0xB010 30000"), "OK");
  std::thread killer([&] {
    sim->WaitForLog([](const std::string& log) {
      return log.find("delay") != std::string::npos && log.rfind("> B010 ") > log.rfind("delay");
    });
    sim->Kill();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(g.TakeData(0), kPointNotMeasured);
  killer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(120));
  EXPECT_EQ(PsgPointResult.measured, 0);
  EXPECT_EQ(PsgPointResult.psiErr, 90);
  EXPECT_TRUE(BoxSeen("ZOLTA32 lost communication with remote hardware, ending data collection."));
  // Not initialised any more: the next point is not measured either.
  EXPECT_EQ(g.TakeData(0), kPointNotMeasured);
}

TEST_F(TakeDataSimTest, SampleTypesNotBuiltAreRefused) {
  PSG_Class& g = *CurrentPsg();
  for (int type : {1, 2, 3, 7, 8, 10}) {
    g.SampleType = type;
    DDE_mode = 1;
    DDE_Return = "OK";
    EXPECT_EQ(g.TakeData(0), kPointNotMeasured) << type;
    DDE_mode = 0;
    EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
    EXPECT_NE(DDE_Return.find("not available yet"), std::string::npos) << DDE_Return;
    EXPECT_EQ(PsgPointResult.measured, 0);
  }
  g.SampleType = 0;
}

TEST_F(TakeDataSimTest, APointOnTheRunnerWhileTheKeepAliveChecks) {
  HardwareCnfPut("Hardware", "CmdCheck2", "1 1 30");  // a check every second
  keepAlive_ = true;
  auto sim = Start();
  ASSERT_TRUE(sim);
  const int bad = zt::RunWhileKeepAliveChecks(
      *sim, [] { return CurrentPsg()->TakeData(1) == kPointTaken && PsgPointResult.measured == 1; },
      WaitFor);
  EXPECT_EQ(bad, 0);
}

}  // namespace
