// The grid studies: the MSE surface scan against an independent script's
// MSE at every grid point (fixtures/mse_surface.py), the remote
// "msesurface" and the BARC surface.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "analysis/studies/mse_surface_study.h"
#include "analysis/studies/study_report.h"
#include "analysis/studies/surface_scans.h"
#include "core/command_lock.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "data/env_file.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/program_fit.h"
#include "shell/process_dde.h"
#include "fit/regression/fit_thread.h"
#include "platform/rich_text.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "reports/rtf_window.h"
#include "shell/tcp_link.h"
#include "tests/analysis/studies/tcp_client.h"
#include "tests/fit/regression/merit_fixture.h"
#include "tests/support/ui_script.h"

namespace {

// The substrate, which halts the study once 30 % of the scan is done.
class SurfaceScansHaltingSubstrate final : public LayerBase {
 public:
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    if (MseSurfaceProgress >= 0.3 - 1e-12) FitStudyHalt = 1;
    *out = ComplexSquare(Complex{3.875, 0.016});
    return out;
  }
};

class SurfaceScans : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxes.push_back(r.text);
      return (r.flags & 0xF) == platform::kMbYesNo ? IDNO : platform::DefaultBoxAnswer(r.flags);
    });
    BarcSurfaceDlg = BarcSurfaceDlg_Class();
    DataSets_RegisterCapacityHooks();
  }
  void TearDown() override {
    DDE_mode = 0;
    platform::CloseAllRichTextEditors();
    for (int s = 0; s < kDataSlots; ++s) GenData[s].numPoints = 0;
    MeritFixture::TearDown();
  }
  // The two-film model of the repeated-fit tests, both thicknesses fitted.
  void TwoFilm() {
    ModelsInUseCount = 1;
    BuildModel({{Complex{1.46, 0.0}, 1510.0}, {Complex{2.4, 0.0}, 805.0}});
    LoadData("../../../analysis/studies/fixtures/two_film_noisy.txt");
    FitThickness(1);
    FitThickness(2);
  }
  double D(int i) { return Layer(i).thickness; }
  // The scan as a remote command runs it: no dialogs, the report question
  // answered No.
  int Scan(MseSurfaceStudy& s) {
    DDE_mode = 1;
    const int r = s.MseSurfaceStudy_Run();
    DDE_mode = 0;
    return r;
  }
  static std::string Report() {
    const platform::RichTextEditor* doc = StudyLastReport();
    return doc != nullptr ? doc->PlainText() : std::string();
  }
};

// fitnormal, then a 41 x 41 scan of both thicknesses +-5 % around the
// script's answer: every point equals the script's MSE, the best point is
// the centre, and "move to best" leaves the fitted values there.
TEST_F(SurfaceScans, TheSurfaceAroundTheFitIsTheScriptsMseAtEveryPoint) {
  TwoFilm();
  const std::map<std::string, double> ref =
      ReadReference("tests/analysis/studies/fixtures/two_film_noisy_reference.txt");
  DDE_mode = 1;
  Fit(1);
  DDE_mode = 0;
  ASSERT_NEAR(D(1), ref.at("d_sio2"), 0.01);
  ASSERT_NEAR(D(2), ref.at("d_tio2"), 0.01);
  std::vector<double> expected;
  {
    std::ifstream in(zt::SourceDir() + "/tests/analysis/studies/fixtures/mse_surface.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream s(line);
      int i, j;
      double v;
      s >> i >> j >> v;
      expected.push_back(v);
    }
  }
  ASSERT_EQ(expected.size(), 1681u);
  const double c1 = ref.at("d_sio2"), c2 = ref.at("d_tio2");
  MseSurfaceStudy s;
  s.parm1 = 0;
  s.parm2 = 1;
  s.min1 = 0.95 * c1;
  s.max1 = 1.05 * c1;
  s.min2 = 0.95 * c2;
  s.max2 = 1.05 * c2;
  s.points1 = s.points2 = 41;
  s.moveToBest = 1;
  ASSERT_EQ(Scan(s), 0) << Report();
  ASSERT_EQ(s.scanComputed, 1681);
  for (std::size_t k = 0; k < 1681; ++k)
    ASSERT_NEAR(s.scanSurface[k] / expected[k], 1.0, 1e-6) << k;
  EXPECT_EQ(D(1), s.scanValues1[20]);
  EXPECT_EQ(D(2), s.scanValues2[20]);
  EXPECT_NEAR(D(1), c1, 1e-9 * c1);
  EXPECT_NE(Report().find(StrPrintf("Best MSE=\t%.6g", expected[20 * 41 + 20])), std::string::npos)
      << Report();
  EXPECT_NE(Report().find("MSE Surface Calculation"), std::string::npos);
  EXPECT_EQ(s.runCount, 1);

  // Ratio: the surface divided by the best, and without "move to best" the
  // values from before.
  Layer(1).thickness = 1505.0;
  s.ratio = 1;
  s.moveToBest = 0;
  s.points1 = s.points2 = 5;
  ASSERT_EQ(Scan(s), 0);
  double smallest = 1e300;
  for (double v : s.scanSurface) smallest = std::min(smallest, v);
  EXPECT_DOUBLE_EQ(smallest, 1.0);
  EXPECT_EQ(D(1), 1505.0);
  EXPECT_NE(Report().find("MSE/MSEbest Generation"), std::string::npos);
}

