// The point-by-point store: one column per fitted part of a point-by-point
// fit (or per time point of an acquisition's fit history), each holding every
// expanded parameter's value and error bar and the MSE last, with the data
// point the column belongs to and the rows' names. The fit window, its
// parameter plot, the graphs and the remote commands read it.
//
// The fit engine sizes it with its work arrays, forgets its results with
// the rest of the fit state and frees it with the whole memory, but only
// through the hook the program installs (PtByPtStore_Install, part of the
// fit's start-up): the engine itself holds nothing of it. Its blocks are
// tracked blocks (core/tracked_memory.h); a resize keeps the columns held.
#pragma once

struct FitParmSet;

// Points held in the store (its filled columns).
extern int PtByPtCount;
// Parameters kept per point ("MaxPtByPt", clamped to 8..50).
extern int PtByPtCapacity;
// Previous point-by-point results used to predict starting values.
extern int PtByPtPredictPoints;

extern int* PtByPtPointIndex;  // the data point of each column
extern char** PtByPtName;      // PtByPtCapacity + 1 names of kFitParmNameSize characters
extern float** PtByPtValue;    // [parameter row][point column]
extern float** PtByPtError;

// The store for that many points and parameters, keeping the columns held;
// left as it was when a block cannot be had.
void PtByPtArraysAllocate(int points, int parms);
// The recorded sizes of the store: its columns and its rows (parameters and
// the MSE row).
int PtByPtPointCapacity();
int PtByPtRowCapacity();
// Sets every expanded parameter of the set to its predicted starting value
// for point column col of a point-by-point fit.
void PtByPtPredictStart(FitParmSet& parms, int col);

// Installs the store's hook in the fit engine: the capacity growth sizes it
// for the data points, forgetting the fit state empties it, the engine's
// whole-memory reset frees it (start-up).
void PtByPtStore_Install();
// Frees the store and puts its settings back (tests; also reached by a
// whole-memory reset).
void PtByPtStore_ResetForTests();
