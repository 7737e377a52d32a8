// The prism refractometer's runs against the controller simulator, headless
// through the dialog (menu 8056): the calibration over 450 .. 650 nm fills
// the list in wavelength order with the simulator's TRUE arm zero as
// angcal; Measure N finds the TRUE n of the simulator's Sellmeier glass and
// Measure K its TRUE k, within tolerances that
// fixtures/prism_nk_tolerance.py derives from the simulator's noise alone
// (four standard errors; the program's n bar, a 90 % bar of the deviation
// fit, lies between 0.5 and 2 of the script's standard error). The person
// at the instrument is the box responder: it takes the prism out for the
// calibration and sets the micrometer (the simulator's Z) when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/data_types.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/top/hardware_command.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/mono/mono.h"
#include "hardware/motion/translator/positioners.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/material_file.h"
#include "platform/draw/display_list.h"
#include "platform/draw/file_renderer.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/rich_text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "reports/rtf_window.h"
#include "shell/process_dde.h"
#include "tests/hardware/link/top/init_fixture.h"
#include "tests/hardware/mono/mono_fixture.h"
#include "tests/hardware/motion/motion_fixture.h"
#include "tests/hardware/psg/acquire/sim_helpers.h"
#include "tests/support/test_paths.h"

namespace {

using zt::CtlSim;

constexpr double kPrismRunArmZero = 0.137;
constexpr double kPrismRunFaceStage = 120.37;

// One line of fixtures/prism_nk_tolerance.txt.
struct PrismRunTolerance {
  double wvl = 0, n = 0, dmin = 0, sigmaDelta = 0, sigmaN = 0, sigmaNDirect = 0, dL = 0,
         sigmaRel = 0, sigmaK = 0, k = 0;
};

std::vector<PrismRunTolerance> PrismRunTolerances() {
  std::ifstream in(zt::SourceDir() + "/tests/hardware/prism/fixtures/prism_nk_tolerance.txt");
  std::vector<PrismRunTolerance> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    PrismRunTolerance r;
    s >> r.wvl >> r.n >> r.dmin >> r.sigmaDelta >> r.sigmaN >> r.sigmaNDirect >> r.dL >>
        r.sigmaRel >> r.sigmaK >> r.k;
    rows.push_back(r);
  }
  return rows;
}

bool PrismRunWait(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// One test-panel button of the dependency test: the range typed for it,
// the column its table names, and what a row shows of its setting.
struct PrismDependencyCase {
  int button;
  const char* column;
  double start, end;
  int points;
  // The setting after the run, and each table row (its fields).
  std::function<void(const std::vector<std::string>&)> row;
  std::function<void()> after;
  // "Test MeasK": the extinction measured at each value (its k column and
  // the second position's path and entry after the index columns).
  bool measK = false;
  // "Test Repeat First" (the first value measured again at the end) and
  // the loops ("lps"; the table then numbers each row's loop first).
  bool repeatFirst = false;
  int loops = 1;
};

// The rows of the last table the log holds for a column: tab-separated
// fields, the row number first.
std::vector<std::vector<std::string>> PrismDependencyRows(const std::string& log,
                                                          const std::string& column) {
  std::vector<std::vector<std::string>> rows;
  const std::size_t at = log.rfind(" # \t" + column + "\twvl(");
  if (at == std::string::npos) return rows;
  std::istringstream in(log.substr(at));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line) && !line.empty() &&
         std::isdigit(static_cast<unsigned char>(line[0]))) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

