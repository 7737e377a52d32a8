// The system calibration command ("hardcal"). So far its type -1, which
// sets stored calibration constants (among them the flag that the system
// needs a calibration) without measuring anything, and the types 600 to 699,
// the monochromator's sensor tests ("Wrong Monochromator Type" for a model
// without them), the gain-ratio measurement (types 21 to 23 and 1001 to
// 1015) and the DAS calibration (200 to 232). Every other type answers that
// it is not available yet.
#pragma once

// The command of the running remote line, or of the menu (no options).
void DruxCalib();

// The remote keyword "hardcal".
void DDE_HardCal();
