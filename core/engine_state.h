// The calculation engine's busy flags, which keep a fit run, the graph's
// assembly of its model curves and the storing of measured points or a
// range selection apart. The fit, the graph and the data services set them;
// whoever must wait for them reads them here.
#pragma once

#include <atomic>

extern std::atomic<int> FitEngineBusy;   // one fit run or a whole global search
extern std::atomic<int> GraphCalcBusy;   // the graph computes its model curves
extern std::atomic<int> DataChangeBusy;  // range selection, storing measured points

// The one question "is the fit engine busy".
inline bool EngineBusy() { return FitEngineBusy.load() != 0; }

// Clears the three flags (tests).
void EngineState_ResetForTests();
