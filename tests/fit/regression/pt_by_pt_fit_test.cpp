// The point-by-point fits as the command port runs them: per wavelength on
// a film whose n and k follow a Cauchy law and an Urbach tail, per time slice
// on a growing film, per group of a scan; the results read back through the
// graph of the point-by-point store and its text export, against the values
// ptbypt_film.py wrote beside its data.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/gen_data_port.h"
#include "core/graph_port.h"
#include "envgen/gen_window.h"
#include "core/command_lock.h"
#include "core/shell_state.h"
#include "fit/regression/fit_commands.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/fit_window.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "graphs/graph_general.h"
#include "graphs/graph_links.h"
#include "graphs/graph_owner.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_text_out.h"
#include "graphs/graph_titles.h"
#include "graphs/graph_view.h"
#include "graphs/graph_window.h"
#include "platform/clipboard.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tests/support/ui_script.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/pt_by_pt_store.h"

namespace {

std::vector<std::vector<double>> ReadTable(const std::string& name) {
  std::ifstream in(zt::SourceDir() + "/tests/fit/regression/fixtures/" + name);
  std::vector<std::vector<double>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<double> row;
    for (double v; s >> v;) row.push_back(v);
    out.push_back(row);
  }
  return out;
}

// "%.5g" of a value, read back.
double Printed(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.5g", v);
  return std::atof(text);
}

// One unit of the fifth significant digit of v.
double FifthDigit(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 4); }

class PtByPtFitTest : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    GraphState_ResetForTests();
    GraphTitles_ResetForTests();
    GraphLinks_ResetForTests();
    GraphWindow_ResetForTests();
    GraphView_ResetFirstConstruction();
    GraphTextOut_ResetForTests();
    platform::ResetClipboard();
    GraphInit();
    ports::RegisterGraphs(&GraphsOwner());
    InstallGenDataPort();
    PtByPt_ResetForTests();
  }
  void TearDown() override {
    GraphShutdown();
    GraphState_ResetForTests();
    GraphTitles_ResetForTests();
    GraphLinks_ResetForTests();
    GraphWindow_ResetForTests();
    GraphTextOut_ResetForTests();
    platform::ResetClipboard();
    PtByPt_ResetForTests();
    MeritFixture::TearDown();
  }
  // The dynamic fixture (time first) as a Dynamic set in slot 0.
  void LoadDynamic() {
    const auto rows = ReadTable("ptbypt_dynamic.txt");
    DataSet_Allocate(&ExpData[0], 0, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      DataPoint& p = ExpData[0].points[i];
      p = DataPoint{};
      p.selected = 1;
      p.ellipsometerType = 255;
      p.time = static_cast<float>(rows[i][0]);
      p.wvl = static_cast<float>(rows[i][1]);
      p.angle = static_cast<float>(rows[i][2]);
      p.value1 = static_cast<float>(rows[i][3]);
      p.value2 = static_cast<float>(rows[i][4]);
      p.sigma1 = static_cast<float>(rows[i][5]);
      p.sigma2 = static_cast<float>(rows[i][6]);
    }
    ExpData[0].numPoints = static_cast<int>(rows.size());
    ExpData[0].mode = kModeDynamic;
  }
  // The graph's text export of every point-by-point parameter: one row per
  // line, the tab-separated numbers.
  std::vector<std::vector<double>> GraphRows() {
    EXPECT_EQ(RunCommandBuffer("graphdata(7, special)\ngraphasciiclip(1)"), "OK\r\nOK");
    std::istringstream in(platform::GetClipboardText());
    std::vector<std::vector<double>> out;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::vector<double> row;
      for (std::string cell; std::getline(s, cell, '\t');) {
        char* end = nullptr;
        const double v = std::strtod(cell.c_str(), &end);
        if (end != cell.c_str()) row.push_back(v);
      }
      if (!row.empty()) out.push_back(row);
    }
    return out;
  }
};

