// The remote R&T scan against the controller simulator's R&T bench (the
// detector arm's axis known: straight along the beam it sees the straight
// beam or the light through the sample, at twice the sample angle its
// reflection): a baseline-only run, then a data-only run against the kept
// baseline, of "pR and sR" at 70 degrees on SiO2 on Si and of "pT and sT"
// at normal incidence through a glass slab, each ratio against an
// independent numpy script (rt_photometry.py); the settings-only call, the
// missing baseline, the baseline a calibration change discards; a killed
// simulator and "hardcancel" during the numerator pass; bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hard_cancel.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/settings_target.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "graphs/graph_quantity.h"
#include "graphs/graph_state.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/rt_scan.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "shell/process_dde.h"
#include "tests/hardware/measurement/procedures/sim/translator_sim.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"
#include "tests/support/port_fakes.h"

namespace {

using zt::CtlSim;

// wavelength (Angstrom), R_p, R_s, T_p, T_s
struct Reference {
  int wvl;
  double rp, rs, tp, ts;
};
constexpr Reference kReference[] = {
#include "fixtures/rt_photometry.inc"
};

constexpr const char* kRange = "wvlstart=400nm, wvlend=800nm, wvlby=100nm, revs=2";

class RTScanSimTest : public zt::ModelSimTest {
 protected:
  void SetUp() override {
    ModelSimTest::SetUp();
    RTScan_ResetForTests();
    // Each test starts from an empty set, whatever an earlier one recorded.
    DataSet_Delete(&ExpData[CurrentDataSlot]);
    // A setting that lasts from run to run: an earlier test may have left
    // interleaving on.
    ScanSettings.Interleave = 0;
    ScanSettings.Scatter = ScanSettings.ScatterDet = ScanSettings.ScatterSamp = 0;
    ScanSettings.ScatterTrack = 0;
    DL_Acquire = 0;
  }
  void TearDown() override {
    DL_Acquire = 0;
    SpectralUnit = unit_;
    RTScan_ResetForTests();
    ModelSimTest::TearDown();
  }
  const int unit_ = SpectralUnit;
  // The simulator on a model sample, its R&T bench on (the goniometer's
  // detector axis), the hardware initialised and the calibration declared
  // valid; the program holds the same model.
  std::unique_ptr<CtlSim> Ready(const std::string& model) {
    auto sim = Start({"--sample", Demo() + model, "--modulation", "closed"});
    if (!sim) return nullptr;
    LoadModelFile(model);
    EXPECT_EQ(sim->Control("das detport " + std::to_string(zt::kDetectorPort)), "OK");
    EXPECT_EQ(sim->Control("das detsteps 400"), "OK");
    EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=0)"), "OK");
    return sim;
  }
  void LoadModelFile(const std::string& model) {
    RegisterDispersionLayers();
    CalcGenPoint_Startup();
    ResetAllModels();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = Demo();
    ModelFileOpen((Demo() + model).c_str());
  }
  static const DataSet& Set() { return ExpData[CurrentDataSlot]; }
  // The set's points by data type and wavelength (Angstrom, rounded).
  static std::map<std::pair<int, int>, DataPoint> ByTypeAndWvl() {
    std::map<std::pair<int, int>, DataPoint> m;
    for (int i = 0; i < Set().numPoints; ++i) {
      const DataPoint& p = Set().points[i];
      m[{p.type, static_cast<int>(std::lround(p.wvl))}] = p;
    }
    return m;
  }
  // "genpoint" of the program's model: the first value.
  static double Genpoint(int wvl, double angle, const char* type) {
    const std::string reply = RunCommandBuffer(
        StrPrintf("genpoint(wvl=%.17g,ang=%.17g,type=%s)", AngstromToSpectral(wvl), angle, type));
    double v = 0;
    EXPECT_EQ(std::sscanf(reply.c_str(), "%*[^=]=%lf", &v), 1) << reply;
    return v;
  }
  // Baseline, then data against it; the two replies must be "OK".
  void BaselineThenData(const std::string& type, const std::string& angles) {
    ASSERT_EQ(
        RunCommandBuffer("r&tscan(baseline, type=" + type + ", " + kRange + ", " + angles + ")"),
        "OK");
    // The baseline intensities: both polarizer states at every wavelength.
    EXPECT_EQ(RTBaselineCount, 10);
    EXPECT_EQ(Set().numPoints, 10);
    ASSERT_EQ(RunCommandBuffer(std::string("r&tscan(") + kRange + ", " + angles + ")"), "OK");
  }
};

TEST_F(RTScanSimTest, ReflectanceOfTheFilmEqualsTheScriptAndGenpoint) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  BaselineThenData("33", "angstart=70, angend=70, angby=0");
  const auto points = ByTypeAndWvl();
  const int pR = DataTypeCodeNoCase("pR"), sR = DataTypeCodeNoCase("sR");
  EXPECT_EQ(Set().numPoints, 10);
  for (const Reference& r : kReference) {
    SCOPED_TRACE(r.wvl);
    ASSERT_EQ(points.count({pR, r.wvl}), 1u);
    ASSERT_EQ(points.count({sR, r.wvl}), 1u);
    EXPECT_NEAR(points.at({pR, r.wvl}).value1, r.rp, 1e-5);
    EXPECT_NEAR(points.at({sR, r.wvl}).value1, r.rs, 1e-5);
    EXPECT_NEAR(points.at({pR, r.wvl}).angle, 70.0, 1e-4);
    // The model library agrees with the script.
    EXPECT_NEAR(Genpoint(r.wvl, 70, "pR"), r.rp, 1e-6);
    EXPECT_NEAR(Genpoint(r.wvl, 70, "sR"), r.rs, 1e-6);
  }
}

TEST_F(RTScanSimTest, TransmittanceOfTheSlabEqualsTheScriptAndGenpoint) {
  auto sim = Ready("glass_slab.mod");
  ASSERT_TRUE(sim);
  BaselineThenData("31", "angstart=0, angend=0, angby=0, savefile=slab");
  // The saved set: its points and the R&T method line.
  std::ifstream in(ScanSettings.AutoSaveFile);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(ScanSettings.AutoSaveFile.find("slab.dat"), std::string::npos);
  EXPECT_NE(text.str().find("RTmethod["), std::string::npos) << text.str();
  const auto points = ByTypeAndWvl();
  const int pT = DataTypeCodeNoCase("pT"), sT = DataTypeCodeNoCase("sT");
  EXPECT_EQ(Set().numPoints, 10);
  for (const Reference& r : kReference) {
    SCOPED_TRACE(r.wvl);
    ASSERT_EQ(points.count({pT, r.wvl}), 1u);
    ASSERT_EQ(points.count({sT, r.wvl}), 1u);
    EXPECT_NEAR(points.at({pT, r.wvl}).value1, r.tp, 1e-5);
    EXPECT_NEAR(points.at({sT, r.wvl}).value1, r.ts, 1e-5);
    // The bar: the default "dTrans" (0.01) times the ratio plus a half.
    EXPECT_NEAR(points.at({pT, r.wvl}).sigma1, (points.at({pT, r.wvl}).value1 + 0.5) * 0.01, 1e-7);
    EXPECT_NEAR(Genpoint(r.wvl, 0, "pT"), r.tp, 1e-6);
    EXPECT_NEAR(Genpoint(r.wvl, 0, "sT"), r.ts, 1e-6);
  }
}

TEST_F(RTScanSimTest, TheKeptBaselineServesDataRunsUntilTheCalibrationChanges) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string data = std::string("r&tscan(") + kRange + ", angstart=70, angend=70)";
  EXPECT_EQ(RunCommandBuffer(data), "Error: No baseline data");
  // A negative type only stores the settings.
  EXPECT_EQ(RunCommandBuffer("r&tscan(type=-1, revs=3)"), "OK, RT parmameters entered.");
  EXPECT_EQ(ScanSettings.Revs, 3);
  EXPECT_EQ(RTBaselineCount, 0);
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + std::string(kRange) +
                             ", angstart=70, angend=70)"),
            "OK");
  ASSERT_EQ(RunCommandBuffer(data), "OK");
  ASSERT_EQ(RunCommandBuffer(data), "OK");
  EXPECT_EQ(Set().numPoints, 10);
  // A narrower data range uses the baseline points inside it alone.
  ASSERT_EQ(RunCommandBuffer("r&tscan(wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, "
                             "angstart=70, angend=70)"),
            "OK");
  EXPECT_EQ(Set().numPoints, 4);
  for (int i = 0; i < Set().numPoints; ++i) {
    EXPECT_GE(Set().points[i].wvl, 5000.0f);
    EXPECT_LE(Set().points[i].wvl, 6000.0f);
  }
  // The calibrated state flips: the baseline taken before it is discarded.
  EXPECT_EQ(RunCommandBuffer("hardcal(type=-1, notcal=1)"), "OK");
  EXPECT_EQ(RunCommandBuffer(data), "Error: No baseline data");
}

// The relative agreement of a noiseless ratio with the script's times the
// lamp factors: the two readings and the recorded value are each stored
// as floats (three roundings of at most 2^-24 = 6e-8), and the simulator's
// model agrees with the script to below 1e-7 (without drift the ratios
// match it to 2e-8 at these wavelengths); 1e-6 covers both.
constexpr double kNoiselessRel = 1e-6;

// Per wavelength (Angstrom), in order, the TRUE angle and lamp factor of
// each measuring acquisition among the simulator's log lines from first on
// (the last one of a point is the reading it keeps). The lamp factor is
// the simulator's own clock: 1 + drift x minutes since the drift began.
std::map<int, std::vector<std::pair<double, double>>> LampReadings(const CtlSim& sim,
                                                                   std::size_t first = 0) {
  std::map<int, std::vector<std::pair<double, double>>> readings;
  const std::vector<std::string> lines = sim.LogLines("> B010 ");
  for (std::size_t k = first; k < lines.size(); ++k) {
    double wvl = 0, angle = 0, factor = 0;
    const std::size_t at = lines[k].find(" wvl=");
    if (at == std::string::npos || std::sscanf(lines[k].c_str() + at, " wvl=%lf angle=%lf lamp=%lf",
                                               &wvl, &angle, &factor) != 3)
      continue;
    readings[static_cast<int>(std::lround(wvl))].emplace_back(angle, factor);
  }
  return readings;
}

