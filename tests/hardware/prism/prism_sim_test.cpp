// The prism experiment against the controller simulator, whose prism
// ([CtlSimPrism]) deviates the beam by its own ray trace, with a TRUE arm
// zero, a flat-topped beam, angle noise on every arm position and signal
// noise. The peak search finds the arm's zero with the prism out and the
// TRUE deviation with it in, each within four of the fit's 90 % bars, and
// those bars match the spread of the centre over 20 seeds; an abort ends a
// sweep at the next point, a killed simulator ends it with the points so
// far in their slot, and a log that cannot be opened stops the fit before
// any data file. Menu 8056 opens the dialog: what is typed survives Exit and
// "hardinit", and "fitslots" refits the sweeps kept in the graph.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/tracked_memory.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/rich_text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

// The simulator's TRUE arm zero (degrees) and the stage angle at which the
// entry face's normal lies along the beam.
constexpr double kPrismSimArmZero = 0.137;
constexpr double kPrismSimFaceStage = 120.37;
// A stage angle near the minimum deviation of the demonstration glass at
// 5000 Angstrom (incidence 48.57 degrees, deviation about 39.06).
constexpr double kPrismSimStage = 71.8;

// Waits for the event, dispatching the UI thread's messages meanwhile (a
// procedure on another thread shows its boxes through this thread).
bool PrismSimWait(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    WaitWithMessages(5);
  }
  return done();
}

class PrismSimTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    PutBackPrismState();
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      boxes.push_back(box.text);
      return platform::DefaultBoxAnswer(box.flags);
    });
  }
  void TearDown() override {
    PrismExperiment().PrismDlg_CloseLog(1);
    platform::SetBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    PutBackPrismState();
    CurMono = nullptr;
    MotionTest::TearDown();
  }
  // What the tracking and the dialog leave in globals that outlive a test:
  // the Z and tilt stages a motorised test configured stay the active ones
  // (a later test without them would move them instead of asking), and the
  // one experiment object keeps the handle of the last dialog it showed.
  static void PutBackPrismState() {
    ResetTranslators();
    ResetPositioners();
    PrismExperiment().window = nullptr;
  }

  // zStage: the motion fixture's Z stage (and tilt stage) fitted, the
  // prism's sample Z following the Z axis.
  std::unique_ptr<CtlSim> StartPrismSim(bool zStage = false) {
    Configure();
    HardwareCnfPut("Hardware", "Monochromator", "PTI");
    const std::string path = Instrument();
    auto put = [&](const char* section, const char* key, const char* value) {
      platform::ProfileWriteString(section, key, value, path);
    };
    if (zStage) {
      ConfigureStages();
      AddStageAxes(path, "0");
      put("CtlSimPrism", "ZPort", "0x4647");
      put("CtlSimPrism", "ZSteps", "1000");
    }
    put("Motors", "Sample", "400");
    put("Motors", "Detector", "400");
    put("CtlSimPrism", "Apex", "60");
    put("CtlSimPrism", "Sellmeier",
        "1.03961212 0.231792344 1.01046945 0.00600069867 0.0200179144 103.560653");
    put("CtlSimPrism", "K", "1e-8");
    put("CtlSimPrism", "Path", "10");
    put("CtlSimPrism", "FaceStage", std::to_string(kPrismSimFaceStage).c_str());
    put("CtlSimPrism", "ArmZero", std::to_string(kPrismSimArmZero).c_str());
    put("CtlSimPrism", "Width", "0.5");
    put("CtlSimPrism", "FlatTop", "1.2");
    put("CtlSimPrism", "AngleNoise", "0.0005");
    put("CtlSimPrism", "SignalNoise", "0.01");
    put("CtlSimPrism", "Seed", "7");
    auto sim = std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--config", path});
    if (!sim->started()) return nullptr;
    EXPECT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    EXPECT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
    return sim;
  }

  // The experiment and a fitter as the procedures set them up: every signal
  // measured, the peak's own bar as the point's bar (no floor).
  static void Prepare(prismfitter& f) {
    PrismDeviation_Class& p = PrismExperiment();
    p.simcalibration = 0;
    p.debugLevel = 0;
    p.stopFlag = 0;
    p.mindeviationerror = 0;
    p.scatterrange = 2.5, p.scatterstep = 0.05, p.scattercoarse = 0.5;
    p.revs = 5;
    ASSERT_EQ(PrismBF().BF_Allocate(300, 12), 0);
    f.prismfitter_Allocate(10);
    f.wavelength = 5000;
    f.sweepRef[0].wvl = 5000;
    f.sweepRef[0].grating = -1;  // the grating in use
  }

  static std::string PrismLogText() {
    RtfWindow* w = PrismLogFile.window;
    return w != nullptr && w->window != nullptr ? w->window->PlainText() : std::string();
  }

  int DataFileCount() const {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path(), ec))
      if (e.path().extension() == ".dat") ++n;
    return n;
  }

  std::vector<std::string> boxes;
};

