/*
 * Looks for a better fit by running many short fits from different starting values and keeping the
 * parameters with the lowest MSE. GlobalFitCmd expands the parameters and starts GlobalFit on the
 * job's thread, or calls it directly for a remote command or when no thread could be made.
 * GlobalFit makes a first fit, hands over to one of three searches, then writes the best values
 * back. The searches choose starting values, and TrialFit fits from them and updates the best.
 * They share the program's one fit problem and these globals, so GlobalFitCmd refuses to start
 * while a fit or search is active.
 */
#include "fit/regression/fit_global.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/command_lock.h"
#include "core/float_error.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/random_numbers.h"
#include "core/remote_state.h"
#include "core/run_flags.h"
#include "core/sobol.h"
#include "core/time_utils.h"
#include "core/window_port.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_job.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/marquardt.h"
#include "fit/regression/program_fit.h"
#include "remote/dde_args.h"

int GlobalKind = 0;
int GlobalFitType = 1;
double GlobalBestMSE = 9e99;
int GuessCounter = 0;
int GuessTotal = 1;
// The perturbation size is max(T / R, 2), so these values give 300 / 100 = 3. GlobalFit resets R
// but not T, so T carries over from the caller or from the last search.
double AgitationT = 300.0;
double AgitationR = 100.0;
double AgitationF = 2.0;

namespace {

constexpr double kTLimit = 300000.0;
constexpr double kRLimit = 10000.0;
constexpr double kTRestart = 300.0;

// The search may write the text on the job's thread while another thread asks for it.
std::mutex g_textMutex;
std::string g_progress;  // guarded by g_textMutex
const char* g_header = "";
// The number of expanded parameters a grid search varies (at most 25).
int g_searchCount = 0;
// The MSE of a trial's first fit, kept for the progress text; the second fit of an improved trial
// does not change it.
double g_lastMSE = 0.0;

// A record without a value pointer reads as 0, and SetValue ignores it, so loops over the records
// need no null test.
double Value(int k) {
  const FitParmRecord& parm = ProgramFitProblem().parms.records[k];
  return parm.value != nullptr ? *parm.value : 0.0;
}
void SetValue(int k, double v) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (parms.records[k].value != nullptr) *parms.records[k].value = v;
}

// The lock ends before the refresh because FitProgressText takes the same mutex, which is not
// recursive: drawing from within the refresh would otherwise block.
void SetProgress(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(g_textMutex);
    g_progress = text;
  }
  FitWindowState = 3;
  FitWindowRefresh();
  if (XFormLog) {
    LogDiagnose(g_header);
    LogDiagnose(text.c_str());
  }
}

void GridProgress() {
  FitParmSet& parms = ProgramFitProblem().parms;
  char line[200];
  std::snprintf(line, sizeof line, "MSE=%.5g (%.5g)   \n", g_lastMSE, GlobalBestMSE);
  std::string text = line;
  std::snprintf(line, sizeof line, "\n done with %d of %d\n", GuessCounter, GuessTotal);
  text += line;
  for (int k = 0; k < parms.nfit; ++k) {
    // With fewer than 2 guesses the grid does not step this parameter, so only its best value is
    // shown.
    if (parms.records[k].guesses < 2)
      std::snprintf(line, sizeof line, "\n  %s =         (%.5g)    ", parms.records[k].name,
                    parms.records[k].globalBest);
    else
      std::snprintf(line, sizeof line, "\n  %s = %.5g (%.5g)    ", parms.records[k].name, Value(k),
                    parms.records[k].globalBest);
    text += line;
  }
  SetProgress(text);
}

