// The fit-parameter list's expansion. A list says what a fit may vary: an entry names a quantity of
// the optical model (a layer parameter, a model option, a thickness or growth
// rate, the optical constants of a layer wavelength by wavelength, an angle
// of incidence, a node of a function of time) with its bounds, derivative
// step and an optional coupling to another entry. FitParmExpand turns the
// list into a fit problem's expanded parameters (FitParmSet of
// fit/engine/fit_arrays.h), one per quantity the fit engine varies.
//
// The expansion puts the list's n and k entries (kinds 4 and 5) last,
// keeping every coupling pointing at the entry it named. The list's edits
// are the fit application's (fit/regression/program_fit_parms.h).
#pragma once
#include "fit/engine/fit_parm_list.h"

struct CalcContext;
struct FitProblem;
struct FitWvlList;

// Expands the problem's list (FitProblem::list; none, nothing) into its expanded parameters (its
// records, nfit; nfit2 is left at 0 for FitParmPrepareFree): mode -2 names only, -1 every fit
// wavelength, n only fit wavelength n. 1 on success, 0 on a capacity failure.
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
// Empties the problem's list (count 0) and its expansion of it.
void FitParmList_Clear(FitProblem& problem);
// Makes the per-wavelength table of a layer with an n or k entry in the list (one value
// per fit wavelength, filled from the layer's own optical constants when it
// is made) and sets the layer's per-wavelength fit mode (1 n, 2 k, 3 both);
// 0 when the layer is missing or its table cannot be had.
int FitLayerWvlTablePrepare(CalcContext& cx, const FitWvlList& wvls, const FitParmListRecord* list,
                            int layer, int model);
