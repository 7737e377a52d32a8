// One fit problem of the main regression: the writable state a fit run
// works on, held in one object that the run takes by reference instead of
// in globals of the numerics. The program keeps one (ProgramFitProblem of
// fit/regression/program_fit.h); a test or a second job may make its own.
//
// So far it holds the expanded parameters' records and their counts
// (parms: nfit, nfit2), the iteration's settings and control, the transform
// loop's settings and state, the merit's work (the group transform's
// settings and arrays, the per-point arrays, the grouped merit's work sets
// and worker contexts, the last evaluation's results), the singular values
// of the last alternative inversion, the summary of the last run and the
// current merit and iteration; the last evaluation's data count is the
// merit work's (merit.ndata); the normal equations of its free parameters
// are its own (system), and so are its wavelength list, angles and point
// list (wvls), and it names the models, data sets and calculation context its
// merit computes with (sources: the program's unless given). A problem that
// is being fitted refuses a second fit of itself (busy). Its settings are
// its own too (the representation, the merit's threads, the transform's
// group length, the trace switch), and so are its error bars' state, the
// derivative-step weight and its calculation's failure state (failure): a
// point failing in another problem neither stops nor marks its fit. What a
// run obeys and keeps (the stop and abort requests, the engine flag, the
// fit window's flags) comes with the run's options (FitRunFlags), so two
// problems of their own are fitted at once.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "fit/fit_stop.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_failure.h"
#include "fit/engine/fit_parm_list.h"
#include "fit/engine/fit_settings.h"
#include "fit/engine/group_transform.h"
#include "fit/engine/fit_iter_control.h"

// What one fit did.
struct FitSummary {
  int result = 0;                              // 1 when the fit ran and ended normally, 0 otherwise
  int done = 0;                                // the fit got past its start: the end work applies
  int iterations = 0;                          // iterations done (iter)
  double startMse = 0.0;                       // merit of the last pass's start
  double mse = 0.0;                            // merit at the end
  FitStopReason stop = FitStopReason::NotRun;  // why the last iteration ended
  // The calculation's failure state at the run's end (the problem's
  // failure: its code and reason), kept before the run clears it.
  int abortCode = 0;
  std::string abortReason;
};

struct CalcContext;
struct DataSet;
struct Model;

// What the merit computes with: the models (kModelCount, the model of data
// slot s is models[s]), the experimental and generated data sets (kDataSlots
// each), the data slot the single-slot merit modes use and the calculation
// context the points are computed in. Each left unset is the program's: the
// models Models, the sets ExpData and GenData, the slot CurrentDataSlot and
// the context of the calling thread (CalcCx()). A problem given all of its
// own shares nothing of them with the program's.
struct FitSources {
  Model* models = nullptr;
  DataSet* expData = nullptr;
  DataSet* genData = nullptr;
  int slot = -1;
  CalcContext* cx = nullptr;
};

// Set while a fit of the problem runs: a second fit of the same problem is
// refused. A move leaves both ends free (a problem is moved only while
// nothing fits it).
struct FitBusyFlag {
  std::atomic<int> held{0};
  FitBusyFlag() = default;
  FitBusyFlag(FitBusyFlag&&) noexcept {}
  FitBusyFlag& operator=(FitBusyFlag&&) noexcept {
    held = 0;
    return *this;
  }
  // True when it was free and is now held.
  bool TryHold() {
    int expected = 0;
    return held.compare_exchange_strong(expected, 1);
  }
  void Release() { held = 0; }
};

// Data-transform settings of the outer loop (section "Fit"; keys of
// "calcmse").
struct FitXformSettings {
  int use = 0;               // the transform is used
  double start = 1.0;        // first transform weight
  double stop = 0.001;       // below this weight the transform ends
  double finalWeight = 0.0;  // weight of the finishing passes
  double adjust = 0.1;       // factor of the weight per pass
  int constant = 0;          // keep one transform weight
  double lastWeight = -1.0;  // the constant transform's weight (negative: none yet)
  int nowWeight = -1;        // fit-weighting mode while transforming (-1 keep)
  int svdmapdo = 0;          // alternative inversion when the transform ends
  int mode = 0;              // "XFormMode" (traced only)
  int extendedUse = 0;       // extended fits use the transform
  int transform1 = 0;        // the toggle "Data &Transform #1"
};

struct FitProblem {
  // The fit-parameter list its expansion reads (the program's problem names
  // the program's list); none, the expansion has nothing to expand. Not
  // owned: the list outlives the problem.
  FitParmListRecord* list = nullptr;
  // The expanded parameters: one record each (filled by the expansion of
  // the list), nfit of them, nfit2 free.
  FitParmSet parms;
  // The fit wavelengths and their selection, the angles of incidence (the
  // expanded angle parameters point into wvls.angleValue), the range of the
  // points' times and the point list of a point-by-point fit.
  FitWvlList wvls;
  // The models, data sets, slot and context the merit computes with.
  FitSources sources;
  FitBusyFlag busy;
  // Why its merit and fit stop: the first failure of its calculation, a
  // cancel or an abort (fit/engine/fit_failure.h).
  FitFailure failure;
  // The iterations' limits and the singular-matrix handling (the "Fit
  // Defaults"; the program's problem holds the user's).
  FitDefaultSettings defaults;
  // The iteration's settings (section "Fit"). The rescaling stage's state
  // (parmScalingState) moves during a fit and carries over to the next one,
  // which is why the settings live with the problem and not in the options.
  FitIterSettings iterSettings;
  FitIterControl_Class iterControl;
  // The merit's work: the group transform's settings and arrays.
  FitMeritWork merit;
  // The normal equations of the free parameters: gradient, step, curvature
  // (after a fit the covariance) and the alternative inversion's arrays,
  // sized by the capacity growth.
  FitNormalSystem system;
  // The data-transform loop: its settings and the run's state.
  FitXformSettings xform;
  double xformNow = 0.0;      // the current transform weight
  int xformInUse = 0;         // the transform is used in this fit
  int xformTransform1 = 0;    // "Data &Transform #1" for this fit
  double scalingLimit = 0.0;  // the rescaling stage's MSE-change limit
  // Singular values and axes of the last mode-2 alternative inversion, one
  // row an axis (the perturbation search reads them); empty before one ran.
  std::vector<double> svdValues;
  std::vector<double> svdData;
  std::vector<double*> svdAxes;
  FitSummary lastSummary;  // the summary of the last MarqFitRun
  // system.da holds the error bars of the covariance in its alpha, made at
  // these values of the free parameters (expanded index, value).
  int errorBarsCurrent = 0;
  std::vector<std::pair<int, double>> errorBarValues;
  // The iteration of the running (or last) fit and the current merit: the
  // last evaluation's, or the best so far while iterating.
  int iter = 0;
  double mse = 0.0;
  // The merit at the start of the last pass, shown beside the start values
  // (a substrate that fits itself sets it too).
  double startMse = 0.0;
};
