// The remote spectroscopic and R&T scans of both families: with the
// instrument class in use ([Hardware] EllipsometerClass, its menu built)
// the multichannel instrument object runs them, otherwise the scanning
// family's procedures.
#pragma once

void DDE_SpectroScanAny();

// "dynoscan": the multichannel family's dynamic acquisition while that
// family is in use, otherwise the scanning family's time-stamped cycles.
void DDE_DynoScanAny();
void DDE_RTScanAny();
// "translatorscan": the multichannel instrument's translation scan; refused
// with an error while that instrument is not in use.
void DDE_TranslatorScan();

// "hardcal": with the instrument class in use and no option but its angle
// ("ang=", "aoi="), the instrument's calibration entry; otherwise, and for
// the family's own forms ("type=", "pts=", "queryx4vcal", ...), the
// calibration of the family in use.
void DDE_HardCalAny();

// "movepol": the multichannel polarizer while that family is in use, else
// the generator's. "moveretarder"/"movecomp": the multichannel family has
// no retarder, so the command does nothing there and replies "OK".
void DDE_MovePolAny();
void DDE_MoveRetarderAny();
