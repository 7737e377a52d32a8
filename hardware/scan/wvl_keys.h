// The wavelength keys of the scan and report commands: "wvlstart=",
// "wvlend=", "wvlby=" and the list "wvl1=" .. "wvl<count>=", read from a
// command's lower-case argument text, each value with an optional unit
// suffix ("300nm", "2ev"). The range stays in the current spectral unit; a
// unit given that differs from it switches the program's unit to it
// (converting the program's range) and the keys are read again in it, the
// last suffix read deciding. A step of 0 becomes 1 with the end at the
// start. When a list key was found, every list entry is converted from the
// current unit to Angstrom. A key that is absent leaves its value as it was.
#pragma once
#include <string>

// Returns how many keys were found.
int WvlKeysParse(const std::string& text, double* start, double* end, double* step, double* list,
                 int count);
