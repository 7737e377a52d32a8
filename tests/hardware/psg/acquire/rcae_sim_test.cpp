// The rotating-compensator generator against the controller simulator:
// "hardinit" with an [RCAE] mode makes the variant current, and one point
// of the demo sample (SiO2 on Si, noise off) is the model at the true
// wavelength and angle when the simulator turns a true plate at the
// program's nominal values; a true compensator offset the program does not
// know biases the point as the reference script predicts; a storage that
// cannot be had refuses "hardinit"; a killed simulator ends the point as a
// lost link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "graphs/graph_model_curves.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "hardware/calibration/cal_settings.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/psg/cal_graph.h"
#include "hardware/link/link_state.h"
#include "hardware/measurement/model_mueller_at.h"
#include "hardware/psg/psg_measure.h"
#include "hardware/psg/psg_point_result.h"
#include "hardware/psg/rcae/psg_rcae.h"
#include "platform/draw/gdi.h"
#include "platform/profile.h"
#include "tests/support/port_fakes.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/hardware/psg/acquire/take_data_fixture.h"

namespace {

#include "tests/hardware/psg/rcae/fixtures/rcae_point_reference.inc"

using zt::CtlSim;

class RcaeSimTest : public zt::ModelSimTest {
 protected:
  void SetUp() override {
    ModelSimTest::SetUp();
    RcaeSetMode("1");
    HardwareCnfPut("RCAE", "ret1", "999 95 0");
    // 3 compensator turns per buffer with the demo counters.
    HardwareCnfPut("RCAE", "cmotor", "8 2");
    // The variant is one object for the process, and "hardinit" does not
    // read what a calibration fits (a calibrating test leaves Cs 0.4): each
    // test starts from the nominal plate.
    RcaeData& r = RcaePsg().rcae;
    r.Cs = 0;
    for (double* t : {r.twkR, r.twkQ, r.twkU, r.twkW, r.twkC, r.twkS})
      std::fill(t, t + kRcaeSlots, 0.0);
  }
  void TearDown() override {
    fineSim_.reset();
    // A calibration sets the measurement's revolutions and its settings
    // from its own options.
    Revs = revsKept_;
    CalSettings = calKept_;
    SystemNotCalibrated = notCalibratedKept_;
    HardInitRampCntCalib = rampCalibKept_;
    RcaeAllocGateSet(nullptr);
    CurrentPsgSet(&StandardPsg());
    ModelSimTest::TearDown();
  }
  static void RcaeSetMode(const char* mode) { HardwareCnfPut("RCAE", "rcaemode", mode); }
  // The simulator's true plate: the nominal one turned from its true
  // azimuth offset.
  void RcaeTruePlate(const char* offset) {
    const std::string path = Instrument();
    platform::ProfileWriteString("CtlSim", "Compensator", "999 95 0", path);
    platform::ProfileWriteString("CtlSim", "CompensatorOffset", offset, path);
    platform::ProfileWriteString("CtlSim", "CompensatorTurns", "3", path);
  }
  // The simulator's true errors of the fine calibration: the plate's
  // retardance beyond its nominal (twkR), its axis error (twkQ, a turn of
  // the light leaving it) and the analyzer's offset (As), in degrees.
  struct RcaeTrueErrors {
    const char* retardance = "0";
    const char* axis = "0";
    const char* analyzer = "0";
  };
  // What the fine calibration found.
  struct RcaeFound {
    double cs, as, ps, psi, delta, twkR, twkQ;
  };
  // The fine calibration of the comment above the tests that use it,
  // against a plate turned 0.4 degrees from its nominal azimuth.
  RcaeFound FineCalibration(const RcaeTrueErrors& truth) {
    RcaeSetMode("41");
    RcaeTruePlate("0.4");
    platform::ProfileWriteString("CtlSim", "CompensatorRetardanceError", truth.retardance,
                                 Instrument());
    platform::ProfileWriteString("CtlSim", "CompensatorAxisError", truth.axis, Instrument());
    platform::ProfileWriteString("CtlSim", "AnalyzerOffset", truth.analyzer, Instrument());
    RcaeFound found{};
    // Kept running for the test's own points after the calibration.
    fineSim_ = StartWithModel("closed");
    std::unique_ptr<CtlSim>& sim = fineSim_;
    EXPECT_TRUE(sim);
    if (!sim) return found;
    PSGRCAE_Class* g = Variant();
    EXPECT_NE(g, nullptr);
    if (g == nullptr) return found;
    EXPECT_EQ(g->rcae.Cs, 0);
    EXPECT_EQ(g->Analyzer.As[0], 0);
    EXPECT_EQ(g->Polarizer.ps, 0);
    HardInitRampCntCalib = HardInitRampCnt.load();
    const std::string reply =
        RunCommandBuffer("hardcal(type=1, pts=8, revs=1, det=0, nopolhome, wvl1=6328)");
    EXPECT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
    EXPECT_EQ(Variant(), g);
    EXPECT_EQ(g->SavedCount, 8);
    return {g->rcae.Cs,           g->Analyzer.As[0],      g->Polarizer.ps,
            g->Sample.SlotPsi[0], g->Sample.SlotDelta[0], g->rcae.twkR[0],
            g->rcae.twkQ[0]};
  }
  // The demo sample's Psi and Delta at the fine calibration's point.
  static void FinePoint(double* psi, double* delta) { Genpoint(6328, 70, psi, delta); }
  // The turning analyzer repeats every 180 degrees: an offset of 180 is
  // the same analyzer.
  static double AnalyzerTurn(double as) { return std::remainder(as, 180); }
  std::unique_ptr<CtlSim> fineSim_;
  int revsKept_ = Revs;
  CalSettingsRec calKept_ = CalSettings;
  int notCalibratedKept_ = SystemNotCalibrated.load();
  int rampCalibKept_ = HardInitRampCntCalib.load();
  static PSGRCAE_Class* Variant() { return dynamic_cast<PSGRCAE_Class*>(CurrentPsg()); }
  static void RcaeReference(CtlSim& sim, double* psi, double* delta) {
    const auto state = zt::ControlFields(sim.Control("state"));
    ASSERT_TRUE(state.count("wvl") == 1 && state.count("angle") == 1);
    Genpoint(state.at("wvl"), state.at("angle"), psi, delta);
  }
};

// Mode 1 (the chopper harmonic and the analyzer's second-harmonic
// sideband) over the closed form: Psi and Delta of the model.
TEST_F(RcaeSimTest, ThePointOfTheTurningPlateIsGenpointOfTheModel) {
  RcaeTruePlate("0");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_NE(Variant(), nullptr);
  EXPECT_EQ(Variant()->rcaeMode, 1);
  EXPECT_EQ(Variant()->fittedList, (std::vector<int>{18, 20}));
  const std::string das = sim->Control("das");
  EXPECT_NE(das.find(" modulation=closed"), std::string::npos) << das;
  EXPECT_NE(das.find(" compturns=3"), std::string::npos) << das;
  EXPECT_EQ(das.find("-error="), std::string::npos) << das;
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  PSG_Class& g = *CurrentPsg();
  for (double setting : {30.0, -25.0}) {
    SCOPED_TRACE(setting);
    g.PolSetting = setting;
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return << sim->Log();
    EXPECT_EQ(PsgPointResult.measured, 1);
    EXPECT_NEAR(PsgPointResult.psi, psi, 1e-4);
    EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 1e-4);
  }
}

