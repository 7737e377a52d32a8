/*
 * Defines the program-wide slot index, a plain int starting at 0.
 */
#include "core/current_slot.h"

int CurrentSlotIndex = 0;

void CurrentSlot_ResetForTests() { CurrentSlotIndex = 0; }
