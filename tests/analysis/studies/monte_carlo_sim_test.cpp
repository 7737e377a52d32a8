// The Monte Carlo data simulation on its worker thread: its error bars, and
// the measured data, parameters and flags it puts back.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "analysis/studies/monte_carlo_sim.h"
#include "core/command_lock.h"
#include "core/time_utils.h"
#include "core/version.h"
#include "envgen/gen_data.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/program_fit.h"
#include "platform/crt.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"
#include "tests/analysis/studies/tcp_client.h"
#include "tests/fit/regression/merit_fixture.h"
#include "tests/support/ui_script.h"

namespace {

class MonteCarlo : public MeritFixture {
 protected:
  void SetUp() override {
    MeritFixture::SetUp();
    platform::SetUiThread(std::this_thread::get_id());
    ModelsInUseCount = 1;
    BuildModel({{Complex{1.46, 0.0}, 1500.0}, {Complex{2.4, 0.0}, 800.0}});
    LoadData("../../../analysis/studies/fixtures/two_film_noisy.txt");
    FitThickness(1);
    FitThickness(2);
    MonteCarloSimDlg = MonteCarloSimDlg_Class();
  }
  // Starts the study as a remote command would and waits for its end,
  // handling the messages the worker posts.
  void Run(int simulations, int normalise) {
    MonteCarloSimDlg.simulations = simulations;
    MonteCarloSimDlg.normalise = normalise;
    DDE_mode = 1;
    MonteCarloSimStart();
    DDE_mode = 0;
    const std::uint32_t start = TickMs();
    while (MonteCarloSimRunning() && TickMs() - start < 600000) WaitWithMessages(1);
    ASSERT_FALSE(MonteCarloSimRunning());
    WaitWithMessages(0);
  }
};

TEST_F(MonteCarlo, NoSimulationGivesZeroBarsAndEveryRunPutsTheStateBack) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::vector<DataPoint> before(ExpData[0].points, ExpData[0].points + ExpData[0].numPoints);
  GenNoisePercent = 0.0;
  platform::CrtSrand(4242);
  ProgramFitProblem().system.da[0] = ProgramFitProblem().system.da[1] = 7.0;
  Run(0, 0);
  EXPECT_EQ(GenNoisePercent, 100.0);
  EXPECT_EQ(ErrorBarsCurrent, 1);
  ASSERT_EQ(parms.nfit2, 2);
  for (int j = 0; j < parms.nfit2; ++j) EXPECT_EQ(ProgramFitProblem().system.da[j], 0.0);

  Run(12, 0);
  ASSERT_EQ(parms.nfit2, 2);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GT(ProgramFitProblem().system.da[j], 0.0);
    EXPECT_LT(ProgramFitProblem().system.da[j], 5.0);
  }
  const double bar = ProgramFitProblem().system.da[0];
  EXPECT_EQ(Layer(1).thickness, 1500.0);
  EXPECT_EQ(Layer(2).thickness, 800.0);
  ASSERT_EQ(ExpData[0].numPoints, static_cast<int>(before.size()));
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(ExpData[0].points[i].value1, before[i].value1);
    EXPECT_EQ(ExpData[0].points[i].value2, before[i].value2);
  }
  EXPECT_EQ(FitStudyActive.load(), 0);
  EXPECT_EQ(FitStudyHalt.load(), 0);

  // Normalised to 100 points: 120 points scale the bars by sqrt(1.2).
  platform::CrtSrand(4242);
  Run(12, 1);
  EXPECT_NEAR(ProgramFitProblem().system.da[0] / bar, std::sqrt(1.2), 1e-9);
}

// Noise at 100 % of the default error bars, 400 simulations: each
// thickness scatters as the linearised least-squares answer of
// fixtures/mc_covariance.py says (within 15 %, four standard errors of a
// deviation from 400 samples).
TEST_F(MonteCarlo, FourHundredSimulationsScatterAsTheCovarianceSays) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::map<std::string, double> ref =
      ReadReference("tests/analysis/studies/fixtures/mc_covariance.txt");
  GenNoisePercent = 100.0;
  platform::CrtSrand(20261215);
  Run(400, 0);
  ASSERT_EQ(parms.nfit2, 2);
  EXPECT_NEAR(ProgramFitProblem().system.da[0] / ref.at("sd_sio2"), 1.0, 0.15)
      << ProgramFitProblem().system.da[0];
  EXPECT_NEAR(ProgramFitProblem().system.da[1] / ref.at("sd_tio2"), 1.0, 0.15)
      << ProgramFitProblem().system.da[1];
  EXPECT_EQ(Layer(1).thickness, 1500.0);
  EXPECT_EQ(ExpData[0].numPoints, 120);
}

// The substrate, which halts the study at its first evaluation (the first
// simulation's generation).
class HaltingSubstrate final : public LayerBase {
 public:
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    FitStudyHalt = 1;
    *out = ComplexSquare(Complex{3.875, 0.016});
    return out;
  }
};

TEST_F(MonteCarlo, AHaltInTheFirstSimulationGivesZeroBars) {
  FitParmSet& parms = ProgramFitProblem().parms;
  HaltingSubstrate substrate;
  stacks_[0][0] = &substrate;
  ProgramFitProblem().system.da[0] = ProgramFitProblem().system.da[1] = 7.0;
  Run(50, 0);
  EXPECT_EQ(ErrorBarsCurrent, 1);
  ASSERT_EQ(parms.nfit2, 2);
  for (int j = 0; j < parms.nfit2; ++j) EXPECT_EQ(ProgramFitProblem().system.da[j], 0.0);
  EXPECT_EQ(FitStudyHalt.load(), 0);
  EXPECT_EQ(ExpData[0].numPoints, 120);
}