TEST_F(PrismSimTest, ThePeakSearchFindsTheArmZeroAndTheTrueDeviation) {
  auto sim = StartPrismSim();
  ASSERT_TRUE(sim);
  PrismDeviation_Class& p = PrismExperiment();
  prismfitter f;
  Prepare(f);
  int oload = 0, code = 0;
  // The calibration position: the beam straight through.
  ASSERT_EQ(sim->Control("prism out"), "OK");
  ASSERT_EQ(p.CoarseA(&f, 0, 90, 0, 0, 0, &oload, &code), 0) << PrismLogText();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(oload, 0);
  const PfPoint& cal = f.pf_data[0];
  ASSERT_EQ(cal.status, 0) << PrismLogText();
  EXPECT_GT(cal.deviationError, 0);
  EXPECT_LT(cal.deviationError, 0.01);  // narrow enough that the check can fail
  EXPECT_NEAR(cal.deviation, -kPrismSimArmZero, 4 * cal.deviationError);
  EXPECT_GT(PrismBF().bf_n[1], 40);  // the sweep kept in the point's slot
  // The prism in the beam near its minimum deviation.
  ASSERT_EQ(sim->Control("prism in"), "OK");
  ASSERT_EQ(p.CoarseA(&f, 1, kPrismSimStage, 38, 39, 40, &oload, &code), 0) << PrismLogText();
  EXPECT_EQ(code, 0);
  const PfPoint& dev = f.pf_data[1];
  ASSERT_EQ(dev.status, 0) << PrismLogText();
  const auto truth = zt::ControlFields(sim->Control("state"));
  ASSERT_EQ(truth.count("truedev"), 1u) << sim->Control("state");
  EXPECT_NEAR(truth.at("truedev"), 39.06, 0.05);  // the glass's deviation, roughly
  EXPECT_NEAR(dev.stageAngle, kPrismSimStage, 1e-6);
  EXPECT_LT(dev.deviationError, 0.01);
  EXPECT_NEAR(dev.deviation, truth.at("truedev") - kPrismSimArmZero, 4 * dev.deviationError);
}

