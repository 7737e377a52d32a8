// The hardware menu: the hardware window's menu bar (and the "&Hardware"
// pop-up of the combined bars) and its right-button pop-up. It is built
// anew each time from hardware.cnf and what the device set-ups found, and
// it decides the instrument family for the rest of the program.
#pragma once
#include "platform/menu.h"

// Fills a bar or pop-up; sets the family and the instrument-class flags.
void HardwareMenuBuild(HMENU menu, int mode);
// Greys every hardware command whose procedure is not built yet (the
// command handler answers them "... is not available yet").
void HardwareMenuGreyUnavailable(HMENU menu);
// True when the command's procedure exists: the rows the command handler
// runs (every other row answers "... is not available yet").
bool HardwareCommandAvailable(int id);