TEST_F(SurfaceScans, ACancelAfterKPointsKeepsKAndTheFlagsComeBack) {
  TwoFilm();
  MseSurfaceStudy s;
  s.parm2 = 1;
  s.min1 = 1400.0;
  s.max1 = 1600.0;
  s.min2 = 700.0;
  s.max2 = 900.0;
  s.points1 = s.points2 = 10;
  // The halt arrives while point 31 (the first of the fourth row) is
  // evaluated: it is kept and the scan ends.
  SurfaceScansHaltingSubstrate substrate;
  stacks_[0][0] = &substrate;
  ASSERT_EQ(Scan(s), 0);
  EXPECT_EQ(s.scanComputed, 31);
  EXPECT_EQ(s.scanSurface[31], 0.0);
  EXPECT_GT(s.scanSurface[30], 0.0);
  EXPECT_EQ(FitStudyHalt.load(), 0);
  EXPECT_EQ(FitStudyActive.load(), 0);
  EXPECT_EQ(D(1), 1510.0);
  EXPECT_EQ(D(2), 805.0);
}

TEST_F(SurfaceScans, BadSettingsAreRefusedWithTheirTexts) {
  TwoFilm();
  struct Case {
    int parm1, parm2;
    double min1, max1, min2, max2;
    const char* text;
  };
  const Case cases[] = {
      {5, -1, 0, 10, 0, 10, "Invalid parameter #1 selected."},
      {0, -1, 3, 3, 0, 10, "Invalalid range for parameter #1."},
      {0, 7, 0, 10, 0, 10, "Invalid parameter #2 selected"},
      {0, 1, 0, 10, 4, 4, "Invalalid range for parameter #2"},
  };
  for (const Case& c : cases) {
    MseSurfaceStudy s;
    s.parm1 = c.parm1;
    s.parm2 = c.parm2;
    s.min1 = c.min1;
    s.max1 = c.max1;
    s.min2 = c.min2;
    s.max2 = c.max2;
    boxes.clear();
    EXPECT_EQ(Scan(s), 8) << c.text;
    EXPECT_EQ(DDE_Return, std::string("Error: ") + c.text);
    EXPECT_EQ(D(1), 1510.0);
  }
}

TEST_F(SurfaceScans, TheEnvironmentBlockIsFourBytesBeforeTheFirstScanThen104) {
  MseSurfaceStudy s;
  EXPECT_EQ(s.parm2, -1);
  EXPECT_EQ(s.points1, 11);
  EXPECT_EQ(s.elevation, 45.0);
  for (int count : {0, 3}) {
    s.runCount = count;
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EnvExchange_Begin(f, 1);
    s.MseSurfaceStudy_EnvRW();
    std::fclose(f);
    EnvExchange_End();
    EXPECT_EQ(size, count == 0 ? 4u : 104u);
    std::free(data);
  }
}