// One trial fit from the current values; keeps the best.
void TrialFit() {
  FitProblem& problem = ProgramFitProblem();
  MarqFit(problem, FitRunOptionsFromCommand(GlobalFitType, 0, 0, 0), FitShowProgress);
  g_lastMSE = ProgramFitProblem().mse;
  // An MSE that is not a number fails this comparison and can't become the best. A tie keeps the
  // earlier result.
  if (GlobalBestMSE > ProgramFitProblem().mse && FloatErrorFlag.load() == 0) {
    // Fits again from the values just reached, so the MSE and values recorded as best are those
    // after the second fit.
    MarqFit(problem, FitRunOptionsFromCommand(GlobalFitType, 0, 0, 0), FitShowProgress);
    GlobalBestMSE = ProgramFitProblem().mse;
    for (int k = 0; k < problem.parms.nfit; ++k) problem.parms.records[k].globalBest = Value(k);
    FitGraphRefresh();
  }
  // Clears the error so that one failed trial does not keep later ones from being accepted.
  FloatErrorReset();
  for (int k = 0; k < problem.parms.nfit; ++k) SetValue(k, problem.parms.records[k].startValue);
  ++GuessCounter;
}

// Reads the guess counts of "fitglobal": a name that occurs as a whole word
// takes the integer after the first "[" that follows it.
void ReadGuessCounts() {
  // Needs the names expansion first, since record i supplies the name for list entry i. The name
  // is lowered but the arguments are not, so only lower-case text matches. In "dtau[3] tau[5]" the
  // name "tau" is rejected inside "dtau" and then gets 5. A name not found, or a count below 1,
  // gives 1, which means not varied.
  FitParmSet& parms = ProgramFitProblem().parms;
  const std::string& args = DDE_Args;
  for (int i = 0; i < FitParmList.count && i < parms.nfit; ++i) {
    std::string name = parms.records[i].name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int count = 1;
    for (std::size_t at = args.find(name); !name.empty() && at != std::string::npos; at = args.find(name, at + 1)) {
      const bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(args[at - 1]));
      const std::size_t end = at + name.size();
      const bool after = end >= args.size() || !std::isalnum(static_cast<unsigned char>(args[end]));
      if (!before || !after) continue;
      const std::size_t br = args.find('[', end);
      if (br != std::string::npos) count = std::atoi(args.c_str() + br + 1);
      break;
    }
    FitParmList.entries[i].globalGuesses = std::max(count, 1);
  }
}

}  // namespace

void SetFitProgressText(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_progress = text;
}

std::string FitProgressText() {
  std::lock_guard<std::mutex> lock(g_textMutex);
  return g_progress;
}

// The search ends at a stop request (Cancel, Escape) or when the program's
// end asks its job to stop; each trial fit clears the request as it starts.
namespace {
bool SearchStops() { return FitStopRequest.load() != 0 || fit_job::AbortRequested(); }
}  // namespace

// Each level steps the next parameter at or after depth that has more than one guess. A return of
// 1 means either that no such parameter is left, so the caller runs a trial, or that a stop was
// asked for; the caller tells them apart with SearchStops. A return of 0 means this level has
// finished its own points.
int GlobalGrid(int depth) {
  FitParmSet& parms = ProgramFitProblem().parms;
  int k = -1;
  for (int i = depth; i < g_searchCount; ++i)
    if (parms.records[i].guesses > 1) {
      k = i;
      break;
    }
  if (k < 0) return 1;
  if (SearchStops()) return 1;
  const int n = parms.records[k].guesses;
  const double lo = parms.records[k].lower, hi = parms.records[k].upper;
  const double step = (hi - lo) / n;
  // Points lie in the middle of n equal cells: bounds 0 and 10 with 5 guesses give 1, 3, 5, 7 and
  // 9. The last point is half a step below the upper bound, so rounding in the repeated addition
  // does not add or lose one.
  double v = lo + step / 2;
  if (!(hi > v)) return 0;
  for (; v < hi; v += step) {
    SetValue(k, v);
    if (GlobalGrid(k + 1) == 1) {
      if (SearchStops()) {
        // The stop may have come from the job's abort flag alone; this makes it visible to code
        // that checks only the stop request.
        FitStopRequest = 1;
        return 1;
      }
      TrialFit();
      GridProgress();
    }
  }
  return 0;
}

