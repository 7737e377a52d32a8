// Reading the fit studies' reports in tests.
#pragma once

#include <string>
#include <vector>

// The pieces of text between the separators (an empty piece where two meet).
inline std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t e = text.find(sep, at);
    out.push_back(text.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) return out;
    at = e + sep.size();
  }
}
