// The system calibration over the controller simulator: the simulator's
// generator modulates its buffers with TRUE constants of its instrument
// file ([Simulation] Ps, As[0], Attn[0]), the program starts from nominal
// ones (0, 0, 1) and "hardcal" measures the fine pattern over the link and
// fits them. Without noise the fit reaches the truth; with the simulator's
// noise each constant lies within 4 of its 90 % bars (a Gaussian value
// misses that with probability 6e-5). A cancelled or killed run keeps the
// constants and the configuration as they were; bad options measure nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "hardware/calibration/cal_system.h"
#include "hardware/link/link_state.h"
#include "hardware/link/motor_file.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "model/material_folders.h"
#include "model/model_file.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

// The instrument's TRUE constants.
constexpr double kHardCalPs = 0.35, kHardCalAs = 1.7, kHardCalAttn = 1.06;
constexpr const char* kHardCalFine = "hardcal(type=1, pts=20, revs=3, det=0, nopolhome)";

class HardCalSimTest : public zt::ModelSimTest {
 protected:
  void TearDown() override {
    Revs = revsKept_;
    remote::ResetHardCancel();
    zt::ModelSimTest::TearDown();
  }
  std::unique_ptr<zt::CtlSim> StartTrue() {
    const std::string path = Instrument();
    auto put = [&path](const char* key, double value) {
      platform::ProfileWriteString("Simulation", key, StrPrintf("0 0 0 %.17g", value).c_str(),
                                   path);
    };
    put("Ps", kHardCalPs);
    put("As[0]", kHardCalAs);
    put("Attn[0]", kHardCalAttn);
    auto sim = StartWithModel("generator");
    if (sim) {
      // The nominal start of a calibration.
      PSG_Class& g = *CurrentPsg();
      g.Polarizer.ps = 0;
      g.Analyzer.As[0] = 0;
      g.Equalisation.Attn[0] = 1;
    }
    return sim;
  }
  static std::size_t Readings(const zt::CtlSim& sim) { return sim.LogLines("> B010").size(); }
  int revsKept_ = Revs;
};

TEST_F(HardCalSimTest, AFineCalibrationWithoutNoiseReachesTheTrueConstants) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_NE(SystemNotCalibrated.load(), 0);
  // The initialisation ramped the motors up since the last accepted
  // calibration (none); the accepted run takes the count.
  ASSERT_GT(HardInitRampCnt.load(), 0);
  ASSERT_EQ(HardInitRampCntCalib.load(), 0);
  // With the table-log switch the result stage appends the run's table.
  HardwareCnfPut("Hardware", "CalCLog", " 1");
  const std::size_t before = Readings(*sim);
  const std::string reply = RunCommandBuffer(kHardCalFine);
  ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  EXPECT_EQ(HardInitRampCntCalib.load(), HardInitRampCnt.load());
  EXPECT_NE(zt::ReadFileBytes(home.file("cal.log")).find("\t3 \t20 \t"), std::string::npos);
  // The accepted run keeps the window effects it ran with, logged first.
  EXPECT_NE(ReadCurrentLogHead().find("Calib: New [Hardware] WinEffects=0 0 0 0 0 0 (previous:"),
            std::string::npos);
  EXPECT_EQ(HardwareCnfGet("Hardware", "WinEffects", ""), "0 0 0 0 0 0");
  EXPECT_NE(reply.find(", Ps=0.3500\xB1"), std::string::npos) << reply;
  EXPECT_NE(reply.find(" wvl1=5000\xC5, AttnUV=1.0600\xB1"), std::string::npos) << reply;
  PSG_Class& g = *CurrentPsg();
  EXPECT_NEAR(g.Polarizer.ps, kHardCalPs, 1e-6);
  EXPECT_NEAR(g.Analyzer.As[0], kHardCalAs, 1e-6);
  EXPECT_NEAR(g.Equalisation.Attn[0], kHardCalAttn, 1e-6 * kHardCalAttn);
  // The slot's Psi and Delta are the simulator's sample at 5000 A and 70
  // degrees.
  double psi = 0, delta = 0;
  Genpoint(5000, 70, &psi, &delta);
  EXPECT_NEAR(g.Sample.SlotPsi[0], psi, 1e-6);
  EXPECT_NEAR(std::fabs(g.Sample.SlotDelta[0]), delta, 1e-6);
  EXPECT_EQ(SystemNotCalibrated.load(), 0);
  EXPECT_EQ(CurMono->CalList, 1);
  EXPECT_GE(Readings(*sim), before + 20);
  EXPECT_EQ(g.SavedCount, 20);
  // The kept constants come back for a new start from the motor file.
  g.Polarizer.ps = 0;
  g.Equalisation.Attn[0] = 1;
  ASSERT_EQ(DruxGetCal(0), 0);
  EXPECT_NEAR(g.Polarizer.ps, kHardCalPs, 1e-6);
  EXPECT_NEAR(g.Equalisation.Attn[0], kHardCalAttn, 1e-6);
}

