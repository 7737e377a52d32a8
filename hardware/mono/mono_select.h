// The monochromator's part of the hardware initialisation and of the exit:
// the model chosen by [Hardware] Monochromator, configured and initialised;
// once the rest of the system is initialised, the filter wheel homed and
// the wavelength and slits set again; at exit the park position.
#pragma once

// Chooses, configures and initialises the model (nofail: go on after a
// failed initialisation). 0 when the model is initialised.
int MonoModelSelect(int nofail);
// The steps that need the initialised system: the filter home, the
// wavelength set again, the slits to their settings.
void MonoInitLate();
// The exit positioning of the current model.
void MonoExitParkCurrent();
// True when a monochromator object is current.
bool MonoExists();
// No model current, nothing left for the late steps (tests).
void MonoReset();