TEST_F(PrismSimTest, TheCentreBarMatchesTheSpreadOverTwentySeeds) {
  auto sim = StartPrismSim();
  ASSERT_TRUE(sim);
  PrismDeviation_Class& p = PrismExperiment();
  ASSERT_EQ(sim->Control("prism out"), "OK");
  std::vector<double> centre, bar;
  for (int seed = 1; seed <= 20; ++seed) {
    prismfitter f;
    Prepare(f);
    p.scatterstep = 0.1;  // fewer readings per sweep
    ASSERT_EQ(sim->Control("prism seed " + std::to_string(seed)), "OK");
    int oload = 0, code = 0;
    ASSERT_EQ(p.CoarseA(&f, 0, 90, 0, 0, 0, &oload, &code), 0) << seed;
    ASSERT_EQ(f.pf_data[0].status, 0) << seed;
    centre.push_back(f.pf_data[0].deviation);
    bar.push_back(f.pf_data[0].deviationError);
  }
  double mean = 0, meanBar = 0;
  for (std::size_t i = 0; i < centre.size(); ++i) mean += centre[i], meanBar += bar[i];
  mean /= 20, meanBar /= 20;
  double var = 0;
  for (double c : centre) var += (c - mean) * (c - mean);
  const double spread = std::sqrt(var / 19);
  // A 90 % bar is 1.65 standard deviations.
  const double ratio = spread / (meanBar / 1.65);
  EXPECT_GT(ratio, 0.6) << spread << " " << meanBar;
  EXPECT_LT(ratio, 1.5) << spread << " " << meanBar;
  EXPECT_NEAR(mean, -kPrismSimArmZero, 4 * meanBar / std::sqrt(20.0));
}

TEST_F(PrismSimTest, AbortStopsTheSweepAtTheNextPoint) {
  auto sim = StartPrismSim();
  ASSERT_TRUE(sim);
  PrismDeviation_Class& p = PrismExperiment();
  prismfitter f;
  Prepare(f);
  ASSERT_EQ(sim->Control("prism out"), "OK");
  ASSERT_EQ(p.PrismAddComment(), 0);
  const std::size_t before = sim->LogLines("> B010").size();
  std::atomic<int> done{0};
  int r = -1, oload = 0, code = 0;
  std::thread run([&] {
    r = p.CoarseA(&f, 0, 90, 0, 0, 0, &oload, &code);
    done = 1;
  });
  // Ten readings into the run.
  const bool reached =
      PrismSimWait([&] { return sim->LogLines("> B010").size() >= before + 10 || done; }, 120);
  p.stopFlag = 1;
  const std::size_t atStop = sim->LogLines("> B010").size();
  EXPECT_TRUE(PrismSimWait([&] { return done.load() != 0; }, 120));
  run.join();
  ASSERT_TRUE(reached);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(f.pf_data[0].status, -1);  // no point
  // The point in flight when the stop came still finishes: its one-revolution
  // ranging reading and its own (revs 5). No other point starts.
  constexpr std::size_t kReadingsPerPoint = 2;
  EXPECT_LE(sim->LogLines("> B010").size(), atStop + kReadingsPerPoint);
  EXPECT_NE(PrismLogText().find("Sweep aborted by the user."), std::string::npos) << PrismLogText();
}

TEST_F(PrismSimTest, AKilledSimulatorEndsTheSweepAndKeepsItsPoints) {
  auto sim = StartPrismSim();
  ASSERT_TRUE(sim);
  PrismDeviation_Class& p = PrismExperiment();
  prismfitter f;
  Prepare(f);
  ASSERT_EQ(sim->Control("prism out"), "OK");
  ASSERT_EQ(p.PrismAddComment(), 0);
  const std::size_t before = sim->LogLines("> B010").size();
  std::atomic<int> done{0};
  int r = -1, oload = 0, code = 0;
  std::thread run([&] {
    r = p.CoarseA(&f, 0, 90, 0, 0, 0, &oload, &code);
    done = 1;
  });
  // Well into the fine sweep (the coarse one takes 6 readings).
  const bool reached =
      PrismSimWait([&] { return sim->LogLines("> B010").size() >= before + 20 || done; }, 120);
  sim->Kill();
  EXPECT_TRUE(PrismSimWait([&] { return done.load() != 0; }, 120));
  run.join();
  ASSERT_TRUE(reached);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(code, 3);  // the fine sweep failed
  const std::string log = PrismLogText();
  EXPECT_TRUE(log.find("Error: Lost hardware initialization") != std::string::npos ||
              log.find("Error: Unable to") != std::string::npos)
      << log;
  // The points measured so far stay in the point's slot, each with its
  // reading.
  const BF_Fitter& bf = PrismBF();
  EXPECT_GE(bf.bf_n[1], 3);
  for (int j = 0; j < bf.bf_n[1]; ++j)
    EXPECT_GT(bf.z[static_cast<std::size_t>(bf.bf_max2dx + j)], 0) << j;
  EXPECT_EQ(f.pf_data[0].status, -1);
}

