// The current generator (the one the acquisition, the item commands and the
// dialogs reach) and the polarizer's item command "movepol".
#pragma once

class PSG_Class;

PSG_Class* PsgCurrent();
void PsgCurrentSet(PSG_Class* psg);

// "movepol" (spectroscopic family).
void DDE_MovePol();
// The polarizer move; remote: its keywords, else the dialog's value.
void MovePolarizer(double menuValue);
