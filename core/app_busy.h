// The application-wide wait cursor. The busy flag is read by the main
// window's cursor handling; the hold keeps the program busy through inner
// on/off pairs until it is lifted.
#pragma once
#include <atomic>

extern std::atomic<int> AppBusyFlag;
extern std::atomic<int> AppBusyHoldFlag;

// The cursor itself is the window port's (WindowPort::BusyCursor); until a
// window layer carries it the cursor change is only the flag.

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

// Clears the flags (tests).
void ResetAppBusy();
