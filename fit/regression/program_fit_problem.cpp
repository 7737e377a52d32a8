// The program's fit problem on its own, and compiled as a unit of its own:
// the instrument's calibration models (hardware/psg) read its parameter
// records, and a program that links them, such as the controller
// simulator, must not pull in the fit's window, commands and threads with it.
#include <utility>

#include "core/float_error.h"
#include "core/message_boxes.h"
#include "fit/regression/program_fit.h"
#include "model/optics/calc_context.h"

namespace {

// A failed point of the program's fit shows the reason the calculation has
// always shown in a box; its code is already in the program's error flag.
void ShowFitFailure(const CalcStatus& status) {
  if (status.shown) ShowErrorBox(status.reason);
}

// The program's problem keeps its failure state in the program-wide error
// flag: the user's cancel sets it there, and the program's other readers
// (the global search, the data generation, the remote replies) check it
// after a fit or a merit, as they always have. Its run's end is the
// floating-point report.
FitProblem& Bound(FitProblem& problem) {
  problem.failure.Bind(&FloatErrorFlag, &ShowFitFailure, &FloatErrorReport);
  return problem;
}

// One object for the program's life; the fits run one at a time under the
// fit-engine flag. Never destroyed: its normal system's blocks are tracked
// memory, whose list may be gone when the program's globals end.
FitProblem& g_programProblem = Bound(*new FitProblem);

}  // namespace

FitProblem& ProgramFitProblem() { return g_programProblem; }

void ProgramFitProblem_ResetForTests() {
  // The old problem's system goes with `fresh`, its blocks given back; the
  // program's keeps its binding.
  FitProblem fresh;
  g_programProblem = std::move(fresh);
}