TEST_F(HardCalSimTest, WithNoiseEachConstantIsWithinFourOfItsBars) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  for (int seed : {1, 2}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    PSG_Class& g = *CurrentPsg();
    g.Polarizer.ps = 0, g.Analyzer.As[0] = 0, g.Equalisation.Attn[0] = 1;
    const std::string reply = RunCommandBuffer(kHardCalFine);
    ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
    struct Value {
      const char* name;
      double value, bar, truth;
    } values[] = {{"Ps", g.Polarizer.ps, g.Polarizer.PsErr, kHardCalPs},
                  {"As", g.Analyzer.As[0], g.Analyzer.AsErr[0], kHardCalAs},
                  {"Attn", g.Equalisation.Attn[0], g.Equalisation.AttnErr[0], kHardCalAttn}};
    for (const Value& v : values) {
      EXPECT_GT(v.bar, 0) << v.name;
      EXPECT_LT(std::fabs(v.value - v.truth), 4 * v.bar)
          << v.name << " = " << v.value << " bar " << v.bar;
    }
  }
}

// The bars are honest: over 20 seeds the root-mean-square miss of each
// constant from its TRUE value, over the standard deviation its 90 % bar
// stands for (bar / 1.65), lies in 0.6..1.5. The ratio's estimate from 20
// misses has a relative spread of 1 / sqrt(40) = 0.16, so an honest bar
// leaves the band with a chance of about 7e-3 (the limits sit 2.5 and 3.1
// of those spreads away); a bar too small by half, or twice too large, is
// far outside it. This seed set gives 1.08 (Ps), 0.94 (As) and 1.18 (Attn).
TEST_F(HardCalSimTest, OverTwentySeedsTheMissesMatchTheBars) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  // No settling periods between the points: the simulator's readings do
  // not drift.
  HardwareCnfPut("Hardware", "CalConfig", "30 60 60 5 100 180 0");
  constexpr int kSeeds = 20;
  struct Sum {
    const char* name;
    double miss2 = 0, bar = 0;
  } sums[3] = {{"Ps"}, {"As"}, {"Attn"}};
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(100 + seed)), "OK");
    PSG_Class& g = *CurrentPsg();
    g.Polarizer.ps = 0, g.Analyzer.As[0] = 0, g.Equalisation.Attn[0] = 1;
    const std::string reply = RunCommandBuffer("hardcal(type=1, pts=20, revs=1, det=0, nopolhome)");
    ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
    const double values[3][3] = {{g.Polarizer.ps, g.Polarizer.PsErr, kHardCalPs},
                                 {g.Analyzer.As[0], g.Analyzer.AsErr[0], kHardCalAs},
                                 {g.Equalisation.Attn[0], g.Equalisation.AttnErr[0], kHardCalAttn}};
    for (int k = 0; k < 3; ++k) {
      ASSERT_GT(values[k][1], 0) << sums[k].name;
      sums[k].miss2 += (values[k][0] - values[k][2]) * (values[k][0] - values[k][2]);
      sums[k].bar += values[k][1];
    }
  }
  for (const Sum& s : sums) {
    const double rms = std::sqrt(s.miss2 / kSeeds), sigma = s.bar / kSeeds / 1.65;
    EXPECT_GT(rms / sigma, 0.6) << s.name << ": rms " << rms << " sigma " << sigma;
    EXPECT_LT(rms / sigma, 1.5) << s.name << ": rms " << rms << " sigma " << sigma;
  }
}

