/*
 * Both scans keep no state and stop at the first hit, one going byte by byte, the other field by
 * field with strtod.
 */
#include "core/text_check.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

bool HasBinaryBytes(const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters.
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20) continue;
    if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 26) continue;
    return true;
  }
  return false;
}

bool HasNumberBeyond(const std::string& line, double limit, bool skipQuoted) {
  const char* p = line.c_str();
  while (*p != '\0') {
    if (*p == ' ' || *p == '\t' || *p == ',') {
      ++p;
      continue;
    }
    if (skipQuoted && *p == '\'') {
      const char* close = std::strchr(p + 1, '\'');
      // After an unclosed quote the rest of the line goes unchecked.
      if (close == nullptr) return false;
      p = close + 1;
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(p, &end);
    if (end != p) {
      // Words that read as numbers but are not written ones ("inf", "nan")
      // are the readers' own concern.
      const bool written = *p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9');
      // With an infinite limit, 1e999 is caught only by the ERANGE test, since HUGE_VAL is not
      // greater than infinity.
      if (written && ((errno == ERANGE && std::fabs(v) == HUGE_VAL) || std::fabs(v) > limit))
        return true;
      p = end;
      continue;
    }
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != ',') ++p;
  }
  return false;
}
