// The system calibration command ("hardcal"): type -1 sets stored
// calibration constants (among them the flag that the system needs a
// calibration) without measuring anything; the types 0, 1, 8, 9, 11, 13, 15,
// 18 and 40 to 43 measure a calibration pattern over the link and fit the
// generator's constants (cal_system.h), with the settings of the remote
// options or, from the menu, of the set-up dialog (calib_dialog.h); 21 to 23
// and 1001 to 1015 are the gain-ratio measurement, 200 to 232 the DAS
// calibration, 400 to 420 the refit of stored points, 500 the equalisation
// table, 600 to 699 the monochromator's sensor tests ("Wrong Monochromator
// Type" for a model without them) and 700 to 702 the goniometer's sensor
// map ("Wrong Goniometer Type" for a base without one; 703 to 799 do
// nothing). A type nobody knows is not available. Options that name a
// number are refused, before anything moves, when they do not.
#pragma once

// The command of the running remote line, or of the menu (no options).
void DruxCalib();

// The remote keyword "hardcal".
void DDE_HardCal();
