// The application's side of a running fit's events: the interactive
// iteration callback of the fit drivers. The events themselves are the
// engine's (fit/engine/fit_iteration.h).
#pragma once

#include "fit/engine/fit_iteration.h"

// The interactive callback: the parameter selection dialog before a fit of
// some parameters, the fit window's states and repaints, the fit's menus,
// the graph during iterations and after an abandoned run, the end boxes "MSE is less than limit",
// "Change in MSE is less than limit" and "Maximum iterations reached" (normal fits with the
// display, not in a study), and the error boxes (the solve failures and the
// suspected singular parameters not while a global search runs, the latter
// not in a study either).
void FitShowProgress(const FitIterationEvent& event);
