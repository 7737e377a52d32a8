// The program-wide sticky floating-point error state.
//
// Calculations do not check every operation: they let infinities and
// not-a-numbers arise and test chosen results with FloatErrorCheck, which
// sets FloatErrorFlag to 1. The model calculation also stores its own codes
// in the flag (2 patterning error, 101 to 103 missing model, layer list or
// layer). The flag is sticky: later finite values never clear it; only
// FloatErrorReset does (directly or through FloatErrorTestReset and
// FloatErrorReport). Every later stack evaluation returns at once while it
// is set.
//
// The flag is atomic so that the acquisition worker, the command reader and
// the main thread may read it at any time.
#pragma once

#include <atomic>

#include "core/not_finite.h"

extern std::atomic<int> FloatErrorFlag;

// Sets the flag to 1 when x is not finite; returns the flag, which may hold
// a code set elsewhere.
inline int FloatErrorCheck(double x) {
  if (IsNotFinite(x)) {
    FloatErrorFlag.store(1, std::memory_order_relaxed);
    return 1;
  }
  return FloatErrorFlag.load(std::memory_order_relaxed);
}

// IsNotFinite(x), then FloatErrorReset.
int FloatErrorTestReset(double x);

// Clears the flag and the floating-point unit's pending state (exception
// flags, rounding mode back to the default).
void FloatErrorReset();

// At the end of a fit or a data generation: when the flag is exactly 1,
// shows "Floating Point Error #12" unless a global fit or a fast dynamic
// acquisition runs, and marks the global fit's floating-point failure; in
// every case ends with FloatErrorReset.
void FloatErrorReport();
