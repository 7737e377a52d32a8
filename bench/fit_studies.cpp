// The repeated-fit analysis on the two-film fit of bench/two_film_setup.h:
// 100 repeated fits (the experimental data moved by noise equal to their
// error bars before each) with the report, as the fit window's command runs
// it: each fit on the fit thread, the analysis waiting for it on this
// thread with message dispatching. Beside it one normal fit of the same
// data from 10 % away (the reference fit of the analysis): the analysis
// should cost little more than 100 of those.
#include <benchmark/benchmark.h>

#include <thread>

#include "analysis/studies/fit_result_analysis.h"
#include "analysis/studies/monte_carlo_sim.h"
#include "analysis/studies/mse_surface_study.h"
#include "core/time_utils.h"
#include "envgen/gen_data.h"
#include "fit/engine/fit_settings.h"
#include "bench/two_film_setup.h"
#include "core/remote_state.h"
#include "fit/regression/fit_thread.h"
#include "platform/rich_text.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "fit/regression/fit_program_settings.h"

namespace {

TwoFilmSetup& TheSetup() {
  static TwoFilmSetup s;
  return s;
}

void AnswerEveryDialogOk() {
  platform::SetUiThread(std::this_thread::get_id());
  platform::SetDialogResponder([](const platform::DialogRequest& r) {
    platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    return false;
  });
  platform::SetBoxResponder([](const platform::BoxRequest& r) {
    return (r.flags & 0xF) == platform::kMbYesNo ? IDNO : platform::DefaultBoxAnswer(r.flags);
  });
}

void BM_OneFit(benchmark::State& state) {
  TwoFilmSetup& s = TheSetup();
  for (auto _ : state) {
    s.Start();
    NormalFit(1);
  }
}

void BM_HundredRepeatedFits(benchmark::State& state) {
  TwoFilmSetup& s = TheSetup();
  AnswerEveryDialogOk();
  FitResultAnalysis a;
  for (auto _ : state) {
    s.Start();
    a.repeats = 100;
    a.fillMode = 2;
    a.modifyTarget = 0;
    a.refitAtStart = 1;
    const int result = a.FitResultAnalysis_Run(1);
    if (result != 0 || !FitWaitIdle(60000))
      state.SkipWithError("the analysis did not end normally");
    platform::CloseAllRichTextEditors();
  }
}

// The MSE surface study's 41 x 41 scan of both thicknesses (1,681 merit
// evaluations, the report and the surface set), run as a remote command
// runs it. The argument is the fit's thread count, which every merit
// evaluation of the scan shares its points among.
void BM_MseSurface41x41(benchmark::State& state) {
  TwoFilmSetup& s = TheSetup();
  AnswerEveryDialogOk();
  FitThreads = static_cast<int>(state.range(0));
  MseSurfaceStudy m;
  for (auto _ : state) {
    s.Start();
    m.parm1 = 0;
    m.parm2 = 1;
    m.min1 = 1425.0;
    m.max1 = 1575.0;
    m.min2 = 760.0;
    m.max2 = 840.0;
    m.points1 = m.points2 = 41;
    DDE_mode = 1;
    const int result = m.MseSurfaceStudy_Run();
    DDE_mode = 0;
    if (result != 0 || m.scanComputed != 1681) state.SkipWithError("the scan did not end normally");
    platform::CloseAllRichTextEditors();
  }
  FitThreads = 1;
}

// 100 simulations of the Monte Carlo data simulation (a generation and a
// fit each) on its worker, waited for on this thread; the argument is the
// fit's thread count.
void BM_MonteCarlo100(benchmark::State& state) {
  TwoFilmSetup& s = TheSetup();
  AnswerEveryDialogOk();
  FitThreads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    s.Start();
    MonteCarloSimDlg.simulations = 100;
    MonteCarloSimDlg.normalise = 0;
    GenNoisePercent = 100.0;
    DDE_mode = 1;
    MonteCarloSimStart();
    DDE_mode = 0;
    while (MonteCarloSimRunning()) WaitWithMessages(1);
    WaitWithMessages(0);
  }
  FitThreads = 1;
}

}  // namespace

BENCHMARK(BM_MonteCarlo100)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_MseSurface41x41)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_OneFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HundredRepeatedFits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
