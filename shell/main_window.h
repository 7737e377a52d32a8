// The main frame and its child windows: the main window procedure, the
// active child window with its menu bar, check mark and help context,
// hiding a child window, the layout reset, the close and destroy handling,
// and the saving of the layout and settings at exit.
#pragma once
#include <string>

#include "platform/win_types.h"
#include "shell/process_dde.h"

// Linux thread id of the main thread (logs).
extern long MainThreadTid;

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// The command lock for a menu command or key on the UI thread that may
// change models, data sets or options. Never waits: while a remote command
// or a fit runs it holds nothing, and the refusal is logged; the caller then
// drops the action.
CommandLock UserActionLock();

// Makes a kind the active window (1..6; 0 the main frame itself).
void ActivateWindow(int kind);
void HideChildWindow(int kind);
void ResetWindowLayout();
// The help file "zolta.hlp" in the program folder.
std::string HelpFilePath();
// Opens the help file at the current help context.
void ShowHelp();
// Sends the close request to the main window (command 7013).
void RequestMainClose();
// Records the window rectangles and writes the settings file.
void SaveLayoutAndSettings();

// Runs a modal dialog owned by the main window and returns its result; the
// help context is restored afterwards, so a dialog that sets its own leaves
// the window's context intact.
long ShowDialog(const std::string& template_name, LRESULT (*proc)(HWND, UINT, WPARAM, LPARAM),
                LPARAM param);

// The decision of a close request while no remote command runs: 0 go on,
// else the refusal or the user's No. Shows the box it refuses with.
int CloseRefused();

// The data slot Alt+digit selects: the page of the current slot (clamped
// into the pages in use), position 0..8 for the digits 1..9 and 9 for 0.
int AltDigitSlot(int current_slot, int pages_in_use, int digit);