class PrismRunTest : public zt::MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    keptUnit = SpectralUnit;
    keptStart = WvlStart, keptEnd = WvlEnd, keptBy = WvlBy;
    keptDiscrete = ScanSettings.WvlDiscrete;
    RegisterDispersionLayers();  // the table material the index file is read as
    // The one experiment object outlives the tests of other fixtures: no
    // entry of theirs is counted here.
    PrismDeviation_Class& p = PrismExperiment();
    p.list.clear();
    p.entryCount = 0;
    p.currentFitter = nullptr;
    PutBackPrismState();
    platform::SetBoxResponder([this](const platform::BoxRequest& box) { return Answer(box); });
  }
  void TearDown() override {
    for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(key, false);
    PrismDeviation_Class& p = PrismExperiment();
    p.PrismDlg_CloseLog(1);
    p.list.clear();
    p.entryCount = 0;
    p.currentFitter = nullptr;
    p.stopFlag = 0;
    p.testmode = 0;
    SpectralUnit = keptUnit;
    WvlStart = keptStart, WvlEnd = keptEnd, WvlBy = keptBy;
    ScanSettings.WvlDiscrete = keptDiscrete;
    platform::SetBoxResponder(nullptr);
    platform::SetDialogResponder(nullptr);
    zt::PutBackInitState();
    zt::PutBackMonoModels();
    PutBackPrismState();
    CurMono = nullptr;
    MotionTest::TearDown();
  }
  // The stages a motorised run configured stay the active ones, and the one
  // experiment object keeps the handle of the last dialog it showed: neither
  // may reach the next test.
  static void PutBackPrismState() {
    ResetTranslators();
    ResetPositioners();
    PrismExperiment().window = nullptr;
  }

  // The person at the instrument: the prism out for the calibration, the
  // micrometer set as asked.
  int Answer(const platform::BoxRequest& box) {
    boxes.push_back(box.text);
    if (onBox) onBox(box.text);
    if (sim != nullptr && box.text.rfind("The sample needs to be removed", 0) == 0) {
      EXPECT_EQ(sim->Control("prism out"), "OK");
      return IDOK;
    }
    const std::size_t at = box.text.find("micrometer to ");
    if (sim != nullptr && at != std::string::npos) {
      const double z = std::atof(box.text.c_str() + at + 14);
      EXPECT_EQ(sim->Control("prism in"), "OK");
      EXPECT_EQ(sim->Control("prism z " + std::to_string(z)), "OK");
      return IDOK;
    }
    // A wavelength calibrated again replaces its entry when the person says
    // so.
    if (replaceCalibration &&
        box.text.find("Do you want to replace the matched existing calibration data?") !=
            std::string::npos)
      return IDYES;
    return platform::DefaultBoxAnswer(box.flags);
  }

  void StartPrismSim(bool noise) {
    Configure();
    // The monochromator whose wavelength the simulator's light follows; no
    // keep-alive checks between the commands (a refit sends no frame).
    HardwareCnfPut("Hardware", "Monochromator", "DK242");
    HardwareCnfPut("hardware", "hardwareversion", "6.250 6.258");
    HardwareCnfPut("Hardware", "CmdCheck2", "1 400 30");
    const std::string path = Instrument();
    auto put = [&](const char* key, const std::string& value) {
      platform::ProfileWriteString("CtlSimPrism", key, value.c_str(), path);
    };
    platform::ProfileWriteString("Motors", "Sample", "400", path);
    platform::ProfileWriteString("Motors", "Detector", "400", path);
    put("Apex", "60");
    put("Sellmeier", "1.03961212 0.231792344 1.01046945 0.00600069867 0.0200179144 103.560653");
    put("K", "1e-5");
    put("ApexZ", "0");
    put("Z", "0");
    put("FaceStage", std::to_string(kPrismRunFaceStage));
    put("ArmZero", std::to_string(kPrismRunArmZero));
    put("Width", "0.5");
    put("FlatTop", "1.2");
    put("AngleNoise", noise ? "0.0005" : "0");
    put("SignalNoise", noise ? "0.01" : "0");
    put("Seed", "11");
    simOwner = std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--config", path});
    ASSERT_TRUE(simOwner->started());
    sim = simOwner.get();
    ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
    ASSERT_EQ(RunCommandBuffer("movemono(5000)"), "OK");
  }

  // The settings of the runs (those of the tolerance script): wavelengths
  // from 450 nm by `by` nm.
  static void Settings(int wavelengths, double by = 50) {
    PrismDeviation_Class& p = PrismExperiment();
    SpectralUnit = 1;  // nm
    WvlStart = 450, WvlEnd = 450 + by * (wavelengths - 1), WvlBy = by;
    ScanSettings.WvlDiscrete = 0;
    p.angABC = 60, p.angCBD = 60;
    p.detarm = 0;  // the simulator's arm sees no parallax
    p.indexMin = 1.45, p.indexEstimate = 1.52, p.indexMax = 1.6;
    p.deviationnum = 5, p.deviationrange = 0.2;
    p.scatterrange = 2.5, p.scatterstep = 0.05, p.scattercoarse = 0.5;
    p.revs = 5;
    p.mindeviationerror = 0;
    p.zapex = 0, p.xapex = 0;
    p.xyzcal[0] = 0, p.xyzcal[1] = 50, p.xyzcal[2] = 0;
    p.xyzdata1[0] = 0, p.xyzdata1[1] = 0, p.xyzdata1[2] = -3;
    p.xyzdata2[0] = 0, p.xyzdata2[1] = 0, p.xyzdata2[2] = -5;
    p.ztracking = 0, p.kinterleave = 0, p.abortonerror = 0, p.wvlrepeatok = 0;
    p.zerocal = 0, p.edgeForce = 0, p.liquidcell = 0;
    p.promptFlag = 1;
    p.logExtraGraphs = 1, p.extraGraphsLevel = 2;
    p.testmode = 1;
    p.stopFlag = 0;
  }

  // Opens the dialog and presses the buttons in turn, then Exit.
  void RunDialog(const std::vector<int>& buttons) {
    platform::SetDialogResponder([&](const platform::DialogRequest& r) {
      if (r.template_name != "DRUX_PRISM_DLG") return false;
      dialog = r.dialog;
      for (int b : buttons) {
        if (aroundButton) aroundButton(b, true);
        platform::SendMessage(r.dialog, WM_COMMAND, b, 0);
        if (aroundButton) aroundButton(b, false);
      }
      platform::SendMessage(r.dialog, WM_COMMAND, 4560, 0);
      dialog = nullptr;
      return false;
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8056, 0), 0);
    platform::SetDialogResponder(nullptr);
  }

  static std::string PrismRunLog() {
    RtfWindow* w = PrismLogFile.window;
    return w != nullptr && w->window != nullptr ? w->window->PlainText() : std::string();
  }

  bool Told(const std::string& text) const {
    for (const std::string& b : boxes)
      if (b == text) return true;
    return false;
  }

  std::vector<std::string> DataFiles(const std::string& prefix) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path(), ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    return out;
  }

  void ClickDependencyCase(HWND d, const PrismDependencyCase& c, const PrismRunTolerance& truth) {
    PrismDeviation_Class& p = PrismExperiment();
    platform::SetDlgItemText(d, 4565, StrPrintf("%g", c.start));
    platform::SetDlgItemText(d, 4564, StrPrintf("%g", c.end));
    platform::SetDlgItemText(d, 4566, std::to_string(c.points));
    platform::SetDlgItemText(d, 4592, std::to_string(c.loops));
    platform::CheckDlgButton(d, 4598, c.measK ? 1 : 0);
    platform::CheckDlgButton(d, 4577, c.repeatFirst ? 1 : 0);
    platform::SendMessage(d, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
    const std::string log = PrismRunLog();
    EXPECT_NE(log.find(StrPrintf("DEPENDENCY TEST \t%s\tDONE.", c.column)), std::string::npos)
        << log;
    EXPECT_TRUE(Told("Data taking procedure completed.")) << log;
    const std::vector<std::vector<std::string>> rows = PrismDependencyRows(log, c.column);
    const int count = c.points + (c.repeatFirst ? 1 : 0);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count * c.loops)) << log;
    for (std::size_t row = 0; row < rows.size(); ++row) {
      std::vector<std::string> f = rows[row];
      const int i = static_cast<int>(row) % count;
      if (c.loops > 1) {
        // The loop's number, then the row as without loops.
        EXPECT_EQ(std::atoi(f[0].c_str()), static_cast<int>(row) / count + 1);
        f.erase(f.begin());
      }
      EXPECT_EQ(std::atoi(f[0].c_str()), static_cast<int>(row));
      const std::size_t kcol = c.measK ? 1 : 0;
      ASSERT_EQ(f.size(), c.measK ? 29u : 26u) << log;
      const double v = c.points < 2 || i == c.points
                           ? c.start
                           : c.start + (c.end - c.start) * i / (c.points - 1);
      EXPECT_NEAR(std::atof(f[1].c_str()), v, 5e-4);
      EXPECT_EQ(f[2], "450.00");
      EXPECT_NEAR(std::atof(f[3].c_str()), truth.n, 1e-6) << log;
      EXPECT_NEAR(std::atof(f[7 + kcol].c_str()), truth.dmin, 2e-4) << log;
      if (c.measK) {
        EXPECT_NEAR(std::atof(f[5].c_str()), truth.k * 1e6, 2e-3) << log;
      }
      if (c.row) c.row(f);
    }
    if (c.after) c.after();
    // The dialog idle again.
    EXPECT_EQ(platform::GetDlgItemTextS(d, 4510).rfind("Idle ", 0), 0u);
    EXPECT_EQ(p.running, 0);
  }

  // The dependency tests as a person runs them: the range typed into the
  // test panel, the button clicked; after each, its table in the log (one
  // row per value at the one wavelength) checked row by row. The noise is
  // off: every row's index is the simulator's TRUE n at 450 nm within 1e-6
  // and its minimum deviation the TRUE one within the table's 4 decimals.
  void RunDependencyCases(const std::vector<PrismDependencyCase>& cases) {
    StartPrismSim(false);
    Settings(1);
    PrismDeviation_Class& p = PrismExperiment();
    // Short runs: three stage angles, sweeps of 21 points.
    p.deviationnum = 3;
    p.scatterrange = 2, p.scatterstep = 0.1;
    const PrismRunTolerance truth = PrismRunTolerances().at(0);
    ASSERT_EQ(truth.wvl, 4500);
    platform::SetDialogResponder([&](const platform::DialogRequest& r) {
      if (r.template_name != "DRUX_PRISM_DLG") return false;
      HWND d = r.dialog;
      dialog = d;
      for (const PrismDependencyCase& c : cases) {
        SCOPED_TRACE(c.column);
        ClickDependencyCase(d, c, truth);
        boxes.clear();
      }
      platform::SendMessage(d, WM_COMMAND, 4560, 0);
      dialog = nullptr;
      return false;
    });
    EXPECT_EQ(HardwareCommand(WM_COMMAND, 8056, 0), 0);
    platform::SetDialogResponder(nullptr);
  }

  std::unique_ptr<CtlSim> simOwner;
  CtlSim* sim = nullptr;
  HWND dialog = nullptr;
  std::vector<std::string> boxes;
  std::function<void(const std::string&)> onBox;
  bool replaceCalibration = false;
  // Called before (true) and after (false) each button of RunDialog.
  std::function<void(int, bool)> aroundButton;
  int keptUnit = 0, keptDiscrete = 0;
  double keptStart = 0, keptEnd = 0, keptBy = 0;
};

