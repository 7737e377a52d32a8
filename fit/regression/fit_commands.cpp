/*
 * Remote commands enter the regression here: a handler reads its keys, starts a fit, an MSE
 * calculation or a results copy, and the answer is left in DDE_Return. Normal, extended and
 * point-by-point fits share one path that drops the request while a fit is active, clears the last
 * abort code, runs, and then turns a nonzero code into an error reply. The code must be cleared
 * before the run, or an earlier failure would be reported for a fit that went well. The cancel
 * handler goes the other way and passes the user's wish to stop to a running fit.
 */
#include "fit/regression/fit_commands.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "core/float_error.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/window_port.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_global.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/fit_results.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/group_transform.h"
#include "fit/engine/grouped_merit.h"
#include "fit/engine/marquardt.h"
#include "fit/engine/merit.h"
#include "fit/regression/program_fit.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "platform/ui/input.h"
#include "remote/dde_args.h"
#include "fit/regression/fit_program_settings.h"

namespace {

bool ReplyIsError() { return DDE_Return.rfind("Error:", 0) == 0; }

// A fit whose run failed without a message of its own (a failed point
// calculation that the floating-point report does not name) answers with
// the reason instead of "OK".
void ReportFailedRun() {
  // A message set during the run is more specific than the abort code, so it is kept.
  if (ReplyIsError()) return;
  if (ProgramFitProblem().lastSummary.abortCode == 1)
    DDE_Return = "Error: Floating Point Error #12";
  else if (ProgramFitProblem().lastSummary.abortCode != 0 && FitInterruptOutcome.load() != 2) {
    // Interrupt outcome 2 is left out of this branch, so such a run keeps its reply although its
    // abort code is nonzero.
    char text[120];
    std::snprintf(text, sizeof text, "Error: the model calculation failed (code %d)",
                  ProgramFitProblem().lastSummary.abortCode);
    DDE_Return = text;
  }
}

// The type goes straight to Fit: 1 normal, 6 extended, 0 point by point. A dropped request returns
// before the abort code is touched, so the running fit's summary is not disturbed.
void RunFit(int type) {
  if (FitThreadActive.load() || FitEngineBusy.load()) return;  // a second fit is dropped
  ProgramFitProblem().lastSummary.abortCode = 0;
  Fit(type);
  ReportFailedRun();
}

}  // namespace

void FitNormalCmd() { RunFit(1); }
void FitExtendedCmd() { RunFit(6); }

void FitGlobalCmd() {
  ProgramFitProblem().lastSummary.abortCode = 0;
  GlobalFitCmd(0, 1);
}

// Settings are stored as they are read, ahead of the busy test, so they stay changed even when the
// calculation itself is refused.
void CalcMseCmd() {
  int v = 0;
  if (DDE_GetInt(v, "oldalphapack=")) ProgramFitProblem().merit.oldMerit = v;
  if (DDE_GetInt(v, "oldstyle=")) ProgramFitProblem().merit.oldMerit = v;
  if (DDE_GetInt(v, "ftalphapack=")) {
    ProgramFitProblem().merit.transform.on = v;
    // Only the graph slot is capped: with 12 the switch holds 12 and the slot 9.
    ProgramFitProblem().merit.transform.graphSlot = v > 9 ? 9 : v;
  }
  DDE_GetDouble(ProgramFitProblem().merit.transform.weight, "ftalphapackweight=");
  DDE_GetInt(ProgramFitProblem().merit.transform.returnSlot, "ftalphapackreturnchannels=");
  DDE_GetInt(ProgramFitProblem().merit.transform.zones, "ftalphapacknzones=");
  DDE_GetInt(XFormPts, "maxinside=");
  DDE_GetInt(ProgramFitProblem().merit.transform.peakedness, "ftalphapackpeakedness=");
  if (DDE_GetInt(v, "ftalphapackweightingmode=")) FitWeighting = v;
  DDE_GetInt(ProgramFitProblem().merit.layerCacheOff, "layercacheoff=");
  FitIterSettings& iteration = ProgramFitProblem().iterSettings;
  DDE_GetInt(iteration.parmScaling, "parmscaling=");
  DDE_GetInt(iteration.parmScalingState, "parmscalingstate=");
  DDE_GetDouble(iteration.parmScalingAdjust, "parmscalingadjust=");
  DDE_GetDouble(iteration.parmScalingMax, "parmscalingmax=");
  DDE_GetDouble(iteration.parmScalingTest, "parmscalingtest=");
  int count = 0, amode = 0;
  // Without "timed=" both numbers stay 0, whatever "loop=" or "amode=" say.
  if (DDE_HasKey("timed=")) {
    DDE_GetInt(count, "loop=");
    DDE_GetInt(amode, "amode=");
  }
  if (FitThreadActive.load() || FitEngineBusy.load()) {
    ShowErrorBox("A fit is running");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  CalcMSE(count, amode);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // An error reply must stay as it is; the timing is appended to a good one only.
  if (ReplyIsError()) return;
  char text[160];
  std::snprintf(text, sizeof text, ", time=%.3f ms, loop=%d, amode=%d, oldstyle=%d, ftalphapack=%d",
                ms, count, amode, ProgramFitProblem().merit.oldMerit,
                ProgramFitProblem().merit.transform.on);
  DDE_Return += text;
}

void FitCopyCmd() {
  // FitResultsCopy runs with mode 0 here, unlike in FitGetCmd, which leaves the mode alone. The
  // old mode is put back for the rest of the command.
  const int saved = DDE_mode.exchange(0);
  FitResultsCopy();
  DDE_mode = saved;
}

void FitGetCmd() { FitResultsCopy(); }

void FitGetLogCmd() {
  // In any other window state nothing is copied or logged and the reply is left alone.
  if (FitWindowState.load() != 4) return;
  FitResultsCopy();
  LogMessageS(DDE_Return);
}

void CorrelationMatrixCmd() {
  std::string file;
  if (DDE_HasKey("file=") && !DDE_GetFileName(file, "file=")) return;  // cut short: refused
  FitResultsToFile(file, DDE_HasWord("values") ? 1 : 0, DDE_HasWord("errorbars") ? 1 : 0);
}

void FitPtByPtCmd() { RunFit(0); }

void FitLastPointCmd() {
  if (FitThreadActive.load() || FitEngineBusy.load())
    return;  // a fit runs: dropped like a second fit
  ProgramFitProblem().lastSummary.abortCode = 0;
  FitLastPoint();
  ReportFailedRun();
}

LRESULT FitCancelCommandHandler(UINT msg, WPARAM wp, LPARAM) {
  constexpr UINT kCommand = 0x0111;  // WM_COMMAND
  if (msg != kCommand) return 1;
  // The low word of wParam carries the command id; the high word is the notification code.
  const int id = static_cast<int>(wp & 0xffff);
  if (id != 5009 && id != 5025) return 1;
  // The high bit of GetKeyState means the key is down. With no fit running the command still
  // counts as taken and does nothing.
  if (FitThreadActive.load() || FitEngineBusy.load() || GlobalFitThreadActive.load())
    FitCancelCheck(id, id == 5009 && ((platform::GetKeyState(VK_CONTROL) & 0x8000) != 0 ||
                                      ports::Windows().ShiftHeld()));
  return 0;
}