// Through the dialog: a parameter's choice sets its range about its value,
// "None" disables the second range, and the scan runs on OK.
TEST_F(SurfaceScans, TheDialogSetsTheRangeFromTheChosenValueAndTheScanRunsOnOk) {
  TwoFilm();
  zt::UiScript script;
  MseSurfaceStudy s;
  s.parm1 = 1;
  script.Dialog([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_MSESURFACE_DLG");
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 101, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(platform::SendDlgItemMessage(r.dialog, 3000, CB_GETCOUNT, 0, 0), 3);
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3003)));
    platform::UserSelect(platform::GetDlgItem(r.dialog, 101), 0);  // d = 1510
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 102), "1359");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 103), "1661");
    platform::UserSelect(platform::GetDlgItem(r.dialog, 3000), 2);  // d = 805
    EXPECT_TRUE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 3003)));
    EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(r.dialog, 3006)));
    platform::SetDlgItemText(r.dialog, 3001, "3");
    platform::SetDlgItemText(r.dialog, 3005, "3");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  script.BoxAnswer(IDNO);  // "Do you want to save report?"
  ASSERT_EQ(s.MseSurfaceStudy_Run(), 0);
  EXPECT_EQ(s.parm1, 0);
  EXPECT_EQ(s.parm2, 1);
  EXPECT_DOUBLE_EQ(s.min1, 0.9 * 1510.0);
  EXPECT_DOUBLE_EQ(s.max2, 1.1 * 805.0);
  EXPECT_EQ(s.scanComputed, 9);
  EXPECT_EQ(D(1), 1510.0);
  EXPECT_EQ(FitStudyActive.load(), 0);
}

// ---- Remote "msesurface" ----

TEST_F(SurfaceScans, RemoteOneParameterSpansItsBoundsAroundTheValue) {
  ModelsInUseCount = 1;
  BuildModel({{Complex{1.46, 0.0}, 3.0}});
  LoadData("../../../analysis/studies/fixtures/two_film_noisy.txt");
  FitThickness(1, 0.0f, 10.0f);
  FitParmList.entries[0].globalGuesses = 5;
  ProgramFitProblem().defaults.maxIterations = 17;
  EXPECT_EQ(RunCommandBuffer("msesurface"), "OK");
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 17);
  EXPECT_EQ(D(1), 3.0);
  ASSERT_EQ(GenData[0].numPoints, 5);
  const float at[5] = {-2.0f, 0.5f, 3.0f, 5.5f, 8.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(GenData[0].points[i].wvl, at[i]);
    EXPECT_EQ(GenData[0].points[i].angle, 0.0f);
    EXPECT_GT(GenData[0].points[i].value1, 0.0f);
    EXPECT_EQ(GenData[0].points[i].sigma1, 1.0f);
  }
  EXPECT_EQ(SpectralUnit, 0);
}

TEST_F(SurfaceScans, RemoteTwoParametersMakeOddCountsSecondMajorAndAFitAfterIterates) {
  TwoFilm();
  FitParmList.entries[0].globalGuesses = 10;
  FitParmList.entries[1].globalGuesses = 4;
  SpectralUnit = 1;
  WvlStart = 300.0;
  WvlEnd = 900.0;
  EXPECT_EQ(RunCommandBuffer("msesurface"), "OK");
  ASSERT_EQ(GenData[0].numPoints, 55);
  EXPECT_EQ(GenData[0].points[0].angle, GenData[0].points[10].angle);
  EXPECT_NE(GenData[0].points[0].angle, GenData[0].points[11].angle);
  EXPECT_EQ(GenData[0].points[0].wvl, GenData[0].points[11].wvl);
  EXPECT_EQ(D(1), 1510.0);
  EXPECT_EQ(D(2), 805.0);
  // The unit went to Angstrom with the range converted.
  EXPECT_EQ(SpectralUnit, 0);
  EXPECT_NEAR(WvlStart, 3000.0, 1e-9);
  // A following fit iterates.
  EXPECT_EQ(RunCommandBuffer("fitnormal"), "OK");
  EXPECT_GT(FitOutcome.iterations, 0);

  FitParmList.entries[0].globalGuesses = 2000;
  FitParmList.entries[1].globalGuesses = 1;
  EXPECT_EQ(RunCommandBuffer("msesurface"), "OK");
  EXPECT_EQ(GenData[0].numPoints, 501);
}

