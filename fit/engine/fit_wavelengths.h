// The fit wavelength list: the sorted distinct wavelengths of all
// experimental data (relative tolerance WvlTolerance), up to five distinct
// angles of incidence with the fitted angle the calculation uses for each,
// and the range of the points' times. Without data the list comes from the
// settings ranges. Also the check that the layers' tabulated optical
// constants cover the selected range.
#pragma once

struct CalcContext;

// The selected index range of the list.
extern int FitWvlFirst;
extern int FitWvlLast;
inline constexpr int kFitMaxAngles = 5;
extern float FitAngleNominal[kFitMaxAngles];  // degrees, ascending
extern double FitAngleValue[kFitMaxAngles];   // the fit parameters "Angle%d"
extern double FitTimeMin;
extern double FitTimeMax;
// The list length reached after the last point of a dynamic set.
extern int DynSpectrumPoints;
// Set by the data windows and sorting before they rebuild the list: the next
// RangeCheck does nothing (and clears it).
extern int RangeCheckSuppressOnce;

// Rebuilds the list. reinterpolate nonzero carries every layer's
// per-wavelength table onto the new list when it changed; quiet non-null
// leaves out the busy cursor, the repaints and the final range selection or
// range check.
void BuildWavelengthList(int reinterpolate, const void* quiet);
// 1 when abs(a x WvlTolerance) > abs(a - b).
int RelNearEqual(const float* a, const float* b);
// Warns about layers whose tabulated optical constants do not cover the
// selected range; 1 when a warning was shown.
int RangeCheck();
// The selected wavelengths in list order (Angstrom).
int FitSelectedWavelengths(double* out, int room);

// Copies the list into the calculation's wavelength list and grid, so that
// the layers' per-wavelength tables are read at the same indices.
void FitWavelengths_PublishToCalc(CalcContext& cx);

// Empties the list and the angles (tests).
void FitWavelengths_ResetForTests();
