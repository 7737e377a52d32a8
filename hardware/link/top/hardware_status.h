// The spectroscopic instrument's state in words: the hardware window's
// status text, rebuilt after every hardware action, and the remote commands
// "hardstatus" and "hardinfo".
#pragma once
#include <atomic>

// While 1 the status text holds the digital I/O port dump and a timer
// rebuilds it (the hardware window's keys switch it).
extern std::atomic<int> IoPortDisplayOn;
// Set only by "hardinfo" ("syspurged="): "$syspurged" then reports 1.
extern std::atomic<int> SysPurgedOverride;

// Rebuilds and shows the status text (returns at once when it already runs).
void HardwareStatusShow();
// Stops the port display's timer and starts it again with the interval
// (ms) when that is above 0.
void IoPortDisplayTimerSet(int interval_ms);
// The remote commands "hardstatus" and "hardinfo".
void DDE_HardStatus();
void DDE_HardInfo();

// Back to the start state (tests).
void ResetHardwareStatus();
