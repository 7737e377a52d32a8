// One measured point against the controller simulator: after "hardinit",
// "movemono(6328)" and "moveaoi(70)", TakeData of an isotropic sample
// gives the Psi and Delta of the simulator's sample at its true polarizer,
// wavelength and angle; a point too dark fails with 2; a killed simulator
// ends the point as not measured with the lost-link message; sample types
// not built yet are refused; a point is measured on the command runner
// while the keep-alive thread checks the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/hardware_port.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/model_file.h"
#include "platform/crt.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/support/test_paths.h"

namespace {

#include "tests/hardware/psg/acquire/fixtures/polarizer_offset_bias.inc"

using zt::CtlSim;
using zt::TakeDataSimTest;

using zt::kDeg;
using zt::PsiCosDelta;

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

TEST_F(TakeDataSimTest, SampleTypesNotKnownAreRefused) {
  PSG_Class& g = *CurrentPsg();
  for (int type : {11, -1}) {
    g.SampleType = type;
    DDE_mode = 1;
    DDE_Return = "OK";
    EXPECT_EQ(g.TakeData(0), kPointNotMeasured) << type;
    DDE_mode = 0;
    EXPECT_EQ(DDE_Return.rfind("Error: ", 0), 0u) << DDE_Return;
    EXPECT_NE(DDE_Return.find("is not known"), std::string::npos) << DDE_Return;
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

// The simulator's sample is the demo model file, which the program holds as
// its model too (zt::ModelSimTest).
class TakeDataModelTest : public zt::ModelSimTest {
 protected:
  // "genpoint" of the model at the simulator's true wavelength and angle
  // (its control "state").
  static void Reference(CtlSim& sim, double* psi, double* delta) {
    const auto state = zt::ControlFields(sim.Control("state"));
    ASSERT_TRUE(state.count("wvl") == 1 && state.count("angle") == 1);
    Genpoint(state.at("wvl"), state.at("angle"), psi, delta);
  }
  // Noise off: the point is the model's Psi and Delta at the true
  // wavelength and angle, whichever modulation makes the buffers.
  void ExpectGenpoint(const char* modulation) {
    auto sim = StartWithModel(modulation);
    ASSERT_TRUE(sim);
    const std::string das = sim->Control("das");
    EXPECT_NE(das.find(std::string(" modulation=") + modulation), std::string::npos) << das;
    EXPECT_EQ(das.find("-error="), std::string::npos) << das;
    PSG_Class& g = *CurrentPsg();
    double psi = 0, delta = 0;
    Reference(*sim, &psi, &delta);
    // Two azimuths, one after the other: nothing of the first stays.
    for (double setting : {30.0, -25.0}) {
      SCOPED_TRACE(setting);
      g.PolSetting = setting;
      ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
      ASSERT_EQ(PsgPointResult.measured, 1);
      EXPECT_NEAR(PsgPointResult.psi, psi, 2e-6) << sim->Control("das");
      EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 2e-6);
    }
    // The script's own thin-film optics of the same file.
    EXPECT_NEAR(psi, kOffsetBias[0], 1e-5);
    EXPECT_NEAR(delta, kOffsetBias[1], 1e-5);
  }
};

TEST_F(TakeDataModelTest, ThePointOfTheClosedFormIsGenpointOfTheModel) { ExpectGenpoint("closed"); }

TEST_F(TakeDataModelTest, ThePointOfTheGeneratorIsGenpointOfTheModel) {
  ExpectGenpoint("generator");
}

TEST_F(TakeDataModelTest, ThePointOfTheBufferModulationIsGenpointOfTheModel) {
  ExpectGenpoint("buffer");
}

// With noise on, the points of 20 seeds each lie within four of their
// reported bars of the model.
TEST_F(TakeDataModelTest, NoisyPointsLieWithinFourOfTheirBars) {
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  double psi = 0, delta = 0;
  Reference(*sim, &psi, &delta);
  PSG_Class& g = *CurrentPsg();
  double spread[2] = {0, 0};
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    ASSERT_EQ(PsgPointResult.measured, 1);
    const double off[2] = {PsgPointResult.psi - psi, std::abs(PsgPointResult.delta) - delta};
    const double bar[2] = {PsgPointResult.psiErr, PsgPointResult.deltaErr};
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(bar[i], 0);
      EXPECT_LT(std::abs(off[i]), 4 * bar[i]) << i << ": " << off[i];
      spread[i] = std::max(spread[i], std::abs(off[i]));
    }
  }
  // The noise does reach the points.
  EXPECT_GT(spread[0], 1e-3);
  EXPECT_GT(spread[1], 1e-3);
}

