// The repeated-fit analysis: its settings line and environment record, its
// dialog driven through the controls, the data blocks and the three
// rewrites of the data, and whole runs on a two-film model whose statistics
// are checked against the covariance of an independent least-squares
// script (fixtures/two_film_noise.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "analysis/studies/fit_result_analysis.h"
#include "core/base_dialog.h"
#include "core/settings_target.h"
#include "core/str_utils.h"
#include "core/ui_handles.h"
#include "data/env_file.h"
#include "envgen/env_file_frame.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/program_fit.h"
#include "platform/crt.h"
#include "platform/message_pump.h"
#include "platform/profile.h"
#include "platform/rich_text.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "reports/rtf_window.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_window.h"
#include "tests/support/test_home.h"
#include "tests/analysis/studies/study_text.h"
#include "tests/fit/regression/merit_fixture.h"
#include "tests/support/ui_script.h"
#include "fit/regression/fit_run_flags.h"

namespace {

using platform::DialogRequest;

// A layer of fixed index that runs a hook at every evaluation (on the
// fit's thread).
class HookedLayer final : public LayerBase {
 public:
  HookedLayer(Complex n, double d) : eps_(ComplexSquare(n)) { thickness = d; }
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    if (hook) hook();
    *out = eps_;
    return out;
  }
  std::function<void()> hook;

 private:
  Complex eps_;
};

class FitStudyTest : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    FitResultAnalysis_ResetForTests();
    platform::SetUiThread(std::this_thread::get_id());
    FitStudySizingFailsAt = 0;
  }
  void TearDown() override {
    FitStudySizingFailsAt = 0;
    FitResultAnalysis_ResetForTests();
    platform::CloseAllRichTextEditors();
    ResetDialogFramework();
    ResetUiHandles();
    platform::ResetMessageQueues();
    for (int s = 0; s < kDataSlots; ++s) GenData[s].numPoints = 0;
    MeritFixture::TearDown();
  }

  // The two-film model with the noisy fixture data and both thicknesses in
  // the list, started near the answer.
  void TwoFilm() {
    ModelsInUseCount = 1;
    layers_.clear();
    stack_.clear();
    layers_.push_back(std::make_unique<HookedLayer>(Complex{3.875, 0.016}, 0.0));
    layers_.push_back(std::make_unique<HookedLayer>(Complex{1.46, 0.0}, 1510.0));
    layers_.push_back(std::make_unique<HookedLayer>(Complex{2.4, 0.0}, 805.0));
    for (auto& l : layers_) stack_.push_back(l.get());
    Model& m = Models[0];
    m.layers = stack_.data();
    m.layerCount = m.calcCount = 3;
    m.backCount = 0;
    m.options.EllipsometerType = 1;
    LoadData("../../../analysis/studies/fixtures/two_film_noisy.txt");
    FitThickness(1);
    FitThickness(2);
  }
  void Start() {
    layers_[1]->thickness = 1510.0;
    layers_[2]->thickness = 805.0;
  }
  double D(int i) const { return layers_[static_cast<std::size_t>(i)]->thickness; }
  std::vector<std::unique_ptr<HookedLayer>> layers_;
  std::vector<LayerBase*> stack_;
  static std::map<std::string, double> Reference() {
    return ReadReference("tests/analysis/studies/fixtures/two_film_noisy_reference.txt");
  }
  // The cells of the report line that starts with `label` and a tab.
  static std::vector<std::string> Row(const std::string& label) {
    const platform::RichTextEditor* doc = FitResultAnalysis_LastReport();
    if (doc == nullptr) return {};
    for (const std::string& line : Split(doc->PlainText(), "\r\n"))
      if (line.rfind(label + "\t", 0) == 0) return Split(line, "\t");
    return {};
  }
  static std::string Report() {
    const platform::RichTextEditor* doc = FitResultAnalysis_LastReport();
    return doc != nullptr ? doc->PlainText() : std::string();
  }
  // A run as a remote command runs it: no dialogs, each fit on this thread;
  // the closing question is answered No.
  int RemoteRun(FitResultAnalysis& a) {
    DDE_mode = 1;
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxes.push_back(r.text);
      return (r.flags & 0xF) == platform::kMbYesNo ? IDNO : platform::DefaultBoxAnswer(r.flags);
    });
    const int result = a.FitResultAnalysis_Run(1);
    DDE_mode = 0;
    return result;
  }
  std::string settingsFile;
};