// An interleaved numerator's lamp factor (its last reading at the sample
// angle) and those of its baseline's readings before and after it (the
// last ones straight through, at 90 degrees); false when one is missing.
bool InterleavedLamps(const std::vector<std::pair<double, double>>& seq, double angle, double* fn,
                      double* f1, double* f2) {
  int n = -1;
  for (int k = 0; k < static_cast<int>(seq.size()); ++k)
    if (std::fabs(seq[k].first - angle) < 0.01) n = k;
  if (n < 1) return false;
  *fn = seq[n].second, *f1 = *f2 = 0;
  for (int k = 0; k < n; ++k)
    if (std::fabs(seq[k].first - 90) < 0.01) *f1 = seq[k].second;
  for (int k = n + 1; k < static_cast<int>(seq.size()); ++k)
    if (std::fabs(seq[k].first - 90) < 0.01) *f2 = seq[k].second;
  return *f1 > 0 && *f2 > 0;
}

// The lamp drifts by a TRUE 1 % a minute ([CtlSim] Drift through "das
// drift"), the noise off. Without interleaving each ratio is the
// numerator's reading over its baseline's, taken a pass apart: the
// script's R_p times the lamp factor of the numerator's reading over that
// of the baseline's, both from the simulator's log, to kNoiselessRel.
TEST_F(RTScanSimTest, ALampDriftBiasesEachRatioByTheDriftBetweenItsTwoReadings) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das drift 0.01"), "OK");
  const std::string range = std::string(kRange) + ", angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  const std::size_t dataFrom = sim->LogLines("> B010 ").size();
  const auto base = LampReadings(*sim);
  // The lamp drifts with the clock: a second between the passes gives each
  // numerator a TRUE factor at least 1 + 0.01 / 60 over its baseline's
  // however quickly the machine runs the passes (the check itself reads
  // the factors the readings had, whatever their time apart).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  const auto numerator = LampReadings(*sim, dataFrom);
  const auto points = ByTypeAndWvl();
  const int pR = DataTypeCodeNoCase("pR");
  ASSERT_EQ(Set().numPoints, 5);
  for (const Reference& r : kReference) {
    SCOPED_TRACE(r.wvl);
    ASSERT_EQ(points.count({pR, r.wvl}), 1u);
    ASSERT_EQ(base.count(r.wvl), 1u);
    ASSERT_EQ(numerator.count(r.wvl), 1u);
    const double drift = numerator.at(r.wvl).back().second / base.at(r.wvl).back().second;
    EXPECT_GT(drift, 1 + 0.01 / 60);  // the readings are more than a second apart
    EXPECT_NEAR(points.at({pR, r.wvl}).value1, r.rp * drift, kNoiselessRel * r.rp);
    // The bias, at least 1.7e-4 of R_p, is 170 times the comparison's.
    EXPECT_GT(points.at({pR, r.wvl}).value1 - r.rp, 100 * kNoiselessRel * r.rp);
  }
}

// The same drift with interleaving (one window of 6 s holds the five
// baselines, their numerators and the baselines again), the noise off:
// each ratio is taken against its baseline interpolated to the numerator's
// own time. From the simulator's log, per wavelength, the TRUE lamp
// factors of the numerator's reading (f_n) and of the baseline's readings
// before and after it (f_1, f_2): an interpolation between the two lies
// between f_n / f_2 and f_n / f_1 times the script's R_p, and the drift
// over the gap to the first baseline, f_n / f_1, is mostly taken out (the
// interpolation is off only by the drift over the offset between the
// program's midpoint of a reading and its acquisition, a fraction of one
// point's time against the several points of that gap).
TEST_F(RTScanSimTest, InterleavingTakesTheLampDriftOutOfEachRatio) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das drift 0.01"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(type=4, interleaveon=1, interleavetime=6, " +
                             std::string(kRange) + ", angstart=70, angend=70)"),
            "OK");
  const auto readings = LampReadings(*sim);
  const auto points = ByTypeAndWvl();
  const int pR = DataTypeCodeNoCase("pR");
  ASSERT_EQ(Set().numPoints, 5);
  EXPECT_EQ(RTBaselineCount, 5);
  for (const Reference& r : kReference) {
    SCOPED_TRACE(r.wvl);
    ASSERT_EQ(points.count({pR, r.wvl}), 1u);
    double fn = 0, f1 = 0, f2 = 0;
    ASSERT_TRUE(readings.count(r.wvl) == 1 &&
                InterleavedLamps(readings.at(r.wvl), 70, &fn, &f1, &f2));
    ASSERT_GT(f2, f1);
    const double measured = points.at({pR, r.wvl}).value1 / r.rp;
    EXPECT_GE(measured, fn / f2 - kNoiselessRel);
    EXPECT_LE(measured, fn / f1 + kNoiselessRel);
    EXPECT_LT(std::fabs(measured - 1), 0.3 * (fn / f1 - 1) + kNoiselessRel) << fn / f1 - 1;
  }
}

// A reading's relative noise is c sigma / (dc sqrt(n revs)) (rt_noise.py:
// the closed form's c and the script's Monte Carlo check of it).
constexpr double kNoiseFactor[3] = {
#include "fixtures/rt_noise.inc"
};

// The revolutions and samples per revolution of the measuring acquisitions
// of at least minRevs revolutions among the simulator's log lines (a
// point's first acquisition is a one-revolution probe), which must all be
// alike; {0, 0} when none is.
std::pair<int, int> ReadingSize(const CtlSim& sim, int minRevs) {
  int n = 0, revs = 0;
  for (const std::string& line : sim.LogLines("> B010 ")) {
    int r = 0, samples = 0;
    if (line.find(" wvl=") == std::string::npos ||
        std::sscanf(line.c_str(), "> B010 %d %d", &r, &samples) != 2 || r < minRevs)
      continue;
    if (n != 0) {
      EXPECT_TRUE(r == revs && samples == n) << line;
    }
    n = samples, revs = r;
  }
  return {n, revs};
}

// Interleaving with the noise on (sigma 0.002 V per sample and revolution)
// and the lamp drifting by 1 % a minute: each ratio lies within four of its
// bars of the script's R_p, widened by the drift an interpolation between
// its two baseline readings can leave (the band f_n / f_2 .. f_n / f_1 of
// the test above; about 1e-5 of the ratio here, where a bar is about 2e-5).
// The bar is the ratio's noise as the script predicts it (the recorded bar
// is the settings' fixed weight, tested below): the numerator's reading at
// revs revolutions, the baseline interpolated between two readings of one
// revolution with weights w and 1 - w, whose relative noise
// sqrt(w^2 + (1 - w)^2) times one reading's is at most one reading's; so
// sigma_R <= R sqrt((c s / (R dc_B sqrt(n revs)))^2 + (c s / (dc_B sqrt(n)))^2),
// dc_B the straight beam's level. Each deviation over that bound is at most
// a unit normal: a false failure below 6.3e-5 per ratio, 3.2e-4 for the
// five.
TEST_F(RTScanSimTest, InterleavedRatiosUnderNoiseAndDriftLieWithinFourOfTheirBars) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const double sigma = 0.002;
  ASSERT_EQ(sim->Control("das noise 0.002"), "OK");
  ASSERT_EQ(sim->Control("das seed 7"), "OK");
  ASSERT_EQ(sim->Control("das drift 0.01"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(type=4, interleaveon=1, interleavetime=6, " +
                             std::string(kRange) + ", angstart=70, angend=70)"),
            "OK");
  // The straight beam's level (the closed form's, the same at every
  // wavelength) where the run left the bench: its last reading was a
  // baseline.
  const auto fields = zt::ControlFields(sim->Control("das"));
  const auto readings = LampReadings(*sim);
  // The numerators' readings (the run's revolutions, rounded up to the
  // acquisition's cycle) and the baselines' (half the run's: one).
  const auto [n, revs] = ReadingSize(*sim, 2);
  ASSERT_GT(n * revs, 0);
  for (const std::string& line : sim->LogLines("> B010 ")) {
    int r = 0;
    const std::size_t at = line.find(" angle=90 ");
    if (at != std::string::npos && std::sscanf(line.c_str(), "> B010 %d", &r) == 1) {
      EXPECT_EQ(r, 1) << line;
    }
  }
  const auto points = ByTypeAndWvl();
  const int pR = DataTypeCodeNoCase("pR");
  ASSERT_EQ(Set().numPoints, 5);
  for (const Reference& r : kReference) {
    SCOPED_TRACE(r.wvl);
    ASSERT_EQ(points.count({pR, r.wvl}), 1u);
    double fn = 0, f1 = 0, f2 = 0;
    ASSERT_TRUE(readings.count(r.wvl) == 1 &&
                InterleavedLamps(readings.at(r.wvl), 70, &fn, &f1, &f2));
    const double dcB = fields.at("dc");
    ASSERT_GT(dcB, 0);
    const double c = kNoiseFactor[0];
    const double numeratorRel = c * sigma / (r.rp * dcB * std::sqrt(1.0 * n * revs));
    const double baselineRel = c * sigma / (dcB * std::sqrt(1.0 * n));  // one revolution
    const double bar = r.rp * std::hypot(numeratorRel, baselineRel);
    const double band = r.rp * std::max(std::fabs(fn / f1 - 1), std::fabs(fn / f2 - 1));
    EXPECT_LT(std::fabs(points.at({pR, r.wvl}).value1 - r.rp), 4 * bar + band) << bar;
  }
}

// wavelength (Angstrom), R_p, R_s of the film at 60 degrees
struct Reference60 {
  int wvl;
  double rp, rs;
};
constexpr Reference60 kReference60[] = {
#include "fixtures/rt_photometry_60.inc"
};

