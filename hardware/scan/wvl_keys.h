// The wavelength keys of the scan and report commands: "wvlstart=",
// "wvlend=", "wvlby=" and the list "wvl1=" .. "wvl<count>=", read from a
// command's lower-case argument text. Values are in the current spectral
// unit, as the ranges they set are kept; a key that is absent leaves its
// value as it was.
#pragma once
#include <string>

// Returns how many keys were found.
int WvlKeysParse(const std::string& text, double* start, double* end, double* step, double* list, int count);