TEST_F(PrismRunTest, CalibrationNAndKRecoverTheTrueGlassWithinTheNoiseTolerances) {
  StartPrismSim(true);
  // 450, 550 and 650 nm: the two ends and the middle of the script's table.
  // Each wavelength's run is the same procedure on its own noise, so the
  // 500 and 600 nm rows would only repeat the same checks at two fifths of
  // the run's time. Every noisy check allows four standard errors (a false
  // failure chance of 6.3e-5 each); three of them at each of three
  // wavelengths fail by chance about once in 1,700 runs.
  Settings(3, 100);
  const std::vector<PrismRunTolerance> table = PrismRunTolerances();
  ASSERT_EQ(table.size(), 5u);
  const std::vector<PrismRunTolerance> tol = {table[0], table[2], table[4]};
  PrismDeviation_Class& p = PrismExperiment();
  RunDialog({4536, 4540, 4541});
  const std::string log = PrismRunLog();
  ASSERT_EQ(p.entryCount, 3) << log;
  // The list in wavelength order, angcal the TRUE arm zero (the deviation
  // read at the straight beam is minus the arm's zero).
  const std::vector<int> order = p.PrismSortedEntries();
  ASSERT_EQ(order.size(), 3u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const PrismDeviation_Class::Entry& e = p.list[static_cast<std::size_t>(order[i])];
    ASSERT_TRUE(e.fitter);
    EXPECT_NEAR(e.wavelength, tol[i].wvl, 1e-3);
    const prismfitter& f = *e.fitter;
    // The reference's bar is a 90 % bar: four standard errors are 2.4 bars.
    EXPECT_NEAR(f.deviationOffset, -kPrismRunArmZero, 2.4 * f.reference.deviationError + 1e-4)
        << e.wavelength;
    EXPECT_EQ(e.status, 3) << e.wavelength << log;
    EXPECT_NEAR(f.n, tol[i].n, 4 * tol[i].sigmaN) << e.wavelength;
    EXPECT_GE(f.dn, 0.5 * tol[i].sigmaN) << e.wavelength;
    EXPECT_LE(f.dn, 2 * tol[i].sigmaN) << e.wavelength;
    EXPECT_NEAR(f.k, tol[i].k, 4 * tol[i].sigmaK) << e.wavelength;
  }
  // The tables of the log.
  EXPECT_NE(log.find("Calibration summary table"), std::string::npos);
  EXPECT_NE(log.find("wvl(nm)\tindex"), std::string::npos);
  EXPECT_NE(log.find("\tDeviation analysis: 450.00 nm, index="), std::string::npos) << log;
  EXPECT_NE(log.find("\tK analysis:  650.00 nm, k*1e6="), std::string::npos) << log;
  EXPECT_NE(log.find("Data taking procedure completed."), std::string::npos);
  // The data folder: scatter and deviation files and the index material,
  // which the material loader opens with the measured n and k.
  EXPECT_FALSE(DataFiles("scatter_").empty());
  EXPECT_FALSE(DataFiles("deviation_").empty());
  std::vector<std::string> mats = DataFiles("index_");
  ASSERT_FALSE(mats.empty()) << log;
  std::sort(mats.begin(), mats.end());
  std::string name = mats.back();
  std::unique_ptr<LayerBase> layer(LoadMaterialFile(name, 0));
  ASSERT_NE(layer, nullptr) << mats.back() << (boxes.empty() ? "" : boxes.back());
  for (int e : order) {
    const prismfitter& f = *p.list[static_cast<std::size_t>(e)].fitter;
    const Complex nk = LayerNAt(CalcCx(), layer.get(), f.wavelength);
    EXPECT_NEAR(nk.re, f.n, 2e-7 * f.n) << f.wavelength;  // single precision
    EXPECT_NEAR(std::fabs(nk.im), f.k, 1e-3 * f.k) << f.wavelength;
  }
}

// Noise off: the program's geometry and fits meet the simulator's trace.
TEST_F(PrismRunTest, WithoutNoiseNAndKMeetTheTruth) {
  StartPrismSim(false);
  Settings(2);
  const std::vector<PrismRunTolerance> tol = PrismRunTolerances();
  PrismDeviation_Class& p = PrismExperiment();
  RunDialog({4536, 4540, 4541});
  ASSERT_EQ(p.entryCount, 2) << PrismRunLog();
  const std::vector<int> order = p.PrismSortedEntries();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const prismfitter& f = *p.list[static_cast<std::size_t>(order[i])].fitter;
    EXPECT_NEAR(f.deviationOffset, -kPrismRunArmZero, 1e-6);
    EXPECT_NEAR(f.n, tol[i].n, 1e-6) << f.wavelength;
    EXPECT_NEAR(f.k, tol[i].k, 1e-9) << f.wavelength;
  }
  // The refit of the stored points (Measure N with Ctrl+Alt+Shift in test
  // mode) gives the same n without a frame to the simulator; with the apex
  // taken 0.1 degree wrong the check fails.
  std::vector<double> measured;
  for (int e : order) measured.push_back(p.list[static_cast<std::size_t>(e)].fitter->n);
  // The frames the refits send (counted around the button alone: opening
  // and closing the dialog are not the refit's).
  std::size_t refitFrames = 0, framesBefore = 0;
  // The monochromator's standby thread keeps the acquisition alive every
  // 15 s on its own: held off here, so that every frame counted is the
  // refit's.
  ASSERT_NE(CurMono, nullptr);
  CurMono->SleepCycleMs = 1 << 30;
  std::string refitFrameText;
  aroundButton = [&](int, bool before) {
    const std::vector<std::string> lines = sim->LogLines("> ");
    if (before) {
      framesBefore = lines.size();
      return;
    }
    refitFrames += lines.size() - framesBefore;
    for (std::size_t i = framesBefore; i < lines.size(); ++i) refitFrameText += lines[i] + "\n";
  };
  for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(key, true);
  RunDialog({4540});
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_EQ(p.list[static_cast<std::size_t>(order[i])].fitter->n, measured[i]);
  p.angABC = 60.1;
  RunDialog({4540});
  for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(key, false);
  EXPECT_EQ(refitFrames, 0u) << refitFrameText;
  for (std::size_t i = 0; i < order.size(); ++i)
    EXPECT_GT(std::fabs(p.list[static_cast<std::size_t>(order[i])].fitter->n - tol[i].n),
              4 * tol[i].sigmaN);
  // A signal through the longer path that is not below the baseline (k
  // near 0, or noise) gives a negative k: the table and the log say "below
  // detection" and the material holds k = 0 there, never a negative
  // extinction. The K refit re-analyses the stored peaks.
  p.angABC = 60;
  prismfitter& low = *p.list[static_cast<std::size_t>(order[0])].fitter;
  low.single[0].peak = 1.05 * low.single[1].peak;
  for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(key, true);
  RunDialog({4541});
  for (int key : {VK_CONTROL, VK_MENU, VK_SHIFT}) platform::SetKeyDown(key, false);
  EXPECT_EQ(refitFrames, 0u) << refitFrameText;
  EXPECT_LT(low.k, 0);
  const std::string log = PrismRunLog();
  EXPECT_NE(log.find("k*1e6=below detection (<"), std::string::npos) << log;
  EXPECT_NE(log.find("\tbelow detection (<"), std::string::npos) << log;
  EXPECT_NE(log.find("dk(peaks)*1e6="), std::string::npos);
  std::vector<std::string> mats = DataFiles("index_");
  ASSERT_FALSE(mats.empty()) << log;
  std::sort(mats.begin(), mats.end());
  std::string name = mats.back();
  std::unique_ptr<LayerBase> layer(LoadMaterialFile(name, 0));
  ASSERT_NE(layer, nullptr) << mats.back() << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(LayerNAt(CalcCx(), layer.get(), low.wavelength).im, 0.0);
  const prismfitter& high = *p.list[static_cast<std::size_t>(order[1])].fitter;
  EXPECT_NEAR(std::fabs(LayerNAt(CalcCx(), layer.get(), high.wavelength).im), high.k,
              1e-3 * high.k);
}

