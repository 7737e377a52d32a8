// The polarizer's item command "movepol" on the current generator
// (psg_current.h).
#pragma once

// "movepol" (spectroscopic family).
void DDE_MovePol();
// The polarizer move; remote: its keywords, else the dialog's value.
void MovePolarizer(double menuValue);
