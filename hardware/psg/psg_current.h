// The current polarization state generator: the standard one, made current
// by every hardware initialisation unless an [RCAE] mode makes the
// rotating-compensator generator (derived from it) current. One object of
// each for the run.
#pragma once
#include "hardware/psg/psg_fitter.h"

PSG_Class& StandardPsg();
// Never null.
PSG_Class* CurrentPsg();
void CurrentPsgSet(PSG_Class* psg);

// The standard generator back to its defaults and current (tests).
void ResetCurrentPsg();
