// The remote cancel request of long hardware actions. "hardcancel" (over
// D-Bus or on the TCP/IP command port) sets the flag without touching the
// command that runs; the hardware actions poll it from any thread.
#pragma once
#include <atomic>

// The stop flag long hardware actions poll: 1 while no hardware procedure
// runs or after a stop was requested (a remote "hardcancel", the Cancel
// command); 0 while a procedure runs and has not been stopped. Preset 1.
extern std::atomic<int> HardCancelFlag;
// How many remote cancel requests arrived over D-Bus.
extern std::atomic<int> HardCancelCount;

namespace remote {
// Back to the start state: flag 1, count 0 (tests).
void ResetHardCancel();
}  // namespace remote
