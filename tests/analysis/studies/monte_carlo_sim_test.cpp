// The Monte Carlo data simulation on its worker thread: its error bars, and
// the measured data, parameters and flags it puts back.
#include <gtest/gtest.h>

#include <thread>

#include "analysis/studies/monte_carlo_sim.h"
#include "core/time_utils.h"
#include "data/envgen/gen_data.h"
#include "fit/regression/fit_flags.h"
#include "platform/crt.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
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
  const std::vector<DataPoint> before(ExpData[0].points, ExpData[0].points + ExpData[0].numPoints);
  GenNoisePercent = 0.0;
  platform::CrtSrand(4242);
  FitSystem.da[0] = FitSystem.da[1] = 7.0;
  Run(0, 0);
  EXPECT_EQ(GenNoisePercent, 100.0);
  EXPECT_EQ(ErrorBarsCurrent, 1);
  ASSERT_EQ(nfit2, 2);
  for (int j = 0; j < nfit2; ++j) EXPECT_EQ(FitSystem.da[j], 0.0);

  Run(12, 0);
  ASSERT_EQ(nfit2, 2);
  for (int j = 0; j < 2; ++j) {
    EXPECT_GT(FitSystem.da[j], 0.0);
    EXPECT_LT(FitSystem.da[j], 5.0);
  }
  const double bar = FitSystem.da[0];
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
  EXPECT_NEAR(FitSystem.da[0] / bar, std::sqrt(1.2), 1e-9);
}

// Noise at 100 % of the default error bars, 400 simulations: each
// thickness scatters as the linearised least-squares answer of
// fixtures/mc_covariance.py says (within 15 %, four standard errors of a
// deviation from 400 samples).
TEST_F(MonteCarlo, FourHundredSimulationsScatterAsTheCovarianceSays) {
  const std::map<std::string, double> ref =
      ReadReference("tests/analysis/studies/fixtures/mc_covariance.txt");
  GenNoisePercent = 100.0;
  platform::CrtSrand(20261215);
  Run(400, 0);
  ASSERT_EQ(nfit2, 2);
  EXPECT_NEAR(FitSystem.da[0] / ref.at("sd_sio2"), 1.0, 0.15) << FitSystem.da[0];
  EXPECT_NEAR(FitSystem.da[1] / ref.at("sd_tio2"), 1.0, 0.15) << FitSystem.da[1];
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
  HaltingSubstrate substrate;
  stacks_[0][0] = &substrate;
  FitSystem.da[0] = FitSystem.da[1] = 7.0;
  Run(50, 0);
  EXPECT_EQ(ErrorBarsCurrent, 1);
  ASSERT_EQ(nfit2, 2);
  for (int j = 0; j < nfit2; ++j) EXPECT_EQ(FitSystem.da[j], 0.0);
  EXPECT_EQ(FitStudyHalt.load(), 0);
  EXPECT_EQ(ExpData[0].numPoints, 120);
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