// The buffer engine carries the compensated light as terms and the point is
// measured, but not to the closed form's precision: its chopper's jitter
// puts sidebands at multiples of the chopper's 0.6 turns per buffer, and
// the compensator's harmonics 6 and 12 are such multiples, so they leak
// into the chopper harmonic; the reduction does not model that. Within a
// degree of Delta and 0.1 of Psi shows the light is the compensator's (the
// uncompensated pair would be off by the plate's depolarising average).
TEST_F(RcaeSimTest, TheBufferEnginesPointCarriesTheCompensatedLight) {
  RcaeTruePlate("0");
  auto sim = StartWithModel("buffer");
  ASSERT_TRUE(sim);
  const std::string das = sim->Control("das");
  EXPECT_NE(das.find(" modulation=buffer"), std::string::npos) << das;
  EXPECT_EQ(das.find("-error="), std::string::npos) << das;
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  ASSERT_EQ(CurrentPsg()->TakeData(0), kPointTaken) << DDE_Return << sim->Log();
  EXPECT_NEAR(PsgPointResult.psi, psi, 0.1);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 2.0);
}

// The generator's modulation does not model the compensator: dark buffers,
// no point.
TEST_F(RcaeSimTest, TheGeneratorsModulationLeavesACompensatorDark) {
  RcaeTruePlate("0");
  auto sim = StartWithModel("generator");
  ASSERT_TRUE(sim);
  EXPECT_NE(CurrentPsg()->TakeData(0), kPointTaken);
  EXPECT_EQ(PsgPointResult.measured, 0);
  EXPECT_NE(sim->Control("das").find("generator-error="), std::string::npos);
}

