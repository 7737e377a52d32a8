// The system calibration command ("hardcal"). So far only its type -1 is
// built: it sets stored calibration constants (among them the flag that the
// system needs a calibration) without measuring anything. Every other type
// answers that it is not available yet.
#pragma once

// The command of the running remote line, or of the menu (no options).
void DruxCalib();

// The remote keyword "hardcal".
void DDE_HardCal();
