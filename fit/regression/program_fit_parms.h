// The program's fit-parameter list and its edits: what the fit window, its
// dialogs, the remote commands, the environment file and the layer editor
// add, remove and renumber. The program's fit problem expands this list
// (ProgramFitProblem().list names it).
//
// An entry is identified by (layerIndex, kind, parmIndex, modelIndex). After
// an add no entry of kind 4 or 5 precedes one of another kind; coupling
// targets are list indices kept pointing at the same entry through every
// insertion, removal and reordering; every change first forgets the fit
// results (FitStateInvalidate of fit/engine/fit_arrays.h).
#pragma once
#include "fit/engine/fit_parm_list.h"

// The program's list; sized by every growth of the fit arrays.
extern FitParmListRecord FitParmList;
// Frees the program's list (tests).
void FitParmList_ResetForTests();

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