// Mode 41 fits the compensator sidebands too (multiples 0, 2, 4): the
// point's N, C and S are those of the model's Mueller matrix.
TEST_F(RcaeSimTest, CompensatorSidebandsGiveTheModelsNcs) {
  RcaeSetMode("41");
  RcaeTruePlate("0");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_NE(Variant(), nullptr);
  EXPECT_EQ(Variant()->fittedList, (std::vector<int>{18, 20, 24, 26, 30, 32}));
  ASSERT_EQ(CurrentPsg()->TakeData(0), kPointTaken) << DDE_Return;
  const PSGRCAE_Class::PointReduction& r = Variant()->lastPoint;
  EXPECT_EQ(r.withS, 1);
  const auto state = zt::ControlFields(sim->Control("state"));
  RMat4 m{};
  ASSERT_TRUE(ModelMuellerAt(state.at("wvl"), state.at("angle"), &m));
  EXPECT_NEAR(r.N, -m.m[1] / m.m[0], 1e-5);
  EXPECT_NEAR(r.C, m.m[10] / m.m[0], 1e-5);
  EXPECT_NEAR(std::abs(r.S), std::abs(m.m[11] / m.m[0]), 1e-5);
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  EXPECT_NEAR(PsgPointResult.psi, psi, 1e-4);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 1e-4);
}

// The true compensator azimuth 0.3 degrees from the nominal: the point's
// bias from the model is the script's prediction for the demo sample (a
// reading that ignored the offset would show none).
TEST_F(RcaeSimTest, ATrueCompensatorOffsetBiasesThePointAsPredicted) {
  RcaeSetMode("41");
  RcaeTruePlate("0.3");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(CurrentPsg()->TakeData(0), kPointTaken) << DDE_Return;
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  // The script's cases 4 and 5: the demo sample with Delta of either sign.
  const double* c = kPointRefCases[PsgPointResult.delta > 0 ? 4 : 5];
  ASSERT_NEAR(c[12], psi, 1e-6);
  ASSERT_NEAR(std::abs(c[13]), delta, 1e-6);
  EXPECT_NEAR(PsgPointResult.psi - psi, c[16] - c[12], 1e-4);
  EXPECT_NEAR(PsgPointResult.delta - c[13], c[17] - c[13], 1e-4);
  EXPECT_GT(std::abs(c[17] - c[13]), 1e-3);
}

// The quick reduction of the current raw point (as the signal display and
// the principal-angle search use it) in rcae mode 41, noise off: the point
// results are the model's Psi and Delta (within 1e-4 degrees, as a
// measured point), and the working list, its count and the coefficient
// store entry the raw point took (a stored point's, marked so that the raw
// point's would not pass for it) are as they were. Not calibrated:
// nothing is reduced.
TEST_F(RcaeSimTest, TheQuickReductionOfTheRawPointLeavesTheStoredDataAsTheyWere) {
  RcaeSetMode("41");
  RcaeTruePlate("0");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  PSGRCAE_Class* g = Variant();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->TakeData(0), kPointTaken) << DDE_Return;
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  // A stored point of the calibration: its record and its coefficients.
  ASSERT_GE(g->CalPoints.Size(), 1u);
  g->CalPoints[0] = CalPoint{};
  g->CalPoints[0].pol = 123.5;
  g->PointCount = 1;
  const int count = g->PointCount;
  g->rcae.store.assign(1, std::vector<FcStoreRec>(1));
  g->rcae.store[0][0].value = {7, 8};
  const auto untouched = [&] {
    EXPECT_EQ(g->PointCount, count);
    EXPECT_EQ(g->CalPoints[0].pol, 123.5);
    EXPECT_EQ(g->rcae.store[0][0].value.re, 7);
    EXPECT_EQ(g->rcae.store[0][0].value.im, 8);
  };
  SystemNotCalibrated = 1;
  PsgPointResultNotMeasured();
  g->PointQuickReduce(0);
  EXPECT_EQ(PsgPointResult.measured, 0);
  untouched();
  SystemNotCalibrated = 0;
  g->PointQuickReduce(0);
  EXPECT_EQ(PsgPointResult.measured, 1);
  EXPECT_NEAR(PsgPointResult.psi, psi, 1e-4);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 1e-4);
  untouched();
}