// Interleaving over two angles (a family of two numerators per baseline
// point) with the lamp drifting by a TRUE 1 % a minute, the noise off: each
// ratio, at either angle, against the script's R_p at that angle and the
// TRUE lamp factors of the simulator's log, bounded as in the single-angle
// test above (between the numerator's drift over its two baselines, and
// most of the drift since the first baseline taken out).
TEST_F(RTScanSimTest, InterleavingOverTwoAnglesTakesTheDriftOutAtEachAngle) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das drift 0.01"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(type=4, interleaveon=1, interleavetime=30, "
                             "wvlstart=500nm, wvlend=700nm, wvlby=100nm, revs=2, angstart=60, "
                             "angend=70, angby=10)"),
            "OK");
  const auto readings = LampReadings(*sim);
  EXPECT_EQ(RTBaselineCount, 3);
  EXPECT_EQ(RTNumeratorCount, 6);
  ASSERT_EQ(Set().numPoints, 6);
  const int pR = DataTypeCodeNoCase("pR");
  std::map<std::pair<int, int>, double> ratio;
  for (int i = 0; i < Set().numPoints; ++i) {
    const DataPoint& p = Set().points[i];
    EXPECT_EQ(p.type, pR);
    ratio[{static_cast<int>(std::lround(p.wvl)), static_cast<int>(std::lround(p.angle))}] =
        p.value1;
  }
  for (int w = 5000; w <= 7000; w += 1000) {
    for (int angle : {60, 70}) {
      SCOPED_TRACE(std::to_string(w) + " A, " + std::to_string(angle) + " deg");
      double truth = 0;
      for (const Reference& r : kReference)
        if (r.wvl == w && angle == 70) truth = r.rp;
      for (const Reference60& r : kReference60)
        if (r.wvl == w && angle == 60) truth = r.rp;
      ASSERT_GT(truth, 0);
      ASSERT_EQ(ratio.count({w, angle}), 1u);
      double fn = 0, f1 = 0, f2 = 0;
      ASSERT_TRUE(readings.count(w) == 1 && InterleavedLamps(readings.at(w), angle, &fn, &f1, &f2));
      ASSERT_GT(f2, f1);
      const double measured = ratio.at({w, angle}) / truth;
      EXPECT_GE(measured, fn / f2 - kNoiselessRel);
      EXPECT_LE(measured, fn / f1 + kNoiselessRel);
      EXPECT_LT(std::fabs(measured - 1), 0.3 * (fn / f1 - 1) + kNoiselessRel) << fn / f1 - 1;
    }
  }
}

// A baseline taken at its own X-Y position: every baseline reading at the
// TRUE translator steps of that position, the translator back where the
// run found it at the end (the key "baselinex=" holds "baseline", which
// alone makes a run without interleaving baseline-only); the data run
// measures on the sample where the translator stands. Then an
// interleaved X-Y map (a family of two positions per baseline point) with
// the baseline elsewhere: every baseline reading at the baseline position,
// every numerator reading at one of the map's positions, and every ratio
// the script's.
TEST_F(RTScanSimTest, TheBaselinePositionAndAMapInterleavedByPosition) {
  zt::AddTranslator(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer("movetranslator(home)"), "OK");
  const auto axis = [&](const char* port) {
    return std::strtol(sim->Control(std::string("axis ") + port).c_str(), nullptr, 10);
  };
  const long x0 = axis("0x3C3D"), y0 = axis("0x3E3F");
  ASSERT_FALSE(x0 == 10000 && y0 == 5000);
  const auto expectScript = [&] {
    const int pR = DataTypeCodeNoCase("pR");
    for (int i = 0; i < Set().numPoints; ++i) {
      const DataPoint& p = Set().points[i];
      for (const Reference& r : kReference) {
        if (std::lround(p.wvl) != r.wvl) continue;
        EXPECT_NEAR(p.value1, p.type == pR ? r.rp : r.rs, 1e-5) << p.wvl << " " << p.time;
      }
    }
  };
  const std::string range =
      "wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(
      RunCommandBuffer("r&tscan(baseline, type=33, " + range + ", baselinex=1, baseliney=0.5)"),
      "OK");
  ASSERT_EQ(RTBaselineCount, 4);
  std::size_t from = sim->LogLines("> B010 ").size();
  for (const zt::Reading& r : zt::Readings(sim->LogLines("> B010 "))) {
    EXPECT_EQ(r.x, 10000);
    EXPECT_EQ(r.y, 5000);
  }
  EXPECT_EQ(axis("0x3C3D"), x0);
  EXPECT_EQ(axis("0x3E3F"), y0);
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  ASSERT_EQ(Set().numPoints, 4);
  expectScript();
  std::vector<std::string> lines = sim->LogLines("> B010 ");
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
  for (const zt::Reading& r : zt::Readings(lines)) {
    EXPECT_NEAR(r.angle, 70, 0.01);
    EXPECT_EQ(r.x, x0);
    EXPECT_EQ(r.y, y0);
  }

  from = sim->LogLines("> B010 ").size();
  ASSERT_EQ(RunCommandBuffer("r&tscan(type=33, interleaveon=1, interleavetime=30, " + range +
                             ", mapxstart=0, mapxend=1, mapxby=1, mapystart=0.5, mapyend=0.5, "
                             "mapyby=1, baselinex=-1, baseliney=-1)"),
            "OK");
  EXPECT_EQ(RTNumeratorCount, 8);
  ASSERT_EQ(Set().numPoints, 8);
  EXPECT_EQ(Set().mode, 3);
  expectScript();
  std::map<long, int> at;
  for (int i = 0; i < Set().numPoints; ++i) {
    ++at[std::lround(Set().points[i].time)];
    EXPECT_NEAR(Set().points[i].stamp, 0.5, 1e-6);
  }
  EXPECT_EQ(at[0], 4);
  EXPECT_EQ(at[1], 4);
  lines = sim->LogLines("> B010 ");
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from));
  std::set<std::pair<long, long>> numeratorsAt;
  int baselines = 0;
  for (const zt::Reading& r : zt::Readings(lines)) {
    if (std::fabs(r.angle - 90) < 0.01) {
      ++baselines;
      EXPECT_EQ(r.x, -10000);
      EXPECT_EQ(r.y, -10000);
    } else {
      EXPECT_NEAR(r.angle, 70, 0.01);
      numeratorsAt.insert({r.x, r.y});
    }
  }
  EXPECT_GE(baselines, 8);  // each baseline point before and after its family
  EXPECT_EQ(numeratorsAt, (std::set<std::pair<long, long>>{{0, 5000}, {10000, 5000}}));
}

// The bar of a recorded ratio is a fixed weight, not the readings' noise:
// the settings' "dRefl" (reflection) or "dTrans" (transmission) times the
// ratio plus one half. With noise on, so that the ratios differ from the
// script, each reflectance's bar is that closed form of its own ratio with
// the settings' "dRefl" (0.05 here, not the default); the slab's test
// above shows the default "dTrans" of transmittances.
TEST_F(RTScanSimTest, TheBarOfARatioIsTheSettingsWeightTimesTheRatioPlusAHalf) {
  // The settings file is this test's own (the path is a global: put back).
  struct Kept {
    std::string path = SettingsFilePath;
    ~Kept() { SettingsFilePath = path; }
  } kept;
  SettingsFilePath = home.file("zolta.cnf");
  platform::ProfileWriteString("Fit", "dRefl", "0.05", SettingsFilePath);
  const std::string range =
      "wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, angstart=70, angend=70";
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.05"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + range + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  ASSERT_EQ(Set().numPoints, 4);
  const int pR = DataTypeCodeNoCase("pR");
  double offScript = 0;
  for (int i = 0; i < Set().numPoints; ++i) {
    const DataPoint& p = Set().points[i];
    EXPECT_NEAR(p.sigma1, (p.value1 + 0.5) * 0.05, 1e-7) << i;
    for (const Reference& r : kReference)
      if (std::lround(p.wvl) == r.wvl)
        offScript = std::max(offScript, std::fabs(p.value1 - (p.type == pR ? r.rp : r.rs)));
  }
  // The noise reached the ratios.
  EXPECT_GT(offScript, 1e-5);
}

struct FineReference {
  int wvl;
  double rp;
};
constexpr FineReference kFine[] = {
#include "fixtures/rt_photometry_fine.inc"
};

// With the simulator's noise on (sigma 0.02 V per sample and revolution),
// each ratio R = N / B of 30 wavelengths scatters about the script's R_p by
// the noise the script predicts from the simulator's settings: the two
// readings' relative noises c sigma / (dc sqrt(n revs)) added in
// quadrature, B the straight beam's level dc_B and N = R dc_B, so
// sigma_R = c sigma sqrt(1 + R^2) / (dc_B sqrt(n revs)). The points' draws
// are independent (the simulator's noise runs on), so the 30 deviations
// over their sigma_R are 30 unit normals: their root mean square lies in
// 0.6 .. 1.5 unless chi-square with 30 degrees of freedom falls below 10.8
// (probability 6e-4) or above 67.5 (1e-4): a false failure about 7e-4.
// (The recorded bar is the settings' fixed weight, tested above.)
TEST_F(RTScanSimTest, TheSpreadOfTheRatiosIsTheNoiseTheScriptPredicts) {
  EXPECT_NEAR(kNoiseFactor[1], kNoiseFactor[0], 0.03 * kNoiseFactor[0]);
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const double sigma = 0.02;
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  const std::string range =
      "wvlstart=400nm, wvlend=690nm, wvlby=10nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  ASSERT_EQ(RTBaselineCount, 30);
  // The straight beam's level (the closed form's, the same at every
  // wavelength), where the baseline run left the bench.
  const double dcB = zt::ControlFields(sim->Control("das")).at("dc");
  ASSERT_GT(dcB, 0);
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  // The revolutions and samples per revolution of the readings kept: all
  // alike.
  const auto [n, revs] = ReadingSize(*sim, 2);
  ASSERT_GT(n * revs, 0);
  ASSERT_EQ(Set().numPoints, 30);
  double sumsq = 0;
  int count = 0;
  for (int i = 0; i < Set().numPoints; ++i) {
    const DataPoint& p = Set().points[i];
    for (const FineReference& r : kFine) {
      if (std::lround(p.wvl) != r.wvl) continue;
      const double sigmaR =
          kNoiseFactor[0] * sigma * std::sqrt(1 + r.rp * r.rp) / (dcB * std::sqrt(1.0 * n * revs));
      const double z = (p.value1 - r.rp) / sigmaR;
      sumsq += z * z;
      ++count;
    }
  }
  ASSERT_EQ(count, 30);
  const double rms = std::sqrt(sumsq / count);
  EXPECT_GT(rms, 0.6) << n << " samples, " << revs << " revolutions";
  EXPECT_LT(rms, 1.5) << n << " samples, " << revs << " revolutions";
}

