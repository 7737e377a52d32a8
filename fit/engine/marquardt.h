// The iteration control of the main Levenberg-Marquardt regression
// (Marquardt, J. SIAM 11 (1963) 431; the arrangement of mrqmin in Press et
// al., Numerical Recipes in C, 2nd ed., section 15.5): solves the damped
// normal equations (alpha_ii scaled by 1 + lamda) for a step, tries it,
// accepts or rejects it and adapts lamda, and in the gamma-tuning states
// also a step-length factor gamma; stops on the iteration limits, a small
// MSE, a small MSE change, a stop request or a failure. A singular matrix is
// handled by the "Singular Matrix Handling" setting, up to solving by the
// singular value inversion of core/svd.h. What the user sees of it goes
// through the iteration callback (fit/engine/fit_iteration.h).
#pragma once

#include "fit/engine/fit_iter_control.h"

// The iteration of the problem with its iteration control
// (problem.iterControl). first: compute curvature matrix and gradient before
// the first solve; stopped: set to 1 on convergence of the MSE change or a
// stop request. 1 normal end, 0 failure; the control's stop says why it
// ended. The rescaling stage moves the problem's
// iterSettings.parmScalingState, the merit is evaluated with its merit work
// into its mse, each iteration counted in its iter; the limits are its
// defaults.
int FIT_ITER_CONTROL(FitProblem& problem, int first, int* stopped);
