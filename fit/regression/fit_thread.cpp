/*
 * Takes a fit from the command to its recorded outcome. Fit refuses a second start, raises the
 * busy state and runs FitThread on a worker, or on the calling thread during a remote command or
 * when no worker starts. FitThread picks the normal or the wavelength fit, fills FitOutcome and
 * lowers the busy state. FitThreadActive tells it which way it was started and is what FitWaitIdle
 * watches, so a worker clears it last.
 */
#include "fit/regression/fit_thread.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core/app_busy.h"
#include "core/command_lock.h"
#include "core/float_error.h"
#include "core/graph_port.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/shell_state.h"
#include "core/time_utils.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_job.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_window.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "model/optics/model.h"
#include "platform/ui/work_status.h"

std::atomic<int> FitThreadActive{0};
std::atomic<int> GlobalFitThreadActive{0};
std::atomic<int> FitLoopKind{0};
std::atomic<int> FitStudyHalt{0};
FitOutcomeRecord FitOutcome;

namespace {

std::mutex g_titleMutex;
std::string g_title = "Fit";  // guarded by g_titleMutex
std::uint32_t g_lastRepaint = 0;
bool g_repaintStored = false;

void SetTitle(const char* title) {
  std::lock_guard<std::mutex> lock(g_titleMutex);
  g_title = title;
}

void FitThreadTrace(const char* text) {
  if (ProgramFitProblem().merit.diagnose & 1) LogDiagnose(text);
}

}  // namespace

const char* FitWindowTitle() {
  // Each thread has its own copy, so the returned pointer survives a title change by another
  // thread, but only until the same thread asks again.
  static thread_local std::string copy;
  std::lock_guard<std::mutex> lock(g_titleMutex);
  copy = g_title;
  return copy.c_str();
}

void FitWindowSetTitle(const char* title) { SetTitle(title); }

void FitGraphRefresh() {
  ports::Graphs().Refresh();
  ports::Windows().RepaintModelWindow();
}

void FitRebuildMenus() { ports::Shell().RebuildMenus(); }

void FitRepaintDataWindows() {
  ports::Graphs().Refresh();
  ports::Windows().RepaintModelWindow();
}

void FitWindowBusyBegin(const char* title) {
  // FitWindowBusyEnd makes the same test, so the study flag must not change between the two calls,
  // or the busy state is raised without being lowered or the reverse.
  if (FitStudyActive.load()) return;
  LongOperationMode = 1;
  platform::SetWorkStatus("");  // the end of the fit before is no news now
  SetTitle(title);
  if (!MenusDisabled.load()) ports::Shell().ShowCancelBar(1);
  AppBusyOn();
  // Clears a stop left from an earlier fit, which would otherwise end this one early. During a
  // study this line isn't reached, and the request stands.
  FitStopRequest = 0;
}

void FitWindowBusyEnd() {
  if (FitStudyActive.load()) return;
  SetTitle("Fit");
  AppBusyOff();
  LongOperationMode = 0;
  ports::Shell().RebuildMenus();
}

void FitWindowRefresh() {
  const int state = FitWindowState.load();
  if (FitLoopKind.load() > 0 && (state == 2 || state == 3)) {
    const std::uint32_t now = TickMs();
    // The first call only starts the clock and paints nothing. A tick smaller than the stored one
    // means that the counter has wrapped, and the interval starts afresh.
    if (!g_repaintStored || now < g_lastRepaint) {
      g_lastRepaint = now;
      g_repaintStored = true;
      return;
    }
    // Limits repaints within a loop of fits to one per 125 ms: after a repaint at tick 1000, a
    // call at 1100 is dropped and one at 1125 paints. Other window states skip this test, so final
    // results appear at once.
    if (now - g_lastRepaint < 125) return;
    g_lastRepaint = now;
  }
  // The window paints what the holder of the fit arrays published.
  FitWindowPublish();
}

void NormalFit(int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  // A study skips the expansion, so its parameters must be expanded before it calls this.
  // Otherwise an expansion returning 0 ends the fit with no message from here.
  if (!FitStudyActive.load() && FitParmExpandAll(ProgramFitProblem()) == 0) return;
  if (parms.nfit <= 0) {
    ShowErrorBox("No fit parameters defined");
    return;
  }
  ProgramFitRun(FitRunOptionsFromCommand(type, 0, 1, 0));
  ProgramFitProblem().xformInUse = 0;
  ProgramFitProblem().xformTransform1 = 0;
  if (ProgramFitProblem().merit.ndata > 0) FitGenerationLabel();
  DataSet& exp = ExpData[CurrentDataSlot];
  DataSet& gen = GenData[CurrentDataSlot];
  // Done for the current data slot even without data points, when the labelling above is skipped.
  gen.mode = exp.mode;
  gen.modeExtra = exp.modeExtra;
  FitRepaintDataWindows();
}

