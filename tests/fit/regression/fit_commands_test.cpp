// The fit's remote commands as the command port runs them: the interpreter
// on the runner's thread, the reply built after the fit has ended, the
// fit-cancel commands from the user-interface thread while a fit runs.
#include <cmath>
#include <regex>
#include <thread>

#include "fit/regression/fit_commands.h"
#include "platform/paths.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

constexpr UINT kCommand = 0x0111;

class FitCommandsTest : public MeritFixture {
 protected:
  void TearDown() override {
    platform::ResetCurrentFolderForTests();
    MeritFixture::TearDown();
  }
  void OneFilm(double start = 1100.0) {
    BuildModel({{{2.0, 0.0}, start}});
    LoadData("film_clean.txt");
    FitThickness(1);
  }
  // The calls of GetEpsilon on layer 1 during one evaluation of the merit.
  long CallsPerEvaluation() {
    const long before = Layer(1).calls.load();
    EXPECT_TRUE(std::regex_search(RunCommandBuffer("calcmse"), std::regex("^[0-9.e+-]+, ndata=")));
    return Layer(1).calls.load() - before;
  }
};

TEST_F(FitCommandsTest, CalcMseRepliesWithItsFiveFieldsAndKeepsTheFitMse) {
  OneFilm(1000.0);
  FitMSE = 12.5;
  const std::string reply = RunCommandBuffer("calcmse");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(reply, m,
                                std::regex("^([0-9.e+-]+), ndata=3000, nfit=1, mse0=([0-9.e+-]+), mse=([0-9.e+-]+), time=")))
      << reply;
  EXPECT_EQ(m[1].str(), m[3].str());
  EXPECT_LT(std::stod(m[1].str()), 1e-4);
  EXPECT_EQ(FitMSE, 12.5);
}

TEST_F(FitCommandsTest, FitNormalRepliesWhenTheFitHasEnded) {
  OneFilm();
  EXPECT_EQ(RunCommandBuffer("fitnormal"), "OK");
  EXPECT_EQ(FitThreadActive.load(), 0);
  EXPECT_STREQ(FitWindowTitle(), "Fit");
  EXPECT_EQ(FitWindowState.load(), 4);
  EXPECT_NEAR(Layer(1).thickness, 1000.0, 1e-3);
  EXPECT_EQ(FitOutcome.nfit2, 1);
  EXPECT_EQ(FitOutcome.ndata, 3000);
}

TEST_F(FitCommandsTest, FitGetAnswersTheQueryForm) {
  OneFilm();
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  const std::string reply = RunCommandBuffer("fitget(t=thick.1, mse)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(reply, m, std::regex("t=([0-9.]+),MSE=([0-9.]+)"))) << reply;
  EXPECT_NEAR(std::stod(m[1].str()), 1000.0, 0.01);
  EXPECT_EQ(m[2].str(), "0.00");
  const std::string bars = RunCommandBuffer("fitget(t=errorbar[thick.1])");
  EXPECT_TRUE(std::regex_match(bars, std::regex("t=[0-9]+\\.[0-9]{5}"))) << bars;
  EXPECT_EQ(RunCommandBuffer("fitget(x=nothing.here)"), "x=nothing.here");
}

TEST_F(FitCommandsTest, FitNormalWithoutParametersIsAnError) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  EXPECT_EQ(RunCommandBuffer("fitnormal"), "Error: No fit parameters defined");
}

TEST_F(FitCommandsTest, NotYetBuiltFitsSayWhy) {
  EXPECT_EQ(RunCommandBuffer("fitptbypt"), "Error: fitptbypt is not available yet");
  EXPECT_EQ(RunCommandBuffer("fitlastpoint"), "Error: fitlastpoint is not available yet");
  EXPECT_EQ(RunCommandBuffer("rtffit(report)"), "Error: rtffit is not available yet");
}

// Cancel (5009) while the fit runs: it ends after the current iteration,
// normally, with the values reached; a second fit asked for meanwhile is
// dropped.
TEST_F(FitCommandsTest, CancelEndsTheFitAfterTheCurrentIteration) {
  OneFilm();
  const long perEval = CallsPerEvaluation();
  ASSERT_GT(perEval, 0);
  // Past the start (value and two derivative passes) and the first trial.
  Layer(1).gateAt = Layer(1).calls.load() + 4 * perEval + perEval / 2;
  std::string reply;
  std::thread runner([&] { reply = RunCommandBuffer("fitnormal"); });
  ASSERT_TRUE(Layer(1).WaitHeld());
  Fit(1);  // dropped: a fit runs
  EXPECT_EQ(FitCancelCommandHandler(kCommand, 5009, 0), 0);
  Layer(1).Release();
  runner.join();
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(FitOutcome.stopRequested, 1);
  EXPECT_EQ(FitOutcome.abortState, 0);
  EXPECT_LT(FitOutcome.iterations, MaxIterations);
  EXPECT_EQ(FitWindowState.load(), 4);
  EXPECT_NE(Layer(1).thickness, 1100.0);
  EXPECT_GT(Layer(1).thickness, 900.0);
}

// Cancel Immediately (5025): the evaluation in progress is abandoned, the
// parameters keep the last accepted values, and the outcome records the
// interrupt.
TEST_F(FitCommandsTest, CancelImmediatelyEndsTheFitInTheMiddleOfAnIteration) {
  OneFilm();
  const long perEval = CallsPerEvaluation();
  Layer(1).gateAt = Layer(1).calls.load() + 4 * perEval + perEval / 2;
  std::string reply;
  std::thread runner([&] { reply = RunCommandBuffer("fitnormal"); });
  ASSERT_TRUE(Layer(1).WaitHeld());
  EXPECT_EQ(FitCancelCommandHandler(kCommand, 5025, 0), 0);
  Layer(1).Release();
  runner.join();
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(FitOutcome.abortState, 2);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_NE(FitWindowState.load(), 4);
  EXPECT_NE(Layer(1).thickness, 1100.0);
}

// A 3 x 2 grid over two thicknesses makes six trial fits and ends at the
// best one.
TEST_F(FitCommandsTest, FitGlobalGridOfThreeByTwoMakesSixTrialFits) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1, 1000.0f, 2000.0f);
  FitThickness(2, 500.0f, 1100.0f);
  const std::string reply = RunCommandBuffer("fitglobal(thick.1[3], thick.2[2], iter=5)");
  EXPECT_TRUE(std::regex_match(reply, std::regex("Global MSE=[0-9.]+"))) << reply;
  EXPECT_EQ(GuessCounter, 6);
  EXPECT_EQ(GuessTotal, 6);
  EXPECT_NE(FitProgressText().find("done with 6 of 6"), std::string::npos) << FitProgressText();
  EXPECT_EQ(GlobalFitRunning.load(), 0);
  EXPECT_EQ(FitEngineBusy.load(), 0);
}

TEST_F(FitCommandsTest, CorrelationMatrixFile) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1);
  FitThickness(2);
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  platform::SetCurrentFolder(home_.path());
  EXPECT_EQ(RunCommandBuffer("correlationmatrix(file=corr.txt, values, errorbars)"), "OK");
  const std::string text = zt::ReadFileBytes(home_.file("corr.txt"));
  EXPECT_EQ(text.rfind("\tval\terr\tThick.1\tThick.2\r\nval\t\t", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nThick.2\t"), std::string::npos);
  EXPECT_NE(text.find("\t1.000"), std::string::npos);
  EXPECT_NE(RunCommandBuffer("correlationmatrix(file=corr.exe, values)").rfind("Error: Error. Unable to open", 0),
            std::string::npos);
}

}  // namespace