// The same over the command port: the runner thread runs the scan while
// this one, the user-interface thread, handles what it posts; "OK" comes
// back, the values are as before and a following fitnormal iterates.
TEST_F(SurfaceScans, RemoteOverTheCommandPortRepliesOkAndAFitAfterIterates) {
  TwoFilm();
  FitParmList.entries[0].globalGuesses = 10;
  FitParmList.entries[1].globalGuesses = 4;
  ProgramFitProblem().defaults.maxIterations = 17;
  const zt::CommandPort link;
  const int port = link.port();
  ASSERT_GT(port, 0);
  const std::string end(1, kTcpTerminator);
  EXPECT_EQ(zt::TcpCommandsPumping(port, "msesurface" + end, 1), "OK" + end);
  // The command has given the models back (the unlock is what this thread
  // sees the scan's writes through).
  const std::uint32_t start = TickMs();
  while (InterpreterBusy() && TickMs() - start < 60000) WaitWithMessages(1);
  ASSERT_FALSE(InterpreterBusy());
  ASSERT_EQ(GenData[0].numPoints, 55);
  EXPECT_EQ(GenData[0].points[0].angle, GenData[0].points[10].angle);
  EXPECT_NE(GenData[0].points[0].angle, GenData[0].points[11].angle);
  EXPECT_EQ(D(1), 1510.0);
  EXPECT_EQ(D(2), 805.0);
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 17);
  EXPECT_EQ(zt::TcpCommandsPumping(port, "fitnormal" + end, 1), "OK" + end);
  while (InterpreterBusy() && TickMs() - start < 60000) WaitWithMessages(1);
  EXPECT_GT(FitOutcome.iterations, 0);
  EXPECT_NE(D(1), 1510.0);
}

// ---- BARC ----

TEST_F(SurfaceScans, BarcDefaultsAndTheLargestGrid) {
  FitParmSet& parms = ProgramFitProblem().parms;
  TwoFilm();
  DDE_mode = 1;
  EXPECT_EQ(BarcSurface_Run(), 1);
  ASSERT_EQ(GenData[0].numPoints, 11);
  std::vector<double> z;
  for (int i = 0; i < 11; ++i) z.push_back(GenData[0].points[i].value1);
  std::sort(z.rbegin(), z.rend());
  for (int i = 0; i < 11; ++i) EXPECT_EQ(z[i], 100.0 * (10 - i) * (10 - i));
  EXPECT_STREQ(GenData[0].comment,
               (std::string("BARC Surface Map, X=") + parms.records[0].name).c_str());
  EXPECT_EQ(D(1), 1510.0);

  // Two parameters of 21 points: zero along i = 10 and j = 10.
  BarcSurfaceDlg.parm2 = 1;
  BarcSurfaceDlg.max1 = BarcSurfaceDlg.max2 = 20.0;  // grid values equal to the indices
  BarcSurfaceDlg.points1 = BarcSurfaceDlg.points2 = 21;
  EXPECT_EQ(BarcSurface_Run(), 1);
  ASSERT_EQ(GenData[0].numPoints, 441);
  for (int k = 0; k < 441; ++k) {
    const DataPoint& p = GenData[0].points[k];
    const int i = static_cast<int>(std::lround(p.time)), j = static_cast<int>(std::lround(p.stamp));
    if (i == 10 || j == 10) {
      EXPECT_EQ(p.value1, 0.0f) << i << " " << j;
    }
  }
  // 227 x 227: the far corner, 216^4, is already beyond 32 bits (a float
  // holds the stored value).
  BarcSurfaceDlg.min1 = BarcSurfaceDlg.min2 = 0.0;
  BarcSurfaceDlg.max1 = BarcSurfaceDlg.max2 = 226.0;
  BarcSurfaceDlg.points1 = BarcSurfaceDlg.points2 = 227;
  EXPECT_EQ(BarcSurface_Run(), 1);
  ASSERT_EQ(GenData[0].numPoints, 227 * 227);
  double corner = 0.0;
  for (int k = 0; k < GenData[0].numPoints; ++k)
    if (GenData[0].points[k].time == 226.0f && GenData[0].points[k].stamp == 226.0f)
      corner = GenData[0].points[k].value1;
  EXPECT_GT(216.0 * 216.0 * 216.0 * 216.0, 2147483647.0);
  EXPECT_EQ(corner, static_cast<double>(static_cast<float>(216.0 * 216.0 * 216.0 * 216.0)));
  // The same minimum and maximum of parameter 2 is refused without it.
  BarcSurfaceDlg.parm2 = -1;
  BarcSurfaceDlg.max2 = BarcSurfaceDlg.min2;
  EXPECT_EQ(BarcSurface_Run(), 0);
  EXPECT_EQ(DDE_Return, "Error: Invalalid range for parameter#2");
  DDE_mode = 0;
}

}  // namespace
