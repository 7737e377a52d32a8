// The automatic retarder's item command on the current generator
// (psg_current.h) and its home from the hardware menu.
#pragma once

// "moveretarder" / "movecomp" (spectroscopic family): "home", "null" (the
// default position), "x=", "y=" (tilts from the offsets), "lash=",
// "lash2=", "grain" with "grainsize=", "grainoffset=", "info".
void DDE_MoveRetarder();
void MoveRetarder();
// Menu 8044: CompHome of the current generator; its result.
int CompHomeMenu();