// The polarizer's wobble and the analyzer's jitter asked for by "fitwap"
// and "fitj": without noise the fit reaches the TRUE terms, and the
// accepted terms go to hardware.cnf, each after its "(previous:...)" line.
TEST_F(HardCalSimTest, TheWobbleAndJitterTermsAreFoundAndKept) {
  const std::string path = Instrument();
  platform::ProfileWriteString("Simulation", "wapa", "0 0 0 20", path.c_str());
  platform::ProfileWriteString("Simulation", "wapb", "0 0 0 -15", path.c_str());
  platform::ProfileWriteString("Simulation", "jA2", "0 0 0 2.5", path.c_str());
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  const std::string reply =
      RunCommandBuffer("hardcal(type=1, pts=40, revs=3, det=0, nopolhome, fitwap, fitj)");
  ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  PSG_Class& g = *CurrentPsg();
  EXPECT_NEAR(g.Polarizer.ps, kHardCalPs, 1e-6);
  // The wobble amplitudes are in thousandths of a degree.
  EXPECT_NEAR(g.Polarizer.wapa, 20, 1e-3);
  EXPECT_NEAR(g.Polarizer.wapb, -15, 1e-3);
  EXPECT_NEAR(g.Analyzer.AnDcCorrA, 2.5, 1e-4);
  EXPECT_NE(reply.find("Calib: wap=20.0000\xB1"), std::string::npos) << reply;
  EXPECT_NE(reply.find(", js2=2.5000\xB1"), std::string::npos) << reply;
  EXPECT_EQ(HardwareCnfGet("Pol", "Calibration", ""), "10.0 20.00000 -15.00000");
  EXPECT_EQ(HardwareCnfGet("Hardware", "det0J", ""), "0.00000 2.50000 0.00000 0.00000");
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(log.find("Calib: [Pol] Calibration (previous:"), std::string::npos);
  EXPECT_NE(log.find("Calib: [Hardware] det0J (previous:"), std::string::npos);
  EXPECT_LT(log.find("Calib: [Pol] Calibration (previous:"), log.find("Calib: Wvl1="));
}

// Escape mid-run: the reply is the cancel, the zero equalisation entry of
// "eadd" is taken back, the constants and hardware.cnf are as they were.
TEST_F(HardCalSimTest, ACancelledRunKeepsTheConstantsAndWritesNothing) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.Polarizer.ps = 0.125;
  const std::string cnfBefore = zt::ReadFileBytes(HardwareCnfPath());
  const std::size_t eqBefore = g.Equalisation.EqTables[0].records.size();
  const std::size_t before = Readings(*sim);
  // The ninth reading's reply is held until Escape is pressed: past the
  // first fit (point 20) would be too late (the pattern has 20), and however
  // late this thread runs the run waits for it there.
  ASSERT_EQ(sim->Control("hold 0xB010 8"), "OK");
  std::thread escape([&] {
    sim->WaitForLog([&](const std::string&) { return Readings(*sim) >= before + 9; });
    HardCancelFlag = 1;
    sim->Control("release 0xB010");
  });
  const std::string reply =
      RunCommandBuffer("hardcal(type=1, pts=20, revs=3, det=0, nopolhome, eadd)");
  escape.join();
  EXPECT_EQ(reply, "Error: Escape key pressed");
  EXPECT_EQ(HardInitRampCntCalib.load(), 0);
  EXPECT_LT(Readings(*sim), before + 20);
  EXPECT_EQ(g.Polarizer.ps, 0.125);
  EXPECT_EQ(g.Equalisation.EqTables[0].records.size(), eqBefore);
  EXPECT_NE(SystemNotCalibrated.load(), 0);
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), cnfBefore);
}

TEST_F(HardCalSimTest, AKilledSimulatorEndsTheRunWithTheLostLinkError) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.Polarizer.ps = 0.125;
  const std::size_t before = Readings(*sim);
  std::thread killer([&] {
    sim->WaitForLog([&](const std::string&) { return Readings(*sim) >= before + 5; });
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer(kHardCalFine);
  killer.join();
  EXPECT_EQ(reply.rfind("Error:", 0), 0u) << reply;
  EXPECT_EQ(reply.find("Escape key pressed"), std::string::npos) << reply;
  EXPECT_EQ(g.Polarizer.ps, 0.125);
  EXPECT_NE(SystemNotCalibrated.load(), 0);
}

// Without light the fourth dark point (index 3) ends the run before it is
// stored: the intensity error, the constants as they were, the three
// points before it kept as backup.
TEST_F(HardCalSimTest, TooLittleLightEndsTheRunAtTheFourthPoint) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das light 0"), "OK");
  PSG_Class& g = *CurrentPsg();
  g.Polarizer.ps = 0.125;
  const std::string reply = RunCommandBuffer(kHardCalFine);
  EXPECT_EQ(
      reply.rfind("Error: Insufficient intensity at too many points to perform calibration.", 0),
      0u)
      << reply;
  EXPECT_EQ(g.SavedCount, 3);
  EXPECT_EQ(g.Polarizer.ps, 0.125);
  EXPECT_NE(SystemNotCalibrated.load(), 0);
}

