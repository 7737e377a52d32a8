// The generation dialogs: GENEXP_GEN_DLG ("Generation Range": ranges,
// spectral unit, data types, dynamic, rotation and polarizer series, mode,
// noise) and GENEXP_SENS_DLG / GENEXP_VARY_DLG (the step, or the range, of
// the one fit parameter the Sensitivity and Vary Parameter modes move).
#pragma once

#include "platform/win_types.h"

// Runs the range dialog; IDOK when its values were taken.
INT_PTR ShowGenDialog();
INT_PTR GenDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the sensitivity (vary 0) or vary (vary 1) dialog for the named
// parameter; IDOK when its values were taken.
INT_PTR ShowGenParmDialog(int vary, const char* parmName);
INT_PTR GenParmDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