// "hardcal" over the command port in rcae mode 41 against a plate turned
// 0.4 degrees from its nominal azimuth (noise off): the fit starts from the
// nominal Cs, As and Ps (0) and finds the true compensator offset, the
// analyzer's and polarizer's true 0 and the demo sample's Psi and Delta,
// within 1e-3 degrees (the fit's convergence; a Cs held at its nominal
// value misses by 0.4). With the plate's true retardance 0.3 degrees beyond
// the nominal the slot's twkR is that error, within 2e-3: the model's
// secondary beam (the light reflected twice inside the plate, a share
// ((n - 1) / (n + 1))^4 = 2.07e-3 of quartz at 6328 A) keeps the nominal
// plate while the simulator's passes the true one three times, which
// leaves at most 3 x 0.3 x 2.07e-3 = 1.9e-3 of the error to the others;
// the same holds for the axis error (twkQ) of 0.25. At
// 6328 A and 70 degrees the sample's Psi (41) lies
// below 45. The count of ramp starts is taken as an accepted calibration
// leaves it: a run after a new ramp is type 0 (Psi bounded by 45 degrees,
// 62 iterations per grid point: minutes under the sanitizer).
TEST_F(RcaeSimTest, AFineSystemCalibrationFindsTheTrueCompensatorOffset) {
  const RcaeFound f = FineCalibration({});
  double psi = 0, delta = 0;
  FinePoint(&psi, &delta);
  EXPECT_NEAR(f.cs, 0.4, 1e-3);
  EXPECT_NEAR(AnalyzerTurn(f.as), 0, 1e-3) << f.as;
  EXPECT_NEAR(f.ps, 0, 1e-3);
  EXPECT_NEAR(f.psi, psi, 1e-3);
  EXPECT_NEAR(f.delta, delta, 1e-3);
  EXPECT_NEAR(f.twkR, 0, 1e-3);
  EXPECT_NEAR(f.twkQ, 0, 1e-3);
}

// The plate's true retardance error 0.3 degrees and its axis error -0.25
// degrees (the light leaving it turned on every pass): the slot's twkR and
// twkQ are those errors, within 2e-3 (see above), the compensator offset,
// the sample and the analyzer as without them.
TEST_F(RcaeSimTest, AFineSystemCalibrationFindsThePlatesTrueRetardanceAndAxisErrors) {
  const RcaeFound f = FineCalibration({"0.3", "-0.25", "0"});
  double psi = 0, delta = 0;
  FinePoint(&psi, &delta);
  EXPECT_NEAR(f.twkR, 0.3, 2e-3);
  EXPECT_NEAR(f.twkQ, -0.25, 2e-3);
  EXPECT_NEAR(f.cs, 0.4, 2e-3);
  EXPECT_NEAR(AnalyzerTurn(f.as), 0, 2e-3) << f.as;
  EXPECT_NEAR(f.psi, psi, 2e-3);
  EXPECT_NEAR(f.delta, delta, 2e-3);
}

// The analyzer's true offset changed by 0.7 degrees: the calibration's
// analyzer offset changes by that offset, and nothing else changes.
TEST_F(RcaeSimTest, AChangedAnalyzerOffsetChangesTheResultByThatOffset) {
  const RcaeFound f = FineCalibration({"0", "0", "0.7"});
  double psi = 0, delta = 0;
  FinePoint(&psi, &delta);
  EXPECT_NEAR(AnalyzerTurn(f.as), 0.7, 1e-3) << f.as;
  EXPECT_NEAR(f.cs, 0.4, 1e-3);
  EXPECT_NEAR(f.ps, 0, 1e-3);
  EXPECT_NEAR(f.psi, psi, 1e-3);
  EXPECT_NEAR(f.delta, delta, 1e-3);
  EXPECT_NEAR(f.twkR, 0, 1e-3);
  EXPECT_NEAR(f.twkQ, 0, 1e-3);
}

