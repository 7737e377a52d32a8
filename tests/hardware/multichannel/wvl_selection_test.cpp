// The wavelength-selection text: each form on a list of ten wavelengths.
#include "hardware/multichannel/wvl_selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// 3000, 3500, ... 7500 Angstrom: 4.13 eV down to 1.65 eV.
const float kWvl[10] = {3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500};

// Presets each byte to start before parsing, so the returned string shows what the text switches
// on, clears or leaves as it was.
std::string Mask(const char* text, std::uint8_t start) {
  std::uint8_t mask[10];
  for (std::uint8_t& m : mask) m = start;
  ParseWvlSelection(text, kWvl, 10, mask);
  std::string out;
  for (std::uint8_t m : mask) out += m != 0 ? '1' : '0';
  return out;
}

TEST(WvlSelection, EachFormSetsItsWavelengths) {
  const struct {
    const char* text;
    // 0 shows that a text selects; 1 shows that it deselects, or leaves the mask alone as "nothing
    // known" does.
    std::uint8_t start;
    // One digit per wavelength, 3000 Angstrom first: n=4 spreads four picks over indices 0, 3, 6
    // and 9, and skip=2 passes over two after each pick.
    const char* want;
  } cases[] = {
      {"all", 0, "1111111111"},      {"ALL", 0, "1111111111"},
      {"2 - 3 eV", 1, "0001111000"},  // 4133 ... 6200 Angstrom
      {"3 - 2 ev", 1, "0001111000"}, {"n=4", 1, "1001001001"},
      {"skip=2", 1, "1001001001"},   {"skip=0", 1, "1111111111"},
      {"all n=2", 0, "1000000001"},  {"nothing known", 1, "1111111111"},
  };
  for (const auto& c : cases) EXPECT_EQ(Mask(c.text, c.start), c.want) << c.text;
}

}  // namespace