// The same spread over 30 seeds of the simulator's noise (sigma 0.02 V
// per sample and revolution), each a short run of one wavelength (500 nm,
// R_p 0.308): a baseline, then a ratio against it. The bar of a ratio is
// its noise as the script predicts it, alike for every seed:
// sigma_R = c sigma sqrt(1 + R^2) / (dc_B sqrt(n revs)) (the two readings'
// relative noises in quadrature, as above; the recorded bar is the
// settings' fixed weight). Each seed's draws are its own, so the 30
// deviations over sigma_R are 30 independent unit normals: their root mean
// square lies in 0.6 .. 1.5 unless chi-square with 30 degrees of freedom
// falls below 10.8 (probability 6e-4) or above 67.5 (1e-4): a false
// failure about 7e-4.
TEST_F(RTScanSimTest, OverThirtySeedsTheSpreadOfARatioIsItsBar) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const double sigma = 0.02;
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  const std::string one = "wvlstart=500nm, wvlend=500nm, wvlby=0, revs=2, angstart=70, angend=70)";
  double rp = 0;
  for (const Reference& r : kReference)
    if (r.wvl == 5000) rp = r.rp;
  ASSERT_GT(rp, 0);
  std::vector<double> ratios;
  double dcB = 0;
  for (int seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + one), "OK");
    if (seed == 1) dcB = zt::ControlFields(sim->Control("das")).at("dc");
    ASSERT_EQ(RunCommandBuffer("r&tscan(" + one), "OK");
    ASSERT_EQ(Set().numPoints, 1);
    ratios.push_back(Set().points[0].value1);
  }
  ASSERT_GT(dcB, 0);
  const auto [n, revs] = ReadingSize(*sim, 2);
  ASSERT_GT(n * revs, 0);
  // Every seed drew its own noise: the ratios differ, but for a chance
  // coincidence of two honest draws in the recorded value's float (about
  // 2 % for a pair among the 30; three such, about 1e-6).
  EXPECT_GE(std::set<double>(ratios.begin(), ratios.end()).size(), ratios.size() - 2);
  const double bar =
      kNoiseFactor[0] * sigma * std::sqrt(1 + rp * rp) / (dcB * std::sqrt(1.0 * n * revs));
  double sumsq = 0;
  for (const double r : ratios) sumsq += (r - rp) * (r - rp) / (bar * bar);
  const double rms = std::sqrt(sumsq / static_cast<double>(ratios.size()));
  EXPECT_GT(rms, 0.6) << bar;
  EXPECT_LT(rms, 1.5) << bar;
}

// The data run of a kept baseline, with act run while it measures: the
// simulator holds back each of the numerator pass's acquisitions in turn
// until the third measuring one (a point's first acquisition is a
// one-revolution probe, so the first point is then recorded), and keeps
// that one held until act has run: the command is surely still running,
// however fast or slow the machine is. The reply.
std::string DataRunInterrupted(CtlSim& sim, const std::function<void()>& act) {
  EXPECT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + std::string(kRange) +
                             ", angstart=70, angend=70)"),
            "OK");
  // The acquisitions the simulator received, and the measuring ones among
  // them (each names the true wavelength it measured at).
  const auto acquisitions = [&sim] { return sim.LogLines("> B010 ").size(); };
  const auto measured = [&sim] {
    std::size_t n = 0;
    for (const std::string& line : sim.LogLines("> B010 "))
      if (line.find(" wvl=") != std::string::npos) ++n;
    return n;
  };
  const std::size_t base = measured();
  EXPECT_GE(base, 10u);
  std::size_t next = acquisitions() + 1;
  EXPECT_EQ(sim.Control("hold 0xB010 0"), "OK");
  std::thread actor([&] {
    for (;; ++next) {
      if (!sim.WaitForLog([&](const std::string&) { return acquisitions() >= next; }, 120)) break;
      if (measured() >= base + 3) break;
      sim.Control("hold 0xB010 0");  // the next one, once this one goes
      sim.Control("release 0xB010");
    }
    act();
    sim.Control("release 0xB010");
  });
  const std::string reply =
      RunCommandBuffer(std::string("r&tscan(") + kRange + ", angstart=70, angend=70)");
  actor.join();
  return reply;
}

TEST_F(RTScanSimTest, HardcancelEndsTheNumeratorPassKeepingItsPoints) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string reply = DataRunInterrupted(*sim, [] { HardCancelFlag = 1; });
  EXPECT_EQ(reply, "Error: Escape key pressed");
  EXPECT_GE(Set().numPoints, 1);
  EXPECT_LT(Set().numPoints, 10);
}

TEST_F(RTScanSimTest, AKilledSimulatorEndsTheNumeratorPassWithTheLostLink) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string reply = DataRunInterrupted(*sim, [&] { sim->Kill(); });
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("lost communication"), std::string::npos) << reply;
  EXPECT_GE(Set().numPoints, 1);
  EXPECT_LT(Set().numPoints, 10);
}

// A data run with map keys measures every kept baseline point at every
// position of the map, the translator standing there (its true axes read
// from the simulator), each point carrying its position as time and stamp:
// an X-Y map (mode "XY-Scan") and an R-Theta map, whose R 2 cm at 90
// degrees the x-y translator reaches at X 0, Y 2 cm (mode "RT-Scan"). The
// sample is the same everywhere: every ratio is the script's.
TEST_F(RTScanSimTest, AMapMeasuresTheRatiosAtEveryPositionStampedWithIt) {
  zt::AddTranslator(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string range =
      "wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + range + ")"), "OK");
  ASSERT_EQ(RTBaselineCount, 4);
  ASSERT_EQ(RunCommandBuffer("movetranslator(home)"), "OK");
  const auto axis = [&](const char* port) {
    return std::strtol(sim->Control(std::string("axis ") + port).c_str(), nullptr, 10);
  };
  const auto expectScript = [&] {
    const int pR = DataTypeCodeNoCase("pR");
    for (int i = 0; i < Set().numPoints; ++i) {
      const DataPoint& p = Set().points[i];
      for (const Reference& r : kReference) {
        if (std::lround(p.wvl) != r.wvl) continue;
        EXPECT_NEAR(p.value1, p.type == pR ? r.rp : r.rs, 1e-5) << p.wvl << " " << p.time;
      }
    }
  };
  // An earlier graph's group (another wavelength and angle) must not hide
  // the map: its graph shows the first point's wavelength and angle.
  GraphSetMapWvlAngle(9999, 10);
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range +
                             ", mapxstart=0, mapxend=1, mapxby=1, mapystart=0.5, mapyend=0.5, "
                             "mapyby=1)"),
            "OK");
  ASSERT_EQ(Set().numPoints, 8);
  EXPECT_EQ(Set().mode, 3);
  EXPECT_EQ(GraphGroupReference.valid, 1);
  EXPECT_DOUBLE_EQ(GraphGroupReference.wavelength, Set().points[0].wvl);
  EXPECT_DOUBLE_EQ(GraphGroupReference.angle, Set().points[0].angle);
  int plotted = 0;
  for (int i = 0; i < Set().numPoints; ++i) {
    // The reflectances at 500 nm and 70 degrees, both positions.
    const bool shown = GraphPointValue(&Set(), i, 6033, 0) < 1e29;
    EXPECT_EQ(shown, std::lround(Set().points[i].wvl) == 5000) << i;
    plotted += shown ? 1 : 0;
  }
  EXPECT_EQ(plotted, 4);
  int at[2] = {0, 0};
  for (int i = 0; i < Set().numPoints; ++i) {
    const DataPoint& p = Set().points[i];
    const long x = std::lround(p.time);
    ASSERT_NEAR(p.time, x, 1e-6) << i;
    ASSERT_TRUE(x == 0 || x == 1) << p.time;
    ++at[x];
    EXPECT_NEAR(p.stamp, 0.5, 1e-6) << i;
  }
  EXPECT_EQ(at[0], 4);
  EXPECT_EQ(at[1], 4);
  expectScript();
  EXPECT_EQ(axis("0x3C3D"), 10000);  // the last position measured
  EXPECT_EQ(axis("0x3E3F"), 5000);
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range +
                             ", maprt=1, maprstart=2, maprend=2, maprby=0, maptstart=90, "
                             "maptend=90, maptby=0)"),
            "OK");
  ASSERT_EQ(Set().numPoints, 4);
  EXPECT_EQ(Set().mode, 2);
  for (int i = 0; i < Set().numPoints; ++i) {
    EXPECT_NEAR(Set().points[i].time, 2, 1e-6) << i;
    EXPECT_NEAR(Set().points[i].stamp, 90, 1e-6) << i;
  }
  expectScript();
  EXPECT_EQ(axis("0x3C3D"), 0);
  EXPECT_EQ(axis("0x3E3F"), 20000);
}

// The simulator's sample tilt stage (10000 steps a degree on both axes,
// limits at -2 and +2.1 degrees) and the sample's TRUE tilt of 0.05 and
// -0.05 degrees; the main detector sees the reflected spot (half-width 0.5,
// moved by -4 per degree of tilt error) through an aperture of half-width
// 0.5, so its light falls as 1 - 4 |error| per axis (zero from 0.25
// degrees): a product of two triangles peaking at the TRUE tilt.
void AddTiltStage(const std::string& instrument) {
  const char* const sim[][3] = {
      {"CtlSimMotors", "Axis9", "0x4849 0"},
      {"CtlSimMotors", "Axis10", "0x4A4B 0"},
      {"CtlSimMotors", "Switch16", "54 0x4849 -1000000 -20000 1"},
      {"CtlSimMotors", "Switch17", "55 0x4849 21000 1000000 1"},
      {"CtlSimMotors", "Switch18", "56 0x4A4B -1000000 -20000 1"},
      {"CtlSimMotors", "Switch19", "57 0x4A4B 21000 1000000 1"},
      {"CtlSimSample", "TiltX", "0.05"},
      {"CtlSimSample", "TiltY", "-0.05"},
      {"CtlSimQuad", "TiltPorts", "0x4849 0x4A4B"},
      {"CtlSimQuad", "TiltSteps", "10000"},
      {"CtlSimQuad", "K", "-4"},
      {"CtlSimQuad", "Spot", "0.5"},
      {"CtlSimQuad", "MainAperture", "0.5"},
  };
  for (const auto& k : sim) platform::ProfileWriteString(k[0], k[1], k[2], instrument);
  const char* const program[][3] = {
      {"SampleTilt", "motor1", "10000 0.003 10 2000 0"},
      {"SampleTilt", "range1", "-2 2"},
      {"SampleTilt", "range2", "-2 2"},
      {"SampleTilt", "limits1", "54 55 1"},
      {"SampleTilt", "limits2", "56 57 1"},
      {"SampleTilt", "motports1", "72 73 -1"},
      {"SampleTilt", "motports2", "74 75 -1"},
  };
  for (const auto& k : program) HardwareCnfPut(k[0], k[1], k[2]);
}

