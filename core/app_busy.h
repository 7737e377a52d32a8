// The application-wide wait cursor. The busy flag is read by the main
// window's cursor handling; the hold keeps the program busy through inner
// on/off pairs until it is lifted.
#pragma once
#include <atomic>

extern std::atomic<int> AppBusyFlag;
extern std::atomic<int> AppBusyHoldFlag;

// Shows the wait cursor (busy true) or the arrow and posts the set-cursor
// message (wParam the main window, lParam 0) to the main window. The window
// layer installs it; until then the cursor change is only the flag.
using BusyCursorFn = void (*)(bool busy);
void SetBusyCursorFunction(BusyCursorFn fn);

// Set the busy flag, show the wait cursor, post the set-cursor message and
// dispatch pending messages once.
void AppBusyOn();
// With the hold set: stay busy (as AppBusyOn). Else clear the busy flag and
// show the arrow; post the set-cursor message and dispatch once.
void AppBusyOff();
// Set the hold, then AppBusyOn.
void AppBusyHold();
// Clear the hold, then AppBusyOff.
void AppBusyUnhold();

// Clears the flags and the cursor function (tests).
void ResetAppBusy();
