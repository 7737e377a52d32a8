/*
 * Runs ParseValueUnit over texts that start with a number and a unit, and checks the number, the
 * unit text and the unit code it hands back through references. The return value tells only
 * whether there was a text: it is 1 even for "abc" and "", and 0 for a null pointer.
 */
#include "core/value_unit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseValueUnit, TableOfTexts) {
  struct Case {
    const char* text;
    double value;
    const char* unit;
    int code;
  };
  const Case cases[] = {
      {"632.8 nm)", 632.8, "nm", 1},
      {"1.5 eV", 1.5, "", -1},         // only lower-case "ev" is a unit
      {"1.5 ev", 1.5, "ev", 2},
      {"2 cm-1", 2, "cm-1", 4},        // wavenumbers before centimetres
      {"2 1/cm", 2, "1/cm", 4},
      {"3 cm", 3, "cm", 5},
      {"6328Ang, rest", 6328, "Ang", 0},
      {"6328 \xC5", 6328, "\xC5", 0},
      {"1.2um", 1.2, "um", 3},
      {"1.2 \xB5m]", 1.2, "\xB5m", 3},
      {"70\xB0}", 70, "\xB0", 10},
      {"1.1 thz", 1.1, "thz", 6},
      {"30 ghz", 30, "ghz", 7},
      {"500 nm wide)", 500, "nm wide", 1},  // words after the unit stay with it
      {"abc", 0, "", -1},
      {"", 0, "", -1},
  };
  // The outputs start with values that no row expects, so one left unwritten by the parser fails
  // the comparison.
  for (const Case& c : cases) {
    double value = -1;
    std::string unit = "stale";
    int code = 99;
    EXPECT_EQ(ParseValueUnit(c.text, value, unit, code), 1) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST(ParseValueUnit, NoTextGivesTheUnsetMarkers) {
  double value = 0;
  std::string unit = "x";
  int code = 0;
  EXPECT_EQ(ParseValueUnit(nullptr, value, unit, code), 0);
  EXPECT_EQ(value, -9999);
  EXPECT_EQ(unit, "");
  EXPECT_EQ(code, -1);
}

// The text is a writable array, so a parser that cut it at the bracket or comma would show up
// here.
TEST(ParseValueUnit, CallersTextIsUnchanged) {
  char text[] = "632.8 nm), more";
  double value;
  std::string unit;
  int code;
  ParseValueUnit(text, value, unit, code);
  EXPECT_STREQ(text, "632.8 nm), more");
}

}  // namespace
