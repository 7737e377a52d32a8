// The fit wavelength list: the sorted distinct wavelengths of all
// experimental data (relative tolerance WvlTolerance), up to five distinct
// angles of incidence with the fitted angle the calculation uses for each,
// and the range of the points' times. Without data the list comes from the
// settings ranges. Also the check that the layers' tabulated optical
// constants cover the selected range.
//
// The list is a problem's own (FitWvlList of fit_arrays.h, FitProblem::wvls);
// every routine here takes the list it works on.
#pragma once

#include "fit/engine/fit_arrays.h"

struct CalcContext;

// Rebuilds the list. reinterpolate nonzero carries every layer's
// per-wavelength table onto the new list when it changed; quiet non-null
// leaves out the busy cursor, the repaints and the final range selection or
// range check.
void BuildWavelengthList(FitWvlList& list, int reinterpolate, const void* quiet);
// 1 when abs(a x WvlTolerance) > abs(a - b).
int RelNearEqual(const float* a, const float* b);
// Warns about layers whose tabulated optical constants do not cover the
// selected range; 1 when a warning was shown.
int RangeCheck(FitWvlList& list);
// The selected wavelengths in list order (Angstrom).
int FitSelectedWavelengths(const FitWvlList& list, double* out, int room);

// Copies the list into the calculation's wavelength list and grid, so that
// the layers' per-wavelength tables are read at the same indices.
void FitWavelengths_PublishToCalc(const FitWvlList& list, CalcContext& cx);

// Empties the list and the angles, and the program's context's wavelength
// grid (tests).
void FitWavelengths_ResetForTests(FitWvlList& list);
