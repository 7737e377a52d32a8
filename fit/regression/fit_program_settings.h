// The settings of the program's fit problem under their program-wide names:
// the settings file, the "Fit Defaults" dialog, the remote commands and the
// data windows set them, and every program fit computes with them. Each is
// the program's problem's own (ProgramFitProblem()); a problem made
// elsewhere has its own.
#pragma once

#include "fit/engine/fit_represent.h"
#include "fit/engine/fit_settings.h"

// The representation and its weights (merit.represent).
extern int& FitWeighting;    // 0..18
extern double& ReflWeight;   // percent
extern double& TransWeight;  // percent
extern int& FitLogIntensity;
// The threads of the grouped merit (defaults.threads): the cores, at most
// kFitThreadsMax.
extern int& FitThreads;
// Points per group of the transformed merit, 2..501 (merit.transform.points).
extern int& XFormPts;
// The next RangeCheck of the program's wavelength list does nothing (and
// clears it): set by the data windows and sorting before they rebuild the
// list (wvls.rangeCheckSuppressOnce).
extern int& RangeCheckSuppressOnce;

// The representation back to its defaults (tests).
void FitRepresent_ResetForTests();
// The threads back to one (tests: the tests of one thread keep their
// one-thread bookkeeping; the merit's own tests choose their counts).
void FitSettings_ResetForTests();
