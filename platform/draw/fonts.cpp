/*
 * Turns a requested face name into a font file, reads that file's metrics and character map, and
 * converts text bytes to code points and UTF-8. ChooseFont picks the file name, LoadFont locates
 * it through FontPath and caches the parsed FontFile, and Advance then goes from code point to
 * glyph to width in font units. TextCodePoints needs the symbol flag that ChooseFont set, or
 * Symbol text would be measured as Latin letters. One mutex guards the test folder, the cache and
 * the set of names already logged.
 */
#include "platform/draw/fonts.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

#include "platform/program_folder.h"

namespace platform::draw {

namespace {

// Font files are big-endian: bytes 08 00 read as 2048. There is no bounds check here, so Parse and
// Glyph compare lengths before calling.
std::uint16_t U16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (static_cast<std::uint32_t>(U16(d, at)) << 16) | U16(d, at + 2);
}

// Windows-1252 bytes 0x80..0x9F.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// The Symbol encoding's letters, A..Z and a..z.
constexpr std::uint16_t kSymbolUpper[26] = {
    0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C,
    0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
constexpr std::uint16_t kSymbolLower[26] = {
    0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};

// The Symbol encoding's other signs that differ from ASCII / Latin-1.
std::uint32_t SymbolSign(unsigned char b) {
  switch (b) {
    case 0x22: return 0x2200;  // for all
    case 0x24: return 0x2203;  // exists
    case 0x27: return 0x220B;
    case 0x2A: return 0x2217;
    case 0x2D: return 0x2212;  // minus
    case 0x40: return 0x2245;
    case 0x5C: return 0x2234;
    case 0x5E: return 0x22A5;
    case 0xA1: return 0x03D2;
    case 0xA2: return 0x2032;
    case 0xA3: return 0x2264;
    case 0xA5: return 0x221E;
    case 0xAC: return 0x2190;
    case 0xAD: return 0x2191;
    case 0xAE: return 0x2192;
    case 0xAF: return 0x2193;
    case 0xB0: return 0x00B0;
    case 0xB1: return 0x00B1;
    case 0xB2: return 0x2033;
    case 0xB3: return 0x2265;
    case 0xB4: return 0x00D7;
    case 0xB5: return 0x221D;
    case 0xB6: return 0x2202;
    case 0xB7: return 0x2022;
    case 0xB8: return 0x00F7;
    case 0xB9: return 0x2260;
    case 0xBA: return 0x2261;
    case 0xBB: return 0x2248;
    case 0xD6: return 0x221A;
    case 0xE5: return 0x2211;
    case 0xF2: return 0x222B;
    // Digits and other bytes without an entry keep their own value as the code point.
    default: return b;
  }
}

std::mutex g_font_mutex;
std::string g_test_dir;                                            // guarded by g_font_mutex
std::map<std::string, std::shared_ptr<const FontFile>> g_loaded;  // by path; guarded
std::set<std::string> g_fonts_missing_logged;                     // guarded

// Folds ASCII letters only, so the result does not depend on the locale and other bytes pass
// through unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::shared_ptr<const FontFile> FontFile::Load(const std::string& path) {
  // Opening at the end makes tellg give the file size; seekg then goes back before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  // Read whole at its size: a font is hundreds of kilobytes, and a copy a
  // character at a time showed in every start of the program.
  const std::streamoff size = in.tellg();
  if (size < 0) return nullptr;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  return Parse(std::move(bytes));
}

// Checks each table's place and length before reading it and returns null on the first mismatch.
// The bytes are moved into the object at the end, because Glyph still looks up glyph numbers in
// them by absolute position.
std::shared_ptr<const FontFile> FontFile::Parse(std::vector<std::uint8_t> d) {
  auto f = std::shared_ptr<FontFile>(new FontFile());
  if (d.size() < 12) return nullptr;
  const std::uint16_t tables = U16(d, 4);
  // A 12-byte header is followed by 16 bytes per table record, so 10 tables need at least 172
  // bytes.
  if (d.size() < 12 + 16u * tables) return nullptr;
  std::map<std::string, std::pair<std::size_t, std::size_t>> dir;
  for (std::uint16_t i = 0; i < tables; ++i) {
    std::size_t at = 12 + 16u * i;
    std::string tag(reinterpret_cast<const char*>(&d[at]), 4);
    std::size_t off = U32(d, at + 8), len = U32(d, at + 12);
    // Comparing len with what remains after off avoids a sum that could wrap where size_t has 32
    // bits.
    if (off > d.size() || len > d.size() - off) return nullptr;
    dir[tag] = {off, len};
  }
  for (const char* need : {"head", "hhea", "hmtx", "cmap", "maxp"})
    if (!dir.count(need)) return nullptr;
  auto [head, head_len] = dir["head"];
  auto [hhea, hhea_len] = dir["hhea"];
  auto [hmtx, hmtx_len] = dir["hmtx"];
  auto [cmap, cmap_len] = dir["cmap"];
  // These minimums cover the fixed fields read below; the last one in hhea, at offset 34, ends at
  // byte 36.
  if (head_len < 54 || hhea_len < 36 || cmap_len < 4) return nullptr;
  f->units_per_em_ = U16(d, head + 18);
  if (f->units_per_em_ == 0) return nullptr;
  f->ascent_ = static_cast<std::int16_t>(U16(d, hhea + 4));
  // hhea stores the descent as a negative number below the baseline; -434 becomes 434.
  f->descent_ = -static_cast<std::int16_t>(U16(d, hhea + 6));
  f->line_gap_ = static_cast<std::int16_t>(U16(d, hhea + 8));
  // 78 bytes are needed because the last field read, at offset 76, is two bytes long.
  if (dir.count("OS/2") && dir["OS/2"].second >= 78) {
    std::size_t os2 = dir["OS/2"].first;
    f->average_width_ = static_cast<std::int16_t>(U16(d, os2 + 2));
    // Windows places text with the font's own Windows ascent and descent.
    const int win_ascent = U16(d, os2 + 74), win_descent = U16(d, os2 + 76);
    const int hhea_height = f->ascent_ + f->descent_;
    // The gap shrinks by whatever the Windows height adds over the hhea height, and stops at zero.
    // With heights 2320 and 2288, a gap of 67 becomes 35. hhea_height has to be taken before
    // ascent and descent are overwritten.
    f->line_gap_ = std::max(0, f->line_gap_ - ((win_ascent + win_descent) - hhea_height));
    f->ascent_ = win_ascent;
    f->descent_ = win_descent;
  }
  const std::uint16_t metrics = U16(d, hhea + 34);
  // At least one advance must exist, since Advance clamps to size() - 1, which would wrap on an
  // empty table. Each record is four bytes, with the advance in the first two.
  if (metrics == 0 || hmtx_len < 4u * metrics) return nullptr;
  f->advances_.resize(metrics);
  for (std::uint16_t g = 0; g < metrics; ++g) f->advances_[g] = U16(d, hmtx + 4u * g);
  // The Unicode BMP subtable (platform 3, encoding 1, format 4).
  const std::uint16_t subtables = U16(d, cmap + 2);
  if (cmap_len < 4u + 8u * subtables) return nullptr;
  for (std::uint16_t i = 0; i < subtables; ++i) {
    std::size_t rec = cmap + 4 + 8u * i;
    if (U16(d, rec) != 3 || U16(d, rec + 2) != 1) continue;
    std::size_t sub = cmap + U32(d, rec + 4);
    if (sub + 14 > cmap + cmap_len || U16(d, sub) != 4) continue;
    std::size_t len = U16(d, sub + 2);
    if (sub + len > cmap + cmap_len) return nullptr;
    // The file stores twice the segment count.
    const std::size_t segs = U16(d, sub + 6) / 2;
    // Four parallel arrays follow each other, with two padding bytes after the end codes. For 3
    // segments they start at sub + 14, 22, 28 and 34, and the last ends at sub + 40.
    const std::size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                      ranges = deltas + 2 * segs;
    if (ranges + 2 * segs > sub + len) return nullptr;
    for (std::size_t s = 0; s < segs; ++s) {
      // The position of the range entry is kept as well as its value, because the value is an
      // offset counted from that entry.
      Segment seg{U16(d, ends + 2 * s), U16(d, starts + 2 * s), static_cast<std::int16_t>(U16(d, deltas + 2 * s)),
                  U16(d, ranges + 2 * s), ranges + 2 * s};
      f->segments_.push_back(seg);
    }
    break;
  }
  if (f->segments_.empty()) return nullptr;
  f->data_ = std::move(d);
  return f;
}

// Returns 0, the missing glyph, for whatever is not mapped. Format 4 sorts segments by end code,
// so the first one ending at or after cp is the sole candidate; if it starts later, cp lies in a
// gap.
int FontFile::Glyph(std::uint32_t cp) const {
  if (cp > 0xFFFF) return 0;
  for (const Segment& s : segments_) {
    if (cp > s.end) continue;
    if (cp < s.start) return 0;
    // The sum is taken modulo 65536, as the format requires: with delta -29, code point 65 gives
    // glyph 36.
    if (s.range_offset == 0) return static_cast<std::uint16_t>(cp + s.delta);
    // Two bytes per code point: one lying 3 past the segment's start is read 6 bytes further on.
    std::size_t at = s.range_pos + s.range_offset + 2 * (cp - s.start);
    if (at + 2 > data_.size()) return 0;
    std::uint16_t g = U16(data_, at);
    // A stored 0 means no glyph and must not have the delta added, or it would turn into some
    // other glyph.
    return g == 0 ? 0 : static_cast<std::uint16_t>(g + s.delta);
  }
  return 0;
}

bool FontFile::Covers(std::uint32_t cp) const { return Glyph(cp) != 0; }

int FontFile::Advance(std::uint32_t cp) const {
  std::size_t g = static_cast<std::size_t>(Glyph(cp));
  // Glyphs past the metrics table share its last advance.
  return advances_[std::min(g, advances_.size() - 1)];
}

FontChoice ChooseFont(std::string_view face, bool bold, bool italic, int pitch_and_family) {
  const std::string f = Lower(face);
  FontChoice c;
  std::string stem;
  // Keeps these names in the sans-serif file even when the pitch and family byte says roman or
  // fixed.
  const bool sans_known = f == "arial" || f == "helvetica" || f == "ms sans serif" || f == "ms shell dlg" ||
                          f == "ms shell dlg 2" || f == "microsoft sans serif" || f == "system" ||
                          f == "tahoma" || f == "verdana" || f == "segoe ui" || f == "sans serif";
  constexpr int kFixedPitch = 1, kRoman = 0x10, kModern = 0x30;
  // The low two bits hold the pitch and the high four the family. For an unknown face, 0x12 gives
  // the serif file and 0x31 the monospaced one; a roman face that is also fixed goes to the
  // monospaced file.
  const bool fixed = (pitch_and_family & 3) == kFixedPitch || (pitch_and_family & 0xF0) == kModern;
  const bool roman = (pitch_and_family & 0xF0) == kRoman;
  if (f == "times new roman" || f == "times" || f == "tms rmn" || f == "roman" || f == "serif" ||
      f == "georgia" || f == "book antiqua" || f == "garamond" || f == "century schoolbook" ||
      (!sans_known && f != "symbol" && roman && !fixed)) {
    c.family = "Liberation Serif";
    stem = "LiberationSerif";
  } else if (f == "courier new" || f == "courier" || f == "fixedsys" || f == "terminal" ||
             f == "lucida console" || f == "consolas" || f == "monospace" ||
             (!sans_known && f != "symbol" && fixed)) {
    c.family = "Liberation Mono";
    stem = "LiberationMono";
  } else if (f == "symbol") {
    // Its Greek letters take the shapes of the serif family's.
    c.family = "Liberation Serif";
    stem = "LiberationSerif";
    c.symbol = true;
  } else {
    // Arial, MS Sans Serif, MS Shell Dlg, System and every other face.
    c.family = "Liberation Sans";
    stem = "LiberationSans";
  }
  // Both flags together are tested first; bold Arial ends up as LiberationSans-Bold.ttf.
  const char* style = bold && italic ? "-BoldItalic" : bold ? "-Bold" : italic ? "-Italic" : "-Regular";
  c.file = stem + style + ".ttf";
  return c;
}

void SetFontDirectoryForTests(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_font_mutex);
  g_test_dir = dir;
  // Emptying the cache and the logged names makes later calls read files afresh and report missing
  // ones again. Fonts already handed out stay valid through their shared_ptr.
  g_loaded.clear();
  g_fonts_missing_logged.clear();
}