TEST_F(PrismSimTest, ALogThatCannotBeOpenedStopsTheFitBeforeAnyDataFile) {
  auto sim = StartPrismSim();
  ASSERT_TRUE(sim);
  // A file where the log's folder would go.
  { std::ofstream(home.path() + "prism") << "not a folder"; }
  PrismDeviation_Class& p = PrismExperiment();
  prismfitter f;
  Prepare(f);
  ASSERT_EQ(sim->Control("prism out"), "OK");
  boxes.clear();
  int oload = 0, code = 0;
  EXPECT_EQ(p.CoarseA(&f, 0, 90, 0, 0, 0, &oload, &code), 1);
  EXPECT_EQ(PrismLogFile.window, nullptr);
  bool told = false;
  for (const std::string& b : boxes) told |= b == "Unable to open log file";
  EXPECT_TRUE(told);
  EXPECT_EQ(f.pf_data[0].status, -1);
  EXPECT_EQ(p.FileSaveScatterData(1, 1, 1, nullptr), 1);
  EXPECT_EQ(DataFileCount(), 0);
}

TEST_F(PrismSimTest, Menu8056OpensTheDialogWhoseSettingsSurviveExitAndHardinit) {
  auto sim = StartPrismSim();
  ASSERT_TRUE(sim);
  HardwareCnfPut("MinDeviation", "ambient1", "air 0 1.0003");
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  // Seven sweeps kept in the graph: flat-topped peaks at the deviations of
  // a ray-traced prism (fixtures/prism_deviation.py: n 1.5, apex 60, stage
  // offset 0.37).
  std::ifstream in(zt::SourceDir() + "/tests/hardware/prism/fixtures/prism_deviation.txt");
  std::string word;
  double n = 0, off = 0, apex = 0, ambient = 0, reference = 0, dmin = 0, xmin = 0;
  in >> word >> n >> off >> apex >> ambient >> reference >> word >> dmin >> xmin;
  DataSet& g = GenData[0];
  DataSet_Delete(&g);
  DataSet_Allocate(&g, g.slotNumber, g.isGenerated);
  ASSERT_NE(g.points, nullptr);
  int stages = 0;
  for (double x, d; in >> x >> d; ++stages)
    for (int j = 0; j < 51; ++j) {
      ASSERT_LT(g.numPoints, DataSet_ArrayCapacity(&g));
      DataPoint q{};
      q.selected = 1, q.type = 4, q.wvl = 6328;
      const double dev = d - 1.25 + 0.05 * j, u = (dev - d) / 0.5;
      q.angle = static_cast<float>(dev);
      q.value1 = q.value2 = static_cast<float>(0.8 * std::fmin(1.0, 1.2 * std::exp(-u * u)));
      q.stamp = static_cast<float>(x);
      g.points[g.numPoints++] = q;
    }
  ASSERT_EQ(stages, 7);

  int opened = 0;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name != "DRUX_PRISM_DLG") return false;
    ++opened;
    platform::SetDlgItemText(r.dialog, 4555, "0.02");      // scatter step
    platform::SetDlgItemText(r.dialog, 4554, "3");         // scatter range
    platform::SetDlgItemText(r.dialog, 4502, "1.6");       // index estimate
    platform::SetDlgItemText(r.dialog, 4543, "12.5");      // polarizer
    platform::SetDlgItemText(r.dialog, 4557, "2");         // deviation points: at least 3
    platform::SetDlgItemText(r.dialog, 4585, "0");         // no detector-arm parallax
    platform::SendMessage(r.dialog, WM_COMMAND, 4515, 0);  // fitslots
    platform::SendMessage(r.dialog, WM_COMMAND, 4560, 0);  // Exit
    return false;
  });
  PrismDeviation_Class& p = PrismExperiment();
  // "hardinit" read the simulation switch as on; the dialog follows the
  // offline switch when it opens: against the controller every signal
  // crosses the link.
  EXPECT_EQ(p.simcalibration, 1);
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8056, 0), 0);
  EXPECT_EQ(opened, 1);
  // The dialog is gone: nothing may take its closed window for an open one
  // (a later run would read its settings from a window that no longer is).
  EXPECT_EQ(p.window, nullptr);
  EXPECT_EQ(p.simcalibration, 0);
  // fitslots refitted the seven sweeps and their deviation curve.
  ASSERT_NE(p.currentFitter, nullptr);
  EXPECT_EQ(p.currentFitter->nfit, 7);
  EXPECT_NEAR(p.currentFitter->n, n, 1e-4);
  EXPECT_NEAR(p.currentFitter->off, off, 0.01);
  EXPECT_NE(PrismLogText().find("FitTest done"), std::string::npos);
  // The settings went to MinDeviation; "hardinit" reads them back.
  p.scatterstep = 0.3, p.scatterrange = 1, p.indexEstimate = 1.4, p.polarizer = 0;
  p.deviationnum = 50, p.detarm = 300;
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK");
  EXPECT_DOUBLE_EQ(p.scatterstep, 0.02);
  EXPECT_DOUBLE_EQ(p.scatterrange, 3);
  EXPECT_DOUBLE_EQ(p.indexEstimate, 1.6);
  EXPECT_DOUBLE_EQ(p.polarizer, 12.5);
  EXPECT_EQ(p.deviationnum, 3);
  EXPECT_DOUBLE_EQ(p.detarm, 0);
  EXPECT_EQ(HardwareCnfGet("MinDeviation", "scatterstep", ""), "0.02");
}

