// The point-by-point fits: the model fitted separately to each part of the
// current experimental data set (per wavelength for spectroscopic data, per
// time slice for a Dynamic set, per group of equal keys for scans and
// DRUX-dynamic sets). Each fitted part becomes one column of the
// point-by-point store (every expanded parameter's value and error bar, the
// MSE last), and the model's values at the fitted points go into the
// generated set of the slot, titled by the labelling step.
#pragma once

#include <string>

#include "platform/win_types.h"

// Expanded parameters per column of the store (the rows before the MSE row).
extern int PtByPtParmCount;
// 1: the wavelength fit walks the selected wavelengths upward from the first;
// 0: downward from the last.
extern int StartAtShortest;
// Each wavelength fit shows its iterations ("Show &Iterations").
extern int ShowPtByPtIterations;
// Shift was held when "&Pt by Pt" was chosen (a DRUX-dynamic set is then
// fitted the other way round).
extern int PtByPtShiftHeld;

// The x-axis label of the store's graph ("Wavelength in <unit>" or "Time in
// Minutes"); set by the fit thread, read by the graph.
std::string PtByPtAxisLabel();

// Fit type 0: the point-by-point fit of the current experimental data set,
// by the set's mode. Restores the expanded bounds it changes.
void WvlFit(int type);
// The time slices of a Dynamic set, and the groups of scan and DRUX-dynamic
// sets (called by WvlFit).
void PtByPtFit();
void WvlFit_MAP();
// "fitlastpoint": the last slice of a growing Dynamic set.
void FitLastPoint();
// The history of a fit made after every time point of an acquisition: the
// store emptied, and the last fit's column appended (the names with the
// first, the axis in minutes); false when it does not fit the store.
void PtByPtHistoryReset();
bool PtByPtHistoryAppend(int pointIndex);
// The points per time slice of a Dynamic set: the index of the first point
// with point 0's wavelength and angle, or the point count when none repeats.
int PtByPtSliceSize(const struct DataSet& set);

// Both starting-value dialogs ("FIT_WVLFIT_DLG" with parameter 1,
// "FIT_DYNFITPARM_DLG" with 0).
INT_PTR PtByPtDlgProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam);

void PtByPt_ResetForTests();
