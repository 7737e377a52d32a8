// The monochromator's remote commands on the active monochromator. The
// move commands answer with the status text of "monoinfo"; a bad number is
// the reply "Error: bad argument" and moves nothing.
#pragma once
#include <initializer_list>

// The value of every argument item whose key is one of reals or whole is a
// plain finite number (whole: digits after an optional sign); other items
// are not looked at. A bad value shows "bad argument" (the reply "Error:
// bad argument") and gives false: the readers would take "x" as 0.
bool MonoStrictArgs(std::initializer_list<const char*> reals,
                    std::initializer_list<const char*> whole);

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
