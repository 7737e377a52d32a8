// The repeated-fit analysis's correlation and optical-constant reports,
// checked against numpy (fixtures/study_statistics.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "analysis/studies/fit_result_analysis.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "model/optics/calc_context.h"
#include "platform/rich_text.h"
#include "platform/sync.h"
#include "reports/rtf_window.h"
#include "tests/analysis/studies/study_text.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/program_fit.h"

namespace {

// A layer whose index the test sets between the repeated fits.
class SettableLayer final : public LayerBase {
 public:
  // The wavelength argument is ignored, so every wavelength sees the same index: n = 1.46 + 0i
  // gives a permittivity of 2.1316. A test changes the film simply by assigning n.
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    *out = ComplexSquare(n);
    return out;
  }
  Complex n{1.46, 0.0};
};

class StudyReports : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    report = RtfWindow_CreateEx(nullptr, 1, 0, "Times Roman", 10);
    ASSERT_NE(report, nullptr);
    RtfWindow_SetAppendMode(report);
  }
  // Undoes SetUp in reverse: the report goes first, then any editors still open, and the base
  // fixture last.
  void TearDown() override {
    RtfWindow_Release(report);
    platform::CloseAllRichTextEditors();
    MeritFixture::TearDown();
  }
  std::vector<std::string> Lines() const { return Split(report->window->PlainText(), "\r\n"); }
  // The lines after the one equal to `title`.
  std::vector<std::vector<std::string>> Table(const std::string& title, std::size_t rows) const {
    const std::vector<std::string> lines = Lines();
    // Rows are collected after every line that equals the title, so a title printed twice would
    // give more than `rows` entries. Text that ends early gives fewer, which is why callers check
    // the size before indexing.
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == title)
        for (std::size_t r = 1; r <= rows && i + r < lines.size(); ++r)
          out.push_back(Split(lines[i + r], "\t"));
    return out;
  }
  RtfWindow* report = nullptr;
  const std::map<std::string, double> ref =
      ReadReference("tests/analysis/studies/fixtures/study_statistics.txt");
};

