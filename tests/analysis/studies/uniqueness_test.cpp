// The uniqueness study: the order of its fits, its settings line, the
// relative MSE about the reference fit and the state it puts back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "analysis/studies/study_report.h"
#include "analysis/studies/uniqueness_study.h"
#include "core/str_utils.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/program_fit.h"
#include "platform/profile.h"
#include "platform/rich_text.h"
#include "platform/sync.h"
#include "tests/analysis/studies/study_text.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

// The study under test is a global object, so the fixture resets it on both sides of a test;
// settings left by one test would otherwise steer the next.
class Uniqueness : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    // Message boxes are recorded and answered at once, since nobody is there to press a button.
    // The low four flag bits hold the button set: Yes/No gets No, others their default answer.
    platform::SetBoxResponder([this](const platform::BoxRequest& r) {
      std::lock_guard<std::mutex> lock(boxMutex);
      boxes.push_back(r.text);
      return (r.flags & 0xF) == platform::kMbYesNo ? IDNO : platform::DefaultBoxAnswer(r.flags);
    });
    UniquenessStudy_ResetForTests();
    ModelsInUseCount = 1;
  }
  void TearDown() override {
    DDE_mode = 0;
    UniquenessStudy_ResetForTests();
    platform::CloseAllRichTextEditors();
    MeritFixture::TearDown();
  }
  int Run() {
    DDE_mode = 1;
    const int r = UniquenessStudy.UniquenessStudy_Run(1);
    DDE_mode = 0;
    return r;
  }
  // Cells of the first report line that starts with the label and a tab; cell 0 is the label
  // itself. Without a report or such a line the result is empty, and at(1) on it throws, which
  // fails the test.
  static std::vector<std::string> Row(const std::string& label) {
    const platform::RichTextEditor* doc = StudyLastReport();
    if (doc == nullptr) return {};
    for (const std::string& line : Split(doc->PlainText(), "\r\n"))
      if (line.rfind(label + "\t", 0) == 0) return Split(line, "\t");
    return {};
  }
};