// More kept sweeps than the fitter's first room of 50: every one is
// refitted, none written past the room.
TEST_F(PrismSimTest, FitTestMakesRoomForEveryKeptSweep) {
  prismfitter truth;
  truth.off = 0.37;
  DataSet& g = GenData[0];
  DataSet_Delete(&g);
  DataSet_Allocate(&g, g.slotNumber, g.isGenerated);
  ASSERT_NE(g.points, nullptr);
  constexpr int kStages = 60, kPoints = 21;
  for (int i = 0; i < kStages; ++i) {
    const double x = 68.8 + 0.1 * i, d = truth.prismfitter_Deviation(x);
    for (int j = 0; j < kPoints; ++j) {
      if (g.numPoints >= DataSet_ArrayCapacity(&g)) {
        ASSERT_NE(GrowDataPointCapacity(0), 0);
      }
      DataPoint q{};
      q.selected = 1, q.type = 4, q.wvl = 6328;
      const double dev = d - 1.0 + 0.1 * j, u = (dev - d) / 0.5;
      q.angle = static_cast<float>(dev);
      q.value1 = q.value2 = static_cast<float>(0.8 * std::fmin(1.0, 1.2 * std::exp(-u * u)));
      q.stamp = static_cast<float>(x);
      g.points[g.numPoints++] = q;
    }
  }
  PrismDeviation_Class& p = PrismExperiment();
  p.mindeviationerror = 0.0025;
  p.detarm = 0;
  ASSERT_EQ(PrismBF().bf_ungraph(0), 0);
  ASSERT_EQ(PrismBF().bf_ny, kStages + 1);
  ASSERT_EQ(p.FitTest(0), 0);
  ASSERT_NE(p.currentFitter, nullptr);
  EXPECT_GE(p.currentFitter->pf_maxdata, kStages);
  EXPECT_EQ(p.currentFitter->nfit, kStages);
  EXPECT_NEAR(p.currentFitter->n, 1.5, 1e-3);
  // A second run replaces the fitter (the first is released with its entry).
  ASSERT_EQ(p.FitTest(0), 0);
  EXPECT_EQ(p.currentFitter, p.list[0].fitter.get());
}