TEST_F(StudyReports, TheSecondOfThreeExcludedGivesTwoByTwoTablesThatMatchNumpy) {
  FitParmSet& parms = ProgramFitProblem().parms;
  BuildModel({{Complex{1.46, 0.0}, 1500.0}, {Complex{2.0, 0.0}, 3.0}, {Complex{2.4, 0.0}, 800.0}});
  FitThickness(1);
  FitThickness(2);
  FitThickness(3);
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  ASSERT_EQ(parms.nfit, 3);
  const double fits[5][3] = {{1500.2, 3.0, 800.1},
                             {1499.7, 3.1, 800.4},
                             {1500.9, 2.9, 799.6},
                             {1500.1, 3.0, 800.0},
                             {1499.4, 3.2, 800.7}};
  FitResultAnalysis a;
  a.analysisName = "Monte Carlo";
  a.parmEntries.resize(3);
  // Records and summaries are indexed differently: parmSummary and refCorrelation use the expanded
  // index 0 to 2, while a fit record's values use the column, which skips excluded parameters.
  // Here parameter 2 sits in column 1 and the excluded one has column -1.
  for (int i = 0; i < 3; ++i) {
    a.parmEntries[i].expandedIndex = i;
    a.parmEntries[i].excluded = i == 1 ? 1 : 0;
    a.parmEntries[i].column = i == 0 ? 0 : i == 2 ? 1 : -1;
  }
  // Record 0 is the reference fit and records 1 to 5 are the repeated fits, so the count passed to
  // the report below is 6.
  a.fitRecords.resize(6);
  a.fitRecords[0].values = {{1500.0, 0.5}, {800.0, 0.3}};
  a.parmSummary = {{0.0, 0.1}, {0.0, 0.0}, {0.0, 0.2}};
  for (int f = 1; f <= 5; ++f) {
    a.fitRecords[f].values = {{fits[f - 1][0], 0.5}, {fits[f - 1][2], 0.3}};
    // Adding a fifth of each value builds the mean in place, 1500.06 here and 800.16 for the third
    // parameter. The excluded parameter's mean stays 0.
    a.parmSummary[0].first += fits[f - 1][0] / 5;
    a.parmSummary[2].first += fits[f - 1][2] / 5;
  }
  ASSERT_EQ(a.refCorrelation.Matrix2D_Resize(3, 3), 0);
  // These are covariances: variances 4 and 9 give deviations 2 and 3, so the correlation is -3 /
  // (2 * 3) = -0.5. Only the lower element [2][0] is set, yet both mirrored cells of the table
  // must show it.
  a.refCorrelation[0][0] = 4.0;
  a.refCorrelation[1][1] = 0.0;  // no variance: empty cells in its row and column
  a.refCorrelation[2][2] = 9.0;
  a.refCorrelation[2][0] = -3.0;
  EXPECT_EQ(a.FitResultAnalysis_RefCorrReport(report, 6), 0);
  const std::string n0 = parms.records[0].name, n2 = parms.records[2].name;
  const auto refTable = Table("Correlation Matrix: Reference Fit", 3);
  ASSERT_EQ(refTable.size(), 3u);
  // The three empty cells stand above the name, value and error columns. The excluded parameter
  // gets neither a column nor a row.
  EXPECT_EQ(refTable[0], (std::vector<std::string>{"", "", "", n0, n2}));
  EXPECT_EQ(refTable[1], (std::vector<std::string>{n0, FitParmFormatValue(0, 1500.0),
                                                   FitParmFormatError(0, 0.5), "1.000", "-0.500"}));
  EXPECT_EQ(refTable[2].at(0), n2);
  EXPECT_EQ(refTable[2].at(3), "-0.500");
  const auto fitTable = Table("Correlation Matrix: Monte Carlo Analysis", 3);
  ASSERT_EQ(fitTable.size(), 3u);
  EXPECT_EQ(fitTable[0], refTable[0]);
  ASSERT_EQ(fitTable[1].size(), 5u);
  EXPECT_EQ(fitTable[1][3], "1.000");
  // The cell is text with three decimals, so the numpy value is formatted the same way before
  // comparing.
  EXPECT_EQ(fitTable[1][4], StrPrintf("%.3f", ref.at("corr_ac")));
  EXPECT_EQ(fitTable[2][3], StrPrintf("%.3f", ref.at("corr_ac")));
  EXPECT_EQ(fitTable[2][0], n2);
  // The excluded parameter's product means are 0.
  EXPECT_EQ(a.fitCorrelation[1][0], 0.0);
  EXPECT_EQ(a.fitCorrelation[1][1], 0.0);
  EXPECT_EQ(a.fitCorrelation[2][1], 0.0);

  // Without a repeated fit the analysis cells stay empty, the tabs stay.
  RtfWindow_Clear(report);
  // With the first variance gone, every cell that would divide by it turns blank, while the third
  // parameter's own 1.000 remains.
  a.refCorrelation[0][0] = 0.0;
  EXPECT_EQ(a.FitResultAnalysis_RefCorrReport(report, 1), 0);
  const auto empty = Table("Correlation Matrix: Monte Carlo Analysis", 3);
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_EQ(empty[1].size(), 5u);
  EXPECT_EQ(empty[1][3], "");
  EXPECT_EQ(empty[1][4], "");
  const auto noVariance = Table("Correlation Matrix: Reference Fit", 3);
  EXPECT_EQ(noVariance[1][3], "");
  EXPECT_EQ(noVariance[2][3], "");
  EXPECT_EQ(noVariance[2][4], "1.000");
}

