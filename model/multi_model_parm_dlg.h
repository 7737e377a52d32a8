// "Set Multi-Model Parameter Values" (MODEL_SETPARM_DLG): fills one column of
// the current model's multi-model table with a linear series. It shows the
// column's parameter name, the first row's value as the starting value and
// an increment of 0; OK gives every data group (at most ten) the value
// start + increment x group and the fit flag of the check box, and the
// parameter itself the starting value. Cancel changes nothing.
#pragma once

#include "platform/ui/dialog.h"

// The dialog procedure; the parameter of WM_INITDIALOG is the column index.
INT_PTR MultiModelParmDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog for a column (0 to 5) of the current model over owner;
// IDOK when the column was filled, 0 when nothing changed.
INT_PTR MultiModelParmDlgRun(HWND owner, int column);

// The number of data groups the rows serve: those of the first experimental
// set when the model's patterning is multiple models, else those of the
// model's own slot; at most 10.
int MultiModelGroupCount(int modelIndex);
