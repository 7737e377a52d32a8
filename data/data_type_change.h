// The angles of incidence and the change of the data type of the selected
// points of the current experimental set, from the menu and from the
// remote commands "exptype" and "expchangetype".
#pragma once

// Menu command 2008 (and the model menu's angles).
void ShowAnglesDialog();
// Menu command 2010 and the remote "exptype" / "expchangetype": while a
// remote command runs, its argument is the new type code (a text that is
// not a number sets 0; a code outside 0..199 is refused).
void ShowChangeTypeDialog();
// What OK of the change dialog does with its list entry: -1, -2, -3 map the
// selected points to their normal, back-side corrected or reverse-side
// types; a type code sets it on every selected point (after the warning
// when the selected points hold several types; answering No changes
// nothing). 1 when points were changed.
int ChangeTypeApply(int entry);
// The angles dialog's OK: the actual angles of the five rows (an empty
// field is 0) and the model's angle offset.
void AnglesApply(const double actual[5]);

void DDE_ExpType();        // "exptype"
void DDE_ExpChangeType();  // "expchangetype"
