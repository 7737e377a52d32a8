// The monochromator's remote commands "slitwidth" and "wvlcalibratedde" on
// the active monochromator.
#pragma once

// "slitwidth": the entrance slit from the whole argument text (a strictly
// numeric, finite value) or its keys, the middle slit from its keys.
void DDE_SlitWidth();
// "wvlcalibratedde": edits one calibration entry ("grating=", "turret=",
// "angwl=", "wvl1=", "ang1=", "wvl2=", "ang2=").
void DDE_WvlCalibrate();