// ---- Settings file ----

TEST_F(FitStudyTest, TheMonteCarloLineLoadsAsFarAsItGoes) {
  zt::TestHome home;
  const std::string file = home.file("zolta.cnf");
  SettingsFilePath = file;
  struct Case {
    const char* line;
    int runCount, repeats, wvlMode, fillMode;
    double noise;
    bool written;
  };
  const Case cases[] = {
      {"3", 3, 5, 0, 0, 100.0, true},                // the count only
      {"0 7 0 1 1 12 1", 0, 5, 0, 0, 100.0, false},  // first number 0: the count only
      {"4 7 0 1 1 12 1", 0, 7, 1, 0, 100.0, false},  // seven numbers
      {"2 20000 1 0 0 -1 0 1 4000 8000 100 2 55 20 1 25 0 1 2", 0, 10000, 0, 2, 25.0, false},
      {"5 1 1 0 0 -1 0 9 1 2 1 7 140 80", 0, 2, 0, 2, 100.0, false},  // clamped; unit 9 refused
  };
  for (const Case& c : cases) {
    FitResultAnalysis a;
    platform::ProfileWriteString("FitStudies", "MonteCarlo", c.line, file);
    a.FitResultAnalysis_ProfileRW(0, file);
    EXPECT_EQ(a.runCount, c.runCount) << c.line;
    EXPECT_EQ(a.repeats, c.repeats) << c.line;
    EXPECT_EQ(a.wvlMode, c.wvlMode) << c.line;
    EXPECT_EQ(a.fillMode, c.fillMode) << c.line;
    EXPECT_EQ(a.noisePercent, c.noise) << c.line;
    EXPECT_GE(a.refillPercent, 0.0);
    EXPECT_LE(a.refillPercent, 100.0);
    EXPECT_LE(a.refillPercentNoReplace, 50.0);
    EXPECT_GE(a.wvlUnit, -1);
    EXPECT_LE(a.wvlUnit, 6);
    platform::ProfileWriteString("FitStudies", "MonteCarlo", "unchanged", file);
    a.FitResultAnalysis_ProfileRW(1, file);
    const std::string after = platform::ProfileGet("FitStudies", "MonteCarlo", "", file);
    if (c.written) {
      EXPECT_EQ(after, "3 5 1 0 0 -1 0 -1 -1 -1 1 0 100.00 50.00 0 100.00 0 0 1.00");
    } else {
      EXPECT_EQ(after, "unchanged") << c.line;
    }
  }
  // The debug key is read beside it and never written.
  platform::ProfileWriteString("FitStudies", "MonteCarloDebug", "1 2", file);
  FitResultAnalysis a;
  a.FitResultAnalysis_ProfileRW(0, file);
  EXPECT_EQ(a.debugPanel, 1);
  EXPECT_EQ(a.debugDumps, 2);
  SettingsFilePath.clear();
}

// ---- Environment record ----

std::string WriteRecord(FitResultAnalysis& a) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  EnvExchange_Begin(f, 1);
  a.FitResultAnalysis_EnvRW();
  std::fclose(f);
  EnvExchange_End();
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}

bool ReadRecord(FitResultAnalysis& a, std::string bytes) {
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  EnvExchange_Begin(f, 0);
  a.FitResultAnalysis_EnvRW();
  const bool ok = EnvOk();
  std::fclose(f);
  EnvExchange_End();
  return ok;
}