// Bad options are refused before anything is measured.
TEST_F(HardCalSimTest, BadOptionsGetAClearErrorAndMeasureNothing) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  const std::size_t before = Readings(*sim);
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"hardcal(type=1, pts=abc)", "Error: hardcal: pts= needs a number"},
      {"hardcal(type=1, span=)", "Error: hardcal: span= needs a number"},
      {"hardcal(type=77)", "Error: Calibration type 77 is not available"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  {
    // A client beyond this machine writes only under the program folder.
    RemoteWriteConfinement confined({});
    std::string up;
    for (int i = 0; i < 30; ++i) up += "../";
    const std::string reply =
        RunCommandBuffer("hardcal(type=1, savefile=" + up + "x.txt, nopolhome)");
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  }
  EXPECT_EQ(Readings(*sim), before);
  EXPECT_EQ(CurrentPsg()->Polarizer.ps, 0);
}

// After a calibration without noise the simulator's sample becomes 3000 A
// of SiO2 on Si: a point of one polarizer zone (45 degrees) is the model's
// "genpoint". With Ps set 0.2 degrees off ("hardcal(type=-1, ps=...)") it
// misses Psi by the closed form of the rotating analyzer at 45 degrees,
// dPsi = -sin 2Psi dP, within 10 %, Delta within its bars.
TEST_F(HardCalSimTest, APolarizerOffsetMissesPsiByTheClosedForm) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer(kHardCalFine).rfind("MSE=", 0), 0u);
  PSG_Class& g = *CurrentPsg();
  ASSERT_NEAR(g.Polarizer.ps, kHardCalPs, 1e-6);
  for (const char* material : {"Si.mat", "SiO2.mat"})
    zt::WriteFileBytes(home.file(material), zt::ReadFileBytes(Demo() + material));
  std::string model = zt::ReadFileBytes(Demo() + "sio2_on_si.mod");
  const std::size_t at = model.find("1000.000000");
  ASSERT_NE(at, std::string::npos);
  model.replace(at, 11, "3000.000000");
  const std::string path = home.file("sio2_3000_on_si.mod");
  zt::WriteFileBytes(path, model);
  ASSERT_EQ(sim->Control("sample " + path), "OK");
  MaterialFolders.path[0] = home.path() + "/";
  ModelFileOpen(path.c_str());
  double psi = 0, delta = 0;
  Genpoint(5000, 70, &psi, &delta);
  g.PolSetting = 45;
  // Enough revolutions that the reading's own noise floor leaves bars
  // well below the miss.
  Revs = 250;
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  const double psi0 = PsgPointResult.psi, delta0 = std::fabs(PsgPointResult.delta);
  EXPECT_LT(std::fabs(psi0 - psi), 4 * PsgPointResult.psiErr) << psi0 << " " << psi;
  EXPECT_LT(std::fabs(delta0 - delta), 4 * PsgPointResult.deltaErr) << delta0 << " " << delta;
  ASSERT_EQ(RunCommandBuffer(StrPrintf("hardcal(type=-1, ps=%.9f)", g.Polarizer.ps + 0.2)), "OK");
  ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
  const double miss = PsgPointResult.psi - psi0;
  const double closed = -std::sin(2 * psi * zt::kDeg) * 0.2;
  EXPECT_GT(std::fabs(miss), 4 * PsgPointResult.psiErr)
      << "psi " << psi << " delta " << delta << " bars " << PsgPointResult.psiErr << " "
      << PsgPointResult.deltaErr;
  EXPECT_NEAR(miss, closed, 0.1 * std::fabs(closed)) << miss << " " << closed;
  EXPECT_LT(std::fabs(std::fabs(PsgPointResult.delta) - delta0), PsgPointResult.deltaErr);
}

}  // namespace