// Over 50 seeds the spread (standard deviation) of Psi and Delta is the
// reported 90 % bar over 1.65 within a factor 0.6 to 1.5. The bars come from
// the detector noise model, so the buffers are the buffer engine's, whose
// noise is made from the same preamplifier fields, and the program's model of
// detector 0 is configured to the engine's preamplifier (a modulation level
// 7e-4, a thermal level 0.00126, a DC level 1/48000, quantisation 0.5).
TEST_F(TakeDataModelTest, TheSpreadOfNoisyPointsIsTheirBar) {
  HardwareCnfPut("Hardware", "det0n", "0.0007 0.00126 2.0833333333333333e-05 0.5");
  auto sim = StartWithModel("buffer");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 1"), "OK");
  PSG_Class& g = *CurrentPsg();
  // The next tests find the default models again.
  struct DefaultModelsAfter {
    PSG_Class& g;
    ~DefaultModelsAfter() { g.ElementPreampsDefault(); }
  } after{g};
  ASSERT_NEAR(g.ElemPreamps[0][0].Rn, 2e8, 1e-3);
  for (const char* light : {"0.5", "0.1"}) {
    SCOPED_TRACE(light);
    ASSERT_EQ(sim->Control(std::string("das light ") + light), "OK");
    constexpr int kSeeds = 50;
    double sum[2] = {}, squares[2] = {}, bars[2] = {};
    for (int seed = 1; seed <= kSeeds; ++seed) {
      ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
      ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
      ASSERT_EQ(PsgPointResult.measured, 1);
      const double v[2] = {PsgPointResult.psi, std::abs(PsgPointResult.delta)};
      const double e[2] = {PsgPointResult.psiErr, PsgPointResult.deltaErr};
      for (int i = 0; i < 2; ++i) sum[i] += v[i], squares[i] += v[i] * v[i], bars[i] += e[i];
    }
    for (int i = 0; i < 2; ++i) {
      const double mean = sum[i] / kSeeds;
      const double spread = std::sqrt((squares[i] - kSeeds * mean * mean) / (kSeeds - 1));
      const double sigma = bars[i] / kSeeds / 1.65;
      EXPECT_GT(spread, 0.6 * sigma) << i << ": spread " << spread << ", bar/1.65 " << sigma;
      EXPECT_LT(spread, 1.5 * sigma) << i << ": spread " << spread << ", bar/1.65 " << sigma;
    }
  }
}

// The simulator's generator modulates with its own true polarizer offset
// ([Simulation] Ps), 0.05 degrees beyond the one the program is configured
// with: Psi and Delta move by the rotating analyzer's closed-form bias, and
// the pair stored for the sub-measurement is the one the script predicts,
// which its inversion at the believed azimuth turns into fitNCS's result.
TEST_F(TakeDataModelTest, APolarizerOffsetBiasesThePointAsTheClosedFormSays) {
  platform::ProfileWriteString("Simulation", "Ps", "0 0 0 0.15", Instrument());
  auto sim = StartWithModel("generator");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.Polarizer.ps = 0.1;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  ASSERT_EQ(PsgPointResult.measured, 1);
  ASSERT_EQ(g.PointCount, 1);
  const CalPoint& r = g.CalPoints[0];
  EXPECT_NEAR(r.pol, 30.1, 1e-9);
  EXPECT_NEAR(zt::ControlFields(sim->Control("das")).at("pol"), 30.1, 1e-9);
  double psi = 0, delta = 0;
  Reference(*sim, &psi, &delta);
  EXPECT_NEAR(PsgPointResult.psi - psi, kOffsetBias[6], 1e-6);
  EXPECT_NEAR(std::abs(PsgPointResult.delta) - delta, kOffsetBias[7], 1e-6);
  EXPECT_NEAR(r.AlphaMeas, kOffsetBias[2], 1e-7);
  EXPECT_NEAR(r.BetaMeas, kOffsetBias[3], 1e-7);
  EXPECT_NEAR(PsgPointResult.psi, kOffsetBias[4], 1e-5);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), kOffsetBias[5], 1e-5);
}

// The mean of a few seeded noisy points: Psi and |Delta|, their reported
// bars, and the largest distance of a point from the mean.
struct NoisyMean {
  double value[2] = {0, 0}, bar[2] = {0, 0}, spread[2] = {0, 0};
};

NoisyMean MeanOfPoints(int count, const std::function<void(int)>& seed) {
  NoisyMean m;
  std::vector<std::array<double, 2>> points;
  PSG_Class& g = *CurrentPsg();
  for (int i = 0; i < count; ++i) {
    seed(i);
    EXPECT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    EXPECT_EQ(PsgPointResult.measured, 1);
    points.push_back({PsgPointResult.psi, std::abs(PsgPointResult.delta)});
    m.bar[0] += PsgPointResult.psiErr / count;
    m.bar[1] += PsgPointResult.deltaErr / count;
    for (int k = 0; k < 2; ++k) m.value[k] += points.back()[k] / count;
  }
  for (const auto& p : points)
    for (int k = 0; k < 2; ++k) m.spread[k] = std::max(m.spread[k], std::abs(p[k] - m.value[k]));
  return m;
}