TEST_F(FitStudyTest, TheEnvironmentRecordRoundTripsAndABadOneChangesNothing) {
  FitResultAnalysis a;
  EXPECT_EQ(WriteRecord(a).size(), 4u);  // run count 0: one int32
  a.repeats = 9;
  EXPECT_TRUE(ReadRecord(a, std::string(4, '\0')));
  EXPECT_EQ(a.repeats, 9);

  a.runCount = 2;
  a.fillMode = 1;
  a.refillPercentNoReplace = 30.0;
  a.wvlUnit = 2;
  a.layerSelection = {0, 3};
  const std::string bytes = WriteRecord(a);
  EXPECT_EQ(bytes.size(), 4u + 100u + 4u + 8u);
  FitResultAnalysis b;
  EXPECT_TRUE(ReadRecord(b, bytes));
  EXPECT_EQ(b.runCount, 2);
  EXPECT_EQ(b.repeats, 9);
  EXPECT_EQ(b.fillMode, 1);
  EXPECT_EQ(b.refillPercentNoReplace, 30.0);
  EXPECT_EQ(b.wvlUnit, 2);
  EXPECT_EQ(b.layerSelection, (std::vector<std::int32_t>{0, 3}));

  FitResultAnalysis c;
  EXPECT_FALSE(ReadRecord(c, bytes.substr(0, 50)));  // cut short: nothing taken
  EXPECT_EQ(c.runCount, 0);
  EXPECT_EQ(c.repeats, 5);
  std::string badUnit = bytes;
  const std::int32_t nine = 9;
  std::memcpy(&badUnit[4 + 6 * 4], &nine, 4);
  EXPECT_TRUE(ReadRecord(c, badUnit));
  EXPECT_EQ(c.repeats, 9);
  EXPECT_EQ(c.wvlUnit, -1);  // refused: the unit stays as it was
}

// ---- Dialog ----

TEST_F(FitStudyTest, TheDialogEnablesByFillModeAndConvertsTheRange) {
  BuildModel({{Complex{1.46, 0.0}, 1500.0}});
  zt::UiScript script;
  SpectralUnit = 1;  // nm
  WvlStart = 300.0;
  WvlEnd = 1000.0;
  WvlBy = 10.0;
  FitResultAnalysis a;
  a.optConstGraph = 1;
  a.wvlMode = 1;
  auto enabled = [](const DialogRequest& r, int id) {
    return platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, id));
  };
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_BOOTSTRAPANALYSIS_DLG");
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 1052, LB_GETCOUNT, 0, 0),
              2);  // substrate, film
    EXPECT_TRUE(enabled(r, 1048));
    EXPECT_FALSE(enabled(r, 1066));
    EXPECT_TRUE(enabled(r, 64));  // "Graph" and "Specified Wavelengths"
    EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(r.dialog, 1070)));
    platform::UserClick(platform::GetDlgItem(r.dialog, 1062));
    EXPECT_FALSE(enabled(r, 1048));
    EXPECT_FALSE(enabled(r, 1063));
    EXPECT_TRUE(enabled(r, 1066));
    EXPECT_TRUE(enabled(r, 1065));
    platform::UserSelect(platform::GetDlgItem(r.dialog, 1051), 2);  // eV
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 64), "1.24");
    platform::SetDlgItemText(r.dialog, 1047, "40");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  EXPECT_EQ(DialogDisplay(&a), 1);
  EXPECT_EQ(a.fillMode, 2);
  EXPECT_EQ(a.repeats, 40);
  EXPECT_EQ(SpectralUnit, 2);
  EXPECT_NEAR(WvlStart, 1.24, 1e-9);
  EXPECT_NEAR(WvlEnd, 4.1333333, 1e-6);
  SpectralUnitsReset();
}

// ---- Data blocks ----

class FitStudyBlocks : public FitStudyTest {
 protected:
  // Slot 0: 10 wavelengths with two data types at each (20 points, stored
  // in reverse), optionally a second appended file and disabled points.
  void TwentyPoints(bool secondFile = false, bool disabled = false) {
    ModelsInUseCount = 1;
    BuildModel({{Complex{1.46, 0.0}, 1500.0}});
    DataSet_Allocate(&ExpData[0], 0, 0);
    int n = 0;
    for (int file = 0; file < (secondFile ? 2 : 1); ++file)
      for (int w = 9; w >= 0; --w)
        for (int t = 1; t >= 0; --t) {
          DataPoint& p = ExpData[0].points[n++];
          p = DataPoint{};
          p.selected = 1;
          p.type = t;
          p.fileSlot = static_cast<std::uint8_t>(file);
          p.wvl = 3000.0f + 100.0f * w + file;
          p.angle = 70.0f;
          p.value1 = static_cast<float>(w);
          p.sigma1 = p.sigma2 = 1.0f;
        }
    if (disabled) ExpData[0].points[3].selected = 0;
    ExpData[0].numPoints = n;
    ExpData[0].curSlot = secondFile ? 1 : 0;
  }
  std::set<float> Wavelengths() {
    std::set<float> s;
    for (int i = 0; i < ExpData[0].numPoints; ++i) s.insert(ExpData[0].points[i].wvl);
    return s;
  }
};