namespace {

// The retarder calibration (type 18) over the simulator with its plate's
// TRUE offsets and thickness. The fit models the plate in calculation mode
// 5 unless "calcmodefit=" says otherwise, and mode 4 and mode 5 take the
// plate's extraordinary index from different dispersion formulas: the
// simulator's plate must be of the material the fit models ([Retarder]
// CalcMode 5 in its instrument file). A mode-4 plate fitted in mode 5
// leaves K about 8 micrometres short and a merit of 0.056.
class HardCalRetarderSimTest : public HardCalSimTest {
 protected:
  static constexpr double kAzoff = 0.3, kEloff = -0.2, kK = 5;
  static constexpr const char* kHardCalRetarder = "hardcal(type=18, nopolhome)";
  // calibrated: the program's configuration holds the plate as a retarder
  // calibration left it (calculation mode 5, the TRUE thickness).
  std::unique_ptr<zt::CtlSim> StartRetarder(bool calibrated = false) {
    RetarderKeys();
    const std::string path = Instrument();
    if (calibrated) {
      HardwareCnfPut("Retarder", "CalcMode", "5");
      HardwareCnfPutS("Retarder", "Calibration5a", StrPrintf("%.5f 0 0 0 0 0 0 0 0", 2000 + kK));
    }
    // The plate homes: at the program's own 200 steps a degree its lower
    // switches (12.5 degrees below the untilted plate and the TRUE offset)
    // lie within the 10000-step home search from anywhere in its range.
    HardwareCnfPut("Motors", "comp1", "200 0.002 2 100 0 0 120");
    platform::ProfileWriteString("Motors", "comp1", "200 0.002 2 100 0 0 120", path);
    platform::ProfileWriteString("CtlSimMotors", "Axis4", "0x0809 -2000", path);
    platform::ProfileWriteString("CtlSimMotors", "Axis5", "0x0A0B -2000", path);
    platform::ProfileWriteString("Retarder", "CalcMode", "5", path);
    // No settling periods between the points: the simulator's readings do
    // not drift.
    HardwareCnfPut("Hardware", "CalConfig", "30 60 60 5 100 180 0");
    auto put = [&path](const char* key, double value) {
      platform::ProfileWriteString("Simulation", key, StrPrintf("0 0 0 %.17g", value).c_str(),
                                   path);
    };
    put("azoff", kAzoff);
    put("eloff", kEloff);
    put("K", kK);
    return StartTrue();
  }
};

// Noise off: every constant is the truth (1e-6 degrees, 1e-6 relative for
// Attn, 1e-4 micrometres for K), the IR range's attenuation too (the
// simulator applies detector 0's constants to every range), and the
// accepted plate model is kept in mode 5 with its thickness. The run homes
// the retarder first.
TEST_F(HardCalRetarderSimTest, TypeEighteenWithoutNoiseFindsTheOffsetsAndThickness) {
  auto sim = StartRetarder();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.azoff, 0);
  ASSERT_EQ(g.eloff, 0);
  ASSERT_EQ(g.Retarder.K, 0);
  const std::string reply = RunCommandBuffer(kHardCalRetarder);
  ASSERT_EQ(reply.rfind("MSE=0.000 ", 0), 0u) << reply;
  EXPECT_NE(reply.find(", AzOffset=0.300\xB1"), std::string::npos) << reply;
  EXPECT_NE(reply.find(", ElOffset=-0.200\xB1"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Calib: K=2005.000\xB1"), std::string::npos) << reply;
  EXPECT_NEAR(g.azoff, kAzoff, 1e-6);
  EXPECT_NEAR(g.eloff, kEloff, 1e-6);
  EXPECT_NEAR(g.Retarder.K, kK, 1e-4);
  EXPECT_NEAR(g.Polarizer.ps, kHardCalPs, 1e-6);
  EXPECT_NEAR(g.Analyzer.As[0], kHardCalAs, 1e-6);
  EXPECT_NEAR(g.Equalisation.Attn[0], kHardCalAttn, 1e-6 * kHardCalAttn);
  EXPECT_NEAR(g.Equalisation.Attn[1], kHardCalAttn, 1e-6 * kHardCalAttn);
  EXPECT_EQ(HardwareCnfGet("Retarder", "CalcMode", ""), "5");
  double thickness = 0;
  ASSERT_EQ(std::sscanf(HardwareCnfGet("Retarder", "Calibration5a", "").c_str(), "%lf", &thickness),
            1);
  EXPECT_NEAR(thickness, 2000 + kK, 1e-5);
  // The value it replaced is logged first.
  EXPECT_NE(
      ReadCurrentLogHead().find("Calib: [Retarder] Calibration5a (previous:2000 0 0 0 0 0 0 0 0)"),
      std::string::npos);
}

}  // namespace

namespace {

// With the simulator's noise (seeded) each constant lies within 4 of its
// bars of the truth. The bars are the fit's 90 % bars (1.65 sigma), so 4
// bars are 6.6 sigma: an honest Gaussian value misses them with a chance
// of 4e-11, about 3e-10 for the seven constants of the run; each bar also
// lies below a tenth of its constant's distance from the nominal start, so
// a fit that stayed at the start cannot pass.
TEST_F(HardCalRetarderSimTest, TypeEighteenWithNoiseIsWithinFourBarsOfTheTruth) {
  auto sim = StartRetarder();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  ASSERT_EQ(sim->Control("das seed 1"), "OK");
  PSG_Class& g = *CurrentPsg();
  const std::string reply = RunCommandBuffer(kHardCalRetarder);
  ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  // The nominal starts: offsets and K 0, Attn 1.
  struct Value {
    const char* name;
    double value, bar, truth, start;
  } values[] = {{"azoff", g.azoff, g.calErr.AzOff, kAzoff, 0},
                {"eloff", g.eloff, g.calErr.ElOff, kEloff, 0},
                {"K", g.Retarder.K, g.calErr.K, kK, 0},
                {"Ps", g.Polarizer.ps, g.Polarizer.PsErr, kHardCalPs, 0},
                {"As", g.Analyzer.As[0], g.Analyzer.AsErr[0], kHardCalAs, 0},
                {"Attn", g.Equalisation.Attn[0], g.Equalisation.AttnErr[0], kHardCalAttn, 1},
                {"AttnIR", g.Equalisation.Attn[1], g.Equalisation.AttnErr[1], kHardCalAttn, 1}};
  for (const Value& v : values) {
    EXPECT_GT(v.bar, 0) << v.name;
    EXPECT_LT(v.bar, 0.1 * std::fabs(v.truth - v.start)) << v.name << " bar " << v.bar;
    EXPECT_LT(std::fabs(v.value - v.truth), 4 * v.bar)
        << v.name << " = " << v.value << " bar " << v.bar;
  }
}

}  // namespace

namespace {

double HardCalStateField(const std::string& state, const std::string& key) {
  const std::size_t at = state.find(" " + key);
  return at == std::string::npos ? std::nan("")
                                 : std::strtod(state.c_str() + at + key.size() + 1, nullptr);
}

// Escape while the plate is tilted for the first retarder sweep: the reply
// is the cancel, the plate is back at its default position (untilted: the
// simulator's true tilts are minus the TRUE offsets, within a motor step),
// the zero equalisation entry of "eadd" is taken back, the constants and
// hardware.cnf are as they were.
TEST_F(HardCalRetarderSimTest, ACancelDuringTheRetarderRunPutsThePlateAtItsDefault) {
  auto sim = StartRetarder();
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  g.Polarizer.ps = 0.125;
  const std::string cnfBefore = zt::ReadFileBytes(HardwareCnfPath());
  const std::size_t eqBefore = g.Equalisation.EqTables[0].records.size();
  const std::size_t before = Readings(*sim);
  // The plate's true tilt from its untilted position.
  auto tilt = [&](const std::string& state) {
    return std::hypot(HardCalStateField(state, "ar1=") + kAzoff,
                      HardCalStateField(state, "ar2=") + kEloff);
  };
  std::string stateAtCancel;
  std::thread escape([&] {
    // The homing tilts the plate before the first reading; after the
    // polarizer sweep the retarder sweeps tilt it again.
    sim->WaitForLog([&](const std::string&) {
      if (Readings(*sim) <= before) return false;
      stateAtCancel = sim->Control("state");
      return tilt(stateAtCancel) > 1;
    });
    HardCancelFlag = 1;
  });
  const std::string reply = RunCommandBuffer("hardcal(type=18, pts=5, nopolhome, eadd)");
  escape.join();
  EXPECT_EQ(reply, "Error: Escape key pressed");
  ASSERT_GT(tilt(stateAtCancel), 1) << stateAtCancel;
  EXPECT_GE(g.SavedCount, 5);
  const std::string state = sim->Control("state");
  const double step = 1.0 / 200;
  EXPECT_NEAR(HardCalStateField(state, "ar1="), -kAzoff, step) << state;
  EXPECT_NEAR(HardCalStateField(state, "ar2="), -kEloff, step) << state;
  EXPECT_EQ(g.Polarizer.ps, 0.125);
  EXPECT_EQ(g.azoff, 0);
  EXPECT_EQ(g.eloff, 0);
  EXPECT_EQ(g.Retarder.K, 0);
  EXPECT_EQ(g.Equalisation.EqTables[0].records.size(), eqBefore);
  EXPECT_NE(SystemNotCalibrated.load(), 0);
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), cnfBefore);
}

}  // namespace

