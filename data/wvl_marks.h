// The data views' two per-wavelength selections of the instrument's
// channels: the wavelength marks (which wavelengths the views take) and the
// display marks (which wavelengths are drawn). One byte per channel each;
// the instrument's initialisation sizes and sets them.
#pragma once

#include <cstdint>
#include <vector>

struct WvlMarksRec {
  std::vector<std::uint8_t> wvl;
  std::vector<std::uint8_t> display;
};
extern WvlMarksRec WvlMarks;

// The display marks of `count` channels: the first, the middle (count / 2)
// and the last 1, every other 0. No marks with no channel.
void WvlDisplayMarksDefault(int count);
void ResetWvlMarks();