// A tilt map ("tiltmapdo=1") over -0.2 to 0.2 degrees by 0.1 on both axes
// around the stage's alignment position (0, 0): 25 numerators of the one
// baseline point, each recorded with its two offsets as time and stamp in
// an "XY-Scan" set, and the intensity-weighted centroid the reply reports
// is the TRUE tilt: the grid's samples of each triangle, (0, 0.4, 0.8, 0.8,
// 0.4) in X, lie symmetric about the apex 0.05, so the centroid is the apex
// itself up to rounding (1e-3, the reply's digits). The stage ends at its
// alignment position.
TEST_F(RTScanSimTest, ATiltMapFindsTheTrueTiltAsTheIntensityCentroid) {
  AddTiltStage(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  // Set up: homed, so its position is known.
  ASSERT_EQ(RunCommandBuffer("movetilter(home)").rfind("OK", 0), 0u);
  const std::string range = "wvlstart=500nm, wvlend=500nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  const std::string reply = RunCommandBuffer(
      "r&tscan(" + range + ", tiltmapdo=1, scatterstart=-0.2, scatterend=0.2, scatterby=0.1)");
  double x = 0, y = 0, sx = 0, sy = 0;
  int num = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "OK TiltMap: xave=%lf\xB1%lf, yave=%lf\xB1%lf, num=%d", &x,
                        &sx, &y, &sy, &num),
            5)
      << reply;
  EXPECT_NEAR(x, 0.05, 1e-3);
  EXPECT_NEAR(y, -0.05, 1e-3);
  EXPECT_EQ(num, 25);
  ASSERT_EQ(Set().numPoints, 25);
  EXPECT_EQ(Set().mode, 3);
  std::set<std::pair<long, long>> offsets;
  for (int i = 0; i < Set().numPoints; ++i)
    offsets.insert(
        {std::lround(Set().points[i].time * 10), std::lround(Set().points[i].stamp * 10)});
  EXPECT_EQ(offsets.size(), 25u);
  EXPECT_EQ(offsets.begin()->first, -2);
  EXPECT_EQ(offsets.rbegin()->first, 2);
  const auto axis = [&](const char* port) {
    return std::strtol(sim->Control(std::string("axis ") + port).c_str(), nullptr, 10);
  };
  EXPECT_EQ(axis("0x4849"), 0);
  EXPECT_EQ(axis("0x4A4B"), 0);
  EXPECT_EQ(RTTiltMap, 0);
}

// Without a tilt stage a tilt map is refused, not run as a plain scan.
TEST_F(RTScanSimTest, ATiltMapWithoutATiltStageIsRefused) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(
      "r&tscan(baseline, type=4, wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, "
      "tiltmapdo=1)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("tilt"), std::string::npos) << reply;
  EXPECT_EQ(RTBaselineCount, 0);
}

// Without a translator a map is refused before anything moves.
TEST_F(RTScanSimTest, AMapWithoutATranslatorIsRefused) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string reply = RunCommandBuffer(
      "r&tscan(baseline, type=33, wvlstart=500nm, wvlend=500nm, angstart=70, angend=70, "
      "mapxstart=0, mapxend=1, mapxby=1)");
  EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
  EXPECT_NE(reply.find("translator"), std::string::npos) << reply;
  EXPECT_EQ(RTBaselineCount, 0);
}

// The simulator's grating sample (sim_grating.h) with its TRUE values, as
// rt_grating.py takes them: 600 grooves per mm, orders -1..1, each 0.5
// degrees wide, order 0 at 0.2 and the first orders at 1 of the light.
void AddGrating(const std::string& instrument) {
  const char* const keys[][2] = {
      {"Grooves", "600"}, {"Orders", "1"}, {"Width", "0.5"}, {"Efficiency", "0.2 1"}};
  for (const auto& k : keys) platform::ProfileWriteString("CtlSimGrating", k[0], k[1], instrument);
}

// scatter angle, pR ratio (rt_grating.py)
struct ScatterReference {
  double ss, ratio;
};
constexpr ScatterReference kScatterReference[] = {
#include "fixtures/rt_grating.inc"
};

// A detector sweep ("scatterometrydet=1") at 70 degrees and 5000 Angstrom
// across the grating's first order: the arm at 140 + s for s = -31 to -29
// by 0.25, each ratio the film's R_p times the grating's intensity law at
// that arm (rt_grating.py) within the plain reflectance's 1e-5. Each point
// carries its scatter angle as time and the sample angle as its
// "Scatterometry" stamp; the arm ends back at the specular position.
TEST_F(RTScanSimTest, ADetectorSweepRecordsTheGratingsIntensityAtEachRelativeAngle) {
  AddGrating(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string range = "wvlstart=500nm, wvlend=500nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range +
                             ", scatterometrydet=1, scatterstart=-29, scatterend=-31, "
                             "scatterby=-0.25)"),
            "OK");
  ASSERT_EQ(Set().numPoints, static_cast<int>(std::size(kScatterReference)));
  EXPECT_EQ(Set().stamp1Kind, 10);
  for (int k = 0; k < Set().numPoints; ++k) {
    const DataPoint& p = Set().points[k];
    const ScatterReference& r = kScatterReference[k];
    SCOPED_TRACE(r.ss);
    EXPECT_NEAR(p.time, r.ss, 1e-6);
    EXPECT_NEAR(p.value1, r.ratio, 1e-5);
    EXPECT_NEAR(p.stamp, 70.0, 1e-6);
    EXPECT_NEAR(p.angle, 70.0, 1e-4);
    EXPECT_EQ(p.type, DataTypeCodeNoCase("pR"));
  }
  const auto axis = [&](int port) {
    return std::strtol(sim->Control("axis " + std::to_string(port)).c_str(), nullptr, 10);
  };
  // 400 steps a degree: the arm at twice 70 again.
  EXPECT_EQ(axis(zt::kDetectorPort), 140 * 400);
}

// With the diagnose log on, the status of each swept point ends with the
// sweep's line "ss=%.3f,%.3f, sspeak=%.3f,%.6g, sstrack=%d": at the last
// point of the detector sweep above, its scatter angle, 0 for the second
// offset, and the peak of the points before it, where rt_grating.py puts
// the strongest ratio, with that ratio (within the plain reflectance's
// 1e-5); no tracking.
TEST_F(RTScanSimTest, TheDiagnoseStatusCarriesTheSweepsAngleAndPeak) {
  AddGrating(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string range = "wvlstart=500nm, wvlend=500nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  DL_Acquire = 1;
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range +
                             ", scatterometrydet=1, scatterstart=-29, scatterend=-31, "
                             "scatterby=-0.25)"),
            "OK");
  DL_Acquire = 0;
  const std::string status = HardwareStatusTextGet();
  const std::size_t at = status.rfind("\nss=");
  ASSERT_NE(at, std::string::npos) << status;
  double ss = 0, ss2 = 0, peak = 0, strength = 0;
  int track = -1;
  ASSERT_EQ(std::sscanf(status.c_str() + at, "\nss=%lf,%lf, sspeak=%lf,%lf, sstrack=%d", &ss, &ss2,
                        &peak, &strength, &track),
            5)
      << status;
  const ScatterReference* best = &kScatterReference[0];
  for (std::size_t k = 0; k + 1 < std::size(kScatterReference); ++k)
    if (kScatterReference[k].ratio > best->ratio) best = &kScatterReference[k];
  EXPECT_NEAR(ss, std::end(kScatterReference)[-1].ss, 5e-4);
  EXPECT_EQ(ss2, 0.0);
  EXPECT_NEAR(peak, best->ss, 5e-4);
  EXPECT_NEAR(strength, best->ratio, 1e-5 + 1e-5 * best->ratio);
  EXPECT_EQ(track, 0);
}

// With the diagnose log on, a baseline point's status ends with
// ", grating=%d" (the monochromator's grating, counted from 0 as the
// store's grating keys) and the slit line "\n@Slits=...\nFilter=...": at
// the last point the grating is the one the simulator's monochromator
// holds (its "grating=" counts from 1) and the revolutions asked are the
// run's.
TEST_F(RTScanSimTest, TheBaselineDiagnoseStatusCarriesTheTrueGrating) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  DL_Acquire = 1;
  ASSERT_EQ(RunCommandBuffer(std::string("r&tscan(baseline, type=33, ") + kRange +
                             ", angstart=70, angend=70, angby=0)"),
            "OK");
  DL_Acquire = 0;
  const std::string status = HardwareStatusTextGet();
  const std::string dk = sim->Control("dk242");
  const std::size_t g = dk.find("grating=");
  ASSERT_NE(g, std::string::npos) << dk;
  const int trueGrating = std::atoi(dk.c_str() + g + 8);
  const std::size_t at = status.rfind(", grating=");
  ASSERT_NE(at, std::string::npos) << status;
  int grating = -1, autoRange = -1, asked = -1, used = -1;
  double slit1 = 0, slit2 = 0, min1 = 0, min2 = 0, set = 0, ang = 0, ax1 = 0, ax2 = 0, filter = 0;
  ASSERT_EQ(std::sscanf(status.c_str() + at,
                        ", grating=%d\n@Slits=(%lf,%lf) SlitMins=(%lf,%lf) AutoRange=(%d,%lf) "
                        "Base=(%lf,%lf,%lf)\nFilter=%lf, revs=%d,%d",
                        &grating, &slit1, &slit2, &min1, &min2, &autoRange, &set, &ang, &ax1, &ax2,
                        &filter, &asked, &used),
            13)
      << status;
  EXPECT_EQ(grating, trueGrating - 1) << dk;
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(status.find("\n~Slits="), std::string::npos);
}