// Guess counts above 1 only select the varied parameters here and, through GuessTotal, set the
// number of trials: counts of 4 and 5 give 20 trials spread over the bounds, not 4 by 5 levels.
int GlobalRandom(int count) {
  FitParmSet& parms = ProgramFitProblem().parms;
  std::vector<int> varied;
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[k].guesses > 1) varied.push_back(k);
  if (parms.nfit < 1 || varied.empty()) {
    ShowErrorBox("No fit parameters set for global fitting.");
    FitStopRequest = 1;
    return 1;
  }
  std::vector<double> x(varied.size());
  SobolNext(-1, x.data());
  for (int i = 0; i < count && !SearchStops(); ++i) {
    SobolNext(static_cast<int>(varied.size()), x.data());
    // Parameters that are not varied start each trial from their value at the beginning of the
    // search.
    for (int k = 0; k < parms.nfit; ++k) SetValue(k, parms.records[k].globalSavedStart);
    // Trial 0 uses the saved starting values and discards its Sobol point, so 20 trials test 19
    // points.
    if (i > 0)
      for (std::size_t j = 0; j < varied.size(); ++j) {
        const int k = varied[j];
        // Maps x from 0..1 to the bounds: with bounds 2 and 10, x = 0.25 gives 4.
        SetValue(k,
                 parms.records[k].lower + (parms.records[k].upper - parms.records[k].lower) * x[j]);
      }
    TrialFit();
    GridProgress();
  }
  if (SearchStops()) {
    FitStopRequest = 1;
    return 1;
  }
  return 0;
}

// Perturbs the base values along the axes in svdAxes, and every 20 trials refits from the best
// values and adapts the scale. GlobalFit must have made its first fit before, since the axes and
// the MSE to beat come from it.
int GlobalAgitation(int count) {
  FitProblem& problem = ProgramFitProblem();
  double blockStart = GlobalBestMSE;
  std::vector<double> w(static_cast<std::size_t>(problem.parms.nfit2), 0.0);
  auto axes = [&]() {
    for (int i = 0; i < problem.parms.nfit2; ++i) {
      const double s =
          problem.svdValues.empty() ? 0.0 : problem.svdValues[static_cast<std::size_t>(i)];
      // The step along an axis is the inverse root of its singular value: 4 gives 0.5. A zero
      // value gives no step instead of a division by zero.
      w[i] = s != 0.0 ? 1.0 / std::sqrt(std::fabs(s)) : 0.0;
    }
  };
  axes();
  char line[200];
  for (int b = 0; b < count; ++b) {
    if (SearchStops()) {
      FitStopRequest = 1;
      return 1;
    }
    if (b > 0 && b % 20 == 0) {
      // A block must lower the best MSE by more than 10 percent to keep the scale: from 1.0, a
      // best of 0.95 changes it. T rises tenfold from 300 to 300000, then restarts at 300 with R
      // ten times larger; once R has also reached its limit, both become 300.
      if (!(GlobalBestMSE < 0.9 * blockStart)) {
        if (AgitationT < kTLimit) AgitationT *= 10;
        else if (AgitationR < kRLimit) {
          AgitationT = kTRestart;
          AgitationR *= 10;
        } else {
          AgitationT = AgitationR = kTRestart;
        }
      }
      ProgramFitProblem().xform.lastWeight = -1;
      ProgramFitProblem().xform.constant = 1;
      incresize_weight = AgitationR;
      for (int k = 0; k < problem.parms.nfit; ++k) SetValue(k, problem.parms.records[k].globalBest);
      int result = 1;
      MarqFit(problem, FitRunOptionsFromCommand(GlobalFitType, 0, 0, 2), FitShowProgress);
      SingularParmReport(problem, 2, &ProgramFitProblem().iterControl.inversion.forceNewAlpha,
                         &result, FitShowProgress);
      axes();
      MarqFit(problem, FitRunOptionsFromCommand(GlobalFitType, 0, 0, 0), FitShowProgress);
      // The refit's MSE replaces the best even if it is higher, so the next block is judged
      // against a fit made with the current incresize_weight.
      GlobalBestMSE = blockStart = ProgramFitProblem().mse;
      for (int k = 0; k < problem.parms.nfit; ++k)
        problem.parms.records[k].globalBest = problem.parms.records[k].agitationBase = Value(k);
      FitGraphRefresh();
    }
    // The floor keeps the steps from vanishing: T = 300 with R = 1000 would give 0.3 but yields 2.
    AgitationF = std::max(AgitationT / AgitationR, 2.0);
    for (int k = 0; k < problem.parms.nfit; ++k)
      SetValue(k, problem.parms.records[k].agitationBase);
    for (int i = 0; i < problem.parms.nfit2; ++i) {
      // Trial 0 has no perturbation and fits from the base values themselves.
      const double e = b == 0 ? 0.0 : RandGauss(0.0, 1.0) * w[i] * AgitationF;
      if (problem.svdAxes.empty()) continue;
      for (int j = 0; j < problem.parms.nfit2; ++j) {
        // The axes count only the free parameters, so freeIndex translates component j into a
        // record index. Column i of svdAxes is one axis.
        const int k = ProgramFitProblem().system.freeIndex[j];
        SetValue(k, Value(k) + e * problem.svdAxes[static_cast<std::size_t>(j)][i]);
      }
    }
    TrialFit();
    std::snprintf(line, sizeof line, "MSE=%.5g (%.5g)   \nT=%.3f, R=%.3f, F=%.3f", g_lastMSE, GlobalBestMSE, AgitationT,
                  AgitationR, AgitationF);
    std::string text = line;
    std::snprintf(line, sizeof line, "\n done with %d guesses\n", GuessCounter);
    text += line;
    for (int k = 0; k < problem.parms.nfit; ++k) {
      std::snprintf(line, sizeof line, "\n  %s = %.5g (%.5g)    ", problem.parms.records[k].name,
                    Value(k), problem.parms.records[k].globalBest);
      text += line;
    }
    SetProgress(text);
  }
  return 0;
}

