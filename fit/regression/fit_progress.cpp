/*
 * Turns the events of a running fit into window repaints, status texts, message boxes and the
 * parameter selection dialog. One callback handles every kind and answers the fit only through the
 * event's proceed pointer. Which output appears depends on the event's display, quiet and mode
 * fields and on whether a study, a global search or a remote command is running.
 */
#include "fit/regression/fit_progress.h"

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/run_flags.h"
#include "core/ui_handles.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_dialogs.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_thread.h"
#include "platform/ui/work_status.h"

void FitShowProgress(const FitIterationEvent& e) {
  using Kind = FitIterationEvent::Kind;
  switch (e.kind) {
    case Kind::PassStart:
    case Kind::IterationsStart:
      if (!e.display) return;
      // The state is set before the refresh so that the repaint shows the new one.
      FitWindowState = e.kind == Kind::PassStart ? 5 : 1;
      FitWindowRefresh();
      return;
    case Kind::Trial:
      if (!e.display) return;
      FitWindowState = 2;
      FitWindowRefresh();
      if (e.mode == 1 && GraphFitIterations) FitGraphRefresh();
      return;
    case Kind::Stopped: {
      // Stop reasons other than the three below also pass without any text.
      if (e.quiet || e.mode != 1 || !e.display || FitStudyActive.load()) return;
      // A fit that ended as it should (converged) says so on the status line
      // at the main window's foot, which asks for no click after every fit.
      if (e.stop == FitStopReason::MeritLimit)
        platform::SetWorkStatus("Fit: MSE is less than limit");
      else if (e.stop == FitStopReason::MeritChange || e.stop == FitStopReason::NoProgress)
        platform::SetWorkStatus("Fit: Change in MSE is less than limit");
      return;
    }
    case Kind::Refused: ShowErrorBox(e.message); return;
    case Kind::SolveFailed:
      // During a global search a failed solve stays silent, so the search is not held up by a box.
      if (GlobalFitRunning.load() == 0) ShowErrorBox(e.message);
      return;
    case Kind::PrepareFailed: ShowErrorBoxFlag(e.message, 1); return;
    case Kind::IterationLimit:
      if (e.mode == 1 && e.display && !FitStudyActive.load())
        ShowInfoBox("Maximum iterations reached");
      return;
    case Kind::SuspectedSingular:
      if (GlobalFitRunning.load() == 0 && !FitStudyActive.load()) ShowErrorBox(e.message);
      return;
    case Kind::SelectionCheck:
      // A remote command has no one to pick the parameters: its fit runs.
      if (DDE_mode.load() != 0) return;
      // Only a dialog result of 0 writes to proceed; otherwise the caller's value stands. Without
      // a proceed pointer the dialog is not shown at all.
      if (e.proceed != nullptr && FitSelectDlg_Show(BoxOwnerWindow()) == 0) *e.proceed = false;
      return;
    case Kind::MenusChanged: FitRebuildMenus(); return;
    case Kind::RunEnded:
      if (e.display) FitWindowRefresh();
      return;
    case Kind::RunAbandoned:
      if (!e.display) return;
      FitWindowRefresh();
      if (e.mode == 1 && GraphFitIterations) FitGraphRefresh();
      return;
  }
}