// The substrate, which holds the study's first generation on the worker
// until the test lets it go on.
class GatedSubstrate final : public LayerBase {
 public:
  explicit GatedSubstrate(std::shared_future<void> go) : go_(std::move(go)) {}
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    if (std::this_thread::get_id() != ui_ && !held_.exchange(true)) go_.wait();
    *out = ComplexSquare(Complex{3.875, 0.016});
    return out;
  }
  bool held() const { return held_.load(); }

 private:
  std::shared_future<void> go_;
  std::thread::id ui_ = std::this_thread::get_id();
  std::atomic<bool> held_{false};
};

// While the worker runs, the program stays live and held as during a fit:
// over the command port "getversion" is answered at once (busy, as every
// command but "hardcancel" is while long work holds the models) and a
// model-changing command is refused with the same reply, as is a menu
// command; once the study ends, commands run again.
TEST_F(MonteCarlo, WhileTheWorkerRunsCommandsAreAnsweredAtOnceAndRefused) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const zt::CommandPort link;
  const int port = link.port();
  ASSERT_GT(port, 0);
  std::promise<void> go;
  GatedSubstrate substrate(go.get_future().share());
  stacks_[0][0] = &substrate;
  // Whatever fails below, the worker is let go on and has ended before the
  // fixture goes.
  struct Ends {
    std::promise<void>& go;
    ~Ends() {
      try {
        go.set_value();
      } catch (const std::future_error&) {
      }
      const std::uint32_t start = TickMs();
      while (MonteCarloSimRunning() && TickMs() - start < 600000) WaitWithMessages(1);
    }
  } ends{go};
  MonteCarloSimDlg.simulations = 2;
  MonteCarloSimDlg.normalise = 0;
  DDE_mode = 1;
  MonteCarloSimStart();
  DDE_mode = 0;
  ASSERT_TRUE(MonteCarloSimRunning());
  const std::uint32_t start = TickMs();
  while (!substrate.held() && TickMs() - start < 600000) WaitWithMessages(1);
  ASSERT_TRUE(substrate.held());

  const std::string end(1, kTcpTerminator);
  const std::string busy = std::string(kDdeBusyReply) + end;
  EXPECT_EQ(zt::TcpCommandsPumping(port, "getversion" + end + "addlayer(SiO2)" + end, 2),
            busy + busy);
  EXPECT_FALSE(TryLockInterpreterForUser());  // what a menu command asks first
  EXPECT_TRUE(MonteCarloSimRunning());
  EXPECT_EQ(Layer(1).thickness, 1500.0);

  go.set_value();
  while (MonteCarloSimRunning() && TickMs() - start < 600000) WaitWithMessages(1);
  ASSERT_FALSE(MonteCarloSimRunning());
  WaitWithMessages(0);
  EXPECT_FALSE(InterpreterBusy());
  EXPECT_EQ(zt::TcpCommandsPumping(port, "getversion" + end, 1), std::string(ProgramVersion) + end);
  ASSERT_EQ(parms.nfit2, 2);
  for (int j = 0; j < parms.nfit2; ++j) EXPECT_GE(ProgramFitProblem().system.da[j], 0.0);
  EXPECT_EQ(ExpData[0].numPoints, 120);
}

// Three simulations whose fitted values are 1.0, 1.2 and 1.1: the bar is
// their sample standard deviation, 0.1; normalised with 400 points it
// doubles. With none or one simulation every bar is 0.
TEST(MonteCarloBars, TheSampleDeviationOfTheFittedValuesScaledByThePoints) {
  MonteCarloSums sums(2);
  for (const double v : {1.0, 1.2, 1.1}) {
    sums.Add(0, v);
    sums.Add(1, 5.0);
    sums.Next();
  }
  EXPECT_NEAR(sums.Bar(0, 1.0), 0.1, 1e-12);
  EXPECT_EQ(sums.Bar(1, 1.0), 0.0);
  EXPECT_EQ(MonteCarloBarScale(0, 400), 1.0);
  EXPECT_EQ(MonteCarloBarScale(1, 400), 2.0);
  EXPECT_NEAR(sums.Bar(0, MonteCarloBarScale(1, 400)), 0.2, 1e-12);
  MonteCarloSums none(1);
  EXPECT_EQ(none.Bar(0, 1.0), 0.0);
  MonteCarloSums one(1);
  one.Add(0, 3.0);
  one.Next();
  EXPECT_EQ(one.Bar(0, 1.0), 0.0);
}

// From the menu: a noise of 0 shows as 100 in the dialog; Cancel starts
// nothing.
TEST_F(MonteCarlo, TheDialogShowsTheNoiseAndCancelStartsNothing) {
  GenNoisePercent = 0.0;
  zt::UiScript script;
  script.Dialog([](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "FIT_MONTECARLO_DLG");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 3005), "100");
    EXPECT_EQ(platform::GetDlgItemTextS(r.dialog, 3003), "100");
    platform::UserClick(platform::GetDlgItem(r.dialog, IDCANCEL));
  });
  MonteCarloSimStart();
  EXPECT_FALSE(MonteCarloSimRunning());
  EXPECT_EQ(ExpData[0].numPoints, 120);
}

}  // namespace
