#include "hardware/scan/wvl_keys.h"

#include <cstdio>

#include "core/spectral_units.h"
#include "core/value_unit.h"
#include "remote/dde_args.h"

namespace {

// The spectral unit of a value's suffix (the codes of SpectralUnit), or -1
// for none or a unit that is no spectral one.
int SpectralUnitOfSuffix(const std::string& text, const char* key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  double value = 0;
  std::string unitText;
  int code = -1;
  ParseValueUnit(text.c_str() + at + std::char_traits<char>::length(key), value, unitText, code);
  switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return code;
    case 6: return 5;  // THz
    case 7: return 6;  // GHz
    default: return -1;
  }
}

// Reads one key; the unit of its suffix into *unit when it has one.
bool ReadKey(const std::string& text, const char* key, double& value, int* unit) {
  if (!ArgGetDouble(text, value, key)) return false;
  const int u = SpectralUnitOfSuffix(text, key);
  if (u >= 0) *unit = u;
  return true;
}

int ReadAll(const std::string& text, double* start, double* end, double* step, double* list,
            int count, int* unit, bool* listFound) {
  int found = 0;
  for (int i = 0; list != nullptr && i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "wvl%d=", i + 1);
    if (ReadKey(text, key, list[i], unit)) ++found, *listFound = true;
  }
  if (step != nullptr && ReadKey(text, "wvlby=", *step, unit)) ++found;
  if (end != nullptr && ReadKey(text, "wvlend=", *end, unit)) ++found;
  if (start != nullptr && ReadKey(text, "wvlstart=", *start, unit)) ++found;
  if (step != nullptr && *step == 0.0) {
    *step = 1.0;
    if (end != nullptr && start != nullptr) *end = *start;
  }
  return found;
}

}  // namespace

int WvlKeysParse(const std::string& text, double* start, double* end, double* step, double* list,
                 int count) {
  if (text.empty()) return 0;
  int unit = -1;
  bool listFound = false;
  int found = ReadAll(text, start, end, step, list, count, &unit, &listFound);
  if (unit >= 0 && unit != SpectralUnit) {
    // The switch converts the program's range; the values given are then
    // taken again as written, in their own unit.
    SpectralUnitSwitch(SpectralUnit, unit);
    found = ReadAll(text, start, end, step, list, count, &unit, &listFound);
  }
  if (listFound)
    for (int i = 0; i < count; ++i) list[i] = SpectralToAngstrom(list[i]);
  return found;
}
