// The reader of an optical-system layer's block lines, shared by the
// layer's parser and its file reader.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// A quoted name holds at most 199 characters.
inline constexpr int kOptSysNameRoom = 200;

// A cursor over a block line that reads numbers as the C library does and
// stops for good at the first one it cannot read.
class LineCursor {
 public:
  explicit LineCursor(const char* text) : p_(text) {}
  bool Number(double& out) {
    if (!ok_) return false;
    int used = 0;
    double v = 0.0;
    if (std::sscanf(p_, "%lf%n", &v, &used) != 1) return ok_ = false;
    out = v;
    p_ += used;
    return true;
  }
  bool Integer(int& out) {
    if (!ok_) return false;
    int used = 0;
    int v = 0;
    if (std::sscanf(p_, "%d%n", &v, &used) != 1) return ok_ = false;
    out = v;
    p_ += used;
    return true;
  }
  // The text between the next two apostrophes, cut to 199 characters.
  bool Quoted(std::string& out) {
    const char* a = std::strchr(p_, '\'');
    if (a == nullptr) return false;
    const char* b = std::strchr(a + 1, '\'');
    if (b == nullptr) return false;
    out.assign(a + 1, std::min<size_t>(static_cast<size_t>(b - a - 1), kOptSysNameRoom - 1));
    p_ = b + 1;
    ok_ = true;  // numbers after a quoted text are read again
    return true;
  }

 private:
  const char* p_;
  bool ok_ = true;
};
