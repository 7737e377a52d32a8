// The spectral and model-access functions of the formula language: oscillator
// terms built from the photon energy E (the imaginary part of the evaluation
// argument) and functions that read values of the running calculation.
//
// The oscillator terms take their shapes from the shared line-shape kernels
// with the argument conventions of the language (absolute values, the small
// floors added to the widths). USER( and FITPARM( read services of the
// optical-system layers and of the fit, which register them; unregistered,
// their step fails (kEqnErrNoService) and the log says once which function
// asked, so the formula yields the language's failure value rather than a
// number.
#pragma once

#include "core/complex.h"

struct CalcContext;
struct EqnMachine;

// The number of arguments of a function of this family, 0 for other codes.
int EqnFunctionArgCount(int code);

// Runs the function `code` on the machine's stack: its arguments start at
// stack index `first` (the first one deepest); the result is written to
// *result (the first argument's slot). 1 on success, else 0 with the
// machine's error set.
int EqnSpectralStep(EqnMachine& m, int code, Complex* result, int first);

// USER( reads the user values of hardware/user_values directly.
void EqnFunctions_ResetForTests();

// The values of the data point cx is calculating: index 1 its time times 60,
// index 2 its stamp value, any other index 0; TransX gives the time value
// and TransY the stamp value whatever the index.
double EqnPointTimeValue(const CalcContext& cx, int index);
double EqnPointTransX(const CalcContext& cx, int index);
double EqnPointTransY(const CalcContext& cx, int index);
