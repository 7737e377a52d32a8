// The remote cancel request of long hardware actions. "hardcancel" (over
// D-Bus or on the TCP/IP command port) sets the flag without touching the
// command that runs; the hardware actions poll it from any thread.
#pragma once
#include <atomic>

// Set to 1 by a remote cancel; long hardware actions poll and clear it.
extern std::atomic<int> HardCancelFlag;
// How many remote cancel requests arrived over D-Bus.
extern std::atomic<int> HardCancelCount;

namespace remote {
// Clears both (tests).
void ResetHardCancel();
}  // namespace remote