// The renderer the program's window registers, as the log sees it: every
// picture pasted into a report is drawn through it. This one keeps the
// texts each picture draws and gives back a small image.
class PrismRunRenderer : public platform::draw::FileRenderer {
 public:
  bool WritePng(const platform::draw::DisplayList&, const std::string&, std::string&) override {
    return false;
  }
  bool WritePdf(const platform::draw::DisplayList&, const std::string&, std::string&) override {
    return false;
  }
  platform::draw::Image Render(const platform::draw::DisplayList& list) override {
    std::string texts;
    for (const std::string& line : platform::draw::DrawCallLog(list))
      if (line.rfind("text ", 0) == 0) texts += line + "\n";
    pictures.push_back(texts);
    platform::draw::Image image;
    image.width = 2, image.height = 2;
    image.pixels = {0xffffff, 0, 0, 0xffffff};
    return image;
  }
  bool Print(const platform::draw::DisplayList&, const std::string&, const std::string&,
             std::string*, std::string&) override {
    return false;
  }
  // The texts of each picture drawn, in order.
  std::vector<std::string> pictures;
};

// With the extra graphs logged (debug level 1) the log holds the graphs of
// the run as pictures: the calibration's sweeps, each wavelength's
// deviation curve over the stage angle with the sweeps behind it, and at
// the end n over the wavelength and all deviation curves; the file saved
// beside the data folder carries them.
TEST_F(PrismRunTest, TheLogHoldsTheGraphsOfTheRunAsPictures) {
  StartPrismSim(false);
  Settings(2);
  PrismDeviation_Class& p = PrismExperiment();
  p.extraGraphsLevel = 1;
  p.deviationnum = 3;
  p.testmode = 0;
  PrismRunRenderer renderer;
  platform::draw::SetFileRenderer(&renderer);
  // The data-type table and the live graph, as the program's start-up
  // makes them.
  DataTypes_Init(0);
  GraphInit();
  // The double y axis on, as the n-and-k graph of a K run leaves it.
  GraphSel.dblyaxis = 1;
  RunDialog({4536, 4540});
  GraphShutdown();
  platform::draw::SetFileRenderer(nullptr);
  ASSERT_EQ(p.entryCount, 2) << PrismRunLog();
  ASSERT_NE(PrismLogFile.window, nullptr);
  // One picture of the calibration's sweeps, two for each wavelength, two
  // at the end.
  EXPECT_EQ(PrismLogFile.window->window->pictures().size(), 7u);
  ASSERT_EQ(renderer.pictures.size(), 7u);
  auto drawn = [&](std::size_t i, const char* text) {
    return renderer.pictures[i].find(std::string("\"") + text + "\"") != std::string::npos;
  };
  EXPECT_TRUE(drawn(0, "deviation (deg)")) << renderer.pictures[0];
  EXPECT_TRUE(drawn(0, "signal"));
  EXPECT_TRUE(drawn(1, "Sample Stage (deg)")) << renderer.pictures[1];
  EXPECT_TRUE(drawn(1, "Deviation (deg)"));
  EXPECT_TRUE(drawn(2, "deviation (deg)")) << renderer.pictures[2];
  EXPECT_TRUE(drawn(5, "Index")) << renderer.pictures[5];
  EXPECT_TRUE(drawn(5, "Wavelength (nm)"));
  EXPECT_TRUE(drawn(6, "Sample Stage (deg)")) << renderer.pictures[6];
  // The saved log is rich text with the pictures in it.
  const std::string path = PrismLogFile.path;
  p.PrismDlg_CloseLog(1);
  std::ifstream in(platform::ResolvePath(path), std::ios::binary);
  const std::string rtf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t count = 0;
  for (std::size_t at = rtf.find("{\\pict\\pngblip"); at != std::string::npos;
       at = rtf.find("{\\pict\\pngblip", at + 1))
    ++count;
  EXPECT_EQ(count, 7u) << path;
}

// A run starts from the slits its dialog shows: the entrance slit at the
// maximum slit width, whatever an earlier procedure left there (700 um
// here), as the simulator's DK242 holds it when the run first asks for the
// sample to be taken out, before its first sweep. (This DK242 has no middle
// slit; the sweeps' own overload and low-signal handling may move the
// entrance slit later.)
TEST_F(PrismRunTest, ACalibrationStartsFromTheSlitOfItsSettings) {
  StartPrismSim(false);
  Settings(1);
  ASSERT_NE(CurMono, nullptr);
  Mono_Class& m = *CurMono;
  m.SlitSet = 1500;
  m.MonoSlitWidthSet(700);
  EXPECT_NE(sim->Control("dk242").find(" slit1=700 "), std::string::npos) << sim->Control("dk242");
  std::string atFirstPrompt;
  onBox = [&](const std::string& text) {
    if (atFirstPrompt.empty() && text.rfind("The sample needs to be removed", 0) == 0)
      atFirstPrompt = sim->Control("dk242");
  };
  RunDialog({4536});
  onBox = nullptr;
  PrismDeviation_Class& p = PrismExperiment();
  ASSERT_EQ(p.entryCount, 1) << PrismRunLog();
  EXPECT_NE(atFirstPrompt.find(" slit1=1500 "), std::string::npos) << atFirstPrompt;
}

// The demonstration instrument, as scripts/ctlsim writes it (the program's
// hardware.cnf followed by the simulator's truth), carries a prism that the
// prism menu measures: its calibration at the straight beam, the prism
// taken out when asked, finds the TRUE arm zero of ctlsim.cnf (0.137
// degrees) within four standard errors (2.4 of the fit's 90 % bars).
TEST_F(PrismRunTest, TheDemonstrationInstrumentsPrismCalibratesOnItsTrueArmZero) {
  const std::string cnf = home.file("hardware.cnf");
  {
    std::ofstream out(cnf, std::ios::trunc);
    for (const char* f : {"hardware.cnf", "ctlsim.cnf"})
      out << std::ifstream(zt::SourceDir() + "/ctlsim/demo/" + f).rdbuf();
  }
  simOwner = std::make_unique<CtlSim>(home.path(), std::vector<std::string>{"--config", cnf});
  ASSERT_TRUE(simOwner->started());
  sim = simOwner.get();
  ASSERT_EQ(RunCommandBuffer("hardinit"), "OK") << sim->Log();
  // The stages go where the prism's positions say once they know where
  // they stand.
  ASSERT_EQ(RunCommandBuffer("movetranslator(home)").rfind("OK", 0), 0u);
  ASSERT_EQ(RunCommandBuffer("movezstage(home)").rfind("OK", 0), 0u);
  PrismDeviation_Class& p = PrismExperiment();
  EXPECT_EQ(p.mode, 1);
  EXPECT_NE(sim->Control("prism").find("prism=out"), std::string::npos) << sim->Control("prism");
  SpectralUnit = 1;
  WvlStart = WvlEnd = 500, WvlBy = 50;
  ScanSettings.WvlDiscrete = 0;
  p.logExtraGraphs = 0, p.testmode = 0, p.wvlrepeatok = 0, p.stopFlag = 0;
  RunDialog({4536});
  std::string told;
  for (const std::string& b : boxes) told += b + "\n";
  ASSERT_EQ(p.entryCount, 1) << PrismRunLog() << told;
  const prismfitter& f = *p.list[0].fitter;
  EXPECT_NEAR(f.deviationOffset, -0.137, 2.4 * f.reference.deviationError + 1e-4) << PrismRunLog();
  EXPECT_TRUE(Told("Calibration procedure completed.")) << PrismRunLog();
  // The demonstration's settings were read into the one experiment object:
  // the defaults back for the tests that follow in this process.
  p.mode = 0;
  p.detarm = 300;
  p.indexMin = 1.3, p.indexEstimate = 1.5, p.indexMax = 1.8;
  p.xapex = 0, p.zapex = 0;
  const double cal[3] = {0, 50, 0}, data1[3] = {0, 0, -3}, data2[3] = {0, 0, -5};
  std::copy(cal, cal + 3, p.xyzcal);
  std::copy(data1, data1 + 3, p.xyzdata1);
  std::copy(data2, data2 + 3, p.xyzdata2);
}

