/*
 * Keeps one process-wide set of growth routines, empty until owners register.
 */
#include "core/capacity_hooks.h"

namespace {
CapacityHooks g_hooks;
}

CapacityHooks& GetCapacityHooks() { return g_hooks; }

void ResetCapacityHooks() { g_hooks = CapacityHooks{}; }