// The diagnose log's lines, without their line ends.
std::vector<std::string> DiagnoseLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(zt::ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The interleaving state machine in the diagnose log, over two angles (a
// family of F = 2 numerators per baseline point) and three wavelengths,
// with a window (600 s: 5 minutes for a baseline group, 20 for the
// numerators) that holds the whole run: one baseline group of the three
// baselines, the numerator group of all six numerators, the baselines
// again. Every step ends with "end of loop logic before next measurement"
// and the state line, then its phase; each group's last step adds its end
// and the group line. The values are the loop's own: the numerator group's
// end is the baseline group's count rounded down to whole families (6),
// each family's numerators are recorded in baseline group 2, and the
// windows have the lengths the interleave time gives.
TEST_F(RTScanSimTest, TheInterleavingStateMachineLogsItsGroupsInOrder) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  DL_Acquire = 1;
  ASSERT_EQ(RunCommandBuffer("r&tscan(type=4, interleaveon=1, interleavetime=600, "
                             "wvlstart=500nm, wvlend=700nm, wvlby=100nm, revs=2, angstart=60, "
                             "angend=70, angby=10)"),
            "OK");
  DL_Acquire = 0;
  ASSERT_EQ(Set().numPoints, 6);
  const std::vector<std::string> lines = DiagnoseLines(home.file("diagnose.log"));
  const auto begin = std::find(lines.begin(), lines.end(), "starting loop over baseline points");
  ASSERT_NE(begin, lines.end());
  // The group timing line just before: the first baseline window.
  double from = 0, to = 0, zTime = 0;
  int inum = -1, end = -1, start = -1;
  ASSERT_EQ(std::sscanf(begin[-1].c_str(),
                        "inum=%d, iVUVRTend=%d, iVUVRTstart=%d, times(%lf,%lf), gRTzstagetime=%lf",
                        &inum, &end, &start, &from, &to, &zTime),
            6)
      << begin[-1];
  EXPECT_EQ(inum, 0);
  EXPECT_EQ(end, 9999999);
  EXPECT_EQ(start, 0);
  const double baselineWindow = 600.0 / (60 * 2) - 0.002, numeratorWindow = 600.0 / 30 - 0.002;
  // Printed to 0.001 minute: the difference of two such values to 0.0011.
  EXPECT_NEAR(to - from, baselineWindow, 1.1e-3);

  // The state lines in order, each with the phase that follows it, and the
  // group lines.
  struct Step {
    int inum, end, start, i, total, grating, next, current, gchange;
    double now, from, to;
    std::string phase;
  };
  std::vector<Step> steps;
  std::vector<std::string> groups;
  std::vector<std::string> saves;
  std::vector<std::pair<int, double>> families;  // interleaveang: ifamily, angle
  for (auto it = begin; it != lines.end(); ++it) {
    const std::string& l = *it;
    Step st{};
    if (std::sscanf(l.c_str(),
                    "inum=%d, iVUVRTend=%d, iVUVRTstart=%d, i=%d, familytot=%d, "
                    "times(%lf,%lf,%lf), grating=%d,%d, CurrentGrating=%d, gchange=%d",
                    &st.inum, &st.end, &st.start, &st.i, &st.total, &st.now, &st.from, &st.to,
                    &st.grating, &st.next, &st.current, &st.gchange) == 12) {
      EXPECT_EQ(it[-1], "end of loop logic before next measurement");
      ASSERT_NE(it + 1, lines.end());
      st.phase = it[1];
      steps.push_back(st);
    } else if (l.rfind("baseline1group:", 0) == 0 || l.rfind("numerator_group:", 0) == 0 ||
               l.rfind("baseline2group:", 0) == 0) {
      // Right after its group's end.
      EXPECT_TRUE(it[-1] == "dbase1b" || it[-1] == "dnum1b" || it[-1] == "dbase2b") << it[-1];
      groups.push_back(l);
    } else if (l.rfind("save data ", 0) == 0 || l.rfind("iwaxy ", 0) == 0) {
      saves.push_back(l);
    } else if (l.rfind("interleaveang:", 0) == 0) {
      int i = -1, n = -1, k = -1;
      double ang = 0;
      ASSERT_EQ(std::sscanf(l.c_str(), "interleaveang: i=%d, inum=%d, ang=%lf, ifamily=%d", &i, &n,
                            &ang, &k),
                4)
          << l;
      EXPECT_EQ(i, n / 2);
      EXPECT_EQ(k, n % 2);
      families.emplace_back(k, ang);
    }
  }
  // Three baseline steps, six numerator steps, three baseline steps.
  ASSERT_EQ(steps.size(), 12u);
  const char* phases[12] = {"dbase1a", "dbase1a", "dbase1a", "dnum1a",  "dnum1a",  "dnum1a",
                            "dnum1a",  "dnum1a",  "dnum1a",  "dbase2a", "dbase2a", "dbase2a"};
  const int inums[12] = {0, 2, 4, 0, 1, 2, 3, 4, 5, 0, 2, 4};
  for (int k = 0; k < 12; ++k) {
    const Step& st = steps[static_cast<std::size_t>(k)];
    SCOPED_TRACE(k);
    EXPECT_EQ(st.phase, phases[k]);
    EXPECT_EQ(st.inum, inums[k]);
    EXPECT_EQ(st.i, st.inum / 2);
    EXPECT_EQ(st.total, 6);
    EXPECT_EQ(st.start, 0);
    EXPECT_EQ(st.end, k < 3 ? 9999999 : 6);
    EXPECT_GE(st.now + 1e-3, st.from);
    // The numerator window lasts until baseline group 2 ends.
    EXPECT_NEAR(st.to - st.from, k >= 3 ? numeratorWindow : baselineWindow, 1.1e-3);
    // One grating over 500 to 700 nm: no change ends a group early.
    EXPECT_EQ(st.gchange, st.next >= 0 && st.next != st.current ? 1 : 0);
    EXPECT_EQ(st.gchange, 0);
  }
  const std::vector<std::string> expectedGroups = {
      "baseline1group: inum=0, iVUVRTend=6, iVUVRTstart=0, i=0 times(",
      "numerator_group: inum=0, iVUVRTend=6, iVUVRTstart=0, i=0",
      "baseline2group: inum=6, iVUVRTend=9999999, iVUVRTstart=6, i=3"};
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].rfind(expectedGroups[0], 0), 0u) << groups[0];
  EXPECT_EQ(groups[1], expectedGroups[1]);
  EXPECT_EQ(groups[2], expectedGroups[2]);
  // The members: 60 then 70 degrees for each baseline point.
  ASSERT_EQ(families.size(), 6u);
  for (const auto& [k, ang] : families) EXPECT_NEAR(ang, k == 0 ? 60 : 70, 1e-3);
  // Baseline group 2 records each family: before, each member (inside and
  // its iwaxy line: the wavelength and angle recorded), done.
  ASSERT_EQ(saves.size(), 18u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto at = [&](int k) { return saves[static_cast<std::size_t>(6 * i + k)]; };
    const std::string group =
        StrPrintf("i=%d, inum=%d, imapend=%d, ivuvend=6", i, 2 * i, 2 * i + 2);
    EXPECT_EQ(at(0), "save data before: " + group);
    EXPECT_EQ(at(5), "save data done: " + group);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(at(1 + 2 * k), StrPrintf("save data inside: i=%d, inum=%d, imapend=%d, ivuvend=6",
                                         i, 2 * i + k, 2 * i + 2));
      int n = -1, oload = -1, ul = -1;
      double wvl = 0, ang = 0, x = 0, y = 0;
      ASSERT_EQ(std::sscanf(at(2 + 2 * k).c_str(), "iwaxy %d,%lf,%lf,%lf,%lf, oload %d, ul=%d", &n,
                            &wvl, &ang, &x, &y, &oload, &ul),
                7)
          << at(2 + 2 * k);
      EXPECT_EQ(n, i);
      EXPECT_NEAR(wvl, 5000 + 1000 * i, 0.05);
      EXPECT_NEAR(ang, k == 0 ? 60 : 70, 1e-3);
      EXPECT_EQ(oload, 0);
      EXPECT_EQ(ul, 0);
    }
  }
}

// Without interleaving each baseline point is one step of the loop, its
// numerator index its own: a data run of "pR and sR" (ten baseline points,
// both states at five wavelengths) logs the skip flags before and after
// the skip rules (none skipped: the whole range is asked), the type's
// polarizations ("psux=1100"), and per point its recording lines and the
// state line with no interleaved group (end 9999999).
TEST_F(RTScanSimTest, WithoutInterleavingEachBaselinePointIsOneStepOfTheLoop) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string range = std::string(kRange) + ", angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + range + ")"), "OK");
  DL_Acquire = 1;
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  DL_Acquire = 0;
  ASSERT_EQ(Set().numPoints, 10);
  const std::vector<std::string> lines = DiagnoseLines(home.file("diagnose.log"));
  int skipLines = 0, step = 0;
  bool psux = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    int i = -1, sk = -1;
    double wvl = 0;
    if (std::sscanf(l.c_str(), "i=%d, skip=%d, wvl=%lf", &i, &sk, &wvl) == 3) {
      ++skipLines;
      EXPECT_EQ(sk, 0) << l;
    }
    psux = psux || l == "psux=1100";
    if (l.rfind("save data before: ", 0) != 0) continue;
    SCOPED_TRACE(step);
    EXPECT_EQ(l, StrPrintf("save data before: i=%d, inum=%d, imapend=%d, ivuvend=9999999", step,
                           step, step + 1));
    ASSERT_LT(k + 6, lines.size());
    EXPECT_EQ(lines[k + 2].rfind(StrPrintf("iwaxy %d,", step), 0), 0u) << lines[k + 2];
    EXPECT_EQ(lines[k + 3].rfind("save data done: ", 0), 0u) << lines[k + 3];
    EXPECT_EQ(lines[k + 4], "did something with measurement");
    EXPECT_EQ(lines[k + 5], "end of loop logic before next measurement");
    EXPECT_EQ(lines[k + 6].rfind(StrPrintf("inum=%d, iVUVRTend=9999999, iVUVRTstart=0, i=%d, "
                                           "familytot=10, times(",
                                           step, step),
                                 0),
              0u)
        << lines[k + 6];
    ++step;
  }
  EXPECT_EQ(skipLines, 20);
  EXPECT_TRUE(psux);
  EXPECT_EQ(step, 10);
}

// The reply of a remote run whose baselines were all too dim to use.
constexpr const char* kTooDim =
    "Error: There was insufficient intensity at one or more wavelengths (these wavelengths were "
    "discarded from the baseline scan)";