// The dialog as a person uses it: the display unit chosen in its combo
// shows the grid and the list in that unit; the discrete list chosen by its
// radio button with three wavelengths typed out of order enables just those
// edits and is kept sorted in Angstrom; the window combo offers the named
// window records only; the slit widths typed are kept within the
// monochromator's limits, and the auxiliary detector is offered only where
// the monochromator has one. What Exit keeps is what the next opening
// shows.
TEST_F(PrismRunTest, TheDialogsWavelengthUnitSlitAndWindowControlsDoWhatTheyShow) {
  HardwareCnfPut("MinDeviation", "window1", "fused 0 1.458");
  HardwareCnfPut("MinDeviation", "window2", "sapphire 0 1.77");
  StartPrismSim(false);
  PrismDeviation_Class& p = PrismExperiment();
  SpectralUnit = 0;  // Angstrom
  WvlStart = 4500, WvlEnd = 6500, WvlBy = 500;
  ScanSettings.WvlDiscrete = 0;
  ScanSettings.WvlNum = 1;
  ScanSettings.WvlList[0] = 5000;
  const int keptAutoSlit = ScanSettings.RTAutoSlit;
  const double keptMinSlit = ScanSettings.RTMinSlit;
  ScanSettings.RTAutoSlit = 1;
  p.liquidcellwindowmode = 0;
  ASSERT_NE(CurMono, nullptr);
  Mono_Class& m = *CurMono;
  m.SlitFloor = 10, m.SlitMax = 2000, m.SlitSet = 1000;
  m.AuxRTActive = 0;
  auto text = [](HWND d, int id) { return platform::GetDlgItemTextS(d, id); };
  auto enabled = [](HWND d, int id) {
    return platform::IsWindowEnabled(platform::GetDlgItem(d, id)) != 0;
  };
  auto command = [](HWND d, int id, int code) {
    platform::SendMessage(d, WM_COMMAND, MAKEWPARAM(id, code), 0);
  };
  auto choose = [&](HWND d, int id, int line) {
    platform::SendDlgItemMessage(d, id, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
    command(d, id, CBN_SELENDOK);
  };
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name != "DRUX_PRISM_DLG") return false;
    HWND d = r.dialog;
    // Opened: the grid in Angstrom, the list's edits off.
    EXPECT_EQ(std::atof(text(d, 31115).c_str()), 4500);
    EXPECT_TRUE(enabled(d, 31115));
    EXPECT_FALSE(enabled(d, 231));
    EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(d, 14000)));
    EXPECT_FALSE(enabled(d, 103));  // no auxiliary detector
    EXPECT_TRUE(enabled(d, 123));   // the DK242's slits are adjustable
    // Two window records are named: two lines.
    EXPECT_EQ(platform::SendDlgItemMessage(d, 4603, CB_GETCOUNT, 0, 0), 2);
    // nm: the grid and the list in nm.
    choose(d, 28775, 1);
    EXPECT_EQ(std::atof(text(d, 31115).c_str()), 450);
    EXPECT_EQ(std::atof(text(d, 31116).c_str()), 650);
    EXPECT_EQ(std::atof(text(d, 231).c_str()), 500);
    EXPECT_EQ(text(d, 31119), "nm");
    // The discrete list of three wavelengths, typed out of order.
    command(d, 31017, BN_CLICKED);
    EXPECT_FALSE(enabled(d, 31115));
    EXPECT_TRUE(enabled(d, 231));
    choose(d, 230, 2);
    EXPECT_TRUE(enabled(d, 233));
    EXPECT_FALSE(enabled(d, 234));
    platform::SetDlgItemText(d, 231, "600");
    platform::SetDlgItemText(d, 232, "450");
    platform::SetDlgItemText(d, 233, "525.5");
    // The slits: wider than the monochromator allows, a new minimum; the
    // second window.
    platform::SetDlgItemText(d, 123, "5000");
    platform::SetDlgItemText(d, 3008, "250");
    platform::CheckDlgButton(d, 3000, 0);
    platform::SendDlgItemMessage(d, 4603, CB_SETCURSEL, 1, 0);
    command(d, 4560, BN_CLICKED);  // Exit
    return false;
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8056, 0), 0);
  platform::SetDialogResponder(nullptr);
  EXPECT_EQ(SpectralUnit, 1);
  EXPECT_DOUBLE_EQ(WvlStart, 450);
  EXPECT_EQ(ScanSettings.WvlDiscrete, 1);
  EXPECT_EQ(ScanSettings.WvlNum, 3);
  EXPECT_NEAR(ScanSettings.WvlList[0], 4500, 1e-9);
  EXPECT_NEAR(ScanSettings.WvlList[1], 5255, 1e-9);
  EXPECT_NEAR(ScanSettings.WvlList[2], 6000, 1e-9);
  EXPECT_DOUBLE_EQ(m.SlitSet, 2000);
  EXPECT_DOUBLE_EQ(ScanSettings.RTMinSlit, 250);
  EXPECT_EQ(ScanSettings.RTAutoSlit, 0);
  EXPECT_EQ(p.liquidcellwindowmode, 1);
  // Opened again: what was kept is shown (and an auxiliary detector, now
  // present, is offered).
  m.AuxRTActive = 1;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name != "DRUX_PRISM_DLG") return false;
    HWND d = r.dialog;
    EXPECT_TRUE(platform::IsDlgButtonChecked(d, 31017));
    EXPECT_EQ(std::atof(text(d, 232).c_str()), 525.5);
    EXPECT_EQ(std::atof(text(d, 123).c_str()), 2000);
    EXPECT_EQ(platform::SendDlgItemMessage(d, 4603, CB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(enabled(d, 103));
    command(d, 4560, BN_CLICKED);
    return false;
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8056, 0), 0);
  platform::SetDialogResponder(nullptr);
  ScanSettings.RTAutoSlit = keptAutoSlit;
  ScanSettings.RTMinSlit = keptMinSlit;
  ScanSettings.WvlNum = 1;
  ScanSettings.WvlList[0] = 5000;
  m.AuxRTActive = 0;
}

