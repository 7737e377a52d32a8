// The hardware window's keys, as the main window hands them on while the
// hardware window is the active child (and as the window gets them itself):
// Escape cancels the running action or ends the I/O port display; Space
// and Ctrl+Alt+Shift+S steer a running signal display; Ctrl+S, Ctrl+1 and
// Ctrl+2 toggle the shutters and Ctrl with M and a digit moves the shutter
// wheel; the translator's keyboard moves; and two layers of developer and
// diagnostic chords (Ctrl+Alt+Shift with a letter or function key). UI
// thread.
#pragma once
#include <atomic>

#include "platform/win_types.h"

// Toggled by Ctrl+Alt+Shift+F12: the developer chords of the spectroscopic
// family. Not saved.
extern std::atomic<int> DevKeysMode;
// Toggled by the developer chord P: the anisotropic layers' tensors in the
// log. Not saved.
extern std::atomic<int> LogAnisotropicTensors;

// The key-down of the hardware window: 0 handled, 1 passed on to the default
// window procedure.
LRESULT HardwareKeyDown(int vk);

// Back to the start (tests).
void ResetHardwareKeys();