// A baseline too dim to use: the simulator's light a ten-thousandth of its
// default ("das light"), so the dynamic averaging's probe reads below the
// least usable intensity the command sets. A baseline-only run logs
// "underload baselinepartB" and the baseline's status line for every
// point, and the store's dump marks each underloaded (u=1). An interleaved
// run logs "underload baseline doingbaseline1" for every baseline of group
// 1; none of them is used, so the last status is the last baseline's, with
// its "~Slits" line: the revolutions asked are half the run's (4) and the
// point the last of the three. Neither run measured anything usable, so
// each answers the insufficient intensity as its error.
TEST_F(RTScanSimTest, ATooDimBaselineLogsItsUnderloadInBothPasses) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das light 5e-5"), "OK");
  const std::string options =
      "wvlstart=500nm, wvlend=700nm, wvlby=100nm, revs=4, dynoave=1, dynamicmax=4, "
      "minusableintensity=0.005, angstart=70, angend=70";
  DL_Acquire = 1;
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + options + ")"), kTooDim);
  std::vector<std::string> lines = DiagnoseLines(home.file("diagnose.log"));
  int underloads = 0, dumped = 0;
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    if (lines[k] == "underload baselinepartB") {
      ++underloads;
      EXPECT_EQ(lines[k + 1].rfind("Baseline data:  Wvl=", 0), 0u) << lines[k + 1];
      EXPECT_NE(lines[k + 1].find("(insufficient intensity)"), std::string::npos);
    }
    int o = -1, u = -1, sk = -1;
    const std::size_t at = lines[k].find(", o,u,s=");
    if (at != std::string::npos &&
        std::sscanf(lines[k].c_str() + at, ", o,u,s=%d,%d,%d", &o, &u, &sk) == 3) {
      ++dumped;
      EXPECT_EQ(u, 1) << lines[k];
    }
  }
  EXPECT_EQ(underloads, 3);
  EXPECT_EQ(dumped, 3);
  const std::size_t before = lines.size();
  ASSERT_EQ(
      RunCommandBuffer("r&tscan(type=4, interleaveon=1, interleavetime=600, " + options + ")"),
      kTooDim);
  DL_Acquire = 0;
  EXPECT_EQ(Set().numPoints, 0);
  lines = DiagnoseLines(home.file("diagnose.log"));
  EXPECT_EQ(std::count(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                       "underload baseline doingbaseline1"),
            3);
  const std::string status = HardwareStatusTextGet();
  EXPECT_EQ(status.rfind("Baseline data:  Wvl=", 0), 0u) << status;
  EXPECT_NE(status.find("(insufficient intensity)"), std::string::npos) << status;
  const std::size_t at = status.find("\n~Slits=");
  ASSERT_NE(at, std::string::npos) << status;
  double slit1 = 0, slit2 = 0, min1 = 0, min2 = 0, set = 0, ang = 0, ax1 = 0, ax2 = 0, filter = 0;
  int autoRange = -1, asked = -1, used = -1, i = -1;
  ASSERT_EQ(std::sscanf(status.c_str() + at,
                        "\n~Slits=(%lf,%lf) SlitMins=(%lf,%lf) AutoRange=(%d,%lf) "
                        "Base=(%lf,%lf,%lf)\nFilter=%lf, revs=%d,%d, i=%d",
                        &slit1, &slit2, &min1, &min2, &autoRange, &set, &ang, &ax1, &ax2, &filter,
                        &asked, &used, &i),
            13)
      << status;
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(i, 2);
}

// The graph shows a reflection run as "Reflection" (6033). A scatter run
// sorts the set for it: two wavelengths swept over three scatter angles
// come in by wavelength and end ordered by scatter angle (the time), then
// wavelength. A plain run at one angle keeps the order of measurement:
// "pR and sR" visits the polarizer states ascending at the first
// wavelength and descending at the next (a sort would group the types).
TEST_F(RTScanSimTest, AScatterRunSortsTheSetAndAPlainRunKeepsItsOrder) {
  AddGrating(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string range =
      "wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  GraphSel.quantity = kGraphQuantityPsi;
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range +
                             ", scatterometrydet=1, scatterstart=-30, scatterend=-29, "
                             "scatterby=0.5)"),
            "OK");
  EXPECT_EQ(GraphSel.quantity, 6033);
  std::vector<std::pair<long, long>> order;
  for (int i = 0; i < Set().numPoints; ++i)
    order.emplace_back(std::lround(Set().points[i].time * 10), std::lround(Set().points[i].wvl));
  EXPECT_EQ(
      order,
      (std::vector<std::pair<long, long>>{
          {-300, 5000}, {-300, 6000}, {-295, 5000}, {-295, 6000}, {-290, 5000}, {-290, 6000}}));

  ScanSettings.Scatter = ScanSettings.ScatterDet = 0;
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + range + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  const int pR = DataTypeCodeNoCase("pR"), sR = DataTypeCodeNoCase("sR");
  std::vector<std::pair<int, long>> kept;
  for (int i = 0; i < Set().numPoints; ++i)
    kept.emplace_back(Set().points[i].type, std::lround(Set().points[i].wvl));
  EXPECT_EQ(kept,
            (std::vector<std::pair<int, long>>{{pR, 5000}, {sR, 5000}, {sR, 6000}, {pR, 6000}}));
}

// wavelength, TRUE first-order scatter angle at 20 degrees, R_p of the
// film at 20 degrees plus that angle (rt_grating.py)
struct TrackReference {
  int wvl;
  double ss, rp;
};
constexpr TrackReference kTrackReference[] = {
#include "fixtures/rt_grating_track.inc"
};

// Grating tracking ("scatterometrytrack=1", a sample sweep at 20 degrees):
// the first wavelength's wide sweep (3 to 12 by 1) finds the first order
// near 7 degrees; from then on each wavelength is swept over 1.6 degrees by
// 0.1 around the angle the grating equation predicts from the previous
// peak. "diff-grating.log" lists each tracked wavelength with its peak,
// which lies within one tracking step (0.1) of the TRUE order angle
// (rt_grating.py), and the groove density that peak gives, within what one
// step of the peak allows: dG / G = cot(s) x 0.1 degrees.
TEST_F(RTScanSimTest, GratingTrackingFollowsTheTrueOrderAngleAtEachWavelength) {
  AddGrating(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  std::filesystem::remove(home.file("diff-grating.log"));
  // The tracked range and step are settings (the scan dialog's and the
  // method file's), not options of the command.
  ScanSettings.ScatterTrackRange = 1.6;
  ScanSettings.ScatterTrackBy = 0.1;
  const std::string range =
      "wvlstart=400nm, wvlend=800nm, wvlby=200nm, revs=2, angstart=20, angend=20, angby=0";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range +
                             ", scatterometrytrack=1, scatterstart=3, scatterend=12, scatterby=1, "
                             "scatterometrysamp=1)"),
            "OK");
  ASSERT_TRUE(ScanSettings.ScatterTrack != 0 && ScanSettings.ScatterSamp != 0);
  // The wide sweep (10 points), then 17 tracked points at each wavelength.
  EXPECT_EQ(Set().numPoints, 10 + 3 * 17);
  std::istringstream log(zt::ReadFileBytes(home.file("diff-grating.log")));
  std::string line;
  std::vector<std::array<double, 6>> rows;
  while (std::getline(log, line)) {
    std::array<double, 6> v{};
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5]) == 6)
      rows.push_back(v);
  }
  ASSERT_EQ(rows.size(), std::size(kTrackReference))
      << zt::ReadFileBytes(home.file("diff-grating.log"));
  constexpr double kDeg = 3.14159265358979323846 / 180;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const TrackReference& r = kTrackReference[k];
    SCOPED_TRACE(r.wvl);
    EXPECT_EQ(rows[k][0], static_cast<double>(k));
    EXPECT_NEAR(rows[k][1], r.wvl, 0.05);
    EXPECT_NEAR(rows[k][2], 20.0, 0.005);
    EXPECT_NEAR(rows[k][3], r.ss, 0.1);
    EXPECT_NEAR(rows[k][4], 600.0, 600.0 * 0.1 * kDeg / std::tan(r.ss * kDeg));
    // The strength is the ratio recorded at the peak: the film's R_p times
    // the order's factor there. The peak step lies within half a step
    // (0.05 degrees) of the TRUE angle, where the order, 0.5 degrees wide
    // in beta and turning about twice as fast as the sample, keeps at least
    // exp(-(2 x 0.05 / 0.5)^2) = 0.96 of its light; the log shows three
    // digits.
    EXPECT_GT(rows[k][5], 0.95 * r.rp - 1e-3);
    EXPECT_LT(rows[k][5], 1.001 * r.rp + 1e-3);
  }
  // Every point carries its scatter angle as time (the graph sorts the set,
  // so by wavelength): the first wavelength its wide sweep and its tracked
  // range, the others their tracked ranges alone, each within the range's
  // half-width (0.8) and the prediction's step of the TRUE angle.
  std::map<int, int> count;
  for (int i = 0; i < Set().numPoints; ++i) {
    const DataPoint& p = Set().points[i];
    const int wvl = static_cast<int>(std::lround(p.wvl));
    ++count[wvl];
    for (const TrackReference& r : kTrackReference)
      if (r.wvl == wvl && wvl != kTrackReference[0].wvl) {
        EXPECT_NEAR(p.time, r.ss, 0.8 + 0.15) << wvl;
      }
  }
  EXPECT_EQ(count[4000], 10 + 17);
  EXPECT_EQ(count[6000], 17);
  EXPECT_EQ(count[8000], 17);
}

// A detector sweep at 5 degrees from -22 to -18 by 1 turns the arm to -12
// to -8 degrees, past the demonstration goniometer's safety limit of -10
// for the arm (its limit switch is at -20): the two points beyond it are
// counted and never recorded (the base would stop the arm at -10 and the
// reading belong to no scatter angle of the sweep); the three inside are,
// and the remote client is told of the two as an error.
TEST_F(RTScanSimTest, ScatterAnglesBeyondTheSafetyLimitsAreCountedNotRecorded) {
  AddGrating(home.file("instrument.ini"));
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string range = "wvlstart=500nm, wvlend=500nm, revs=2, angstart=5, angend=5, angby=0";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + range + ")"), "OK");
  EXPECT_EQ(
      RunCommandBuffer("r&tscan(" + range +
                       ", scatterometrydet=1, scatterstart=-22, scatterend=-18, scatterby=1)"),
      "Error: 2 baseline points were skipped because the requested angle was beyond currently "
      "defined safety limits.");
  EXPECT_EQ(RTSkippedBaselines, 2);
  std::set<long> recorded;
  for (int i = 0; i < Set().numPoints; ++i) recorded.insert(std::lround(Set().points[i].time));
  EXPECT_EQ(recorded, (std::set<long>{-20, -19, -18}));
}

TEST_F(RTScanSimTest, BadInputIsRefusedAndWritesNothing) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  { std::ofstream(home.file("notmethod.wmm")) << "[Other]\nKey=1\n"; }
  std::filesystem::create_symlink(home.file("target.dat"), home.file("link.dat"));
  const std::string scan = "r&tscan(baseline, type=33, wvlstart=500nm, wvlend=500nm, ";
  for (const std::string& args :
       {std::string("savefile=t2.sh)"), "savefile=" + home.file("link.dat") + ")",
        "opensettings=" + home.file("notmethod.wmm") + ")", std::string("revs=nan)"),
        std::string("scatterstart=nan, scatterometry=1)"),
        // A sweep of 100,000 steps would hold the instrument for days.
        std::string("scatterometry=1, scatterstart=0, scatterend=100, scatterby=0.001)")}) {
    SCOPED_TRACE(args);
    const std::string reply = RunCommandBuffer(scan + args);
    EXPECT_EQ(reply.rfind("Error: ", 0), 0u) << reply;
    EXPECT_EQ(RTBaselineCount, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(home.file("t2.sh")));
  EXPECT_FALSE(std::filesystem::exists(home.file("target.dat")));
}

