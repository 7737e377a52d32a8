// The current polarization state generator: the standard one, made current
// by every hardware initialisation (the rotating-compensator generator is
// not in this version). One object for the run.
#pragma once
#include "hardware/psg/psg_fitter.h"

PSG_Class& StandardPsg();
// Never null.
PSG_Class* CurrentPsg();
void CurrentPsgSet(PSG_Class* psg);

// The standard generator back to its defaults and current (tests).
void ResetCurrentPsg();
