// "movemono" and the hardware menu's monochromator move.
#pragma once

// Remote: the whole argument text is the wavelength in the current unit (a
// strictly numeric, finite, non-negative value); the reply is "OK" or
// "Error: ...", and a refused or failed move leaves the wavelength as it
// was. Menu: the dialog's value.
void MoveMono(double menuValue);
void DDE_MoveMono();
