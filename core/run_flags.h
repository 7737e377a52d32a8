// Flags of long-running activities that lower layers read: the global fit
// and the multichannel acquisition worker own and drive them, but they live
// here so that the numerics (the floating-point report) can read them
// without depending upward. Atomic: the acquisition worker runs on its own
// thread.
#pragma once

#include <atomic>

// 1 while the global fit runs a global search (grid, random or agitation).
extern std::atomic<int> GlobalFitRunning;
// Set by FloatErrorReport when a floating-point failure was pending; the
// global fit clears it when it starts and reads and clears it when it
// reports its result.
extern std::atomic<int> GlobalFitFloatMark;
// Set while the multichannel acquisition worker runs a fast dynamic
// acquisition.
extern std::atomic<int> FastDynamicActive;

// Clears all three (tests).
void ResetRunFlags();
