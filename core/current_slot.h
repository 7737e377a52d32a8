// The current slot: the one index that selects the current model and the
// experimental and generated data sets shown with it. The model calls it
// CurrentModelIndex and the data sets CurrentDataSlot; both names refer to
// this one value, so switching either switches the other.
#pragma once

extern int CurrentSlotIndex;

// Back to slot 0 (tests).
void CurrentSlot_ResetForTests();