// The status lines published as dynamic data, as a status client gets them
// (the scan publishes on the command's thread, this test's).
struct PublishedLines : ShellPort {
  int PostDynamicData() override {
    lines.push_back(DDE_Status);
    return 0;
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> lines;
};

// "report" publishes each baseline line and each ratio line with the value
// recorded (printed to 5 decimals, so within 5e-6 of the point); a run
// without it publishes nothing.
TEST_F(RTScanSimTest, AReportRunPublishesEachBaselineAndRatioLine) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  PublishedLines published;
  zt::ScopedPort<ShellPort> port{published};
  const std::string range = std::string(kRange) + ", angstart=70, angend=70, angby=0";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=33, " + range + ", report)"), "OK");
  EXPECT_EQ(published.Starting("Baseline data:  Wvl=").size(), 10u);
  published.lines.clear();
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ", report)"), "OK");
  const std::vector<std::string> ratios = published.Starting("Angle=70.00  Wvl=");
  ASSERT_EQ(ratios.size(), 10u);
  ASSERT_EQ(Set().numPoints, 10);
  for (const std::string& line : ratios) {
    const std::size_t at = line.find("R/T=");
    ASSERT_NE(at, std::string::npos) << line;
    const double value = std::atof(line.c_str() + at + 4);
    bool found = false;
    for (int i = 0; i < Set().numPoints; ++i)
      found = found || std::fabs(Set().points[i].value1 - value) <= 5e-6;
    EXPECT_TRUE(found) << line;
  }
  published.lines.clear();
  ASSERT_EQ(RunCommandBuffer("r&tscan(" + range + ")"), "OK");
  EXPECT_TRUE(published.lines.empty());
}

// An overridden sample stage refuses the scan before anything moves; a
// remote client gets the refusal as an error, naming the sealed load lock
// when its input says so.
TEST_F(RTScanSimTest, AnOverriddenStageRefusesTheScanNamingASealedLoadLock) {
  HardwareCnfPut("Angle", "override", "40 1 -1 0");
  HardwareCnfPut("loadlock", "switchconfig", "41 1 -1 1");
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("in 40 1"), "OK");
  const struct {
    int sealed;
    const char* reply;
  } cases[] = {
      {1, "Error: The Load Lock is sealed and this prevents sample measurement."},
      {0,
       "Error: Sample stage goniometer motion is currently in an override state and this "
       "prevents sample measurement."},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(sim->Control("in 41 " + std::to_string(c.sealed)), "OK");
    const std::size_t acquisitions = sim->LogLines("> B010 ").size();
    EXPECT_EQ(RunCommandBuffer(std::string("r&tscan(baseline, type=4, ") + kRange + ")"), c.reply);
    EXPECT_EQ(RTBaselineCount, 0);
    EXPECT_EQ(Set().numPoints, 0);
    EXPECT_EQ(sim->LogLines("> B010 ").size(), acquisitions);
  }
}

// The menu's scan settings accepted as they stand.
struct SettingsAccepted : HardwarePort {
  int ScanSettingsDialog(int) override { return 1; }
};

// Every box the menu run shows, answering its default (No to a question).
struct BoxesSeen {
  BoxesSeen() {
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      texts.push_back(r.text);
      return (r.flags & platform::kMbYesNo) != 0 ? IDNO : IDOK;
    });
  }
  ~BoxesSeen() { platform::SetBoxResponder(nullptr); }
  std::vector<std::string> texts;
};

// The menu run of what a remote run just did (with the settings it left,
// baseline and data in one run unless those say data only): how many times
// it shows the box that says `text`: once.
void MenuRunShows(const std::string& text, int dataOnly) {
  SettingsAccepted settings;
  zt::ScopedPort<HardwarePort> hardware{settings};
  BoxesSeen boxes;
  RTScanCount = 1;  // the default method file stays unread
  ExpData[CurrentDataSlot].numPoints = 0;
  EXPECT_EQ(ScanSettings.RTDataOnly, dataOnly);
  RTScan(0);
  EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), text), 1)
      << ::testing::PrintToString(boxes.texts);
}

// A numerator that the slits cannot bring out of overload divides nothing:
// its ratio is published as "R/T=-999\xB1999" and not recorded, and the
// remote client is told so as an error, where the menu run shows it as its
// box (both runs against the kept baseline, all their ratios overloaded).
TEST_F(RTScanSimTest, AnOverloadedRatioIsPublishedAsMinus999AndReported) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  const std::string options =
      "wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, angstart=70, angend=70";
  ASSERT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + options + ")"), "OK");
  ASSERT_EQ(Set().numPoints, 2);
  ASSERT_EQ(sim->Control("das light 1e7"), "OK");
  PublishedLines published;
  zt::ScopedPort<ShellPort> port{published};
  const std::string reply = RunCommandBuffer("r&tscan(type=4, report, " + options + ")");
  const std::vector<std::string> ratios = published.Starting("Angle=70.00  Wvl=");
  EXPECT_EQ(reply, "Error: The detector was overloaded for one or more data points");
  ASSERT_EQ(ratios.size(), 2u);
  for (const std::string& line : ratios)
    EXPECT_NE(line.find("R/T=-999\xB1"
                        "999"),
              std::string::npos)
        << line;
  const auto noRatio = [] {
    for (int i = 0; i < Set().numPoints; ++i)
      EXPECT_NE(Set().points[i].type, DataTypeCodeNoCase("pR"));
  };
  noRatio();
  // The menu run of the same (the settings the remote run left).
  MenuRunShows("The detector was overloaded for one or more data points", 1);
  noRatio();
}

// A remote baseline too dim at every wavelength is answered as the error
// it is, not OK; the menu run of the same (baseline and ratios in one run)
// shows its box once, after the baseline pass.
TEST_F(RTScanSimTest, ATooDimBaselineIsARemoteErrorAndAMenuBox) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das light 5e-5"), "OK");
  const std::string options =
      "wvlstart=500nm, wvlend=600nm, wvlby=100nm, revs=2, dynoave=1, dynamicmax=4, "
      "minusableintensity=0.005, angstart=70, angend=70";
  EXPECT_EQ(RunCommandBuffer("r&tscan(baseline, type=4, " + options + ")"), kTooDim);
  MenuRunShows(std::string(kTooDim).substr(std::strlen("Error: ")), 0);
}

// A menu run that must take its baseline on the sample while the system is
// uncalibrated is refused, and where the attachment measures its baseline
// straight through the refusal says that it cannot there.
TEST_F(RTScanSimTest, AnUncalibratedBaselineOnTheSampleIsRefusedNamingTheAttachment) {
  HardwareCnfPut("Hardware", "RTBaselineMode", "1");
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  SettingsAccepted settings;
  zt::ScopedPort<HardwarePort> port{settings};
  BoxesSeen boxes;
  RTScanCount = 1;  // the default method file stays unread
  ScanSettings.RTDataOnly = 0;
  ScanSettings.BaselineIncludesSample = 1;
  SystemNotCalibrated = 1;
  RTScan(0);
  ScanSettings.BaselineIncludesSample = 0;
  SystemNotCalibrated = 0;
  EXPECT_EQ(boxes.texts,
            std::vector<std::string>{
                "Error: System must be calibrated to correctly handle baseline including the "
                "sample.\nBaseline can not be performed in the straight-through configuration "
                "for the Hardware attachment."});
  EXPECT_EQ(RTBaselineCount, 0);
  EXPECT_EQ(Set().numPoints, 0);
}

// A menu run that ends with an end code (Escape during the baseline) tells
// the operator it is over when the "NeedUser" light is fitted, after the
// save question; the remote run of the same ends without a box. The light
// is known from the plain hardware initialisation alone.
TEST_F(RTScanSimTest, AMenuRunEndedByEscapeShowsTheCompletedBox) {
  IndicatorLight(kLightNeedUser) = SignalLight{};  // none until the initialisation reads it
  HardwareCnfPut("Lights", "NeedUser", "30 1");
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(IndicatorLight(kLightNeedUser).bit, 30);
  ASSERT_EQ(IndicatorLight(kLightNeedUser).state, 1);
  std::vector<std::string> remoteBoxes;
  {
    BoxesSeen boxes;
    ASSERT_EQ(RunCommandBuffer(std::string("r&tscan(baseline, type=4, ") + kRange +
                               ", angstart=70, angend=70)"),
              "OK");
    remoteBoxes = boxes.texts;
  }
  EXPECT_EQ(std::count(remoteBoxes.begin(), remoteBoxes.end(), "\nRT Scan completed\n"), 0);
  SettingsAccepted settings;
  zt::ScopedPort<HardwarePort> port{settings};
  BoxesSeen boxes;
  RTScanCount = 1;
  ExpData[CurrentDataSlot].numPoints = 0;
  const auto acquisitions = [&] { return sim->LogLines("> B010 ").size(); };
  const std::size_t base = acquisitions();
  ASSERT_EQ(sim->Control("hold 0xB010 2"), "OK");
  std::thread actor([&] {
    sim->WaitForLog([&](const std::string&) { return acquisitions() >= base + 3; }, 120);
    HardCancelFlag = 1;
    sim->Control("release 0xB010");
  });
  RTScan(0);
  actor.join();
  IndicatorLight(kLightNeedUser) = SignalLight{};  // the light would last beyond the test
  const auto save = std::find(boxes.texts.begin(), boxes.texts.end(), "Save experimental data?");
  ASSERT_NE(save, boxes.texts.end());
  ASSERT_NE(save + 1, boxes.texts.end());
  EXPECT_EQ(*(save + 1), "\nRT Scan completed\n");
}

// A simulated run ("druxsimscan") gives its set the method line that the
// simulator's R&T data file reads its slits and chop factor from.
TEST_F(RTScanSimTest, ASimulatedRunWritesTheSimulatorsMethodLine) {
  auto sim = Ready("sio2_on_si.mod");
  ASSERT_TRUE(sim);
  ASSERT_EQ(RunCommandBuffer(std::string("r&tscan(baseline, type=4, druxsimscan, ") + kRange +
                             ", angstart=70, angend=70)"),
            "OK");
  double s0 = 0, s2 = 0, cff = 0;
  char close = 0;
  ASSERT_EQ(
      std::sscanf(Set().methodLine, "DRUXmethod[s0=%lf,s2=%lf,cff=%lf,%c", &s0, &s2, &cff, &close),
      4)
      << Set().methodLine;
  EXPECT_EQ(s0, 200.0);
  EXPECT_NEAR(s2, CurMono->midslit, 0.05);  // printed to one decimal
  EXPECT_EQ(close, ']');
}

}  // namespace
