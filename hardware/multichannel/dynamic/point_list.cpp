/*
 * Turns a short selection text into one flag per entry of a wavelength list. The parser lowercases
 * the text, clears the flags and takes the first form that matches, so the order of the tests
 * decides what a mixed text means. PointListOption cuts the text out of the remote command's
 * arguments and passes it to the parser.
 */
#include "hardware/multichannel/dynamic/point_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/remote_state.h"

namespace {

constexpr std::size_t kPointListMaxText = 499;

// The integer at the start of text (after blanks), as strtol reads it; 0
// when there is none.
long PointListLeadingInt(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace

bool PointListParse(const std::string& text, std::vector<std::uint8_t>& flags,
                    const PointListTarget& list, bool spreadOverFit) {
  if (text.size() > kPointListMaxText) return false;
  static const std::vector<float> kNone;
  const std::vector<float>& wvl = list.wvl != nullptr ? *list.wvl : kNone;
  const int count = static_cast<int>(wvl.size());
  std::string t = text;
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  flags.assign(static_cast<std::size_t>(count), 0);
  if (count == 0) return true;
  // Indices outside the list are dropped silently, so the branches below may offer any number.
  auto set = [&](long i) {
    if (i >= 0 && i < count) flags[static_cast<std::size_t>(i)] = 1;
  };
  const std::size_t dash = t.find('-');
  if (t.find("all") != std::string::npos) {
    std::fill(flags.begin(), flags.end(), std::uint8_t{1});
  } else if (spreadOverFit && t.find("n=") != std::string::npos) {
    const long n = std::clamp(std::strtol(t.c_str() + t.find("n=") + 2, nullptr, 10), 1L, 100L);
    int first = -1, last = -1;
    // The spread needs only the first and last fitted entries; unfitted ones between them can be
    // picked too.
    if (list.fit != nullptr)
      for (int i = 0; i < count && i < static_cast<int>(list.fit->size()); ++i)
        if ((*list.fit)[static_cast<std::size_t>(i)] != 0) {
          if (first < 0) first = i;
          last = i;
        }
    // Nothing is fitted, or no fit flags were given: the selection is valid but empty.
    if (first < 0) return true;
    // Handled apart because the spread divides by n - 1.
    if (n == 1) {
      set(first);
    } else {
      // Evenly spaced positions, both ends included: first 10, last 20 and n=5 give 10, 12, 15,
      // 17, 20. Where n exceeds the span, repeated positions just set the same flag again.
      for (long k = 0; k < n; ++k)
        set(first +
            static_cast<long>(static_cast<double>(k) / static_cast<double>(n - 1) * (last - first) +
                              0.4));
    }
  } else if (t.find("skip=") != std::string::npos) {
    const long skip = std::max(0L, std::strtol(t.c_str() + t.find("skip=") + 5, nullptr, 10));
    // skip=2 sets 0, 3, 6 and so on.
    for (long i = 0; i < count; i += skip + 1) set(i);
  } else if (dash != std::string::npos &&
             (t.find("ev") != std::string::npos || t.find("nm") != std::string::npos)) {
    const double a = std::atof(t.c_str()), b = std::atof(t.c_str() + dash + 1);
    // An empty interval, which stays so and selects nothing when the eV limits are not positive or
    // are reversed.
    double lo = 0, hi = -1;
    if (t.find("ev") != std::string::npos) {
      // Energy and wavelength are inverse, so the limits swap: 1.5-3ev becomes about 4133 to 8267
      // Angstrom.
      if (a > 0 && b > 0 && a <= b) lo = 12400.0 / b, hi = 12400.0 / a;
    } else {
      lo = 10.0 * a, hi = 10.0 * b;
    }
    for (int i = 0; i < count; ++i) {
      const double w = wvl[static_cast<std::size_t>(i)];
      if (w >= lo && w <= hi) set(i);
    }
  } else if (dash != std::string::npos) {
    // With 100 entries, 10-500 selects 10 to 99; a reversed range selects none.
    const long a = std::clamp(PointListLeadingInt(t.c_str()), 0L, static_cast<long>(count - 1));
    const long b =
        std::clamp(PointListLeadingInt(t.c_str() + dash + 1), 0L, static_cast<long>(count - 1));
    for (long i = a; i <= b; ++i) set(i);
  } else {
    const char* p = t.c_str();
    while (*p != '\0') {
      // Anything but a digit separates indices, so strtol starts on a digit and moves p forward
      // each time.
      if (std::isdigit(static_cast<unsigned char>(*p)) == 0) {
        ++p;
        continue;
      }
      char* end = nullptr;
      set(std::strtol(p, &end, 10));
      p = end;
    }
  }
  return true;
}

int PointListOption(const char* key, std::vector<std::uint8_t>& flags, const PointListTarget& list,
                    bool spreadOverFit) {
  const std::string& args = DDE_Args;
  const std::size_t at = args.find(key);
  // An absent key counts as success and leaves the flags alone, whereas an empty list between the
  // brackets clears them.
  if (at == std::string::npos) return 0;
  const std::size_t from = at + std::char_traits<char>::length(key);
  const std::size_t close = args.find(']', from);
  if (close == std::string::npos) return -1;
  return PointListParse(args.substr(from, close - from), flags, list, spreadOverFit) ? 0 : -1;
}
