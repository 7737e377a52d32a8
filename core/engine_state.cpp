/*
 * Defines the busy flags, initially 0; the reset stores them one by one, not as a single atomic
 * step.
 */
#include "core/engine_state.h"

std::atomic<int> FitEngineBusy{0};
std::atomic<int> GraphCalcBusy{0};
std::atomic<int> DataChangeBusy{0};

void EngineState_ResetForTests() { FitEngineBusy = GraphCalcBusy = DataChangeBusy = 0; }
