// The merit of the main regression: the mean squared error between measured
// and calculated data for the current parameter values and, on request, the
// curvature matrix alpha = J^T W J and gradient beta = J^T W r from a
// forward-difference Jacobian (the Levenberg-Marquardt normal equations,
// Press et al., Numerical Recipes in C, 2nd ed., section 15.5). Also the
// routines that keep coupled parameters, bounds and functions of time
// consistent before every evaluation.
//
// AccumulateFitArrays is the point-by-point merit (one model evaluation per
// point and per free parameter and point); the grouped merit alpha_pack
// (grouped_merit.h) is the default; MeritEvaluate (grouped_merit.h) picks
// between them.
#pragma once

// Merit modes: 0 the points at the problem's wvls.wvl[index]; 1 all enabled
// points of every slot in use; 2 the last wvls.dynSpectrumPoints points of
// the current slot
// before the merit work's sliceEnd; 3, 4 the merit work's pointFirst and
// pointCount; 5 from pointFirst on; other slot 0 (FitMeritWork of
// fit/engine/group_transform.h). Derivative modes (amode): 0 evaluate;
// 1 derivatives from the stored values; other both.
struct CalcContext;
struct FitMeritWork;
struct FitParmRecord;
struct FitProblem;
struct Model;

// Failure values of the merit.
inline constexpr double kMeritAborted = 1e99;
inline constexpr double kMeritNotFinite = 1.3e99;

// Before a pass that writes the slot's generated set (mode 1 without stored
// derivatives): the problem's set allocated, emptied, with the measured
// set's type, stamps and pass count.
void MeritResetGenerated(const FitProblem& problem, int slot);
// The points [first, last) slot `slot` contributes in merit mode `mode`
// with the problem's point range; mode 5 stops at `capacity`.
void MeritSlotRange(const FitProblem& problem, int slot, int mode, int capacity, int& first,
                    int& last);

// The models prepared for the points in context cx (model/model_prepare.h);
// a failed preparation is the problem's failure. Then, while the problem
// has not failed, the context's caches spoiled.
void MeritPrepareModels(FitProblem& problem, CalcContext& cx, Model* model);

// With the problem's merit work (fit/engine/group_transform.h). A failed
// point is the problem's failure (FitProblem::failure), which ends the
// evaluation with kMeritAborted.
double AccumulateFitArrays(FitProblem& problem, double** alpha, double* beta, int mode, int index,
                           int amode);

// Couplings and bounds of the problem's expanded parameters: every free
// value clamped into its bounds, every coupled value set from its target
// (ratio or offset) and clamped.
void FitParmApplyCoupling(FitProblem& problem);
// The same, and rebuilds the problem's system.freeIndex, parms.nfit2 and
// each record's hasDependents.
void FitParmPrepareFree(FitProblem& problem);
// Sets every parameter driven by a function of time for that time (minutes).
void FitParmApplyTimeFunctions(double time);

// Sets the parameters coupled to the problem's expanded parameter k from
// its value (without clamping when clamp is 0).
void FitParmSetDependents(FitProblem& problem, int k, int clamp);

// True for a slot that takes part in modes 0 and 1: its model is enabled
// for fitting, has a layer, and its experimental set has points (the
// problem's model and set; without a problem the program's).
bool FitSlotInUse(const FitProblem& problem, int slot);
bool FitSlotInUse(int slot);

// The derivative step of an expanded parameter at its current value (the
// plain rule, without the global searches' weight and the quarter-range
// limit, which the grouped merit adds).
double FitDerivStep(const FitMeritWork& wk, const FitParmRecord& parm);