// A person's view of the calibration: once "hardcal" has ended, the graph
// shows the calibration data, and a repaint draws the stored points'
// coefficients as one curve per fitted harmonic and pass: the measured real
// parts ("AAlpha" with the distance from the chopper harmonic 18: 0, 2, 6,
// 8, 12, 14 in mode 41), the imaginary parts ("BBeta"), then the model's
// ("Fit" first), eight points each over their polarizer. The fit found the
// simulator's true constants (the test above), so each model value is the
// measured one: within 1e-4 of the chopper coefficient (noise off; the
// model keeps the nominal plate's internal reflection, 2e-3 of a 0.4
// degree offset's effect at most).
TEST_F(RcaeSimTest, TheCalibrationGraphShowsEachHarmonicsCoefficientsAfterTheCalibration) {
  zt::ScopedPort<HardwarePort> top(HardwareTopOwner());
  GraphInit();
  GraphSel.graphClass = kGraphExpOnly;
  const RcaeFound f = FineCalibration({});
  EXPECT_NEAR(f.cs, 0.4, 1e-3);
  EXPECT_EQ(GraphSel.graphClass, kGraphCalibration);
  platform::HDC dc = platform::CreateRecordingDC(1000, 600, 96);
  ASSERT_EQ(GraphPaint(dc), 1) << GraphCurveStatusText();
  platform::DeleteDC(dc);
  const int nh = 6, points = 8;
  ASSERT_EQ(GraphCurves.curveCount, 4 * nh);
  const char* const names[nh] = {"0", "2", "6", "8", "12", "14"};
  for (int k = 0; k < nh; ++k) {
    EXPECT_EQ(std::string(GraphLegends.text[k]), std::string("AAlpha") + names[k]);
    EXPECT_EQ(std::string(GraphLegends.text[nh + k]), std::string("BBeta") + names[k]);
  }
  EXPECT_STREQ(GraphLegends.text[2 * nh], "Fit");
  ASSERT_EQ(GraphCurves.pointCount, 4 * nh * points);
  // The chopper harmonic's group holds each point's light.
  double light = 0;
  for (int i = 0; i < points; ++i) light = std::max(light, std::fabs(double{GraphCurves.y[i]}));
  ASSERT_GT(light, 0);
  for (int i = 0; i < 2 * nh * points; ++i) {
    EXPECT_NEAR(GraphCurves.y[i], GraphCurves.y[i + 2 * nh * points], 1e-4 * light) << i;
    EXPECT_EQ(GraphCurves.x[i], i / points);
  }
  // The polarizer positions of the points are the second ordinates.
  const PSG_Class& g = *CurrentPsg();
  for (int i = 0; i < points; ++i)
    EXPECT_NEAR(GraphCurves.z[i], g.SavedCalPoints[static_cast<std::size_t>(i)].pol, 1e-4);
  // While a hardware action runs the points are its own: no graph.
  {
    HardwareAction action("Calibration graph test", 0, 0);
    CalGraphArrays a;
    EXPECT_FALSE(ports::Hardware().PsgGraphCalData(0, &a));
  }
  CalGraphArrays a;
  EXPECT_TRUE(ports::Hardware().PsgGraphCalData(0, &a));
  GraphShutdown();
}

// The detector's true electronics: a high-pass corner at 60 Hz and a
// low-pass corner at 900 Hz (the simulator's "DetectorFilter0", applied to
// every harmonic of the buffer at its frequency), where hardware.cnf's
// detector record holds the nominal 40 and 1500 Hz and flags them for the
// fit (9: HP1 and LP2). Over the sidebands (about 90 to 500 Hz at the
// demo's buffer rate) the two turn the coefficients by up to 34 and 29
// degrees. The "FCV_filt" stage finds both corners, and so does the last
// filter stage (the record's fitted values), within 1e-3 of their value
// (noise off: the fit's convergence); the compensator offset, the analyzer
// and the sample come out as without the filter. The stages before, with
// the corners held at their nominal values, miss Psi by more than 0.01:
// the corners matter.
TEST_F(RcaeSimTest, AFineSystemCalibrationFindsTheDetectorsTrueFilterCorners) {
  platform::ProfileWriteString("CtlSim", "DetectorFilter0", "60 0 0 900", Instrument());
  HardwareCnfPut("detmodel", "filt0", "9 3 40 340 250 1500 -1 8");
  const RcaeFound f = FineCalibration({});
  PSGRCAE_Class* g = Variant();
  ASSERT_NE(g, nullptr);
  const PsgFilterRec& rec = g->FilterRecs[0];
  EXPECT_EQ(rec.flags, 9);
  EXPECT_EQ(rec.nominal[0], 40);
  EXPECT_EQ(rec.nominal[3], 1500);
  const std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  // A stage line: its label padded to 12 characters, then ": ".
  const auto stageValue = [&log](std::string stage, const char* name) {
    stage.resize(std::max<std::size_t>(stage.size(), 12), ' ');
    const std::size_t line = log.rfind(stage + ": ");
    if (line == std::string::npos) return -1.0;
    const std::size_t at = log.find(std::string("<") + name + "> = ", line);
    const std::size_t end = log.find('\n', line);
    return at == std::string::npos || at > end
               ? -1.0
               : std::atof(log.c_str() + at + std::strlen(name) + 5);
  };
  EXPECT_NEAR(stageValue("FCV_filt", "HP1_0"), 60, 60e-3);
  EXPECT_NEAR(stageValue("FCV_filt", "LP2_0"), 900, 900e-3);
  EXPECT_NEAR(rec.fitted[0], 60, 60e-3);
  EXPECT_NEAR(rec.fitted[3], 900, 900e-3);
  EXPECT_GT(rec.error[0], 0);
  EXPECT_GT(rec.error[3], 0);
  double psi = 0, delta = 0;
  FinePoint(&psi, &delta);
  EXPECT_NEAR(f.cs, 0.4, 1e-3);
  EXPECT_NEAR(AnalyzerTurn(f.as), 0, 1e-3) << f.as;
  EXPECT_NEAR(f.psi, psi, 1e-3);
  EXPECT_NEAR(f.delta, delta, 1e-3);
  EXPECT_GT(std::abs(stageValue("FCV_R", "Psi") - psi), 0.01);
  // A point measured afterwards at the calibration's wavelength and angle
  // takes the corners found: "genpoint" within 1e-3 degrees, where the
  // nominal corners miss Psi by more than 0.01.
  PSG_Class& p = *CurrentPsg();
  p.PolSetting = 30;
  ASSERT_EQ(p.TakeData(0), kPointTaken) << DDE_Return;
  EXPECT_NEAR(PsgPointResult.psi, psi, 1e-3);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 1e-3);
  PsgFilterRec& found = g->FilterRecs[0];
  std::copy(found.nominal, found.nominal + 4, found.fitted);
  ASSERT_EQ(p.TakeData(0), kPointTaken) << DDE_Return;
  EXPECT_GT(std::abs(PsgPointResult.psi - psi), 0.01);
}

