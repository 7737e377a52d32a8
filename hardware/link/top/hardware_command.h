// The hardware command handler: turns hardware commands (8000 and up, from
// the hardware menus, the "&Cancel" bar and the main window's command
// chain) into hardware procedures, keeps HardwareBusyBits (1 while it
// dispatches, 3 while a procedure it started runs, 0 on every way out) and
// carries out Cancel. UI thread.
#pragma once
#include <atomic>

#include "platform/win_types.h"

// 0 when the message was handled, 1 when the caller passes it on.
LRESULT HardwareCommand(UINT msg, WPARAM wp, LPARAM lp);
// Toggles soft switch (id - 8030); 0.
int SoftSwitchMenuToggle(int id);

// The Shift state when a scan (8004, 8006) or the signal display (8013)
// started.
extern std::atomic<int> ScanShiftHeld;
extern std::atomic<int> SignalShiftHeld;