// The dialog's layout as it follows the settings: the test panel right of
// the corner box shows only in test mode (the dialog widened to the box's
// right edge and moved left by half its width, narrowed and moved back
// without it); the list edits keep their two columns; the generator's skip
// range is offered as a check box whose state the calibration follows (the
// wavelength inside the range is not calibrated); and a maximum slit typed
// is the working (middle) slit of a monochromator whose middle slit is not
// set on its own.
TEST_F(PrismRunTest, TheTestPanelTheListColumnsTheSkipRangeAndTheSlitFollowTheSettings) {
  StartPrismSim(false);
  Settings(2);  // 450 and 500 nm
  PrismDeviation_Class& p = PrismExperiment();
  p.testmode = 0;
  PSG_Class* psg = CurrentPsg();
  ASSERT_NE(psg, nullptr);
  psg->WvlSkipRange = 2, psg->WvlSkipMin = 4800, psg->WvlSkipMax = 5200;
  ASSERT_NE(CurMono, nullptr);
  Mono_Class& m = *CurMono;
  const int keptIndependent = m.MidSlitIndependent;
  m.MidSlitIndependent = 0;
  m.SlitFloor = 10, m.SlitMax = 2000, m.SlitSet = 1000;
  auto rect = [](HWND w) {
    RECT r{};
    EXPECT_TRUE(platform::GetWindowRect(w, &r));
    return r;
  };
  auto click = [](HWND d, int id) {
    platform::SendMessage(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  };
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    if (r.template_name != "DRUX_PRISM_DLG") return false;
    HWND d = r.dialog;
    dialog = d;
    const RECT corner = rect(platform::GetDlgItem(d, 31003));
    const int half = (corner.right - corner.left) / 2;
    // Opened without test mode: the panel's buttons lie beyond the dialog.
    const RECT narrow = rect(d);
    EXPECT_EQ(narrow.right, corner.left);
    EXPECT_EQ(narrow.bottom, corner.bottom);
    for (int id : {4567, 4580, 4515})
      EXPECT_GE(rect(platform::GetDlgItem(d, id)).left, narrow.right);
    // Test mode, shown again (a click on the grid radio puts the controls):
    // the whole panel inside, the dialog moved left by half the box.
    p.testmode = 1;
    click(d, 31004);
    const RECT wide = rect(d);
    EXPECT_EQ(wide.left, narrow.left - half);
    const RECT box = rect(platform::GetDlgItem(d, 31003));
    EXPECT_EQ(wide.right, box.right + 1);
    for (int id : {4567, 4568, 4580, 4516}) {
      const RECT b = rect(platform::GetDlgItem(d, id));
      EXPECT_GE(b.left, wide.left) << id;
      EXPECT_LE(b.right, wide.right) << id;
    }
    p.testmode = 0;
    click(d, 31004);
    const RECT back = rect(d);
    EXPECT_EQ(back.left, narrow.left);
    EXPECT_EQ(back.right, narrow.right);
    // An edit out of its place is put back in its column.
    const RECT e1 = rect(platform::GetDlgItem(d, 231)), e2 = rect(platform::GetDlgItem(d, 232));
    platform::MoveWindow(platform::GetDlgItem(d, 234), 0, 0, 10, 10, true);
    platform::ValidateRect(d, nullptr);
    click(d, 31017);
    RECT update{};
    EXPECT_TRUE(platform::GetUpdateRect(d, &update, false));  // repainted
    const RECT e4 = rect(platform::GetDlgItem(d, 234));
    EXPECT_EQ(e4.left, e1.left);
    EXPECT_EQ(e4.top, e1.top + 3 * (e2.top - e1.top));
    EXPECT_EQ(rect(platform::GetDlgItem(d, 236)).top, e2.top);
    click(d, 31004);
    // The skip range: offered, on as configured, in the display unit.
    EXPECT_TRUE(platform::IsWindowVisible(platform::GetDlgItem(d, 3334)));
    EXPECT_EQ(platform::GetDlgItemTextS(d, 3334), "Skip Wavelength Range: 480.00 - 520.00 nm");
    EXPECT_TRUE(platform::IsDlgButtonChecked(d, 3334));
    // A maximum slit typed, then the calibration.
    platform::SetDlgItemText(d, 123, "1500");
    click(d, 4536);
    click(d, 4560);
    dialog = nullptr;
    return false;
  });
  EXPECT_EQ(HardwareCommand(WM_COMMAND, 8056, 0), 0);
  platform::SetDialogResponder(nullptr);
  EXPECT_EQ(m.SlitSet, 1500);
  EXPECT_EQ(m.MidSlitSet, 1500);
  ASSERT_EQ(p.entryCount, 1) << PrismRunLog();
  EXPECT_NEAR(p.list[0].wavelength, 4500, 1e-3);
  psg->WvlSkipRange = 0, psg->WvlSkipMode = 0;
  m.MidSlitIndependent = keptIndependent;
}

TEST_F(PrismRunTest, AbortKeepsTheWavelengthsDoneAndASecondCommandIsRefused) {
  StartPrismSim(true);
  Settings(3);
  PrismDeviation_Class& p = PrismExperiment();
  // While the calibration runs, a second command is refused.
  int refused = 0;
  onBox = [&](const std::string& text) {
    if (dialog != nullptr && text.rfind("The sample needs to be removed", 0) == 0)
      refused += platform::SendMessage(dialog, WM_COMMAND, 4540, 0) == 0 ? 1 : 0;
  };
  RunDialog({4536});
  onBox = nullptr;
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(p.entryCount, 3);
  std::string log = PrismRunLog();
  EXPECT_EQ(log.find("Measurements for minimum deviation"), std::string::npos);
  // Abort during the second wavelength of Measure N: the simulator's
  // monochromator at 500 nm (where its glass has n = 1.521414).
  std::atomic<int> stop{0};
  std::thread abort([&] {
    PrismRunWait(
        [&] {
          const auto truth = zt::ControlFields(sim->Control("prism"));
          return stop.load() != 0 ||
                 (truth.count("prismn") == 1 && std::fabs(truth.at("prismn") - 1.521414) < 1e-5);
        },
        600);
    p.stopFlag = 1;
  });
  RunDialog({4540});
  stop = 1;
  abort.join();
  log = PrismRunLog();
  EXPECT_NE(log.find("Data taking aborted by user."), std::string::npos) << log;
  const std::vector<int> order = p.PrismSortedEntries();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(p.list[static_cast<std::size_t>(order[0])].status, 2);  // done and kept
  EXPECT_LT(p.list[static_cast<std::size_t>(order[2])].status, 2);
  EXPECT_EQ(p.entryCount, 3);
}

TEST_F(PrismRunTest, AKilledSimulatorEndsTheRunWithTheLostLinkAndKeepsThePoints) {
  StartPrismSim(true);
  Settings(2);
  PrismDeviation_Class& p = PrismExperiment();
  RunDialog({4536});
  ASSERT_EQ(p.entryCount, 2);
  const std::size_t before = sim->LogLines("> B010").size();
  std::thread killer([&] {
    PrismRunWait([&] { return sim->LogLines("> B010").size() >= before + 150; }, 600);
    sim->Kill();
  });
  RunDialog({4540});
  killer.join();
  const std::string log = PrismRunLog();
  // The sweep names the exchange the kill met: a reading, or an arm or stage
  // move (a failed move need not mark the initialisation lost).
  EXPECT_TRUE(log.find("Error: Lost hardware initialization") != std::string::npos ||
              log.find("Error: Unable to make intensity measurement.") != std::string::npos ||
              log.find("Error: Unable to set detector arm") != std::string::npos ||
              log.find("Error: Unable to set angle of incidence") != std::string::npos)
      << log;
  // The run reports its failure.
  EXPECT_TRUE(log.find("Error: Data taking aborted due to acquisition or fitting error.") !=
                  std::string::npos ||
              log.find("Error: One or more acquisition or fitting errors") != std::string::npos)
      << log;
  EXPECT_EQ(log.find("Data taking procedure completed."), std::string::npos);
  // The points measured so far stay with their fitter.
  const std::vector<int> order = p.PrismSortedEntries();
  EXPECT_GE(p.list[static_cast<std::size_t>(order[0])].fitter->pf_datanum, 1);
}

// The tip alignment measures until Escape and removes its keyboard hook on
// every way out: stopped by Escape (result 0), and with the simulator killed
// (the goniometer's move or the reading fails).
TEST_F(PrismRunTest, TipAlignmentEndsOnEscapeAndOnALostLinkWithoutItsHook) {
  StartPrismSim(true);
  Settings(1);
  PrismDeviation_Class& p = PrismExperiment();
  const std::size_t before = sim->LogLines("> B010").size();
  onBox = [&](const std::string& text) {
    if (text.find("micrometer to ") != std::string::npos) platform::SetKeyDown(VK_ESCAPE, true);
  };
  ASSERT_EQ(p.PrismAddComment(), 0);
  EXPECT_EQ(p.PrismDlg_TipAlign(), 0);
  platform::SetKeyDown(VK_ESCAPE, false);
  EXPECT_GE(sim->LogLines("> B010").size(), before + 1);  // it measured
  EXPECT_EQ(p.tipHook, 0);
  EXPECT_EQ(p.tipActive, 0);
  EXPECT_EQ(p.statusPrefix, "Idle ");
  EXPECT_EQ(p.stopFlag.load(), 0);
  onBox = [&](const std::string& text) {
    if (text.find("micrometer to ") != std::string::npos && sim != nullptr) {
      sim->Kill();
      sim = nullptr;  // no one answers at its control port now
    }
  };
  const int r = p.PrismDlg_TipAlign();
  EXPECT_TRUE(r == 2 || r == 3 || r == 12) << r;
  EXPECT_EQ(p.tipHook, 0);
  EXPECT_EQ(p.tipActive, 0);
  onBox = nullptr;
}