// The offline signal: the beam straight through at the calibration angle
// with the prism out (stage angle 90), a Gaussian of half-width 0.5 degree
// at 1/e whose amplitude is the wavelength over 1000.
TEST(PrismSweepTest, TheOfflineSignalIsTheCalibrationBeam) {
  PrismDeviation_Class& p = PrismExperiment();
  p.simAngcal = 0.3;
  SweepPoint q;
  q.wvl = 5000, q.ang = 90, q.dev = 0.3;
  EXPECT_DOUBLE_EQ(p.sigsim(q), 5.0);
  EXPECT_DOUBLE_EQ(q.sig, 5.0);
  q.dev = 0.8;
  EXPECT_NEAR(p.sigsim(q), 5.0 * std::exp(-1.0), 1e-12);
}

// The points of a sweep: the values s1, s1 + step, ... up to s2 (within
// 0.0001), at least three; a falling range gives three.
TEST(PrismSweepTest, ASweepCountsItsPointsFromItsRangeAndStep) {
  PrismDeviation_Class& p = PrismExperiment();
  struct Row {
    double s1, s2, step;
    std::size_t points;
  };
  const Row rows[] = {
      {-1, 1, 0.5, 5}, {-1, 1, 0.4, 6}, {-1, 1, 0.3, 7}, {0, 0.1, 0.5, 3}, {1, -1, 0.5, 3}};
  for (const Row& r : rows) {
    SweepPoint ref;
    int count = 0, ipeak = 0, oload = 0;
    // Without initialised hardware the sweep stops after making its room.
    EXPECT_EQ(p.P_Sweep(1, ref, 90, 5, r.s1, 0, r.s2, r.step, 1, &count, &ipeak, &oload),
              kSweepNotInitialized);
    EXPECT_EQ(p.sweep.size(), r.points) << r.s1 << " " << r.s2 << " " << r.step;
  }
}

TEST(PrismSweepTest, AStepThatDoesNotAdvanceIsRefusedWithItsCode) {
  PrismDeviation_Class& p = PrismExperiment();
  SweepPoint ref;
  int count = 0, ipeak = 0, oload = 0;
  for (double step : {0.0, -0.05}) {
    EXPECT_EQ(p.P_Sweep(1, ref, 90, 5, -1, 0, 1, step, 1, &count, &ipeak, &oload), kSweepBadStep);
    EXPECT_EQ(count, -1);
  }
}

TEST(PrismSweepTest, TheClampsOfTheDialogHoldTheirRanges) {
  PrismDeviation_Class& p = PrismExperiment();
  // The experiment is the program's one: its settings go back for the
  // tests that run after this one (the window record in particular).
  struct Kept {
    PrismDeviation_Class& p;
    double indexMin = p.indexMin, indexEstimate = p.indexEstimate, indexMax = p.indexMax;
    int deviationnum = p.deviationnum;
    double scatterrange = p.scatterrange, scatterstep = p.scatterstep;
    double liquidcellwindow = p.liquidcellwindow;
    ~Kept() {
      p.indexMin = indexMin, p.indexEstimate = indexEstimate, p.indexMax = indexMax;
      p.deviationnum = deviationnum;
      p.scatterrange = scatterrange, p.scatterstep = scatterstep;
      p.liquidcellwindow = liquidcellwindow;
    }
  } kept{p};
  p.indexMin = 1.9, p.indexEstimate = 1.5, p.indexMax = 1.8;
  p.deviationnum = 2, p.scatterrange = -5, p.scatterstep = 0.001, p.liquidcellwindow = 7;
  p.PrismClampSettings();
  EXPECT_EQ(p.indexMin, 1.5);
  EXPECT_EQ(p.indexEstimate, 1.8);
  EXPECT_EQ(p.indexMax, 1.9);
  EXPECT_EQ(p.deviationnum, 3);
  EXPECT_EQ(p.scatterrange, 5);
  EXPECT_EQ(p.scatterstep, 0.01);
  EXPECT_EQ(p.liquidcellwindow, 5);
}

