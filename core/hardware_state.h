// Instrument state that the shell reads at start-up and shutdown. The
// instrument services own and write it; it lives here so the shell and the
// core services can read it before those services exist.
#pragma once
#include <atomic>

#include "platform/win_types.h"

// One bit per kind of hardware procedure while it runs; the shell tests the
// whole word and the bit of value 2.
extern std::atomic<int> HardwareBusyBits;
// 0 the spectroscopic family, 1 the multichannel family.
extern std::atomic<int> InstrumentFamily;
// Non-zero: no controller command is sent (cleared at start-up).
extern std::atomic<int> OfflineMode;
// The main window, handed to the hardware side at start-up.
extern std::atomic<HWND> HardwareMainWindow;

// Clears the state (tests).
void ResetHardwareState();
