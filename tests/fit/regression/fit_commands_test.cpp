// The fit's remote commands as the command port runs them: the interpreter
// on the runner's thread, the reply built after the fit has ended, the
// fit-cancel commands from the user-interface thread while a fit runs.
#include <cmath>
#include <regex>
#include <thread>

#include "core/shell_state.h"
#include "fit/regression/fit_commands.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/program_fit.h"
#include "platform/paths.h"
#include "platform/rich_text.h"
#include "reports/rtf_window.h"
#include "tests/fit/regression/merit_fixture.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_program_settings.h"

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
  ProgramFitProblem().mse = 12.5;
  const std::string reply = RunCommandBuffer("calcmse");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(reply, m,
                                std::regex("^([0-9.e+-]+), ndata=3000, nfit=1, mse0=([0-9.e+-]+), mse=([0-9.e+-]+), time=")))
      << reply;
  EXPECT_EQ(m[1].str(), m[3].str());
  EXPECT_LT(std::stod(m[1].str()), 1e-4);
  EXPECT_EQ(ProgramFitProblem().mse, 12.5);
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

// Without parameters "fitptbypt" passes the fit's start and the
// point-by-point fit refuses it; "fitlastpoint" refuses it at once.
TEST_F(FitCommandsTest, PointByPointFitsWithoutParametersAreRefused) {
  BuildModel({{{2.0, 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  BuildWavelengthList(ProgramFitProblem().wvls, 0, this);
  EXPECT_EQ(RunCommandBuffer("fitptbypt"),
            "Error: Invalid # of fit parameters (0) for Point by Point Fit");
  EXPECT_EQ(RunCommandBuffer("fitlastpoint"),
            "Error: Invalid # of fit parameters (0) for Point by Point Fit");
}

// The fit results go into the current report as its text and are the reply;
// before a fit there is nothing to insert.
TEST_F(FitCommandsTest, RtfFitPutsTheResultsIntoTheReport) {
  RtfWindow_ResetAll();
  EXPECT_EQ(RunCommandBuffer("rtfcreate\nrtffit"), "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0\r\nOK");
  RtfWindow* w = RtfWindow_FindById(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->window->PlainText(), "");
  OneFilm();
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  const std::string results = RunCommandBuffer("fitget");
  EXPECT_EQ(RunCommandBuffer("rtffit"), results);
  EXPECT_EQ(w->window->PlainText(), results);
  RtfWindow_ResetAll();
}

// Cancel (5009), or Escape (the main window's abort flag), while the fit
// runs: it ends after the current iteration, normally, with the values
// reached; a second fit asked for meanwhile is dropped. An Escape pressed
// before the fit began does not stop it.
TEST_F(FitCommandsTest, CancelOrEscapeEndsTheFitAfterTheCurrentIteration) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    if (!escape)
      OneFilm();
    else
      Layer(1).thickness = 1100.0;  // the same start again
    const long perEval = CallsPerEvaluation();
    ASSERT_GT(perEval, 0);
    // Past the start (value and two derivative passes) and the first trial.
    Layer(1).gateAt = Layer(1).calls.load() + 4 * perEval + perEval / 2;
    AbortFlag = 1;
    std::string reply;
    std::thread runner([&] { reply = RunCommandBuffer("fitnormal"); });
    ASSERT_TRUE(Layer(1).WaitHeld());
    EXPECT_EQ(AbortFlag.load(), 0);
    Fit(1);  // dropped: a fit runs
    if (escape)
      AbortFlag = 1;
    else
      EXPECT_EQ(FitCancelCommandHandler(kCommand, 5009, 0), 0);
    Layer(1).Release();
    runner.join();
    EXPECT_EQ(reply, "OK");
    EXPECT_EQ(FitOutcome.stopRequested, 1);
    EXPECT_EQ(FitOutcome.abortState, 0);
    EXPECT_LT(FitOutcome.iterations, ProgramFitProblem().defaults.maxIterations);
    EXPECT_EQ(FitWindowState.load(), 4);
    EXPECT_EQ(AbortFlag.load(), 0);
    EXPECT_NE(Layer(1).thickness, 1100.0);
    EXPECT_GT(Layer(1).thickness, 900.0);
  }
}

// Cancel Immediately (5025): the evaluation in progress is abandoned, the
// parameters keep the last accepted values, and the outcome records the
// interrupt; the same while four threads share the merit's points. The
// gate holds the fit in the first evaluation after an iteration has been
// accepted, so there is an accepted value to keep.
TEST_F(FitCommandsTest, CancelImmediatelyEndsTheFitInTheMiddleOfAnIteration) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    FitThreads = threads;
    if (threads == 1)
      OneFilm();
    else
      Layer(1).thickness = 1100.0;  // the same start again
    ProgramFitProblem().iter = 0;
    Layer(1).GateWhen([] { return ProgramFitProblem().iter >= 1; });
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
}

// A running fit study stops after its current fit on "Cancel &Immediately"
// or on Cancel with Ctrl or Shift; a plain Cancel only ends the fit.
TEST_F(FitCommandsTest, StudyHaltOnImmediateCancelOnly) {
  struct Case {
    int command;
    bool ctrlOrShift;
    int halt;
  };
  FitStudyActive = 1;  // no box
  for (const Case c : {Case{5009, false, 0}, Case{5009, true, 1}, Case{5025, false, 1}}) {
    FitStudyHalt = 0;
    FitCancelCheck(c.command, c.ctrlOrShift);
    EXPECT_EQ(FitStudyHalt.load(), c.halt) << c.command << " " << c.ctrlOrShift;
    EXPECT_EQ(FitStopRequest.load(), 1);
    FitStopRequest = 0;
    FloatErrorFlag = 0;
    FitInterruptOutcome = 0;
  }
  FitStudyActive = 0;
  FitStudyHalt = 0;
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

// "singularhandling=" of a fit command sets the handling and it stays, for
// the normal, the extended and the global fit alike.
TEST_F(FitCommandsTest, EveryFitCommandTakesItsSingularHandling) {
  BuildModel({{{1.46, 0.0}, 1650.0}, {{2.4, 0.0}, 880.0}});
  LoadData("two_film.txt");
  FitThickness(1, 1000.0f, 2000.0f);
  FitThickness(2, 500.0f, 1100.0f);
  const struct {
    const char* command;
    int handling;
  } cases[] = {{"fitnormal(singularhandling=2)", 2},
               {"fitextended(singularhandling=3)", 3},
               {"fitglobal(thick.1[2], iter=1, singularhandling=2)", 2},
               {"fitglobal(thick.1[2], iter=1, singularhandling=1)", 1}};
  for (const auto& c : cases) {
    ProgramFitProblem().defaults.singularHandling = 0;
    const std::string reply = RunCommandBuffer(c.command);
    EXPECT_EQ(reply.rfind("Error", 0), std::string::npos) << c.command << ": " << reply;
    EXPECT_EQ(ProgramFitProblem().defaults.singularHandling, c.handling) << c.command;
  }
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

namespace {

// A fit that ends in an error answers "Error: ..." with the reason; the
// normal ends keep "OK".
TEST_F(FitCommandsTest, FailedFitsReplyWithTheirReason) {
  BuildModel({{{std::nan(""), 0.0}, 1100.0}});
  LoadData("film_clean.txt");
  FitThickness(1);
  EXPECT_EQ(RunCommandBuffer("fitnormal"), "Error: Floating Point Error #12");
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  ClearModel(0);
  BuildModel({{{2.0, 0.0}, 1100.0}});
  FitThickness(0);  // no sensitivity at all
  EXPECT_EQ(RunCommandBuffer("fitnormal(singularhandling=0)").rfind("Error: Singular Matrix\n", 0), 0u);
  EXPECT_EQ(ProgramFitProblem().defaults.singularHandling,
            0);  // the key changes the setting and it stays
  // Handling 1 stops the iteration silently; the covariance by the
  // alternative inversion then names the parameter.
  EXPECT_EQ(RunCommandBuffer("fitnormal(singularhandling=1)").rfind("Error: Suspected Singular Parameters\n", 0), 0u);
  EXPECT_EQ(ProgramFitProblem().iterControl.inversion.stoppedSingular, 1);
}

// Copy formats of "fitget": format 6 is one line of numbers, format 1 a
// value line and an error line per parameter, "lines" the clipboard form.
TEST_F(FitCommandsTest, FitGetCopyFormats) {
  OneFilm();
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  const std::string f6 = RunCommandBuffer("fitget(format=6)");
  EXPECT_TRUE(std::regex_match(f6,
                               std::regex("[0-9.e+-]+\t[0-9.]+\t[0-9.e+-]+"))) << f6;
  EXPECT_TRUE(std::regex_match(RunCommandBuffer("fitget(format=1)"),
                               std::regex("MSE\t[0-9.e+-]+\r\nThick\\.1\t[0-9.]+\r\n\xb1Thick\\.1\t[0-9.e+-]+")));
  EXPECT_TRUE(std::regex_match(RunCommandBuffer("fitget(format=0)"),
                               std::regex("MSE=[0-9.e+-]+, Thick\\.1=[0-9.]+\xb1[0-9.e+-]+")));
  EXPECT_TRUE(std::regex_match(RunCommandBuffer("fitget(lines)"),
                               std::regex("MSE=[0-9.e+-]+\r\n  Thick\\.1 {8}\t[0-9.]+\xb1[0-9.e+-]+")));
}

struct StatusCase {
  int stop, iterations, maxIterations, abort, alt, status;
};

TEST(FitRunSupport, OutcomeStatusBits) {
  const StatusCase cases[] = {
      {0, 5, 29, 0, 0, 0x0},        // a normal fit
      {0, 29, 29, 0, 0, 0x101},     // the iteration limit alone
      {0, 5, 29, 0, 1, 0x10001},    // a singular fit solved by the alternative inversion
      {1, 5, 29, 0, 0, 0x11},       // a stop request
      {0, 5, 29, 2, 0, 0x1001},     // cancelled in mid-iteration
      {0, 0, 0, 0, 0, 0x0},         // no iteration limit in force
  };
  for (const StatusCase& c : cases) {
    FitOutcomeRecord o;
    o.stopRequested = c.stop;
    o.iterations = c.iterations;
    o.maxIterations = c.maxIterations;
    o.abortState = c.abort;
    o.altInversion = c.alt;
    EXPECT_EQ(FitOutcome_Status(o), c.status) << c.stop << c.iterations << c.abort << c.alt;
  }
}

}  // namespace

namespace {

// Started from the user interface (no remote command), the fit runs on its
// own thread; the caller returns at once and the fit window is busy until
// the thread ends.
TEST_F(FitCommandsTest, MenuFitRunsOnTheFitThread) {
  OneFilm();
  Layer(1).gate = true;
  Fit(1);
  ASSERT_TRUE(Layer(1).WaitHeld());
  EXPECT_EQ(FitThreadActive.load(), 1);
  EXPECT_STREQ(FitWindowTitle(), "Fitting Data ...");
  EXPECT_EQ(LongOperationMode.load(), 1);
  Fit(1);  // a second request while one runs is dropped
  Layer(1).Release();
  ASSERT_TRUE(FitWaitIdle(60000));
  EXPECT_STREQ(FitWindowTitle(), "Fit");
  EXPECT_EQ(LongOperationMode.load(), 0);
  EXPECT_NEAR(Layer(1).thickness, 1000.0, 1e-3);
  EXPECT_EQ(FitOutcome_Status(FitOutcome), 0);
}

}  // namespace
