#include "analysis/studies/monte_carlo_sim.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "analysis/studies/study_report.h"
#include "analysis/studies/study_surface.h"
#include "analysis/var_guard.h"
#include "core/command_lock.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/ui_handles.h"
#include "data/data_set.h"
#include "envgen/gen_data.h"
#include "envgen/gen_window.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_job.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/merit.h"
#include "fit/regression/program_fit.h"
#include "platform/message_pump.h"

MonteCarloSimDlg_Class MonteCarloSimDlg;

namespace {
std::atomic<bool> g_running{false};
}  // namespace

MonteCarloSimDlg_Class::MonteCarloSimDlg_Class() { template_name = "FIT_MONTECARLO_DLG"; }

int MonteCarloSimDlg_Class::DialogExchange_Local() {
  DlgExchangeInt(3003, simulations);
  DlgExchangeCheck(3004, normalise);
  DlgExchangeCheck(3006, scaleWithIntensity);
  DlgExchangeDoubleFmt(3005, GenNoisePercent, "%.5g");
  return 0;
}

bool MonteCarloSimRunning() { return g_running.load(); }

MonteCarloSums::MonteCarloSums(int active)
    : first_(static_cast<std::size_t>(std::max(active, 0)), 0.0),
      sum_(first_.size(), 0.0),
      sum2_(first_.size(), 0.0) {}

void MonteCarloSums::Add(int j, double value) {
  if (j < 0 || static_cast<std::size_t>(j) >= first_.size()) return;
  const auto J = static_cast<std::size_t>(j);
  if (done_ == 0) first_[J] = value;
  const double d = value - first_[J];
  sum_[J] += d;
  sum2_[J] += d * d;
}

double MonteCarloSums::Bar(int j, double b) const {
  if (j < 0 || static_cast<std::size_t>(j) >= first_.size()) return 0.0;
  const auto J = static_cast<std::size_t>(j);
  const double n = std::max(done_, 2);
  const double var = (n * sum2_[J] - sum_[J] * sum_[J]) / (n * (n - 1));
  return b * std::sqrt(std::max(var, 0.0));
}

double MonteCarloBarScale(int normalise, int points) {
  return normalise != 0 ? std::sqrt(0.01 * std::max(points, 0)) : 1.0;
}

void MonteCarloSimStart() {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (g_running.load()) return;
  if (GenNoisePercent == 0.0) GenNoisePercent = 100.0;
  if (FitParmExpandAll(ProgramFitProblem()) == 0) {
    ShowErrorBox("Problem building fit parameter table");
    return;
  }
  if (parms.nfit <= 0) {
    ShowErrorBox("No fit parameters defined");
    return;
  }
  if (DDE_mode.load() == 0) {
    if (ProgramFitProblem().defaults.notAllParms != 0 &&
        FitSelectDlg_Show(MainWindowHandle.load()) == 0)
      return;
    if (DialogDisplay(&MonteCarloSimDlg) != 1) return;
  }
  // The worker holds the program as a fit does: commands that change
  // models or data are refused until it ends.
  g_running = true;
  FitWindowBusyBegin("Monte Carlo Sim");
  if (!fit_job::Start(MonteCarloSimThread)) {
    FitWindowBusyEnd();
    g_running = false;
    ShowErrorBoxFlag("Could not start MC thread", 1);
  }
}

namespace {

// A window change made by the worker goes to the user-interface thread.
void OnUi(std::function<void()> fn) { platform::PostToUi(std::move(fn)); }

void Title(const std::string& text) {
  OnUi([text] { FitWindowSetTitle(text.c_str()); });
}

}  // namespace

void MonteCarloSimThread() {
  FitParmSet& parms = ProgramFitProblem().parms;
  {
    VarGuardList guards;
    FitStudyActive = 0;
    StudyGuardAtomic(guards, &FitStudyActive);
    FitStudyActive = 1;
    FitStudyHalt = 0;
    StudyGuardAtomic(guards, &FitStudyHalt);
    // The measured set comes back at the end.
    const int slot = CurrentDataSlot;
    DataSet& exp = ExpData[slot];
    const DataSet header = exp;  // the points' block stays the set's
    const std::vector<DataPoint> measured(exp.points, exp.points + std::max(exp.numPoints, 0));
    // The sums, one per active parameter (known before any fit runs, so a
    // study that fits nothing still gives every one its bar of 0).
    FitParmPrepareFree(ProgramFitProblem());
    MonteCarloSums sums(parms.nfit2);
    const int N = MonteCarloSimDlg.simulations;
    for (int k = 1; k <= N; ++k) {
      Title(StrPrintf("Monte Carlo Sim., Pt #%d", k));
      GenerateModelData();
      DataSet_Delete(&exp);
      CopyGenToExp(0);
      StrCopyCut(exp.comment, sizeof exp.comment, "Monte Carlo Simulated Data");
      if (FitStudyHalt.load() != 0 || fit_job::AbortRequested()) break;
      // The fit runs here, on the worker, and has ended when it returns.
      FitInterruptOutcome = 0;
      FitStopRequest = 0;
      FitThread(1);
      for (int j = 0; j < std::max(parms.nfit2, 0); ++j)
        sums.Add(j, ProgramFitProblem().system.freeIndex != nullptr
                        ? StudyValue(ProgramFitProblem().system.freeIndex[j])
                        : 0.0);
      sums.Next();
      for (int p = 0; p < parms.nfit; ++p)
        StudySetValue(p, parms.records[static_cast<std::size_t>(p)].startValue);
      FitWindowState = 0;
      FitStatsEnabled = 0;
      FitResetEnabled = 0;
      if (FitStudyHalt.load() != 0 || fit_job::AbortRequested()) break;
    }
    // The measured data back in their set, with its header.
    DataPoint* block = exp.points;
    exp = header;
    exp.points = block;
    const int kept = block != nullptr
                         ? std::min(static_cast<int>(measured.size()), DataPointCapacity.load())
                         : 0;
    std::copy(measured.begin(), measured.begin() + kept, exp.points);
    exp.numPoints = kept;
    const double b = MonteCarloBarScale(MonteCarloSimDlg.normalise, exp.numPoints);
    for (int j = 0; j < std::max(parms.nfit2, 0) && ProgramFitProblem().system.da != nullptr; ++j)
      ProgramFitProblem().system.da[j] = sums.Bar(j, b);
    FitErrorBarsMade(ProgramFitProblem());
    FitWindowState = 4;
    FitStatsEnabled = 1;
  }
  // The windows are redrawn by the user-interface thread once the worker
  // no longer changes what they show.
  OnUi([] {
    FitRebuildMenus();
    FitRepaintDataWindows();
    FitWindowRefresh();
    FitWindowBusyEnd();
  });
  EndLongWork();
  g_running = false;
}