namespace {

// Types 700 to 702 map the goniometer's home sensors, as "sensormap" does,
// with the limits and step given; 703 to 799 do nothing; a base without a
// sample home has no map.
TEST_F(HardCalSimTest, TheGoniometerTypesMapItsSensors) {
  auto sim = StartTrue();
  ASSERT_TRUE(sim);
  GonioBase_Class& gonio = Gonio();
  gonio.sampleHome = 100;
  EXPECT_EQ(RunCommandBuffer("hardcal(type=701, lowerlimit=70, upperlimit=70.1, step=0.05, "
                             "nohome)"),
            "OK");
  const std::string log = zt::ReadFileBytes(home.file("current.log"));
  EXPECT_NE(log.find("SensorMap#701 from 70.000 to 70.100 by 0.0500"), std::string::npos) << log;
  EXPECT_NE(log.find("************Sample Sensor Map************************"), std::string::npos);
  // One row of the four inputs per step, the upper limit included.
  for (const char* row : {"  70.000\t", "  70.050\t", "  70.100\t"})
    EXPECT_NE(log.find(row), std::string::npos) << row;
  EXPECT_EQ(log.find("  70.150\t"), std::string::npos);
  EXPECT_EQ(RunCommandBuffer("hardcal(type=750)"), "OK");
  gonio.sampleHome = 0;
  EXPECT_EQ(RunCommandBuffer("hardcal(type=700, nohome)"), "Error: Wrong Goniometer Type");
  EXPECT_EQ(CurrentPsg()->calibrating, 0);
}

}  // namespace