void FitThread(int type) {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitThreadTrace("starting FitThread()");
  if (type == 1 || type == 6) {
    NormalFit(type);
  } else {
    // A positive loop kind makes FitWindowRefresh limit its repaints while the series of fits
    // runs.
    FitLoopKind = 1;
    WvlFit(type);
    FitLoopKind = 0;
  }
  FitThreadTrace("done fitting in FitThread()");
  // The record is completed before FitThreadActive falls, so a caller returning from FitWaitIdle
  // after a worker's fit finds the values of that fit.
  FitOutcome.mse = ProgramFitProblem().mse;
  FitOutcome.mse0 = ProgramFitProblem().merit.c0;
  FitOutcome.iterations = ProgramFitProblem().iter;
  FitOutcome.maxIterations = ProgramFitProblem().defaults.maxIterations;
  FitOutcome.stopRequested = FitStopRequest.load();
  // A cancel in mid-iteration takes precedence over the abort code of the last fit's own summary.
  FitOutcome.abortState = FitInterruptOutcome.load() != 0
                              ? FitInterruptOutcome.load()
                              : ProgramFitProblem().lastSummary.abortCode;
  FitOutcome.altInversion = ProgramFitProblem().iterControl.inversion.useAlt;
  FitOutcome.ndata = ProgramFitProblem().merit.ndata;
  FitOutcome.nfit = parms.nfit;
  FitOutcome.nfit2 = parms.nfit2;
  FitWindowBusyEnd();
  // Set only on the worker. A fit on the calling thread finds it cleared and leaves the long work
  // to its caller.
  if (FitThreadActive.load()) {
    EndLongWork();  // the models are free again before the fit counts as ended
    FitThreadActive = 0;
    return;  // the worker ends with this return
  }
  FitThreadTrace("leaving FitThread()");
}

void Fit(int type) {
  if (FitThreadActive.load() || FitEngineBusy.load()) return;
  const int dynamic = ExpData[CurrentDataSlot].mode;
  // Type 0 and the data modes 1 and 6 pass with an empty list here; NormalFit makes its own check
  // after the expansion.
  if (FitParmList.count == 0 && type != 0 && dynamic != 1 && dynamic != 6) {
    ShowErrorBox("No fit parameters defined");
    return;
  }
  FitInterruptOutcome = 0;
  FitWindowBusyBegin("Fitting Data ...");
  // Raised before the worker starts: set afterwards, it could overwrite the zero of a fit that had
  // already finished and block every later one.
  FitThreadActive = 1;
  FitLoopKind = 0;
  bool started = false;
  if (DDE_mode.load() == 0) {
    // The key or menu command that started the fit returns at once; the fit
    // keeps its hold of the command lock, so other commands are answered
    // busy until it ends.
    started = fit_job::Start([type] { FitThread(type); });
  }
  // Reached during a remote command, which thus gets its fit finished on return, and when the
  // worker could not start. The flag is cleared first so that FitThread doesn't end long work that
  // no worker holds.
  if (!started) {
    FitThreadActive = 0;
    FitThread(type);
  }
  FitThreadTrace("leaving Fit()");
}

bool FitWaitIdle(int timeoutMs) {
  // The steady clock keeps the deadline independent of changes to the system time. The flags are
  // tested before the deadline, so an idle fit gives true even with a timeout of 0.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (FitThreadActive.load() || GlobalFitThreadActive.load()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The fit thread's boxes and repaints run on this thread: keep pumping.
    WaitWithMessages(5);
  }
  return true;
}

void FitThread_ResetForTests() {
  // Stores the flags without stopping a worker, so no fit may be running: the outcome record and
  // the repaint times are written without a lock.
  for (auto* f : {&FitThreadActive, &GlobalFitThreadActive, &FitLoopKind, &FitStudyHalt})
    f->store(0);
  FitOutcome = FitOutcomeRecord{};
  SetTitle("Fit");
  g_lastRepaint = 0;
  g_repaintStored = false;
}
