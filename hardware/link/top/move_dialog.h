// The positioner move dialogs: one procedure serves the small dialogs in
// which the operator enters a new position. The dialog type (the creation
// parameter) decides what is shown; on OK the entered values wait in
// MoveDlgValue1 and MoveDlgValue2 for the caller's move. Home runs from
// inside the dialog as a hardware action and ends it with 0.
#pragma once
#include "platform/win_types.h"

// The type of the open dialog: 0 polarizer, 1 monochromator, 2 angle of
// incidence, 11 Z stage, 12 sample tilt.
extern unsigned MoveDlgType;
// The values entered (edits 203 and 3874) after OK.
extern double MoveDlgValue1, MoveDlgValue2;
// The translator position being edited, in X-Y form.
extern double MoveDlgTransX, MoveDlgTransY;

INT_PTR MoveDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);

// The hardware menu's Move entries of the monochromator (8008), the angle of
// incidence (8009), the polarizer (8010), the Z stage (8041) and the sample
// tilt stage (8042): without initialised hardware the error box; a stage
// that is not fitted says so in the status; else the item's dialog and,
// when confirmed, its move; then the status refresh. False for any other id.
bool MoveMenuCommand(int id);
