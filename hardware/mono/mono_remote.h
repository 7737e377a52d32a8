// The monochromator's remote commands on the active monochromator. The
// move commands answer with the status text of "monoinfo"; a bad number is
// the reply "Error: bad argument" and moves nothing.
#pragma once

// "slitwidth": the entrance slit from the whole argument text (a strictly
// numeric, finite value) or its keys, the middle slit from its keys.
void DDE_SlitWidth();
// "wvlcalibratedde": edits one calibration entry ("grating=", "turret=",
// "angwl=", "wvl1=", "ang1=", "wvl2=", "ang2=").
void DDE_WvlCalibrate();
// "monoinfo": the status text (after its settings: detector switch
// wavelengths, grating limits, "curgrating=").
void DDE_MonoInfo();
// "mononame": the model's name.
void DDE_MonoName();
// "monocalinfo": one calibration entry ("grating=", "turret=", clamped).
void DDE_MonoCalInfo();
// "slitcalibratedde": the model's answer (none calibrates slits remotely).
void DDE_SlitCalibrate();
// "movewvldde", "moveturretdde", "moveslitdde": the drive, the turrets and
// the slits directly.
void DDE_MoveWvl();
void DDE_MoveTurret();
void DDE_MoveSlit();
// "memdump", "memwrite": the words of the monochromator's memory.
void DDE_MemDump();
void DDE_MemWrite();
