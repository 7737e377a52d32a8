// One fit of the main regression from the current values of the expanded
// parameters. MarqFitRun is the entry of every fit driver: it waits for and
// holds the fit-engine flag, calls MarqFit and then forms the covariance,
// the error bars and the suspected-singular report. MarqFit prepares and
// clamps the iteration settings and runs the data-transform ("xform") outer
// loop around the Marquardt iterations. calcmse_core and CalcMSE evaluate
// the merit once without fitting.
#pragma once

// Data-transform settings of the outer loop (section "Fit"; keys of
// "calcmse").
struct FitXformSettings {
  int use = 0;                // the transform is used
  double start = 1.0;         // first transform weight
  double stop = 0.001;        // below this weight the transform ends
  double finalWeight = 0.0;   // weight of the finishing passes
  double adjust = 0.1;        // factor of the weight per pass
  int constant = 0;           // keep one transform weight
  double lastWeight = -1.0;   // the constant transform's weight (negative: none yet)
  int nowWeight = -1;         // fit-weighting mode while transforming (-1 keep)
  int svdmapdo = 0;           // alternative inversion when the transform ends
  int mode = 0;               // "XFormMode" (traced only)
  int extendedUse = 0;        // extended fits use the transform
  int transform1 = 0;         // the toggle "Data &Transform #1"
};
extern FitXformSettings FitXform;
extern double FitXformNow;       // the current transform weight
extern int FitXformInUse;        // the transform-in-use flag of this fit
extern int FitXformTransform1;   // "Data &Transform #1" for this fit
extern double FitScalingLimit;   // the rescaling stage's MSE-change limit

// 1 when the fit ran and ended normally, 0 otherwise. type: 1 normal, 6
// extended, 0 one wavelength, 2 one dynamic slice, 4 one scan group.
// runMode: 0 fit; 2 merit and covariance only; positive turns display off.
int MarqFitRun(int type, int index, int display, int runMode);
int MarqFit(int type, int index, int display, int runMode, int* done);
void SingularParmReport(int type, int index, int display, int runMode, int* forceAlt, int* result);
void calcmse_core(int count, int amode);
void CalcMSE(int count, int amode);

// The parameter-selection dialog before a fit (template "FIT_FITSELECT_DLG";
// its owner registers it). 0 when cancelled. Unset, every parameter is fit.
using FitSelectDialogFn = int (*)();
void SetFitSelectDialog(FitSelectDialogFn fn);

// Singular values and axes of the last mode-2 alternative inversion (the
// perturbation search reads them).
extern double* FitSvdVector;
extern double** FitSvdMatrix;

// Registers the merit's work-array step with the fit arrays' allocation and
// the engine flag with the parameter expansion (start-up).
void FitMerit_Startup();

void FitRun_ResetForTests();
