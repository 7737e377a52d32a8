// The fit window in the program: its procedure, menu and command handler
// registered for window kind 5, Ctrl+F and Ctrl+S, and the "Fit" settings
// that add items to its menu.
#pragma once

void RegisterFitWindow();
// Copies the menu settings of section "Fit" into the fit window's.
void FitWindowSettingsApply();
