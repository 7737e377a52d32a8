// The fit-parameter list: what a fit may vary. An entry names a quantity of
// the optical model (a layer parameter, a model option, a thickness or growth
// rate, the optical constants of a layer wavelength by wavelength, an angle
// of incidence, a node of a function of time) with its bounds, derivative
// step and an optional coupling to another entry. FitParmExpand turns the
// list into a fit problem's expanded parameters (FitParmSet of
// fit/engine/fit_arrays.h), one per quantity the fit engine varies.
//
// An entry is identified by (layerIndex, kind, parmIndex, modelIndex). After
// an add no entry of kind 4 or 5 precedes one of another kind; coupling
// targets are list indices kept pointing at the same entry through every
// insertion, removal and reordering; every change first forgets the fit
// results (FitStateInvalidate of fit/engine/fit_arrays.h).
#pragma once
#include "fit/engine/fit_parm_list.h"

struct CalcContext;
struct FitProblem;
struct FitWvlList;

// Add (add nonzero) with the given values, or remove; 1 when the list
// changed, 0 when the entry was already there (add), absent (remove) or the
// capacity could not grow.
int FitParmAddRemove(int layer, int kind, int parm, int model, int add, float lower, float upper,
                     float step, int coupling, float factor);
// The same with the kind's default bounds and step, coupling -1, factor 1.
int FitParmAddRemoveDefault(int layer, int kind, int parm, int model, int add);
void FitParmDefaultBounds(int layer, int kind, int parm, int model, float* lower, float* upper,
                          float* step);
int IsFitParm(int layer, int kind, int parm, int model);
int FitParmSetIndex(int layer, int kind, int parm, int model, int newParm);
int FitParmResetBounds(int layer, int kind, int parm, int model);
// Renumbers layerIndex after a layer was inserted (direction > 0) or deleted
// (direction <= 0) at that position of the model.
void FitParmLayerShift(int layer, int model, int direction);
// 1 when the current model has an entry of that layer whose kind is not
// Thickness.
int FitParmHasLayerParm(int layer);

// Expands the list into the problem's expanded parameters (its records,
// nfit; nfit2 is left at 0 for FitParmPrepareFree): mode -2 names only, -1
// every fit wavelength, n only fit wavelength n. 1 on success, 0 on a
// capacity failure.
int FitParmExpand(FitProblem& problem, int mode);
int FitParmExpandNames(FitProblem& problem);
int FitParmExpandAll(FitProblem& problem);
int FitParmExpandAt(FitProblem& problem, int n);
// The value of the problem's expanded parameter i; 0 outside 0..nfit-1 or
// without an address. The formula language's FITPARM( reads it.
double FitParmValueAt(const FitProblem& problem, int i);
// Every expanded record of the problem up to the capacity to its neutral
// value.
void FitArraysClear(FitProblem& problem);
// Empties the list (count 0) and the problem's expansion of it.
void FitParmList_Clear(FitProblem& problem);
// Makes the per-wavelength table of a layer with an n or k entry (one value
// per fit wavelength, filled from the layer's own optical constants when it
// is made) and sets the layer's per-wavelength fit mode (1 n, 2 k, 3 both);
// 0 when the layer is missing or its table cannot be had.
int FitLayerWvlTablePrepare(CalcContext& cx, const FitWvlList& wvls, int layer, int model);
