// The two window handles the core routines need before the window layer and
// the dialog framework exist: the main frame window (the shell sets it once
// created) and the window of the dialog now handling a message (the dialog
// framework sets it on every message and clears it when a dialog run ends).
// Message boxes take their owner from here.
#pragma once
#include <atomic>

#include "platform/win_types.h"

extern std::atomic<HWND> MainWindowHandle;
extern std::atomic<HWND> CurrentDialogWindow;

// Owner of a program-wide box: the current dialog window when one is open,
// else the main window.
HWND BoxOwnerWindow();

// Clears both handles (tests).
void ResetUiHandles();