// n and k per wavelength, walking up from the shortest wavelength, equal
// to the script's to the digits "%.5g" prints; the generated set holds the
// model at every fitted point, titled by the generation text.
TEST_F(PtByPtFitTest, WavelengthByWavelengthGivesTheScriptsNAndK) {
  BuildModel({{{2.0, 0.1}, 1000.0}});
  LoadData("ptbypt_film.txt");
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  ASSERT_EQ(ProgramFitProblem().wvls.nwvl, 500);
  ASSERT_EQ(RunCommandBuffer("fitparms(n.1, k.1)"), "OK");
  EXPECT_EQ(RunCommandBuffer("fitptbypt(shortwvl)"), "OK");
  EXPECT_EQ(FitThreadActive.load(), 0);
  ASSERT_EQ(PtByPtCount, 500);
  EXPECT_EQ(PtByPtParmCount, 2);
  EXPECT_EQ(PtByPtAxisLabel(), std::string("Wavelength in ") + SpectralUnitSymbol());

  const auto ref = ReadTable("ptbypt_film_reference.txt");
  ASSERT_EQ(ref.size(), 500u);
  // The store walks upward: column c is wavelength c.
  for (int c = 0; c < 500; ++c) {
    const double n = PtByPtValue[0][c], k = PtByPtValue[1][c];
    ASSERT_NEAR(Printed(n), ref[c][1], FifthDigit(ref[c][1])) << "wavelength " << ref[c][0];
    ASSERT_NEAR(Printed(k), ref[c][2], std::max(FifthDigit(ref[c][2]), 1e-5))
        << "wavelength " << ref[c][0];
  }
  // The graph's export, curve after curve: n per wavelength, then k.
  const auto rows = GraphRows();
  ASSERT_EQ(rows.size(), 1000u);
  for (int c = 0; c < 500; ++c) {
    const auto& nRow = rows[static_cast<std::size_t>(c)];
    const auto& kRow = rows[static_cast<std::size_t>(500 + c)];
    ASSERT_EQ(nRow.size(), 2u);
    ASSERT_EQ(kRow.size(), 2u);
    EXPECT_NEAR(SpectralToAngstrom(nRow[0]), ref[c][0], FifthDigit(ref[c][0]));
    EXPECT_NEAR(nRow[1], ref[c][1], FifthDigit(ref[c][1])) << ref[c][0];
    EXPECT_NEAR(kRow[1], ref[c][2], std::max(FifthDigit(ref[c][2]), 1e-5)) << ref[c][0];
  }

  const DataSet& gen = GenData[0];
  ASSERT_EQ(gen.numPoints, 1500);
  const auto data = ReadFixture("ptbypt_film.txt");
  for (int i = 0; i < gen.numPoints; i += 97) {
    // Sorted by angle, then wavelength: the order the fixture has.
    EXPECT_EQ(gen.points[i].wvl, static_cast<float>(data[i].wvl));
    EXPECT_NEAR(gen.points[i].value1, data[i].psi, 1e-3);
    EXPECT_NEAR(gen.points[i].value2, data[i].delta, 1e-2);
  }
  EXPECT_NE(std::string(gen.methodLine)
                .find("Pt-by-Pt Fit Generation for unknown Exp data and unsaved model"),
            std::string::npos)
      << gen.methodLine;
}

// A Dynamic set of 3 wavelengths x 2 angles per time: slices of 6, each
// slice's thickness the script's; the set's point count never shortened.
TEST_F(PtByPtFitTest, DynamicSetIsFittedPerTimeSlice) {
  BuildModel({{{2.0, 0.0}, 450.0}});
  LoadDynamic();
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(PtByPtSliceSize(ExpData[0]), 6);
  ASSERT_EQ(RunCommandBuffer("fitparms(thick.1)"), "OK");
  EXPECT_EQ(RunCommandBuffer("fitptbypt"), "OK");
  EXPECT_EQ(ExpData[0].numPoints, 60);
  EXPECT_EQ(ProgramFitProblem().merit.sliceEnd, -1);
  const auto ref = ReadTable("ptbypt_dynamic_reference.txt");
  ASSERT_EQ(PtByPtCount, 10);
  EXPECT_EQ(PtByPtAxisLabel(), "Time in Minutes");
  const auto rows = GraphRows();
  ASSERT_EQ(rows.size(), 10u);
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(PtByPtPointIndex[c], 6 * c);
    EXPECT_EQ(Printed(PtByPtValue[0][c]), Printed(ref[c][1])) << "time " << c;
    EXPECT_EQ(rows[c][0], ref[c][0]);
    EXPECT_EQ(Printed(rows[c][1]), Printed(ref[c][1])) << "time " << c;
  }
  // The first slice of a remote run has no generated points.
  EXPECT_EQ(GenData[0].numPoints, 54);
  EXPECT_EQ(GenData[0].mode, kModeDynamic);
}

TEST_F(PtByPtFitTest, ASetWhoseFirstPointNeverRepeatsIsOneSlice) {
  LoadDynamic();
  ExpData[0].numPoints = 5;
  EXPECT_EQ(PtByPtSliceSize(ExpData[0]), 5);
}

// An XY scan: one fit per position (equal stamp and time), in the order of
// the sort keys.
TEST_F(PtByPtFitTest, XYScanIsFittedPerPosition) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");  // 1000 A at every position
  ExpData[0].mode = kModeXYScan;
  for (int i = 0; i < ExpData[0].numPoints; ++i) {
    ExpData[0].points[i].time = static_cast<float>(i % 2);           // x
    ExpData[0].points[i].stamp = static_cast<float>((i / 500) % 2);  // y
  }
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  ASSERT_EQ(RunCommandBuffer("fitparms(thick.1)"), "OK");
  EXPECT_EQ(RunCommandBuffer("fitptbypt"), "OK");
  ASSERT_EQ(PtByPtCount, 4);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(PtByPtValue[0][c], 1000.0, 1e-3);
  const DataPoint& first = ExpData[0].points[PtByPtPointIndex[3]];
  EXPECT_EQ(first.stamp, 1.0f);
  EXPECT_EQ(first.time, 1.0f);
  EXPECT_NE(FitProgressText().find("X=1.000cm Y=1.000cm   MSE="), std::string::npos)
      << FitProgressText();
}