void GlobalFit() {
  FitParmSet& parms = ProgramFitProblem().parms;
  const int savedMax = ProgramFitProblem().defaults.maxIterations;
  ProgramFitProblem().defaults.maxIterations = GlobalIterations;
  // Saves the values before the first fit changes them; globalSavedStart is what the start values
  // return to at the end.
  for (int k = 0; k < parms.nfit; ++k)
    parms.records[k].globalSavedStart = parms.records[k].agitationBase =
        parms.records[k].globalBest = parms.records[k].startValue = Value(k);
  GlobalBestMSE = 9e99;
  ProgramFitProblem().iterControl.inversion.outcomeSingular = 0;
  GlobalFitFloatMark = 0;
  GlobalFitRunning = 1;
  GuessCounter = 0;
  GuessTotal = 1;
  g_searchCount = GlobalKind == 0 ? std::min(parms.nfit, 25) : parms.nfit;
  if (GlobalKind == 0) parms.nfit = g_searchCount;
  // The product of the guess counts: 3, 1 and 4 give 12. The perturbation search does not use it
  // as its limit.
  for (int k = 0; k < parms.nfit; ++k)
    if (parms.records[k].guesses > 1) GuessTotal *= parms.records[k].guesses;
  incresize_weight = 100.0;
  AgitationR = 100.0;
  ProgramFitProblem().xform.lastWeight = -1;
  ProgramFitProblem().xform.constant = 1;
  ProgramFitProblem().iterSettings.parmScalingState = -1;
  g_header = GlobalKind == 1 ? "\n\nGlobalRandom\n**************************************************"
             : GlobalKind == 2 ? "\n\nGlobalAgitation\n**************************************************"
                               : "\n\nGlobalGrid\n**************************************************";
  ProgramFitRun(FitRunOptionsFromCommand(GlobalFitType, 0, 0, 2));
  // Replaces the 9e99 placeholder, so a trial must beat an ordinary fit from the current values to
  // count as better.
  GlobalBestMSE = ProgramFitProblem().mse;
  FitEngineBusy = 1;
  FitLoopKind = 2;
  if (GlobalKind == 1) GlobalRandom(GuessTotal);
  else if (GlobalKind == 2) GlobalAgitation(999999);
  else GlobalGrid(0);
  incresize_weight = 1.0;
  FitLoopKind = 0;
  ProgramFitProblem().iterSettings.parmScalingState = 0;
  ProgramFitProblem().xform.constant = 0;
  GlobalFitRunning = 0;
  for (int k = 0; k < parms.nfit; ++k) {
    // The model receives the best values, while the start values go back to those from before the
    // search.
    SetValue(k, parms.records[k].globalBest);
    parms.records[k].startValue = parms.records[k].globalSavedStart;
  }
  ErrorBarsCurrent = 0;
  ports::Windows().RepaintModelWindow();
  ProgramFitProblem().defaults.maxIterations = savedMax;
  if (DDE_mode.load() != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Global MSE=%.5f", GlobalBestMSE);
    DDE_Return = text;
  }
  // Both flags were cleared at the start, so one box covers the whole search however many fits had
  // the problem.
  if (ProgramFitProblem().iterControl.inversion.outcomeSingular)
    ShowErrorBox("Singular Matrix for one or more fits");
  if (GlobalFitFloatMark.load()) ShowErrorBox("Floating Point error for one or more fits");
  ProgramFitProblem().iterControl.inversion.outcomeSingular = 0;
  GlobalFitFloatMark = 0;
  FitEngineBusy = 0;
  if (!FitStudyActive.load()) FitWindowBusyEnd();
  // In a direct run this flag is already 0 and no hold is given back: either none was taken, or
  // Start released it when it failed.
  if (GlobalFitThreadActive.load()) {
    // On the job's thread: the models are free again before the search
    // counts as ended.
    EndLongWork();
    GlobalFitThreadActive = 0;
  }
}