// A run that opens a new log asks for its comment in the input box, with
// the comment kept so far as the answer offered; the answer, cut to 119
// characters and written as typed (a percent sign too), heads the log.
// While the log stays open no run asks again, and a remote command never
// asks: its log is headed by the comment it has.
TEST_F(PrismSimTest, ANewLogAsksForTheCommentThatHeadsIt) {
  PrismDeviation_Class& p = PrismExperiment();
  p.PrismDlg_CloseLog(1);
  DDE_mode = 0;
  std::vector<std::string> prompts;
  std::string offered;
  const std::string typed = "BK7 at 100% " + std::string(150, 'x');
  zt::FakeWindowPort windows;
  windows.inputDialog = [&](const std::string& prompt, std::string& answer) {
    prompts.push_back(prompt);
    offered = answer;
    answer = typed;
    return InputAnswer::kAnswered;
  };
  zt::ScopedPort<WindowPort> scoped(windows);
  p.comment = "the last run's";
  ASSERT_EQ(p.PrismAddComment(), 0);
  EXPECT_EQ(prompts, std::vector<std::string>{"Prism Deviation Comment:"});
  EXPECT_EQ(offered, "the last run's");
  EXPECT_EQ(p.comment, typed.substr(0, 119));
  const std::string log = PrismLogText();
  const std::size_t at = log.find("Comment: " + typed.substr(0, 119));
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log[at + 9 + 119], 'x') << log;  // cut at 119
  // The open log is reused without a question.
  ASSERT_EQ(p.PrismAddComment(), 0);
  EXPECT_EQ(prompts.size(), 1u);
  // A remote command asks nothing.
  p.PrismDlg_CloseLog(1);
  p.comment = "remote run";
  DDE_mode = 1;
  const int r = p.PrismAddComment();
  DDE_mode = 0;
  ASSERT_EQ(r, 0);
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_NE(PrismLogText().find("Comment: remote run"), std::string::npos) << PrismLogText();
}

