/*
 * Applies a selection text to a per-wavelength byte mask in place. The clauses run in the order of
 * the code, whatever their order in the text: "all", the energy range, the even thinning "n=" and
 * last "skip=", each working on the mask the one before it left. A text without any clause changes
 * nothing and only gets the set entries counted.
 */
#include "hardware/multichannel/wvl_selection.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Lower(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The number after `key` in s; false when the key is absent or no number
// follows it.
bool NumberAfter(const std::string& s, const char* key, double* out) {
  const std::size_t at = s.find(key);
  if (at == std::string::npos) return false;
  const char* start = s.c_str() + at + std::char_traits<char>::length(key);
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start) return false;
  *out = v;
  return true;
}

std::vector<int> SetIndices(const std::uint8_t* mask, int count) {
  std::vector<int> on;
  for (int i = 0; i < count; ++i)
    if (mask[i] != 0) on.push_back(i);
  return on;
}

}  // namespace

int ParseWvlSelection(const char* text, const float* wvl, int count, std::uint8_t* mask) {
  if (mask == nullptr || count <= 0) return 0;
  const std::string s = Lower(text);
  if (s.find("all") != std::string::npos) std::fill(mask, mask + count, std::uint8_t{1});
  if (s.find("ev") != std::string::npos && wvl != nullptr) {
    // "a - b eV": the first number and the number after the dash.
    const char* p = s.c_str();
    char* end = nullptr;
    const double a = std::strtod(p, &end);
    // The search starts behind the first number, so a minus sign in front of that number is not
    // taken for the dash.
    const std::size_t dash = end != p ? s.find('-', static_cast<std::size_t>(end - p)) : s.npos;
    if (end != p && dash != std::string::npos) {
      const char* q = s.c_str() + dash + 1;
      char* qend = nullptr;
      const double b = std::strtod(q, &qend);
      if (qend != q) {
        const double lo = std::min(a, b), hi = std::max(a, b);
        for (int i = 0; i < count; ++i) {
          // An entry without a positive wavelength counts as 0 eV; one of 6200 Angstrom gives
          // 12400 / 6200 = 2 eV.
          const double e = wvl[i] > 0.0f ? 12400.0 / wvl[i] : 0.0;
          if (e < lo || e > hi) mask[i] = 0;
        }
      }
    }
  }
  double number = 0.0;
  if (NumberAfter(s, "n=", &number)) {
    const int want = std::clamp(static_cast<int>(number), 1, 100);
    const std::vector<int> on = SetIndices(mask, count);
    if (!on.empty() && want < static_cast<int>(on.size())) {
      const int first = on.front(), last = on.back();
      std::fill(mask, mask + count, std::uint8_t{0});
      if (want == 1) {
        mask[first] = 1;
      } else {
        for (int k = 0; k < want; ++k) {
          // With first 0, last 10 and want 3 the targets are 0, 5 and 10; want 1 is handled above
          // because it would divide by zero here.
          const double target = first + static_cast<double>(k) * (last - first) / (want - 1);
          // The set wavelength nearest the even spacing.
          int best = on.front();
          for (int i : on)
            if (std::fabs(i - target) < std::fabs(best - target)) best = i;
          mask[best] = 1;
        }
      }
    }
  }
  if (NumberAfter(s, "skip=", &number) && number >= 0.0) {
    // "skip=2" gives step 3, which keeps the 1st, 4th and 7th of the entries still set.
    const int step = static_cast<int>(number) + 1;
    const std::vector<int> on = SetIndices(mask, count);
    for (std::size_t k = 0; k < on.size(); ++k)
      if (static_cast<int>(k) % step != 0) mask[on[k]] = 0;
  }
  return static_cast<int>(SetIndices(mask, count).size());
}