// The busy test precedes the assignments, so a refused command can't change the kind or type of a
// running search.
void GlobalFitCmd(int kind, int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (GlobalFitThreadActive.load() || FitThreadActive.load() || FitEngineBusy.load()) return;
  GlobalFitType = type;
  GlobalKind = kind;
  if (DDE_mode.load() != 0) {
    // Remote guess counts need the names first, and must be in the list before the full expansion,
    // because the searches read the records.
    if (FitParmExpandNames(ProgramFitProblem()) == 0) return;
    DDE_GetInt(GlobalIterations, "iter=");
    ReadGuessCounts();
  }
  if (FitParmExpandAll(ProgramFitProblem()) == 0) return;
  if (parms.nfit == 0) {
    ShowErrorBox("No fit parameters defined");
    return;
  }
  FitWindowBusyBegin("Global Fit ...");
  // Set before the thread starts, so GlobalFit finds it set and a second command is refused at
  // once.
  GlobalFitThreadActive = 1;
  FitLoopKind = 0;
  bool started = false;
  // A remote command runs the search directly, so DDE_Return holds the result when the command
  // returns.
  if (DDE_mode.load() == 0) {
    // The search changes the models after the menu command returned: it
    // keeps the command's hold until it ends.
    started = fit_job::Start(GlobalFit);
  }
  if (!started) {
    GlobalFitThreadActive = 0;
    GlobalFit();
  }
}

// Runs a perturbation search with starting scale t, waits for it while messages go on, and then
// makes a final fit of type 6 from the values it left.
void AgitationFit(double t) {
  FitParmSet& parms = ProgramFitProblem().parms;
  AgitationT = t;
  AgitationR = 100.0;
  if (XFormLog) {
    char text[80];
    std::snprintf(text, sizeof text, "AgitationFit T=%g, R=%g", AgitationT, AgitationR);
    LogDiagnose(text);
  }
  GlobalFitCmd(2, 6);
  while (GlobalFitThreadActive.load()) WaitWithMessages(500);
  Fit(6);
  // Repeated after the final fit, so the start values are again those from before the search.
  for (int k = 0; k < parms.nfit; ++k)
    parms.records[k].startValue = parms.records[k].globalSavedStart;
}

// Leaves g_lastMSE and g_header alone: TrialFit and GlobalFit set them before a search shows them.
void FitGlobal_ResetForTests() {
  GlobalKind = 0;
  GlobalFitType = 1;
  GlobalBestMSE = 9e99;
  GuessCounter = 0;
  GuessTotal = 1;
  AgitationT = 300.0;
  AgitationR = 100.0;
  AgitationF = 2.0;
  g_searchCount = 0;
  std::lock_guard<std::mutex> lock(g_textMutex);
  g_progress.clear();
}