// The fine calibration's start: rcae mode 41, a plate turned 0.4 degrees,
// no ramp since the last accepted calibration; the detector's tables and
// hardware.cnf as they were before the command.
struct RcaeCalStart {
  std::string cnf, fQU, fR, fWS;
};

RcaeCalStart RcaeCalTaken(PSGRCAE_Class& g) {
  return {zt::ReadFileBytes(HardwareCnfPath()), g.rcae.fQU[0].FormatValue(),
          g.rcae.fR[0].FormatValue(), g.rcae.fWS[0].FormatValue()};
}

void RcaeCalUnchanged(PSGRCAE_Class& g, const RcaeCalStart& before) {
  EXPECT_EQ(g.rcae.Cs, 0);
  EXPECT_EQ(g.rcae.twkQ[0], 0);
  EXPECT_EQ(g.rcae.twkR[0], 0);
  EXPECT_EQ(g.rcae.fQU[0].FormatValue(), before.fQU);
  EXPECT_EQ(g.rcae.fR[0].FormatValue(), before.fR);
  EXPECT_EQ(g.rcae.fWS[0].FormatValue(), before.fWS);
  EXPECT_EQ(zt::ReadFileBytes(HardwareCnfPath()), before.cnf);
}

// "rcaesystemcal" with type 1 against a plate turned 0.4 degrees, its
// retardance 0.3 degrees beyond the nominal and its axis error -0.25
// degrees: the compensator offset is not fitted but taken by twkU, and the
// detector's tables at the wavelength keep the whole tweaks, Q -0.25,
// U 0.4, R 0.3 (within 2e-3, see above; the file keeps thousandths). The
// test fit on the tables alone keeps the merit (each correction counted
// once). The next "hardinit" reads them back from hardware.cnf, and a
// point measured afterwards is "genpoint": with noise (sigma 0.02 a
// sample) within four of its 90 % bars (6.6 sigma: a false failure below
// 1e-9), noise-free within 1e-3 degrees, where without the tables Psi is
// off by 0.12.
TEST_F(RcaeSimTest, ASystemCalibrationsTablesAreReadByHardinitAndCorrectThePoint) {
  RcaeSetMode("41");
  RcaeTruePlate("0.4");
  platform::ProfileWriteString("CtlSim", "CompensatorRetardanceError", "0.3", Instrument());
  platform::ProfileWriteString("CtlSim", "CompensatorAxisError", "-0.25", Instrument());
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  PSGRCAE_Class* g = Variant();
  ASSERT_NE(g, nullptr);
  HardInitRampCntCalib = HardInitRampCnt.load();
  const std::string reply = RunCommandBuffer(
      "hardcal(type=1, pts=8, revs=1, det=0, nopolhome, wvl1=6328, rcaesystemcal)");
  ASSERT_EQ(reply.rfind("MSE=", 0), 0u) << reply;
  EXPECT_EQ(g->rcae.Cs, 0);
  const auto tablesHold = [&](const char* when) {
    SCOPED_TRACE(when);
    const XyyPair qu = g->rcae.fQU[0].XyyTable_Interpolate(6328);
    const XyyPair rr = g->rcae.fR[0].XyyTable_Interpolate(6328);
    EXPECT_NEAR(qu.y1, -0.25, 2e-3);
    EXPECT_NEAR(qu.y2, 0.4, 2e-3);
    EXPECT_NEAR(rr.y1, 0.3, 2e-3);
  };
  tablesHold("after the calibration");
  const std::string log = zt::ReadFileBytes(home.file("diagnose.log"));
  const auto merit = [&log](const char* stage) {
    const std::size_t at = log.find("ChiSq=", log.rfind(stage));
    return at == std::string::npos ? -1.0 : std::atof(log.c_str() + at + 6);
  };
  EXPECT_GT(merit("FCV_OK2?"), 0);
  EXPECT_DOUBLE_EQ(merit("FCV_RCAE_SystemCal0"), merit("FCV_OK2?"));
  EXPECT_NE(platform::ProfileGet("RCAE", "fQU0", "", HardwareCnfPath()), "");
  // Forgotten in memory, read again by the initialisation.
  for (auto* t : {&g->rcae.fQU[0], &g->rcae.fR[0], &g->rcae.fWS[0]}) t->XyyTable_Clear(0);
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  ASSERT_EQ(Variant(), g);
  tablesHold("after hardinit");
  ASSERT_EQ(RunCommandBuffer("movemono(6328)"), "OK");
  ASSERT_EQ(RunCommandBuffer("moveaoi(70)"), "OK");
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  ASSERT_EQ(sim->Control("das seed 7"), "OK");
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  PSG_Class& p = *CurrentPsg();
  p.PolSetting = 30;
  ASSERT_EQ(p.TakeData(0), kPointTaken) << DDE_Return;
  EXPECT_LT(std::abs(PsgPointResult.psi - psi), 4 * PsgPointResult.psiErr)
      << PsgPointResult.psi << " " << psi;
  EXPECT_LT(std::abs(std::abs(PsgPointResult.delta) - delta), 4 * PsgPointResult.deltaErr)
      << PsgPointResult.delta << " " << delta;
  // Noise off: the point is the model within 1e-3 degrees (the fit's
  // convergence), and without the tables Psi is off by more than 0.05.
  ASSERT_EQ(sim->Control("das noise 0"), "OK");
  ASSERT_EQ(p.TakeData(0), kPointTaken) << DDE_Return;
  EXPECT_NEAR(PsgPointResult.psi, psi, 1e-3);
  EXPECT_NEAR(std::abs(PsgPointResult.delta), delta, 1e-3);
  for (auto* t : {&g->rcae.fQU[0], &g->rcae.fR[0], &g->rcae.fWS[0]}) t->XyyTable_Clear(0);
  ASSERT_EQ(p.TakeData(0), kPointTaken) << DDE_Return;
  EXPECT_GT(std::abs(PsgPointResult.psi - psi), 0.05);
}

