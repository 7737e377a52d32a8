// Reading a number with a unit suffix from a text such as "632.8 nm)" or
// "2 cm-1, ...". The unit codes: 0 Angstrom, 1 nm, 2 eV, 3 micron,
// 4 wavenumbers (cm-1), 5 cm, 6 THz, 7 GHz, 10 degrees; -1 none found.
// Texts are Windows-1252 bytes ("\xC5" Angstrom, "\xB5m" micron, "\xB0"
// degree). The spellings are matched case-sensitively, so "eV" is not "ev".
#pragma once

#include <string>

// Returns 1 when a text is given (also when no unit was found), 0 for a null
// text (value -9999, unit code -1, empty unit text). The unit text runs from
// the matched spelling to the end of the number's field, so further words
// after the unit are kept. The caller's text is not changed.
int ParseValueUnit(const char* text, double& value, std::string& unit_text, int& unit_code);
