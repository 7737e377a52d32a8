/*
 * Turns option text into a finite double and writes the result only when the whole text was
 * accepted.
 */
#include "layers/growth/growth_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/message_boxes.h"
#include "core/str_utils.h"

namespace growth {

bool ParseOptionNumber(const char* key, const char* value, double* out) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would refuse a good
  // value.
  errno = 0;
  const double number = std::strtod(value, &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  if (end == value || end == nullptr || *end != '\0' || errno == ERANGE || !std::isfinite(number)) {
    ShowErrorBoxS(StrPrintf("Option %s needs a number, not \"%s\"", key, value));
    return false;
  }
  *out = number;
  return true;
}

}  // namespace growth
