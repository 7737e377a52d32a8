// The fit's start-up: the work arrays, the capacity growth, the port through
// which the layers below reach the fit-parameter list and the wavelength
// list, FITPARM( of the formula language.
#pragma once

class FitPort;

// The fit's owner of FitPort.
FitPort& FitPortOwner();
// Installs the owner as the fit's port.
void InstallFitPort();
// Registers the capacity growth and allocates the work arrays.
void FitRegression_Startup();