// A simulator killed while the pattern is measured ends "hardcal" with the
// lost-link error (not a fault of the reply's length that the dead link's
// later commands would otherwise report), never a result:
// the plate's constants, the detector's tables (the run asked for
// "rcaesystemcal") and hardware.cnf stay as they were.
TEST_F(RcaeSimTest, AKilledSimulatorEndsTheCalibrationWithTheLostLinkErrorAndWritesNothing) {
  RcaeSetMode("41");
  RcaeTruePlate("0.4");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  PSGRCAE_Class* g = Variant();
  ASSERT_NE(g, nullptr);
  HardInitRampCntCalib = HardInitRampCnt.load();
  const RcaeCalStart before = RcaeCalTaken(*g);
  // The first acquisition of the pattern is held until the simulator is
  // killed: the link is lost while the calibration waits for a reply.
  ASSERT_EQ(sim->Control("delay 0xB010 30000"), "OK");
  std::thread killer([&] {
    sim->WaitForLog([](const std::string& log) {
      return log.find("delay") != std::string::npos && log.rfind("> B010 ") > log.rfind("delay");
    });
    sim->Kill();
  });
  const std::string reply = RunCommandBuffer(
      "hardcal(type=1, pts=8, revs=1, det=0, nopolhome, wvl1=6328, rcaesystemcal)");
  killer.join();
  EXPECT_EQ(reply,
            "Error: ZOLTA32 lost communication with remote hardware, ending data collection.");
  EXPECT_EQ(Variant(), g);
  EXPECT_EQ(g->calibrating, 0);
  RcaeCalUnchanged(*g, before);
}