// A DRUX-dynamic set goes per time (equal extra1) with the graph's exchangexy
// off, and per wavelength with Shift held.
TEST_F(PtByPtFitTest, DruxDynamicPerTimeOrPerWavelengthWithShift) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  ExpData[0].mode = kModeDruxDynamic;
  for (int i = 0; i < ExpData[0].numPoints; ++i)
    ExpData[0].points[i].extra1 = static_cast<float>(i / 500);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  ASSERT_EQ(RunCommandBuffer("fitparms(thick.1)"), "OK");
  EXPECT_EQ(RunCommandBuffer("fitptbypt"), "OK");
  EXPECT_EQ(PtByPtCount, 3);
  PtByPtShiftHeld = 1;
  EXPECT_EQ(RunCommandBuffer("fitptbypt"), "OK");
  EXPECT_EQ(PtByPtCount, 500);
  EXPECT_NEAR(PtByPtValue[0][250], 1000.0, 1e-2);
}

// Refusals: a list longer than the store's rows, and fitlastpoint on a
// dynamic set that fits its last slice.
TEST_F(PtByPtFitTest, TooManyEntriesAreRefused) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  for (int k = 0; k <= PtByPtCapacity; ++k)
    ASSERT_EQ(FitParmAddRemove(1, static_cast<int>(FitParmKind::LayerParm), k, 0, 1, 0.f, 10.f, 0.f,
                               -1, 1.f),
              1);
  EXPECT_EQ(RunCommandBuffer("fitptbypt"), "Error: Too many parameters (" +
                                               std::to_string(PtByPtCapacity + 1) +
                                               ") for Point by Point Fit");
  EXPECT_EQ(PtByPtCount, 0);
  EXPECT_EQ(GenData[0].numPoints, 0);
}

TEST_F(PtByPtFitTest, FitLastPointFitsTheLastSlice) {
  BuildModel({{{2.0, 0.0}, 450.0}});
  LoadDynamic();
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  ASSERT_EQ(RunCommandBuffer("fitparms(thick.1)"), "OK");
  EXPECT_EQ(RunCommandBuffer("fitlastpoint"), "OK");
  const auto ref = ReadTable("ptbypt_dynamic_reference.txt");
  EXPECT_EQ(Printed(Layer(1).thickness), Printed(ref[9][1]));
  FitParmList_Clear(ProgramFitProblem());
  EXPECT_EQ(RunCommandBuffer("fitlastpoint"),
            "Error: Invalid # of fit parameters (0) for Point by Point Fit");
}

// "&Pt by Pt" from the fit window: the fit runs on the fit thread and keeps
// the command lock's long-operation hold until it ends; its starting-value
// dialog and question run on the user-interface thread meanwhile. Answering
// No refits the first slice and goes on without asking, so every slice has
// its generated points.
TEST_F(PtByPtFitTest, MenuPointByPointRunsOnTheFitThreadHoldingTheLock) {
  platform::SetUiThread(std::this_thread::get_id());
  BuildModel({{{2.0, 0.0}, 450.0}});
  LoadDynamic();
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  ASSERT_EQ(RunCommandBuffer("fitparms(thick.1)"), "OK");
  zt::UiScript script;
  script.Dialog([](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_DYNFITPARM_DLG");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 101), "Thick.1");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 102), "450.00");
    EXPECT_FALSE(platform::IsWindowEnabled(platform::GetDlgItem(r.dialog, 104)));
    platform::SetDlgItemText(r.dialog, 102, "480");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
  });
  script.Box([](const platform::BoxRequest& r) {
    EXPECT_EQ(r.text, "Change Starting Parameters?");
    EXPECT_EQ(r.title, "Pt by Pt Fit");
    return IDNO;
  });
  EXPECT_EQ(FitCommand(WM_COMMAND, 5002, 0), 0);
  EXPECT_EQ(LongOperationMode.load(), 1);
  EXPECT_TRUE(LongWorkHoldsCommandLock());
  ASSERT_TRUE(FitWaitIdle(120000));
  EXPECT_EQ(LongOperationMode.load(), 0);
  EXPECT_FALSE(LongWorkHoldsCommandLock());
  EXPECT_EQ(PtByPtCount, 10);
  EXPECT_EQ(GenData[0].numPoints, 60);
  EXPECT_EQ(FitWindowState.load(), 3);
  platform::ResetMessageQueues();
}

}  // namespace
