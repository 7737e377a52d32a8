// Selections of entries of a wavelength list from a short text: "all",
// "n=5" (graph selections: spread over the fitted range), "skip=2",
// "1.5-3ev", "400-800nm", "10-20", or single indices "3 7 12".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The list a selection addresses: its wavelengths (Angstrom) and the fit
// flag of each entry.
struct PointListTarget {
  const std::vector<float>* wvl = nullptr;
  const std::vector<std::uint8_t>* fit = nullptr;
};

// Parses the text into flags (resized to the list's count, every flag
// cleared first). spreadOverFit: the target is a graph selection, where
// "n=" is understood. A text longer than 499 characters is refused (false,
// flags untouched): a selection is never read from a text cut short.
bool PointListParse(const std::string& text, std::vector<std::uint8_t>& flags,
                    const PointListTarget& list, bool spreadOverFit = false);

// When the running remote command's arguments hold the key (for example
// "channels["), parses the text behind it up to the next ']' into the
// flags. 0 when the key is absent or the list was read; -1 when the text
// has no closing ']' or is too long (flags untouched).
int PointListOption(const char* key, std::vector<std::uint8_t>& flags, const PointListTarget& list,
                    bool spreadOverFit = false);