// OK pressed while the tip alignment measures (the loop pumps the dialog's
// messages; here at its first box, after the hook went in): the hook goes
// with the dialog and the alignment ends by itself. A watchdog stops a
// loop that would run on, and the test then fails on it rather than hang.
TEST_F(PrismRunTest, OkDuringTheTipAlignmentRemovesItsHookAndEndsIt) {
  StartPrismSim(true);
  Settings(1);
  PrismDeviation_Class& p = PrismExperiment();
  // OK is called here without the dialog on screen: no window of an
  // earlier test's dialog may lend it controls to read the settings from.
  p.window = nullptr;
  const int filtersBefore = platform::ThreadKeyFilterCount();
  int hookAtOk = -1;
  onBox = [&](const std::string& text) {
    if (text.find("micrometer to ") == std::string::npos || hookAtOk != -1) return;
    hookAtOk = p.tipHook;
    INT_PTR result = 0;
    EXPECT_EQ(p.PrismDlg_OkLocal(result), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(platform::ThreadKeyFilterCount(), filtersBefore);
  };
  std::atomic<bool> done{false}, ranOn{false};
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      ranOn = true;
      p.tipStopRequest = 1;
    }
  });
  ASSERT_EQ(p.PrismAddComment(), 0);
  EXPECT_EQ(p.PrismDlg_TipAlign(), 0);
  done = true;
  watchdog.join();
  onBox = nullptr;
  EXPECT_GT(hookAtOk, 0);
  EXPECT_FALSE(ranOn.load());
  EXPECT_EQ(p.tipHook, 0);
  EXPECT_EQ(p.tipActive, 0);
  EXPECT_EQ(platform::ThreadKeyFilterCount(), filtersBefore);
  EXPECT_EQ(p.stopFlag.load(), 0);
}

// The tip alignment's keys, typed while it measures. The hook takes each
// key-down as the thread's own loop dispatches it: Right/Left step the
// deviation and comma/period the stage angle by 0.1 degree, 1 with Shift
// or Ctrl, 5 with both; a second key before the loop's next cycle replaces
// the step, it does not add to it; a tilt key without a tilt stage is
// dropped and holds back no later key; Escape ends it without the hook.
std::function<void()> PrismTipTick;
void PrismTipTimer(HWND, UINT, std::uintptr_t, DWORD) {
  if (PrismTipTick) PrismTipTick();
}