namespace {

// The multi-wavelength calibration with the windows ("fitwindows=104": four
// wavelengths from 5000 to 12000 A, each a polarizer sweep and eight tilted
// retarder points) over a simulator whose light passes windows of TRUE
// retardance ([Simulation] "WinEffects", the program's own line: the
// retardance form, 2 and -1 degrees at 5000 A with the dispersion term
// Disp1). The program starts with no window terms and a calibrated plate.
class HardCalWindowSimTest : public HardCalRetarderSimTest {
 protected:
  std::unique_ptr<zt::CtlSim> StartWindows(const char* windows) {
    platform::ProfileWriteString("Simulation", "WinEffects", windows, Instrument());
    return StartRetarder(true);
  }
  static constexpr const char* kHardCalWindows =
      "hardcal(type=1, fitwindows=104, pts=5, nopolhome)";
};

// Noise off: the window retardances are the truth within 1e-6 degrees, the
// other constants too, and the accepted windows are kept in hardware.cnf.
TEST_F(HardCalWindowSimTest, WithoutNoiseTheWindowRetardancesAreFound) {
  auto sim = StartWindows("2 2 -1 0 0 0");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.WinEffects.Ret1, 0);
  // The sample at the second wavelength (see below) as the monochromator
  // sets it (tenths of an Angstrom), before the run gives the model its
  // windows.
  const double e0 = 12400.0 / 12000, e3 = 12400.0 / 5000, w1 = 12400 / (e0 + (e3 - e0) / 3);
  double psi = 0, delta = 0;
  Genpoint(std::round(w1 * 10) / 10, 70, &psi, &delta);
  const std::string reply = RunCommandBuffer(kHardCalWindows);
  ASSERT_EQ(reply.rfind("MSE=0.000 ", 0), 0u) << reply;
  EXPECT_EQ(g.WinEffects.winEffectsMode, 2);
  EXPECT_NEAR(g.WinEffects.Ret1, 2, 1e-6);
  EXPECT_NEAR(g.WinEffects.Ret2, -1, 1e-6);
  EXPECT_NEAR(g.azoff, kAzoff, 1e-6);
  EXPECT_NEAR(g.eloff, kEloff, 1e-6);
  EXPECT_NEAR(g.Polarizer.ps, kHardCalPs, 1e-6);
  EXPECT_NEAR(g.Analyzer.As[0], kHardCalAs, 1e-6);
  EXPECT_NEAR(g.Equalisation.Attn[0], kHardCalAttn, 1e-6 * kHardCalAttn);
  EXPECT_NEAR(g.Equalisation.Attn[1], kHardCalAttn, 1e-6 * kHardCalAttn);
  // The four wavelengths lie equally spaced in photon energy; the second,
  // 12400 / (12400/12000 + (12400/5000 - 12400/12000) / 3) = 8181.8 A, is
  // the first of the UV-VIS range and becomes its calibration wavelength:
  // the reply names it beside that range's Psi and Delta, the sample's
  // there (the window terms share the slot's Delta: the joint fit leaves it
  // within 1e-5 degrees, where 0.02 A further along Psi moves by 7e-5).
  EXPECT_NE(reply.find(" wvl1=8182\xC5, "), std::string::npos) << reply;
  EXPECT_NEAR(g.Sample.SlotPsi[0], psi, 2e-5);
  EXPECT_NEAR(std::fabs(g.Sample.SlotDelta[0]), delta, 2e-5);
  double ret1 = 0, ret2 = 0;
  ASSERT_EQ(std::sscanf(HardwareCnfGet("Hardware", "WinEffects", "").c_str(), "%*d %lf %lf", &ret1,
                        &ret2),
            2);
  EXPECT_NEAR(ret1, 2, 1e-4);
  EXPECT_NEAR(ret2, -1, 1e-4);
  EXPECT_NE(ReadCurrentLogHead().find("Calib: WinRet1=2.000\xB1"), std::string::npos);
}