std::string FontPath(const std::string& file) {
  std::vector<std::string> dirs;
  {
    // Held just long enough to copy the test folder, so the disk is probed without the lock.
    std::lock_guard<std::mutex> lock(g_font_mutex);
    if (!g_test_dir.empty()) dirs.push_back(g_test_dir + "/");
  }
  dirs.push_back(ProgramFolder() + "fonts/");
  dirs.push_back("/usr/share/fonts/truetype/liberation2/");
  dirs.push_back("/usr/share/fonts/truetype/liberation/");
  // The first folder where the file opens wins, so the order of the pushes above is the priority.
  for (const std::string& d : dirs) {
    std::ifstream probe(d + file, std::ios::binary);
    if (probe) return d + file;
  }
  return {};
}

std::shared_ptr<const FontFile> LoadFont(const FontChoice& choice) {
  // Must come before the lock below: FontPath takes the same mutex, which is not recursive.
  const std::string path = FontPath(choice.file);
  std::lock_guard<std::mutex> lock(g_font_mutex);
  if (!path.empty()) {
    auto it = g_loaded.find(path);
    if (it != g_loaded.end()) return it->second;
    // Loading under the lock lets threads asking for the same font share one parse.
    auto font = FontFile::Load(path);
    if (font) {
      g_loaded[path] = font;
      return font;
    }
  }
  // A failure is not cached, so the next call tries the file again; just the message is limited to
  // once per file name.
  if (g_fonts_missing_logged.insert(choice.file).second)
    std::fprintf(stderr, "font file %s could not be loaded: text is not measured or drawn with it\n",
                 choice.file.c_str());
  return nullptr;
}

// Gives one code point per byte; with symbol set, 'D' becomes 0x0394.
std::vector<std::uint32_t> TextCodePoints(std::string_view bytes, bool symbol) {
  std::vector<std::uint32_t> out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // char may be signed; without the cast, bytes from 0x80 up could turn negative and miss the
    // range tests.
    const auto b = static_cast<unsigned char>(ch);
    if (symbol) {
      if (b >= 'A' && b <= 'Z') out.push_back(kSymbolUpper[b - 'A']);
      else if (b >= 'a' && b <= 'z') out.push_back(kSymbolLower[b - 'a']);
      else out.push_back(SymbolSign(b));
    } else if (b >= 0x80 && b < 0xA0) {
      out.push_back(kCp1252High[b - 0x80]);
    } else {
      // Outside 0x80 to 0x9F, Windows-1252 bytes equal their Unicode code points.
      out.push_back(b);
    }
  }
  return out;
}

// Writes one to three bytes per code point, enough up to 0xFFFF, which covers what TextCodePoints
// yields. 0x20AC becomes E2 82 AC.
std::string Utf8(const std::vector<std::uint32_t>& cps) {
  std::string s;
  for (std::uint32_t c : cps) {
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

}  // namespace platform::draw
