// The wavelength-selection text of the multichannel instrument family:
// "all", "n=<count>", "skip=<k>" and an energy range "<a> - <b> eV",
// applied to a per-wavelength mask of a wavelength list. A library on the
// core only, so the growth analyses below the instrument can read it.
#pragma once

#include <cstdint>

// Sets mask[0..count-1] (one byte per wavelength of `wvl`, Angstrom) from the
// text, compared without regard to case:
//  - an energy range "a - b eV" keeps the set wavelengths whose energy
//    12400 / lambda lies between a and b;
//  - "all" sets every wavelength (after any range);
//  - "n=<c>" (1 to 100) keeps c wavelengths spread evenly between the first
//    and the last set one;
//  - "skip=<k>" keeps every (k + 1)-th set wavelength.
// Returns the number of wavelengths set.
int ParseWvlSelection(const char* text, const float* wvl, int count, std::uint8_t* mask);