TEST_F(Uniqueness, ElevenPointsAroundFourRunUpThenDownAndTheStateComesBack) {
  FitParmSet& parms = ProgramFitProblem().parms;
  BuildModel({{Complex{1.46, 0.0}, 1510.0},
              {Complex{2.4, 0.0}, 805.0},
              {Complex{1.46, 0.0}, 90.0},
              {Complex{2.0, 0.0}, 4.0}});
  LoadData("../../../analysis/studies/fixtures/two_film_noisy.txt");
  for (int l = 1; l <= 4; ++l) FitThickness(l);
  ProgramFitProblem().defaults.maxIterations = 25;
  UniquenessStudy_Class& u = UniquenessStudy;
  // The index counts from 0, so 3 is the fourth layer's thickness, which starts at 4.0.
  u.parameter = 3;
  u.minimum = 0.0;
  u.maximum = 10.0;
  u.points = 11;
  // Differs from the 25 set in the problem's defaults, so a limit that is not put back shows up
  // below.
  u.maxIterations = 29;
  const double before[4] = {1510.0, 805.0, 90.0, 4.0};
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(u.rows.size(), 12u);
  // Entry p is the row fitted at step p. Row 0 is the reference; row k holds test value k - 1.
  // Steps 1 to 7 climb from row 5 (4.0) to row 11 (10.0), then steps 8 to 11 descend from row 4
  // (3.0) to row 1 (0.0).
  const int order[12] = {0, 5, 6, 7, 8, 9, 10, 11, 4, 3, 2, 1};
  for (int p = 0; p < 12; ++p) EXPECT_EQ(u.rows[p].order, order[p]) << p;
  for (int k = 1; k <= 11; ++k) EXPECT_DOUBLE_EQ(u.rows[k].testValue, k - 1.0);
  EXPECT_EQ(u.rows[0].testValue, 4.0);
  for (int l = 1; l <= 4; ++l) EXPECT_EQ(Layer(l).thickness, before[l - 1]);
  EXPECT_EQ(ProgramFitProblem().defaults.maxIterations, 25);
  ASSERT_EQ(FitParmExpandAll(ProgramFitProblem()), 1);
  EXPECT_EQ(parms.records[3].selected, 1);
  EXPECT_EQ(parms.records[3].coupling, -1);
  EXPECT_EQ(Row("mse0rel").at(1), "1");
  // The label plus one cell for each of the 12 rows.
  EXPECT_EQ(Row("iterations").size(), 13u);
  // The report as a file converts with unrtf and keeps its texts.
  if (std::system("command -v unrtf >/dev/null 2>&1") == 0) {
    const std::string rtf = home_.file("uniqueness.rtf"), txt = home_.file("uniqueness.txt");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // unrtf reads it.
    std::ofstream(rtf, std::ios::binary) << StudyLastReport()->ToRtf();
    ASSERT_EQ(std::system(("unrtf --text '" + rtf + "' > '" + txt + "' 2>/dev/null").c_str()), 0);
    std::stringstream text;
    text << std::ifstream(txt).rdbuf();
    for (const char* t : {"Uniqueness Test for Parameter = ", "Max Iteration = 29", "mse0rel",
                          "test value", "Nfit=4,"})
      EXPECT_NE(text.str().find(t), std::string::npos) << t;
  }

  const std::string file = home_.file("zolta.cnf");
  u.UniquenessStudy_ProfileRW(1, file);
  // After the leading 1 come points (11) and refitAtStart (1); the last four are maxIterations,
  // parameter, minimum and maximum.
  EXPECT_EQ(platform::ProfileGet("FitStudies", "Uniqueness", "", file), "1 11 1 0 29 3 0 10");
  UniquenessStudy_ResetForTests();
  UniquenessRunCount = 0;
  // The values checked below all differ from those just written, so a read that did nothing would
  // fail.
  platform::ProfileWriteString("FitStudies", "Uniqueness", "1 7 0 1 12 2 -1 5", file);
  u.UniquenessStudy_ProfileRW(0, file);
  EXPECT_EQ(u.points, 7);
  EXPECT_EQ(u.refitAtStart, 0);
  EXPECT_EQ(u.parameter, 2);
  EXPECT_EQ(u.maximum, 5.0);
  EXPECT_EQ(UniquenessRunCount, 0);
}

// About the fitted answer the relative MSE is 1 at the reference and rises
// on both sides.
TEST_F(Uniqueness, TheRelativeMseRisesOnBothSidesOfTheFit) {
  BuildModel({{Complex{1.46, 0.0}, 1510.0}, {Complex{2.4, 0.0}, 805.0}});
  LoadData("../../../analysis/studies/fixtures/two_film_noisy.txt");
  FitThickness(1);
  FitThickness(2);
  UniquenessStudy_Class& u = UniquenessStudy;
  u.parameter = 1;
  u.minimum = 760.0;
  u.maximum = 840.0;
  u.points = 9;
  ASSERT_EQ(Run(), 0);
  std::vector<std::pair<double, double>> byValue;
  // Rows come with the reference first; sorting by test value places it between its grid
  // neighbours.
  for (const UniquenessRow& r : u.rows) byValue.push_back({r.testValue, r.relativeMse});
  std::sort(byValue.begin(), byValue.end());
  const auto ref = std::find_if(byValue.begin(), byValue.end(),
                                [&](const auto& e) { return e.first == u.rows[0].testValue; });
  ASSERT_NE(ref, byValue.end());
  EXPECT_EQ(ref->second, 1.0);
  for (auto it = byValue.begin(); it + 1 < byValue.end(); ++it) {
    // Pairs ending at or before the reference must fall, later ones must rise.
    if (it + 1 <= ref)
      EXPECT_GT(it->second, (it + 1)->second) << it->first;
    else
      EXPECT_LT(it->second, (it + 1)->second) << it->first;
  }
  EXPECT_EQ(Layer(2).thickness, 805.0);
  // Bad ranges are refused before any fit.
  u.minimum = u.maximum = 3.0;
  DDE_mode = 1;
  EXPECT_EQ(u.UniquenessStudy_Run(1), 8);
  EXPECT_EQ(DDE_Return, "Error: Invalid Min-Max Range");
  DDE_mode = 0;
}

}  // namespace