TEST_F(StudyReports, TheWavelengthListTakesEitherSignOfStepAndRefusesZero) {
  FitResultAnalysis a;
  a.wvlMode = 1;
  SpectralUnit = 1;  // nm
  // Both signs must give the same rising list of (500 - 400) / 25 + 1 = 5 entries. The second
  // member of each entry is ten times the nm value, 400 becoming 4000.
  for (double step : {25.0, -25.0}) {
    a.wvlStart = 400.0;
    a.wvlEnd = 500.0;
    a.wvlStep = step;
    ASSERT_EQ(a.FitResultAnalysis_WvlList(), 0);
    ASSERT_EQ(a.wvlList.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(a.wvlList[i].first, 400.0 + 25.0 * i);
      EXPECT_NEAR(a.wvlList[i].second, 4000.0 + 250.0 * i, 1e-9);
    }
  }
  // The step is still -25 from the loop, so a start above the end gives no falling list even with
  // a negative step.
  a.wvlStart = 600.0;  // above the end: an empty list
  EXPECT_EQ(a.FitResultAnalysis_WvlList(), 0);
  EXPECT_TRUE(a.wvlList.empty());
  a.wvlStep = 0.0;
  // The start is valid again, leaving the zero step as the sole cause of code 8 and of the single
  // message box.
  a.wvlStart = 400.0;
  EXPECT_EQ(a.FitResultAnalysis_WvlList(), 8);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(StudyReports, TheOpticalConstantTableWeighsEachFitAndScalesTheFom) {
  SettableLayer layer;
  FitResultAnalysis a;
  a.analysisName = "Monte Carlo";
  a.wvlMode = 1;
  a.wvlStart = 500.0;
  // Start equals end, so the list holds one wavelength and the table one data row.
  a.wvlEnd = 500.0;
  a.wvlStep = 10.0;
  SpectralUnit = 1;
  OptConstForm = 1;  // n and k
  FitStudyLayerEntry entry;
  entry.slot = 2;
  entry.layerIndex = 1;
  entry.layer = &layer;
  entry.label = "film";
  FitStudyLayerEntry none;  // no layer: reference zero
  a.analysisLayers = {entry, none};
  // Index 9 lies beyond the two entries and ends the selection, so the entry without a layer is
  // never reached and just one table is printed.
  a.layerSelection = {0, 9, 1};  // stops at 9
  a.fitRecords.resize(1);
  a.fitRecords[0].outcome.ndata = 240;
  layer.n = Complex{1.46, 0.001};
  // The list must be built while the layer still holds the reference index: the n_ref and k_ref
  // checked below are 1.46 and 0.001, although the loop then overwrites n.
  ASSERT_EQ(a.FitResultAnalysis_WvlList(), 0);
  const double samples[5] = {1.461, 1.458, 1.466, 1.460, 1.455};
  const double points[5] = {240.0, 200.0, 220.0, 240.0, 180.0};
  for (int k = 0; k < 5; ++k) {
    layer.n = Complex{samples[k], 0.0};
    RunningStats_AddWeighted(a.dataPointStats, points[k], 1.0);
    // The ratio of reference points to this fit's points is 1 for 240 points, 1.2 for 200 and
    // 1.333 for 180.
    a.OptConstAddSamples(CalcCx(), 240.0 / points[k]);
  }
  EXPECT_EQ(a.FitResultAnalysis_OptConst(nullptr), -1);
  EXPECT_EQ(a.FitResultAnalysis_OptConst(report), 0);
  EXPECT_EQ(GenData[0].numPoints, 0);
  EXPECT_EQ(a.FitResultAnalysis_OptConstReport(report), 0);
  const std::vector<std::string> lines = Lines();
  const auto at = std::find(lines.begin(), lines.end(), "Monte Carlo Optical Constant Analysis:");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Monte Carlo Optical Constant Analysis:"), 1);
  // The layer number is layerIndex as it stands, while the model number is slot + 1, so slot 2
  // prints as 3.
  EXPECT_EQ(*(at + 2), "layer#\t1\tmodel#\t3");
  EXPECT_EQ(
      *(at + 3),
      "wvl(nm)\tn_ref\tn_ave\tn_min\tn_max\twvl(nm)\tk_ref\tk_ave\tk_min\tk_max\twvl(nm)\tFOM("
      "n)\tFOM(k)");
  const std::vector<std::string> row = Split(*(at + 4), "\t");
  ASSERT_EQ(row.size(), 13u);
  EXPECT_EQ(row[0], "500.000000");
  EXPECT_EQ(row[1], "1.46");
  EXPECT_EQ(row[2], StrPrintf("%.6g", ref.at("n_ave")));
  EXPECT_EQ(row[3], "1.455");
  EXPECT_EQ(row[4], "1.466");
  EXPECT_EQ(row[6], "0.001");
  EXPECT_EQ(row[11], StrPrintf("%.6g", ref.at("fom_n")));
  // Every k sample was 0, so the figure is 0 even though k_ref is 0.001: it measures the spread of
  // the samples, not their distance from the reference.
  EXPECT_EQ(row[12], "0");
  EXPECT_EQ(*(at + 5), "FOM: 1.65*stdev (90% confidence limit)");
}

}  // namespace