// With the simulator's noise (seeded) the retardances and the dispersion
// term each lie within 4 of their 90 % bars (6.6 sigma: an honest Gaussian
// value misses with a chance of 4e-11), and each bar lies below a tenth of
// the distance from the start (0), so a fit that stayed there fails.
TEST_F(HardCalWindowSimTest, WithNoiseTheWindowTermsAreWithinFourBars) {
  auto sim = StartWindows("2 2 -1 0.1 0 0");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  ASSERT_EQ(sim->Control("das seed 3"), "OK");
  PSG_Class& g = *CurrentPsg();
  const std::string reply = RunCommandBuffer(kHardCalWindows);
  ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  struct Value {
    const char* name;
    double value, bar, truth;
  } values[] = {{"Ret1", g.WinEffects.Ret1, g.WinEffectsErr.Ret1, 2},
                {"Ret2", g.WinEffects.Ret2, g.WinEffectsErr.Ret2, -1},
                {"Disp1", g.WinEffects.Disp1, g.WinEffectsErr.Disp1, 0.1}};
  for (const Value& v : values) {
    EXPECT_GT(v.bar, 0) << v.name;
    EXPECT_LT(v.bar, 0.1 * std::fabs(v.truth)) << v.name << " bar " << v.bar;
    EXPECT_LT(std::fabs(v.value - v.truth), 4 * v.bar)
        << v.name << " = " << v.value << " bar " << v.bar;
  }
}

}  // namespace

namespace {

// The retarder's bars are honest: over 20 seeds the root-mean-square miss
// of azoff, eloff and K from their TRUE values, over the standard deviation
// their 90 % bars stand for (bar / 1.65), lies in 0.6..1.5. For honest bars
// the squared ratio is chi-square with 20 degrees of freedom over 20, which
// leaves the band with a chance of 5e-3 (4.0e-3 below, 1.1e-3 above), 1.5e-2
// for the three constants of a fresh seed set; a bar too small by half or
// twice too large is far outside it. A short pattern keeps the 20 runs
// short: the least polarizer sweep, one revolution, every third tilt step
// ("arresfactor=3"), the plate homed once by the start. This seed set gives
// 1.33 (azoff), 0.89 (eloff) and 0.90 (K).
TEST_F(HardCalRetarderSimTest, OverTwentySeedsTheRetarderMissesMatchTheBars) {
  auto sim = StartRetarder();
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  constexpr int kSeeds = 20;
  struct Sum {
    const char* name;
    double miss2 = 0, bar = 0;
  } sums[3] = {{"azoff"}, {"eloff"}, {"K"}};
  PSG_Class& g = *CurrentPsg();
  for (int seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(200 + seed)), "OK");
    // The nominal start of every run.
    ASSERT_EQ(RunCommandBuffer("hardcal(type=-1, k=2000, azoff=0, eloff=0, ps=0, asuv=0, "
                               "attnuv=1, asir=0, attnir=1)"),
              "OK");
    // The angle named: a retarder run leaves the goniometer at 90 degrees,
    // and a calibration measures at the angle it finds.
    const std::string reply = RunCommandBuffer(
        "hardcal(type=18, aoi=70, pts=5, revs=1, arresfactor=3, nohome, nopolhome)");
    ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
    const double values[3][3] = {{g.azoff, g.calErr.AzOff, kAzoff},
                                 {g.eloff, g.calErr.ElOff, kEloff},
                                 {g.Retarder.K, g.calErr.K, kK}};
    for (int k = 0; k < 3; ++k) {
      ASSERT_GT(values[k][1], 0) << sums[k].name;
      sums[k].miss2 += (values[k][0] - values[k][2]) * (values[k][0] - values[k][2]);
      sums[k].bar += values[k][1];
    }
  }
  for (const Sum& s : sums) {
    const double rms = std::sqrt(s.miss2 / kSeeds), sigma = s.bar / kSeeds / 1.65;
    EXPECT_GT(rms / sigma, 0.6) << s.name << ": rms " << rms << " sigma " << sigma;
    EXPECT_LT(rms / sigma, 1.5) << s.name << ": rms " << rms << " sigma " << sigma;
  }
}

}  // namespace