TEST_F(PrismRunTest, TheTipAlignmentKeysStepTheArmAndTheStageByTheirAmounts) {
  StartPrismSim(false);
  Settings(1);
  PrismDeviation_Class& p = PrismExperiment();
  p.tipalign[0] = 0, p.tipalign[1] = 75, p.tipalign[2] = 40;
  platform::InstallWindowPump();
  struct Key {
    int vkey, shift, ctrl;
  };
  struct Step {
    std::vector<Key> keys;
    double ang, dev;  // after the keys
  };
  const std::vector<Step> steps = {
      {{{VK_RIGHT, 0, 0}}, 75, 40.1},        {{{VK_RIGHT, 1, 0}}, 75, 41.1},
      {{{VK_RIGHT, 1, 1}}, 75, 46.1},        {{{VK_RIGHT, 0, 0}, {VK_RIGHT, 0, 0}}, 75, 46.2},
      {{{VK_UP, 0, 0}}, 75, 46.2},           {{{VK_OEM_COMMA, 0, 0}}, 75.1, 46.2},
      {{{VK_OEM_PERIOD, 0, 1}}, 74.1, 46.2}, {{{VK_LEFT, 1, 0}}, 74.1, 45.2},
  };
  // The keys the tip alignment's hook has passed on (this filter is older,
  // so it sees each key after the hook).
  int dispatched = 0, posted = 0;
  const int seen = platform::AddThreadKeyFilter([&](const platform::MSG&) {
    ++dispatched;
    return false;
  });
  std::size_t next = 0;
  bool settled = false;
  std::vector<std::string> trail;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  PrismTipTick = [&] {
    // Keys count from the first reading on (the preparation sets its own
    // first move).
    if (p.tipActive == 0 || p.tipStopRequest.load() != 0 || p.status1.rfind("sig=", 0) != 0) return;
    if (std::chrono::steady_clock::now() > end) {
      p.tipStopRequest = 1;  // fails below with the steps seen
      return;
    }
    // A step is done when its keys were handled and the loop has applied
    // (or dropped) what they asked: nothing pending.
    const bool idle =
        dispatched == posted && p.tiltDone == 1 && p.angleDone == 1 && p.deviationDone == 1;
    if (!idle) return;
    if (next > 0 && !settled) {
      const Step& done = steps[next - 1];
      if (std::fabs(p.tipalign[1] - done.ang) > 1e-9 || std::fabs(p.tipalign[2] - done.dev) > 1e-9)
        return;
      trail.push_back(StrPrintf("%.1f %.1f", p.tipalign[1], p.tipalign[2]));
      settled = true;
    }
    if (next == steps.size()) {
      platform::PostMessage(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
      ++posted;
      next = steps.size() + 1;
      return;
    }
    if (next > steps.size()) return;
    for (const Key& k : steps[next].keys) {
      platform::PostKeyState(nullptr, k.vkey, true, k.shift != 0, k.ctrl != 0, false);
      platform::PostMessage(nullptr, WM_KEYDOWN, static_cast<WPARAM>(k.vkey), 0);
      ++posted;
    }
    platform::PostKeyState(nullptr, 0, false, false, false, false);
    ++next;
    settled = false;
  };
  const std::uintptr_t timer = platform::SetTimer(nullptr, 0, 2, &PrismTipTimer);
  ASSERT_NE(timer, 0u);
  const int r = p.PrismDlg_TipAlign();
  platform::KillTimer(nullptr, timer);
  PrismTipTick = nullptr;
  platform::RemoveThreadKeyFilter(seen);
  EXPECT_EQ(r, 0);
  std::vector<std::string> want;
  for (const Step& s : steps) want.push_back(StrPrintf("%.1f %.1f", s.ang, s.dev));
  EXPECT_EQ(trail, want) << "keys " << dispatched << " of " << posted << ", step " << next
                         << ", tipalign " << p.tipalign[1] << " " << p.tipalign[2];
  EXPECT_EQ(dispatched, posted);
  // The goniometer stands where the keys sent it.
  EXPECT_NEAR(CurrentAngleBase()->AxisPosGet(0), 74.1, 0.01);
  EXPECT_EQ(platform::ThreadKeyFilterCount(), 0);
  EXPECT_EQ(p.tipHook, 0);
  EXPECT_EQ(p.tipActive, 0);
}

// A reading without slits of its own lets the detector channel range the
// slit, never below the method's autoranging minimum: light that the slit
// cannot bring into range closes it to that minimum and no further. The
// monochromator's lower bounds are its own again afterwards.
TEST_F(PrismRunTest, AReadingWithoutSlitsClosesNoFurtherThanTheAutorangingMinimum) {
  StartPrismSim(false);
  Settings(1);
  PrismDeviation_Class& p = PrismExperiment();
  Mono_Class& m = *CurMono;
  ASSERT_EQ(m.HasSlits, 1);
  const int keptAuto = ScanSettings.RTAutoSlit;
  const double keptMin = ScanSettings.RTMinSlit;
  ScanSettings.RTAutoSlit = 1, ScanSettings.RTMinSlit = 300;
  m.SlitMin = m.SlitFloor = m.SlitClosed = 10;
  // The straight beam on the arm, far too bright for any slit.
  ASSERT_EQ(sim->Control("prism out"), "OK");
  ASSERT_EQ(sim->Control("das light 1e7"), "OK");
  SweepPoint q;
  q.wvl = 5000, q.grating = -1, q.ang = 90, q.dev = -kPrismRunArmZero, q.pol = p.polarizer;
  q.revs = 1, q.premeasure = 0, q.overloadrecovery = 0;
  q.slit1 = q.slit2 = -9999;
  int overload = 0;
  EXPECT_EQ(p.SWEEP1PT(q, &overload), 0) << PrismRunLog();
  ScanSettings.RTAutoSlit = keptAuto, ScanSettings.RTMinSlit = keptMin;
  EXPECT_NE(overload, 0);
  // Closed to the raised minimum, not to the monochromator's own 10.
  EXPECT_EQ(q.slit1, 300);
  EXPECT_EQ(m.SlitMin, 10);
  EXPECT_EQ(m.SlitFloor, 10);
  EXPECT_EQ(m.SlitClosed, 10);
}

// The positions' buttons: X and Y set the index position's coordinates
// (this instrument has no translator: nothing moves, and the index is the
// same), Z asks for the micrometer at each value, which the simulator's
// sample then stands at, and Tip sets the tip alignment's tilt (in two
// loops).
TEST_F(PrismRunTest, TheDependencyTestsOfThePositionsMeasureTheTrueIndexAtEachValue) {
  PrismDeviation_Class& p = PrismExperiment();
  std::vector<double> askedZ;
  onBox = [&](const std::string& text) {
    if (text.rfind("Set the Z-Stage micrometer to ", 0) == 0)
      askedZ.push_back(std::atof(text.c_str() + 30));
  };
  RunDependencyCases({
      {4567, "X-pos", 1.5, 0, 1, nullptr, [&] { EXPECT_EQ(p.xyzdata1[0], 1.5); }},
      {4569, "Y-pos", -0.5, 0, 1, nullptr, [&] { EXPECT_EQ(p.xyzdata1[1], -0.5); }},
      {4568, "Z-pos", -4, 0, 1, nullptr,
       [&] {
         EXPECT_EQ(p.xyzdata1[2], -4);
         EXPECT_EQ(askedZ, std::vector<double>{-4});
         EXPECT_NEAR(zt::ControlFields(sim->Control("prism")).at("z"), -4, 1e-9);
       }},
      // Twice over (two loops).
      {4580, "Tip", 0.25, 0, 1, nullptr, [&] { EXPECT_EQ(p.tipalign[0], 0.25); }, false, false, 2},
  });
  onBox = nullptr;
}

// The buttons that change how a wavelength is calibrated (the polarizer,
// the sweep step): each value deselects the list, so that the wavelength is
// calibrated again at it (the person lets the new calibration replace the
// old), and its row carries the value it ran at. Before them, "Test MeasK"
// with the Y button: the extinction measured at the second position, its k
// the simulator's TRUE k.
TEST_F(PrismRunTest, ThePolarizerStepAndMeasKDependencyTestsFindTheTrueIndexAndK) {
  PrismDeviation_Class& p = PrismExperiment();
  replaceCalibration = true;
  int calibrations = 0;
  onBox = [&](const std::string& text) {
    if (text.rfind("The sample needs to be removed", 0) == 0) ++calibrations;
  };
  RunDependencyCases({
      // The second (extinction) position's Y, k measured there (a lateral
      // X would ask the person for a move this simulator's prism cannot
      // make).
      {4569, "Y2-pos", 0.5, 0, 1, nullptr,
       [&] {
         EXPECT_EQ(p.xyzdata2[1], 0.5);
         EXPECT_EQ(calibrations, 1);
       },
       true},
      {4571, "Pol", 0, 30, 2,
       [&](const std::vector<std::string>& f) {
         EXPECT_NEAR(std::atof(f[17].c_str()), std::atof(f[1].c_str()), 5e-3);
       },
       [&] {
         EXPECT_EQ(p.polarizer, 30);
         EXPECT_EQ(calibrations, 3);
       }},
      {4576, "Step", 0.15, 0, 1, nullptr,
       [&] {
         EXPECT_EQ(p.scatterstep, 0.15);
         EXPECT_EQ(calibrations, 4);
       }},
  });
  onBox = nullptr;
}

// The manual test holds at each value until the person has set it (its box
// names the value; the first value is measured again last), and the deviation settings' buttons set
// the range and the number of stage angles of the deviation curve.
TEST_F(PrismRunTest, TheManualAndDeviationDependencyTestsMeasureAtEachValue) {
  PrismDeviation_Class& p = PrismExperiment();
  RunDependencyCases({
      // Two values and the first again at the end.
      {4572, "testval", 1, 2, 2, nullptr,
       [&] {
         EXPECT_TRUE(Told("DEPENDENCY #1 of 3: Set Manual value to 1.000000"));
         EXPECT_TRUE(Told("DEPENDENCY #2 of 3: Set Manual value to 2.000000"));
         EXPECT_TRUE(Told("DEPENDENCY #3 of 3: Set Manual value to 1.000000"));
       },
       false, true},
      {4573, "DevRng", 0.3, 0, 1, nullptr, [&] { EXPECT_EQ(p.deviationrange, 0.3); }},
      {4574, "DevNum", 4.7, 0, 1, nullptr,
       [&] {
         EXPECT_EQ(p.deviationnum, 4);
         ASSERT_EQ(p.entryCount, 1);
         EXPECT_GE(p.list[0].fitter->pf_datanum, 4);
       }},
  });
}

// Without a measured index nothing is selected for K.
TEST(PrismRunListTest, NoMeasuredWavelengthGivesTheKText) {
  PrismDeviation_Class& p = PrismExperiment();
  std::vector<std::string> seen;
  platform::SetBoxResponder([&](const platform::BoxRequest& box) {
    seen.push_back(box.text);
    return platform::DefaultBoxAnswer(box.flags);
  });
  ASSERT_EQ(p.PrismFitterSlots(2), 0);
  auto f = std::make_unique<prismfitter>();
  f->wavelength = 5000;
  ASSERT_EQ(p.PrismEntryInsert(std::move(f), nullptr), 0);
  EXPECT_EQ(p.PrismMeasureK(0), 3);
  platform::SetBoxResponder(nullptr);
  EXPECT_NE(std::find(seen.begin(), seen.end(), "No wavelengths selected for K measurement."),
            seen.end());
  p.list.clear();
  p.entryCount = 0;
}

// The calibration list: an entry of the same wavelength (within a
// millionth) is replaced, one beside it is added, and the index stays in
// wavelength order; with repeats allowed both stay.
TEST(PrismRunListTest, InsertionReplacesTheSameWavelengthAndKeepsTheOrder) {
  PrismDeviation_Class& p = PrismExperiment();
  p.list.clear();
  p.entryCount = 0;
  p.wvlrepeatok = 0;
  ASSERT_EQ(p.PrismFitterSlots(8), 0);
  auto add = [&](double w) {
    auto f = std::make_unique<prismfitter>();
    f->wavelength = w;
    int at = -1;
    EXPECT_EQ(p.PrismEntryInsert(std::move(f), &at), 0);
    return at;
  };
  add(6000);
  add(5000);
  const int first = add(5000.004);  // replaces 5000
  EXPECT_EQ(first, 1);
  add(5000.01);  // beside it
  EXPECT_EQ(p.entryCount, 3);
  std::vector<double> order;
  for (int e : p.PrismSortedEntries())
    order.push_back(p.list[static_cast<std::size_t>(e)].wavelength);
  EXPECT_EQ(order, (std::vector<double>{5000.004, 5000.01, 6000}));
  p.wvlrepeatok = 1;
  add(6000);
  EXPECT_EQ(p.entryCount, 4);
  p.wvlrepeatok = 0;
  EXPECT_EQ(WvlWithin(5000, 5000.004), 1);
  EXPECT_EQ(WvlWithin(5000, 5000.006), 0);
  p.list.clear();
  p.entryCount = 0;
}

}  // namespace