// The same point twice, with the same seeds and settings: over the link
// from the simulator's buffer modulation of its sample, then offline
// (Simulation 1, full-buffer simulation) from this process's own engine
// with the model the program holds, at the simulator's light level. The
// controller ranges over its own gain steps and the program over its
// table, and a point takes several acquisitions, so the draws do not line
// up to the bit: the means agree within their noise, and both are the
// model's.
TEST_F(TakeDataModelTest, TheOfflineBufferSimulationGivesTheSimulatorsMean) {
  constexpr int kPoints = 6;
  auto sim = StartWithModel("buffer");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 1"), "OK");
  ASSERT_EQ(sim->Control("das quant 1"), "OK");
  ASSERT_EQ(sim->Control("das light 1"), "OK");
  double psi = 0, delta = 0;
  Reference(*sim, &psi, &delta);
  const auto state = zt::ControlFields(sim->Control("state"));
  const NoisyMean link = MeanOfPoints(kPoints, [&](int i) {
    ASSERT_EQ(sim->Control("das seed " + std::to_string(100 + i)), "OK");
  });
  const double nA = zt::ControlFields(sim->Control("das")).at("nA");
  ASSERT_GT(nA, 0);
  sim.reset();  // ended by its process id

  // Offline: the simulator's own engine of this process, which the
  // hardware port's owner hands the acquisition to.
  struct Owner {
    Owner() { ports::RegisterHardware(&HardwareTopOwner()); }
    ~Owner() {
      ports::RegisterHardware(nullptr);
      ResetSimulationConfig();
      simbuffer = SimBuffer{};
    }
  } owner;
  // The DK242 is driven over the link only: offline the program's default
  // monochromator stands in.
  HardwareCnfPut("Hardware", "Monochromator", "PTI");
  HardwareCnfPut("Simulation", "Simulation", "1");
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  ASSERT_NE(SimulateFullBuffer.load(), 0);
  ASSERT_EQ(RunCommandBuffer(StrPrintf("movemono(%.9g)", state.at("wvl"))), "OK");
  ASSERT_EQ(RunCommandBuffer(StrPrintf("moveaoi(%.9g)", state.at("angle"))), "OK");
  PSG_Class& g = IdealInstrument();
  // The simulator's light, flat in wavelength, at the slits it was given
  // for; the detector filters flat (their response at the harmonics would
  // need the simulator's channel equalisation).
  CurMono->HasSlits = 1;
  CurMono->curslit = 1000;
  CurMono->midslit = 2000;
  simbuffer.intensity_db.assign(1, {});
  simbuffer.intensity_db[0].assign(1, {});
  simbuffer.intensity_db[0][0].assign(1, {});
  for (int t = 0; t < 3; ++t)
    simbuffer.intensity_db[0][0][0].push_back(
        {SimRtPoint{3000, 200, 1000, 2000, 0, nA}, SimRtPoint{9000, 200, 1000, 2000, 0, nA}});
  simbuffer.filter_model = 1;
  simbuffer.noise_thermal = simbuffer.noise_shot = simbuffer.noise_modulation = 1;
  simbuffer.noise_quantization = 1;
  const NoisyMean offline =
      MeanOfPoints(kPoints, [](int i) { platform::CrtSrand(static_cast<unsigned>(100 + i)); });
  EXPECT_NEAR(g.CalPoints[0].wvl, state.at("wvl"), 1e-3);
  EXPECT_NEAR(simbuffer.cards[0].nA, nA, 1e-9 * nA);

  const double reference[2] = {psi, delta};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    // The noise reaches the points on both sides.
    EXPECT_GT(link.spread[k], 0);
    EXPECT_GT(offline.spread[k], 0);
    // Each mean is the model's, and the two means agree, within four bars
    // of a mean of kPoints points (of each side, for the difference).
    const double linkBar = link.bar[k] / std::sqrt(kPoints);
    const double offlineBar = offline.bar[k] / std::sqrt(kPoints);
    EXPECT_NEAR(link.value[k], reference[k], 4 * linkBar);
    EXPECT_NEAR(offline.value[k], reference[k], 4 * offlineBar);
    EXPECT_NEAR(link.value[k], offline.value[k], 4 * std::hypot(linkBar, offlineBar));
  }
}

}  // namespace
