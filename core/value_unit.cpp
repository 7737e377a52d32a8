#include "core/value_unit.h"

#include <cstdlib>
#include <initializer_list>

namespace {

struct UnitSpelling {
  const char* text;
  int code;
};

// Tried in this order; the first spelling the field contains decides, so
// "cm-1" must come before "cm".
constexpr UnitSpelling kUnits[] = {
    {"Ang", 0}, {"\xC5", 0},  {"nm", 1},   {"ev", 2},     {"um", 3},   {"\xB5m", 3},
    {"cm-1", 4}, {"1/cm", 4}, {"cm", 5},   {"\xB0", 10},  {"thz", 6},  {"ghz", 7},
};

}  // namespace

int ParseValueUnit(const char* text, double& value, std::string& unit_text, int& unit_code) {
  unit_text.clear();
  unit_code = -1;
  if (text == nullptr) {
    value = -9999.0;
    return 0;
  }
  // The number's field ends at the first ',' or, when there is none, at the
  // first ')', ']' or '}' (tried in that order).
  std::string field(text);
  for (char end : {',', ')', ']', '}'}) {
    const std::size_t p = field.find(end);
    if (p != std::string::npos) {
      field.resize(p);
      break;
    }
  }

  std::size_t unit_pos = std::string::npos;
  for (const UnitSpelling& u : kUnits) {
    const std::size_t p = field.find(u.text);
    if (p != std::string::npos) {
      unit_code = u.code;
      unit_pos = p;
      unit_text = field.substr(p);
      break;
    }
  }

  std::string number = field;
  if (unit_pos != std::string::npos) number.resize(unit_pos);
  const std::size_t blank = number.find(' ');
  if (blank != std::string::npos) number.resize(blank);
  value = std::strtod(number.c_str(), nullptr);
  return 1;
}
