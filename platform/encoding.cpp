/*
 * Converts text between code page 1252 and UTF-8, with one table serving both directions for the
 * bytes 0x80..0x9F. Going out, each byte becomes a code point and then one to three UTF-8 bytes;
 * coming in, each sequence is decoded and turned back into one byte. No state is kept between
 * calls, and bad input is carried through or replaced, not reported.
 */
#include "platform/encoding.h"

#include <cstdint>

namespace platform {
namespace {

// Code points of the bytes 0x80..0x9F; the five bytes the code page leaves
// undefined map to the C1 control of the same value, so a round trip keeps
// every byte.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough for the table's largest value, 0x2122. For example 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char ByteOf(std::uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // The table index gives the byte back: 0x20AC sits at 0, so it returns 0x80.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    std::uint32_t cp = b < 0x80 ? b : (b < 0xA0 ? kHigh[b - 0x80] : b);
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text fails here, before the loop below could read past
    // it.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= text.size();
    std::uint32_t cp = 0;
    if (ok) {
      cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (!ok) {
      out += static_cast<char>(b);  // not UTF-8: keep the byte as it is
      // Steps over one byte only, so the bytes after a bad lead are tried as new starts.
      ++i;
      continue;
    }
    out += ByteOf(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

}  // namespace platform