// Z tracking: for a stage angle the Z stage goes where the beam, which
// passes the stage's axis, enters the prism's face at the depth below the
// apex that the data position's Z sets. The reference is the geometry
// itself: the beam line meets the face at depth h cos(F) cos(A/2) /
// cos(F + A/2) below an apex h above the beam (F the face angle, incidence
// minus A/2), so Z = apex Z + (Z data - apex Z) cos(i) / (cos(i - A/2)
// cos(A/2)). Without a Z stage the person at the instrument is asked for
// that height; mode 0 (the calibration position) tracks nothing.
TEST_F(PrismSimTest, TrackingAsksForTheHeightThatKeepsTheBeamsEntryDepth) {
  PrismDeviation_Class& p = PrismExperiment();
  p.PrismDlg_CloseLog(1);
  p.promptFlag = 1;
  p.stopFlag = 0;
  p.debugLevel = 0;
  p.xyzdata1[0] = 0, p.xyzdata1[1] = 0, p.xyzdata1[2] = 6;
  p.xyzdata2[0] = 0, p.xyzdata2[1] = 0, p.xyzdata2[2] = 7.5;
  prismfitter f;
  f.apex = 60, f.n = 1.5, f.stageReference = 60, f.off = 0.3;
  f.apexZ = 2, f.currentZ = 5, f.detarm = 0, f.windowThickness = 0, f.halfWidth = 0;
  constexpr double kDeg = 3.14159265358979323846 / 180;
  auto expected = [&](double stage, double zData) {
    const double i = (180 - (stage - f.off) - f.stageReference) * kDeg, a = f.apex / 2 * kDeg;
    return f.apexZ + (zData - f.apexZ) * std::cos(i) / (std::cos(i - a) * std::cos(a));
  };
  // The person at the instrument sets the micrometer; the hardware stays
  // initialised meanwhile.
  SysInitFlagAdd(0x3FFF);
  platform::SetBoxResponder([this](const platform::BoxRequest& box) {
    boxes.push_back(box.text);
    return IDOK;
  });
  boxes.clear();
  EXPECT_EQ(p.PXYZtrack(0, &f, 100), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(f.zmeas, 0);
  struct Row {
    int mode;
    double stage, zData;
  };
  for (const Row& r : {Row{1, 100, 6}, Row{1, 80, 6}, Row{2, 95, 7.5}}) {
    SCOPED_TRACE(r.stage);
    boxes.clear();
    ASSERT_EQ(p.PXYZtrack(r.mode, &f, r.stage), 0);
    const double z = expected(r.stage, r.zData);
    // The bisection ends within 1e-4 of the root and returns the middle.
    EXPECT_NEAR(f.zmeas, z, 1e-4);
    EXPECT_EQ(r.mode == 1 ? f.set1Z : f.set2Z, f.zmeas);
    EXPECT_EQ(p.trackedZ, f.zmeas);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], StrPrintf("The sample needs to be positioned in the beam path to track "
                                  "beam entry point.\n\nSet the Z-Stage micrometer to %.2fmm.",
                                  f.zmeas));
  }
  // Without the prompt flag nothing is asked.
  p.promptFlag = 0;
  boxes.clear();
  EXPECT_EQ(p.PXYZtrack(1, &f, 100), 0);
  EXPECT_TRUE(boxes.empty());
  p.promptFlag = 1;
}

// Z tracking with a motorised Z stage: nobody is asked, the stage goes to
// the height of the closed form above (the test before), and the
// simulator's sample, whose Z follows the stage's axis, stands there
// within one step (0.001 mm).
TEST_F(PrismSimTest, TrackingMovesAMotorisedZStageThatTheSimulatorsSampleFollows) {
  auto sim = StartPrismSim(true);
  ASSERT_TRUE(sim);
  ZStage_Class* z = ActiveZStage();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->present, 0);
  ASSERT_NE(z->Home(), 0);
  // The tilt the tracking applies needs a known position too.
  SampleTilt_Class* tilt = ActiveSampleTilt();
  ASSERT_NE(tilt, nullptr);
  ASSERT_NE(tilt->Home(0), 0);
  PrismDeviation_Class& p = PrismExperiment();
  p.PrismDlg_CloseLog(1);
  p.promptFlag = 1;
  p.stopFlag = 0;
  p.debugLevel = 0;
  p.xyzdata1[0] = 0, p.xyzdata1[1] = 0, p.xyzdata1[2] = 6;
  prismfitter f;
  f.apex = 60, f.n = 1.5, f.stageReference = 60, f.off = 0.3;
  f.apexZ = 2, f.currentZ = 5, f.detarm = 0, f.windowThickness = 0, f.halfWidth = 0;
  constexpr double kDeg = 3.14159265358979323846 / 180;
  const double i = (180 - (100 - f.off) - f.stageReference) * kDeg, a = f.apex / 2 * kDeg;
  const double expected = f.apexZ + (6 - f.apexZ) * std::cos(i) / (std::cos(i - a) * std::cos(a));
  boxes.clear();
  ASSERT_EQ(p.PXYZtrack(1, &f, 100), 0);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_NEAR(f.zmeas, expected, 1e-4);
  EXPECT_NEAR(z->CurPos(1), f.zmeas, 1e-3);
  const std::string state = sim->Control("prism");
  const std::size_t at = state.find(" z=");
  ASSERT_NE(at, std::string::npos) << state;
  EXPECT_NEAR(std::strtod(state.c_str() + at + 3, nullptr), f.zmeas, 1e-3) << state;
}

}  // namespace