TEST_F(FitStudyBlocks, TwentyPointsMakeTenGroupsAndEachRewriteDrawsItsShare) {
  TwentyPoints();
  platform::CrtSrand(7);
  FitResultAnalysis a;
  ASSERT_EQ(a.DataPost_Sort(), 0);
  ASSERT_EQ(a.dataBlocks.size(), 1u);
  EXPECT_EQ(a.dataBlocks[0].groupCount, 10);
  EXPECT_EQ(a.dataBlocks[0].groupStarts,
            (std::vector<std::int32_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
  EXPECT_EQ(a.dataBlocks[0].points[0].wvl, 3000.0f);
  struct Case {
    int mode;
    double percent;
    int draws, points;
  };
  // A full refill with replacement gives back all 20 points (a group may end
  // exactly at the block's share); 25 % draws round(2.5) = 2 groups; without
  // replacement 50 % draws 5 distinct groups.
  const Case cases[] = {{0, 100.0, 10, 20}, {0, 25.0, 2, 4}, {1, 50.0, 5, 10}};
  for (const Case& c : cases) {
    a.refillPercent = a.refillPercentNoReplace = c.percent;
    EXPECT_EQ(c.mode == 0 ? a.DataPost_BootStrap() : a.DataPost_CrowBar(), 0);
    EXPECT_EQ(a.dataBlocks[0].drawCount, c.draws);
    EXPECT_EQ(ExpData[0].numPoints, c.points) << c.mode << " " << c.percent;
    if (c.mode == 1) {
      EXPECT_EQ(Wavelengths().size(), 5u);
    }
  }
  a.noisePercent = 0.0;
  EXPECT_EQ(a.DataPost_Modify(), 0);
  ASSERT_EQ(ExpData[0].numPoints, 20);
  for (int i = 1; i < 20; ++i) EXPECT_LE(ExpData[0].points[i - 1].wvl, ExpData[0].points[i].wvl);
  EXPECT_EQ(a.DataPost_Restore(), 0);
  EXPECT_EQ(ExpData[0].points[0].wvl, 3900.0f);  // the stored order again
}

TEST_F(FitStudyBlocks, OneGroupWithoutReplacementDrawsNothing) {
  TwentyPoints();
  for (int i = 0; i < 20; ++i) ExpData[0].points[i].wvl = 5000.0f;
  FitResultAnalysis a;
  ASSERT_EQ(a.DataPost_Sort(), 0);
  EXPECT_EQ(a.dataBlocks[0].groupCount, 1);
  EXPECT_EQ(a.DataPost_CrowBar(), -1);
  EXPECT_EQ(ExpData[0].numPoints, 0);
  a.DataPost_Restore();
  EXPECT_EQ(ExpData[0].numPoints, 20);
}

TEST_F(FitStudyBlocks, TwoFilesMakeTwoBlocksAndDisabledPointsComeBack) {
  TwentyPoints(true, true);
  FitResultAnalysis a;
  ASSERT_EQ(a.DataPost_Sort(), 0);
  ASSERT_EQ(a.dataBlocks.size(), 2u);
  EXPECT_EQ(a.dataBlocks[0].points.size(), 19u);  // one point disabled
  EXPECT_EQ(a.dataBlocks[1].points.size(), 20u);
  a.noisePercent = 0.0;
  EXPECT_EQ(a.DataPost_Modify(), 0);
  ASSERT_EQ(ExpData[0].numPoints, 39);
  EXPECT_EQ(ExpData[0].points[18].fileSlot, 0);
  EXPECT_EQ(ExpData[0].points[19].fileSlot, 1);
  for (int i = 0; i < 39; ++i) EXPECT_EQ(ExpData[0].points[i].selected, 1);
  a.DataPost_Restore();
  EXPECT_EQ(ExpData[0].numPoints, 40);
  EXPECT_EQ(ExpData[0].points[3].selected, 0);
  EXPECT_EQ(GenData[0].numPoints, 0);
}

// ---- Runs ----

// The scatter of the fitted thicknesses over the repeated fits against the
// script's sqrt(diag((J^T W J)^-1)): noise equal to the error bars on the
// reference fit's generated data (400 fits: within 15 %, four standard
// errors of a deviation from 400 samples), and full refills with
// replacement of the noisy data (200 fits: within 25 %).
TEST_F(FitStudyTest, TheScatterOfRepeatedFitsMatchesTheCovariance) {
  FitParmSet& parms = ProgramFitProblem().parms;
  TwoFilm();
  const std::map<std::string, double> ref = Reference();
  struct Case {
    int fillMode;
    int repeats;
    double tolerance;
  };
  for (const Case& c : {Case{2, 400, 0.15}, Case{0, 200, 0.25}}) {
    Start();
    platform::CrtSrand(12345);
    FitResultAnalysis a;
    a.fillMode = c.fillMode;
    a.modifyTarget = 1;
    a.repeats = c.repeats;
    ASSERT_EQ(RemoteRun(a), 0) << Report();
    EXPECT_NE(Report().find(StrPrintf("Num Repeated Fits:\t\t%d", c.repeats)), std::string::npos);
    const char* keys[2][2] = {{"d_sio2", "sd_sio2"}, {"d_tio2", "sd_tio2"}};
    for (int k = 0; k < 2; ++k) {
      const std::vector<std::string> row = Row(parms.records[static_cast<std::size_t>(k)].name);
      ASSERT_GE(row.size(), 6u) << Report();
      EXPECT_NEAR(std::atof(row[1].c_str()), ref.at(keys[k][0]), 0.01);
      const double sd = std::atof(row[3].c_str()) / 1.65;
      EXPECT_NEAR(sd / ref.at(keys[k][1]), 1.0, c.tolerance) << c.fillMode << " " << row[3];
      // The reference's error bar: 1.65 sqrt(covariance) scaled by the MSE.
      const std::vector<std::string> err =
          Row("\xb1" + std::string(parms.records[static_cast<std::size_t>(k)].name));
      ASSERT_GE(err.size(), 2u);
      EXPECT_NEAR(std::atof(err[1].c_str()) / (1.65 * ref.at(keys[k][1]) * ref.at("mse")), 1.0,
                  0.02)
          << err[1];
    }
    // The parameters are back at the reference, the generated set is empty.
    EXPECT_NEAR(D(1), ref.at("d_sio2"), 0.01);
    EXPECT_EQ(GenData[0].numPoints, 0);
    EXPECT_EQ(ExpData[0].numPoints, 120);
  }
}

// The reference column is the plain fit's answer, in its own format.
TEST_F(FitStudyTest, TheReferenceRowIsTheNormalFit) {
  FitParmSet& parms = ProgramFitProblem().parms;
  TwoFilm();
  DDE_mode = 1;
  Fit(1);
  DDE_mode = 0;
  const std::string d1 = FitParmFormatValue(0, D(1)), d2 = FitParmFormatValue(1, D(2));
  Start();
  FitResultAnalysis a;
  a.repeats = 2;
  ASSERT_EQ(RemoteRun(a), 0);
  EXPECT_EQ(Row(parms.records[0].name).at(1), d1);
  EXPECT_EQ(Row(parms.records[1].name).at(1), d2);
  EXPECT_EQ(Row("ndata").at(1), "240");
}

// However a run ends, the state the user had comes back: the parameters at
// the reference (or start) values, the data and their counts, the range,
// the unit and the iteration limit; once fits ran, no generated data.
TEST_F(FitStudyTest, EveryWayOutPutsTheStateBack) {
  TwoFilm();
  DDE_mode = 1;
  Fit(1);
  DDE_mode = 0;
  const double ref1 = D(1), ref2 = D(2);
  const std::vector<DataPoint> before(ExpData[0].points, ExpData[0].points + ExpData[0].numPoints);
  SpectralUnit = 1;
  WvlStart = 300.0;
  WvlEnd = 900.0;
  WvlBy = 5.0;
  ProgramFitProblem().defaults.maxIterations = 25;
  struct Case {
    const char* name;
    int result;
    bool fitted;   // the fits began
    int repeated;  // "Num Repeated Fits" written (-1: no report)
  };
  const Case cases[] = {{"normal", 0, true, 2},
                        {"halt at fit 3", 0, true, 2},
                        {"dialog cancelled", -2, false, -1},
                        {"allocation failure", 32, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    GenData[0].numPoints = 0;
    FitResultAnalysis a;
    a.repeats = std::string(c.name) == "halt at fit 3" ? 10 : 2;
    a.maxFitIterations = 12;
    zt::UiScript script;
    script.Dialog([&](const DialogRequest& r) {
      platform::UserClick(platform::GetDlgItem(r.dialog, c.result == -2 ? IDCANCEL : IDOK));
    });
    if (c.repeated >= 0) script.BoxAnswer(IDNO);  // "Do you want to save report"
    if (c.result == 32) {
      FitStudySizingFailsAt = 2;
      script.BoxAnswer(IDOK);  // "Unable to allocate memory"
    }
    if (std::string(c.name) == "halt at fit 3")
      layers_[0]->hook = [] {
        if (std::strstr(FitWindowTitle(), "Fit #3 of") != nullptr) FitCancelCheck(5025, false);
      };
    EXPECT_EQ(a.FitResultAnalysis_Run(1), c.result);
    layers_[0]->hook = nullptr;
    ASSERT_TRUE(FitWaitIdle(60000));
    if (c.repeated >= 0) {
      EXPECT_NE(Report().find(StrPrintf("Num Repeated Fits:\t\t%d", c.repeated)), std::string::npos)
          << Report();
    }
    EXPECT_EQ(FitStudyHalt.load(), 0);
    EXPECT_EQ(FitStudyActive.load(), 0);
    EXPECT_NEAR(D(1), c.fitted ? ref1 : 1510.0, 1e-9);
    EXPECT_NEAR(D(2), c.fitted ? ref2 : 805.0, 1e-9);
    ASSERT_EQ(ExpData[0].numPoints, 120);
    EXPECT_EQ(std::memcmp(ExpData[0].points, before.data(), before.size() * sizeof(DataPoint)), 0);
    EXPECT_EQ(SpectralUnit, 1);
    EXPECT_EQ(WvlStart, 300.0);
    EXPECT_EQ(WvlEnd, 900.0);
    EXPECT_EQ(WvlBy, 5.0);
    EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 25);
    if (c.fitted) {
      EXPECT_EQ(GenData[0].numPoints, 0);
    }
    FloatErrorReset();
  }
}

// The fit window's commands reach the two instances through the port; after
// the variant's run the main instance carries its settings and template.
// The memory re-allocation sets the run count back.
TEST_F(FitStudyTest, TheFitWindowReachesBothInstancesThroughThePort) {
  TwoFilm();
  EXPECT_STRNE(FitMenuStatusText(5031), "");  // no owner: greyed
  InstallFitStudiesPort();
  EXPECT_STREQ(FitMenuStatusText(5031), "");
  zt::UiScript script;
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_BOOTSTRAPANALYSIS_DLG");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDCANCEL));
  });
  FitCommand(WM_COMMAND, 5031, 0);
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_OLVAN_BOOTSTRAPANALYSIS_DLG");
    platform::SetDlgItemText(r.dialog, 1047, "3");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  script.BoxAnswer(IDNO);
  FitCommand(WM_COMMAND, 5032, 0);
  ASSERT_TRUE(FitWaitIdle(60000));
  EXPECT_NE(Report().find("Num Repeated Fits:\t\t3"), std::string::npos);
  FitResultAnalysis* main = FitResultAnalysisDlg_Get();
  ASSERT_NE(main, nullptr);
  EXPECT_STREQ(main->template_name, "FIT_OLVAN_BOOTSTRAPANALYSIS_DLG");
  EXPECT_EQ(main->repeats, 3);
  EXPECT_EQ(main->runCount, 1);
  EXPECT_TRUE(main->fitRecords.empty());
  script.Dialog([&](const DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_OLVAN_BOOTSTRAPANALYSIS_DLG");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 1047), "3");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDCANCEL));
  });
  FitCommand(WM_COMMAND, 5031, 0);
  GetCapacityHooks().mark_studies_empty();
  EXPECT_EQ(main->runCount, 0);
}

}  // namespace