// Options that are not numbers are refused before anything is measured or
// written.
TEST_F(RcaeSimTest, BadCalibrationOptionsAreRefusedAndNothingIsWritten) {
  RcaeSetMode("41");
  RcaeTruePlate("0.4");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  PSGRCAE_Class* g = Variant();
  ASSERT_NE(g, nullptr);
  const RcaeCalStart before = RcaeCalTaken(*g);
  const std::size_t seen = sim->LogLines("> B010").size();
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"hardcal(type=abc, rcaesystemcal)", "Error: hardcal: type= needs a number"},
      {"hardcal(type=1, det=two, rcaesystemcal)", "Error: hardcal: det= needs a number"},
      {"hardcal(type=1, pts=8, wvl1=, rcaesystemcal)", "Error: hardcal: wvl1= needs a number"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunCommandBuffer(c.command), c.reply) << c.command;
  EXPECT_EQ(sim->LogLines("> B010").size(), seen);
  RcaeCalUnchanged(*g, before);
}

// A storage group that cannot be had: "hardinit" replies with the group's
// error and the standard generator stays current.
TEST_F(RcaeSimTest, ARefusedStorageRefusesTheInitialisation) {
  RcaeTruePlate("0");
  RcaeAllocGateSet([](int group, std::size_t) { return group != 2; });
  Configure();
  auto sim = std::make_unique<CtlSim>(
      home.path(), std::vector<std::string>{"--config", Instrument(), "--firmware", "6256",
                                            "--modulation", "closed"});
  ASSERT_TRUE(sim->started());
  const std::string reply = RunCommandBuffer("hardinit");
  EXPECT_EQ(reply, "Error: Could not create PSG AttnAs storage arrays.") << sim->Log();
  EXPECT_EQ(CurrentPsg(), &StandardPsg());
  EXPECT_TRUE(RcaePsg().rcae.fc[0].empty());
  EXPECT_TRUE(RcaePsg().rcae.attn.empty());
}

// Noise on: every point within four of its bars, and over 50 seeds the
// spread of Psi and Delta is the mean 90 % bar over 1.65 within a factor
// 0.6 to 1.5. The bars are the reduction's: the residuals of the fitted
// sidebands scale them (the stored coefficient errors do not measure the
// noise).
TEST_F(RcaeSimTest, NoisyPointsSpreadAsTheirBars) {
  RcaeSetMode("41");
  RcaeTruePlate("0");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  ASSERT_EQ(sim->Control("das noise 0.02"), "OK");
  double psi = 0, delta = 0;
  RcaeReference(*sim, &psi, &delta);
  PSG_Class& g = *CurrentPsg();
  constexpr int kRcaeSeeds = 50;
  double sum[2] = {}, sum2[2] = {}, bars[2] = {};
  for (int seed = 1; seed <= kRcaeSeeds; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(sim->Control("das seed " + std::to_string(seed)), "OK");
    ASSERT_EQ(g.TakeData(0), kPointTaken) << DDE_Return;
    const double off[2] = {PsgPointResult.psi - psi, std::abs(PsgPointResult.delta) - delta};
    const double bar[2] = {PsgPointResult.psiErr, PsgPointResult.deltaErr};
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(bar[i], 0);
      EXPECT_LT(std::abs(off[i]), 4 * bar[i]) << i << ": " << off[i];
      sum[i] += off[i];
      sum2[i] += off[i] * off[i];
      bars[i] += bar[i];
    }
  }
  for (int i = 0; i < 2; ++i) {
    const double mean = sum[i] / kRcaeSeeds;
    const double sd = std::sqrt((sum2[i] - kRcaeSeeds * mean * mean) / (kRcaeSeeds - 1));
    const double sigma = bars[i] / kRcaeSeeds / 1.65;
    EXPECT_GT(sd, 0.6 * sigma) << i << ": sd " << sd << ", bar sigma " << sigma;
    EXPECT_LT(sd, 1.5 * sigma) << i << ": sd " << sd << ", bar sigma " << sigma;
  }
}

TEST_F(RcaeSimTest, AKilledSimulatorEndsThePointNotMeasured) {
  RcaeTruePlate("0");
  auto sim = StartWithModel("closed");
  ASSERT_TRUE(sim);
  PSG_Class& g = *CurrentPsg();
  ASSERT_EQ(g.TakeData(0), kPointTaken);
  ASSERT_EQ(sim->Control("delay 0xB010 30000"), "OK");
  std::thread killer([&] {
    sim->WaitForLog([](const std::string& log) {
      return log.find("delay") != std::string::npos && log.rfind("> B010 ") > log.rfind("delay");
    });
    sim->Kill();
  });
  EXPECT_EQ(g.TakeData(0), kPointNotMeasured);
  killer.join();
  EXPECT_EQ(PsgPointResult.measured, 0);
  EXPECT_EQ(PsgPointResult.psiErr, 90);
  EXPECT_TRUE(BoxSeen("ZOLTA32 lost communication with remote hardware, ending data collection."));
}

}  // namespace
