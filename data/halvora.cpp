/*
 * Converts measurement data between the program's own data files and Halvora's scrambled word
 * stream, in both directions. An import reads the stream into memory, adjusts the method text and
 * writes a binary or text data file, depending on the form. An export works out a grid of
 * wavelengths against angles or times from the current data set and writes it through the stream;
 * Finish must come last there, since it pads the last word and adds the check word. The export
 * commands load each chosen file into the current data slot first, replacing what was there. The
 * commands share one set of remembered folders.
 */
#include "data/halvora.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_busy.h"
#include "core/current_slot.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/ui_handles.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "platform/atomic_file.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"

// Shared by the menu commands and the export functions, which take their output folder from here
// and not from a parameter. Set exportFolder before calling HalvoraExportFile or
// HalvoraExportScanFolder directly.
HalvoraExchangeState HalvoraExchange;

namespace {

// The scramble key and the check seed: fixed, the same for both directions.
constexpr std::uint8_t kKey[4] = {0x5A, 0xC3, 0x96, 0x3B};
// Start value of the running XOR over the unscrambled words. Reader and writer both begin from it,
// so their check values agree after the same words.
constexpr std::uint32_t kCheckSeed = 0x1F2E3D4Cu;
// Counts a file may declare (wavelengths, xs, positions).
constexpr int kMaxCount = 5000;

const char* const kImportTitle = "Halvora Data Import";
const char* const kExportTitle = "Halvora Data Export";
const char* const kScanTitle = "Export Scanvoy Scan";

// Puts the first byte lowest whatever the byte order of the machine: the bytes 01 02 00 00 give
// 0x0201 = 513. Finish relies on this order when it writes the check word.
std::uint32_t WordValue(const std::uint8_t w[4]) {
  return static_cast<std::uint32_t>(w[0]) | static_cast<std::uint32_t>(w[1]) << 8 |
         static_cast<std::uint32_t>(w[2]) << 16 | static_cast<std::uint32_t>(w[3]) << 24;
}

}  // namespace

HalvoraStream::HalvoraStream(std::FILE* file) : check_(kCheckSeed), file_(file) {}

// Collects bytes until a word is full, then scrambles and writes it. The first three bytes of a
// word return true without touching the file, so a write error shows up at the fourth byte at the
// earliest.
bool HalvoraStream::PutRaw(std::uint8_t b) {
  word_[pos_++] = b;
  if (pos_ < 4) return true;
  pos_ = 0;
  // The check is taken from the plain bytes, before the key is applied. GetRaw does the same after
  // removing the key, so both sides fold in identical words.
  check_ ^= WordValue(word_);
  std::uint8_t out[4];
  // The position within the word picks the key byte. XOR undoes itself, so GetRaw recovers the
  // bytes with the same operation.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(word_[i] ^ kKey[i]);
  std::memset(word_, 0, sizeof word_);
  return std::fwrite(out, 1, 4, file_) == 4;
}

// Sends the high byte first, so 1 becomes 00 00 00 01. The value need not start on a word
// boundary: after a string or a single byte it may straddle two words.
bool HalvoraStream::PutInt(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  bool ok = true;
  for (int shift = 24; shift >= 0; shift -= 8)
    ok = PutRaw(static_cast<std::uint8_t>(u >> shift)) && ok;
  return ok;
}

// Stores the bit pattern of the float as an integer, so the value comes back exactly and shares
// the byte order of PutInt.
bool HalvoraStream::PutFloat(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return PutInt(static_cast<std::int32_t>(u));
}

bool HalvoraStream::PutByte(std::uint8_t b) { return PutRaw(b); }

// Writes a two-byte length, high byte first, and then the characters without a terminator. Text
// beyond 65535 bytes is cut, because the length field can hold no more.
bool HalvoraStream::PutString(const std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 0xFFFF);
  bool ok = PutRaw(static_cast<std::uint8_t>(n >> 8));
  ok = PutRaw(static_cast<std::uint8_t>(n & 0xFF)) && ok;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<std::uint8_t>(text[i]);
    // Bytes above 127 do not go into the stream. Three of them get a lookalike (in Latin-1 they
    // are the A with ring, plus-minus and micro signs) and the rest become spaces. Each is
    // replaced by exactly one byte, so the length already written stays right.
    if (c == 0xC5)
      c = 'A';
    else if (c == 0xB1)
      c = '+';
    else if (c == 0xB5)
      c = 'u';
    else if (c >= 128)
      c = ' ';
    ok = PutRaw(c) && ok;
  }
  return ok;
}

// Must be the last call on a stream being written, since up to three bytes may still wait in
// word_. After a single PutByte it adds three zero bytes and then the check word, eight bytes in
// all.
bool HalvoraStream::Finish() {
  bool ok = true;
  while (pos_ != 0) ok = PutRaw(0) && ok;
  // Copied first because writing the check word runs through PutRaw, which changes check_ when the
  // fourth byte arrives.
  const std::uint32_t c = check_;
  // Low byte first, unlike PutInt, so that WordValue of these four bytes equals c. Folding it in
  // then brings check_ to 0, for the writer here and for a reader that has consumed every word
  // including this one.
  for (int i = 0; i < 4; ++i) ok = PutRaw(static_cast<std::uint8_t>(c >> (8 * i))) && ok;
  return ok;
}

// Loads a whole word when none is pending and hands it out byte by byte. The file position can
// therefore be up to three bytes ahead of what the caller has consumed, which ReadImport allows
// for in its size test. A file ending inside a word counts as the end.
bool HalvoraStream::GetRaw(std::uint8_t& b) {
  if (!loaded_) {
    std::uint8_t in[4];
    if (std::fread(in, 1, 4, file_) != 4) return false;
    for (int i = 0; i < 4; ++i) word_[i] = static_cast<std::uint8_t>(in[i] ^ kKey[i]);
    check_ ^= WordValue(word_);
    loaded_ = true;
    pos_ = 0;
  }
  b = word_[pos_++];
  if (pos_ == 4) loaded_ = false;
  return true;
}

bool HalvoraStream::GetByte(std::uint8_t& b) { return GetRaw(b); }

bool HalvoraStream::GetInt(std::int32_t& v) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = 0;
    if (!GetRaw(b)) return false;
    // Shifting before adding makes the first byte read the highest, the reverse of PutInt.
    u = u << 8 | b;
  }
  v = static_cast<std::int32_t>(u);
  return true;
}

bool HalvoraStream::GetFloat(float& v) {
  std::int32_t i = 0;
  if (!GetInt(i)) return false;
  std::memcpy(&v, &i, 4);
  return true;
}

bool HalvoraStream::GetString(std::string& text) {
  std::uint8_t hi = 0, lo = 0;
  if (!GetRaw(hi) || !GetRaw(lo)) return false;
  // The length comes from two bytes, so it lies between 0 and 65535 and the reservation below is
  // bounded: hi = 1 and lo = 2 give 258.
  const int n = hi << 8 | lo;
  std::string s;
  s.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::uint8_t c = 0;
    if (!GetRaw(c)) return false;
    s.push_back(c >= 128 ? ' ' : static_cast<char>(c));
  }
  // Assigned only after the last character has arrived, so a string cut off by the end of the file
  // leaves the caller's text as it was.
  text = s;
  return true;
}

void HalvoraExchange_ResetForTests() { HalvoraExchange = HalvoraExchangeState{}; }

int HalvoraAvailable() { return 1; }

namespace {

std::string StripTrailingSeparator(std::string folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// Follows the separator style of the folder: one containing '/' gets '/', anything else a
// backslash. Trailing separators are dropped first, so "C:\Data\" and "C:\Data" give the same
// path.
std::string JoinPath(const std::string& folder, const std::string& name) {
  const std::string f = StripTrailingSeparator(folder);
  const char sep = f.find('/') != std::string::npos ? '/' : '\\';
  return f + sep + name;
}

std::string BaseName(const std::string& path) {
  std::string name;
  PathNameS(name, path.c_str());
  return name;
}

// The dot in the tail matters to the import: "a.SE" ends in ".se", but "a.iSE" does not, because
// its last three characters are "iSE".
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  }
  return true;
}

// Floats per grid point of a kind on import; -1 for a kind that cannot be
// imported.
int ImportFloatsPerPoint(int kind) {
  // These sizes must match what the writers step over. 4 is two values with a sigma each, 32 is a
  // 4 by 4 matrix with a sigma per element, and kinds 17 to 19 hold 8 + 12 + 32 = 52 floats. A
  // kind with 0 floats is accepted but carries no data.
  switch (kind) {
    case 0:
    case 4: return 4;
    case 5: return 0;
    case 14: return 8;
    case 12:
    case 13:
    case 16: return 32;
    case 17:
    case 18:
    case 19: return 8 + 12 + 32;
    case 20: return 12;
    case 30: return 2;
    default: return -1;
  }
}

// The method text with the ellipsometer type and offset mode of Halvora
// data.
std::string AdjustMethod(std::string m, int kind, bool& transmission) {
  // Edits characters in place, so the length of the text does not change. With kind 0,
  // "EllipsometerType=12" becomes "EllipsometerType=4 ": the first digit is replaced and a second
  // one is blanked, since it would otherwise give 42.
  const std::string et = "EllipsometerType=";
  std::size_t at = m.find(et);
  if (at != std::string::npos && at + et.size() < m.size()) {
    const std::size_t c = at + et.size();
    m[c] = kind == 16 || kind == 17 ? '9' : '4';
    if (c + 1 < m.size() && std::isdigit(static_cast<unsigned char>(m[c + 1]))) m[c + 1] = ' ';
  }
  at = m.find("OffsetMode=1");
  if (at != std::string::npos) {
    // "OffsetMode=" is 11 characters long, so index 11 is the digit. The search for mode 2 is in
    // the else branch, so at most one of the two replacements is made.
    m[at + 11] = '5';
  } else {
    at = m.find("OffsetMode=2");
    if (at != std::string::npos) m[at + 11] = '6';
  }
  transmission = m.find("TransmissionMeas=1") != std::string::npos;
  return m;
}

// Everything an import reads, kept in memory so that nothing is written
// unless the whole file was read.
struct ImportedFile {
  std::string comment, method;
  // Form 0 is written as a binary file and forms 1 to 3 as text. Form 2 adds both numbers of a
  // position to each row, form 3 only the first.
  int kind = 0, form = 0;
  std::vector<float> wvls, xs;
  std::vector<std::pair<float, float>> positions;
  float angle = 0;
  std::vector<float> data;  // per position, x, wavelength: the kind's floats
  int perPoint = 0;
};

// Reads the stream; an empty text on success, else the reason.
std::string ReadImport(std::FILE* f, bool seExtension, ImportedFile& in) {
  HalvoraStream s(f);
  const std::string truncated = "the file ends before its declared data";
  // The extension chooses between forms 0 and 1. The form number in the file overrides it only
  // when it is above 1: 2 stays 2, and anything larger is treated as 3.
  in.form = seExtension ? 1 : 0;
  std::int32_t form = 0, kind = 0, nWvl = 0, nX = 0;
  if (!s.GetString(in.comment) || !s.GetString(in.method) || !s.GetInt(kind) || !s.GetInt(form) ||
      !s.GetInt(nWvl) || !s.GetInt(nX))
    return truncated;
  in.kind = kind;
  if (form > 1) in.form = form == 2 ? 2 : 3;
  // A negative count of xs marks a BigFile. It is tested before the range check because
  // HalvoraImportFile compares this exact text to show its own message, so the text must stay the
  // same in both places.
  if (nX < 0) return "BigFile";
  // The counts come from the file and size the vectors below, so they have to be checked before
  // the first resize.
  if (nWvl < 0 || nWvl > kMaxCount || nX > kMaxCount) return "counts outside 0..5000";
  in.perPoint = ImportFloatsPerPoint(kind);
  if (in.perPoint < 0) return "unknown data kind";
  // WriteBinaryImport has room for one group of four floats per point, or for the wavelengths
  // alone, so other kinds are refused when the form is 0.
  if (in.form == 0 && kind != 0 && kind != 4 && kind != 14 && kind != 5)
    return "this data kind has no binary form";
  in.wvls.resize(static_cast<std::size_t>(nWvl));
  in.xs.resize(static_cast<std::size_t>(nX));
  for (float& w : in.wvls)
    if (!s.GetFloat(w)) return truncated;
  for (float& x : in.xs)
    if (!s.GetFloat(x)) return truncated;
  // The fields between the count and the positions are read only to move past them. They have to
  // be consumed in exactly this order, the one HalvoraExportScanFolder writes, or every later
  // value would be shifted.
  if (in.form == 2 || in.form == 3) {
    std::int32_t nPos = 0, i1 = 0, i2 = 0;
    float f1 = 0, f2 = 0, f3 = 0;
    std::uint8_t b = 0;
    if (!s.GetInt(nPos) || !s.GetInt(i1) || !s.GetFloat(f1) || !s.GetFloat(f2) || !s.GetByte(b) ||
        !s.GetInt(i2) || !s.GetFloat(f3))
      return truncated;
    if (nPos < 0 || nPos > kMaxCount) return "counts outside 0..5000";
    in.positions.resize(static_cast<std::size_t>(nPos));
    for (auto& p : in.positions)
      if (!s.GetFloat(p.first) || !s.GetFloat(p.second)) return truncated;
  }
  // A form 0 file has a single angle for the whole grid, stored after the xs. The other forms do
  // not have this field.
  if (in.form == 0 && !s.GetFloat(in.angle)) return truncated;
  // Without positions the grid counts as one block. Two positions, 3 xs, 100 wavelengths and 4
  // floats per point make 2400 floats, or 9600 bytes. The 64-bit type holds the product even with
  // every count at 5000.
  const std::uint64_t blocks = std::max<std::uint64_t>(1, in.positions.size());
  const std::uint64_t total =
      blocks * in.xs.size() * in.wvls.size() * static_cast<std::uint64_t>(in.perPoint);
  // The declared data must be in the file before anything is allocated for it.
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return truncated;
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, here, SEEK_SET) != 0) return truncated;
  // The extra 4 covers the word GetRaw may already have taken from the file: its unread bytes
  // belong to the data but lie before the current position. The read loop below still catches a
  // file that is a few bytes short.
  if (total * 4 > static_cast<std::uint64_t>(size - here) + 4) return truncated;
  in.data.resize(static_cast<std::size_t>(total));
  for (float& v : in.data)
    if (!s.GetFloat(v)) return truncated;
  return {};
}

// Writes plain little-endian fields, unlike the scrambled stream with its high byte first. The
// sequence and the sizes of the fields are the file format, so none may be moved or left out.
bool WriteBinaryImport(std::FILE* out, const ImportedFile& in, const std::string& methodLine) {
  auto u32 = [&](std::uint32_t u) {
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    return std::fwrite(b, 1, 4, out) == 4;
  };
  auto i32 = [&](std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); };
  auto f32 = [&](float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u32(u);
  };
  auto text = [&](const std::string& t, std::size_t room) {
    std::vector<char> field(room, '\0');
    // Copies at most room - 1 bytes, so the zero-filled field keeps at least one terminating zero:
    // the 80-byte comment field holds up to 79 characters.
    std::memcpy(field.data(), t.data(), std::min(t.size(), room - 1));
    return std::fwrite(field.data(), 1, room, out) == room;
  };
  bool ok = text(in.comment, 80) && i32(-1) && text(methodLine, 500) && i32(-10) && i32(0) &&
            f32(in.angle) && i32(static_cast<std::int32_t>(in.wvls.size()));
  for (float w : in.wvls) ok = ok && f32(w);
  std::size_t k = 0;
  if (in.perPoint < 4) return ok;  // a kind without values: the wavelengths only
  for (float x : in.xs) {
    ok = ok && f32(x);
    for (std::size_t w = 0; w < in.wvls.size(); ++w) {
      const float* v = &in.data[k];
      // The stream stores value, sigma, value, sigma, while this file wants both values and then
      // both sigmas, hence the order 0, 2, 1, 3.
      ok = ok && f32(v[0]) && f32(v[2]) && f32(v[1]) && f32(v[3]);
      // Steps by the full size of the kind, not by the four floats written. For kind 14 this skips
      // the other four floats of each point, which have no place in this format.
      k += static_cast<std::size_t>(in.perPoint);
    }
  }
  return ok;
}

bool WriteTextImport(std::FILE* out, const ImportedFile& in, const std::string& methodLine,
                     bool transmission) {
  const char* t = transmission ? "t" : "";
  std::string head = in.comment + "\n" + methodLine + "\n";
  if (in.form == 3)
    head += ", Aniso_Theta,\n";
  else if (in.form == 2)
    head += "XY-Scan\n";
  // No newline here, because each data row starts with one. The finished file therefore has none
  // after its last row.
  head += "Angstroms";
  bool ok = std::fputs(head.c_str(), out) >= 0;
  const std::size_t blocks = std::max<std::size_t>(1, in.positions.size());
  std::size_t k = 0;
  const int kind = in.kind;
  for (std::size_t b = 0; b < blocks; ++b) {
    // Stays empty for a grid without positions. Otherwise the position is repeated at the end of
    // every row of its block.
    char suffix[64] = "";
    if (!in.positions.empty()) {
      if (in.form == 2)
        std::snprintf(suffix, sizeof suffix, "\t%f\t%f", in.positions[b].first,
                      in.positions[b].second);
      else if (in.form == 3)
        std::snprintf(suffix, sizeof suffix, "\t%f", in.positions[b].first);
    }
    for (float x : in.xs) {
      for (float w : in.wvls) {
        const float* v = in.data.data() + k;
        // Advances before the kind is looked at, so v stays aligned with the grid even where some
        // floats of the point are not printed.
        k += static_cast<std::size_t>(in.perPoint);
        // Offset of the next unread group within this point. For kind 17 the first group ends at
        // 8, the anisotropic one at 20 and the matrix at 52, the size ImportFloatsPerPoint gives.
        // Kinds 12, 13, 16 and 20 start at 0.
        int at = 0;
        if (kind == 0 || kind == 4 || kind == 14 || kind == 17 || kind == 18 || kind == 19) {
          ok = std::fprintf(out, "\nE%s\t%f\t%f\t%f\t%f\t%f\t%f%s", t, w, x, v[0], v[2], v[1], v[3],
                            suffix) >= 0 &&
               ok;
          at = 4;
          // The enclosing test already excludes kinds 20 and 30, so "kind >= 17" means 17 to 19
          // here.
          if (kind == 14 || kind >= 17) {
            ok = std::fprintf(out,
                              transmission ? "\nuT\t%f\t%f\t%f\t%f%s" : "\nuR\t%f\t%f\t%f\t%f%s", w,
                              x, v[4], v[5], suffix) >= 0 &&
                 ok;
            ok = std::fprintf(out, "\ndPolE%s\t%f\t%f\t%f\t%f%s", t, w, x, v[6], v[7], suffix) >=
                     0 &&
                 ok;
            at = 8;
          }
        }
        if (kind >= 17 && kind <= 20) {
          // The second half starts six floats after the first: AnE is a[0] and a[1] with a[6] and
          // a[7]. The rows come out as AnE, Aps, Asp although the stream has Asp before Aps, so
          // the indexes do not run in order.
          const float* a = v + at;  // AnE, Asp, Aps: value 1 and sigma 1, then value 2 and sigma 2
          ok = std::fprintf(out, "\nAnE%s\t%f\t%f\t%f\t%f\t%f\t%f%s", t, w, x, a[0], a[6], a[1],
                            a[7], suffix) >= 0 &&
               ok;
          ok = std::fprintf(out, "\nAps%s\t%f\t%f\t%f\t%f\t%f\t%f%s", t, w, x, a[4], a[10], a[5],
                            a[11], suffix) >= 0 &&
               ok;
          ok = std::fprintf(out, "\nAsp%s\t%f\t%f\t%f\t%f\t%f\t%f%s", t, w, x, a[2], a[8], a[3],
                            a[9], suffix) >= 0 &&
               ok;
          at += 12;
        }
        if (kind == 12 || kind == 13 || (kind >= 16 && kind <= 19)) {
          const float* m = v + at;
          for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 4; ++c) {
              // Elements are stored row by row, each with its sigma behind it. For r = 2 and c = 3
              // the index is 2 * (4 + 2) = 12, with the sigma at 13.
              const float value = m[2 * ((r - 1) * 4 + (c - 1))];
              const float sigma = m[2 * ((r - 1) * 4 + (c - 1)) + 1];
              // Kinds 12 and 18 leave out the fourth column, kinds 13 and 19 the fourth row. Their
              // floats are still present in the stream, so only the printing is skipped.
              if ((kind == 12 || kind == 18) && c == 4) continue;
              if ((kind == 13 || kind == 19) && r == 4) continue;
              char name[8];
              std::snprintf(name, sizeof name, "mm%d%d", r, c);
              if (r == 1 && c == 1)
                ok = std::fprintf(out, "\n%s%s\t%f\t%f\t%f\t%f%s", name, t, w, x, value, sigma,
                                  suffix) >= 0 &&
                     ok;
              else
                ok = std::fprintf(out, "\n%s%s\t%f\t%f\t%f\t%f\t%f\t%f%s", name, t, w, x, value,
                                  value, sigma, sigma, suffix) >= 0 &&
                     ok;
            }
          }
        }
        if (kind == 30)
          ok = std::fprintf(out, "\nuT\t%f\t%f\t%f\t%f%s", w, x, v[0], v[1], suffix) >= 0 && ok;
      }
    }
  }
  return ok;
}

// Shows the error box itself, so callers need only clean up and return when they get a null
// pointer.
std::unique_ptr<platform::AtomicFile> CreateOutput(const std::string& path, const char* mode,
                                                   const char* title) {
  std::string error;
  auto file = platform::AtomicFile::Create(path, mode, platform::AtomicFile::Links::kRefuse, error);
  if (file == nullptr)
    ErrorBoxEx(StrPrintf("Could not open file (%s)", path.c_str()).c_str(), 0, title);
  return file;
}

}  // namespace

int HalvoraImportFile(const std::string& path, const std::string& targetFolder) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) {
    ErrorBoxEx(StrPrintf("Could not open file (%s)", path.c_str()).c_str(), 0, kImportTitle);
    return 0;
  }
  // Every return from here on has to be paired with AppBusyOff.
  AppBusyOn();
  ImportedFile in;
  const std::string why = ReadImport(f, EndsWithNoCase(path, ".se"), in);
  std::fclose(f);
  if (why == "BigFile") {
    ErrorBoxEx("BigFile mode data can not be imported into ZOLTA", 0, kImportTitle);
    AppBusyOff();
    return 0;
  }
  if (!why.empty()) {
    LogMessageS("Halvora import of " + path + " refused: " + why);
    AppBusyOff();
    return 0;
  }
  bool transmission = false;
  const std::string method = AdjustMethod(in.method, in.kind, transmission);
  std::string methodLine = "DRUXmethod[" + method + "]";
  // Cuts long text to 498 characters and puts the closing bracket back at the end. The result fits
  // the 500-byte field with its terminating zero, and MethodText can still find the end of the
  // text.
  if (methodLine.size() > 498) {
    methodLine.resize(498);
    methodLine.back() = ']';
  }
  const bool binary = in.form == 0;
  const std::string out = JoinPath(targetFolder, BaseName(path) + (binary ? ".bdt" : ".dat"));
  auto file = CreateOutput(out, binary ? "wb" : "w", kImportTitle);
  if (file == nullptr) {
    AppBusyOff();
    return 0;
  }
  const bool ok = binary ? WriteBinaryImport(file->stream(), in, methodLine)
                         : WriteTextImport(file->stream(), in, methodLine, transmission);
  std::string error;
  // Commit is reached only when every write succeeded, so a partly written file is not committed.
  const bool committed = ok && file->Commit(error);
  AppBusyOff();
  if (!committed) {
    ErrorBoxEx(StrPrintf("Could not open file (%s)", out.c_str()).c_str(), 0, kImportTitle);
    return 0;
  }
  return 1;
}

namespace {

// The slot number is clamped, so a value outside the range selects the first or last slot and does
// not index past the array.
DataSet& CurrentSet() { return ExpData[std::clamp(CurrentDataSlot, 0, kDataSlots - 1)]; }

int ClassOf(int type) { return type >= 0 && type < kDataTypeCount ? DataTypeClass[type] : -1; }

// Takes the text between the first '[' and the next ']', undoing the wrapping the import adds:
// "DRUXmethod[abc]" gives "abc". Without an opening bracket the result is empty; without a closing
// one it is the rest of the line.
std::string MethodText(const DataSet& set) {
  const std::string line = set.methodLine;
  const std::size_t open = line.find('[');
  if (open == std::string::npos) return {};
  const std::size_t close = line.find(']', open + 1);
  return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// Values are compared exactly, so 45 and 45.001 make two grid lines. Beyond 5000 entries new
// values are dropped, which keeps the counts within what ReadImport accepts.
void AddDistinct(std::vector<float>& list, float v) {
  if (list.size() >= static_cast<std::size_t>(kMaxCount)) return;
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

}  // namespace

int HalvoraFindPoint(float wvl, float x, int cls) {
  const DataSet& set = CurrentSet();
  if (set.points == nullptr) return -1;
  for (int i = 0; i < set.numPoints; ++i) {
    const DataPoint& p = set.points[i];
    // The comparison is exact, so callers must pass values taken from the same points, as the grid
    // lists are. It looks at the angle and not at the time, which is why the time grid below is
    // written without this lookup.
    if (p.wvl != wvl || p.angle != x) continue;
    const int c = ClassOf(p.type);
    if (c == cls || (cls == 2 && c == 3) || (cls == 3 && c == 2)) return i;
  }
  return -1;
}

int HalvoraExportFile(const std::string& path) {
  DataSet& set = CurrentSet();
  if (set.points == nullptr || (set.mode != 0 && set.mode != kModeDynamic)) {
    ErrorBoxEx("Can only export Dynamic or DRUX data types", 0, kExportTitle);
    return 0;
  }
  const bool timeGrid = set.mode == kModeDynamic;
  std::vector<float> xs, wvls;
  int pairCount = 0, intensityCount = 0;
  // First pass: counts the class 1 points and collects their grid lines. Class 2 points are only
  // counted, since they define the grid just when there is no class 1 point at all.
  for (int i = 0; i < set.numPoints; ++i) {
    const int c = ClassOf(set.points[i].type);
    if (c == 1) {
      ++pairCount;
      AddDistinct(xs, timeGrid ? set.points[i].time : set.points[i].angle);
      AddDistinct(wvls, set.points[i].wvl);
    } else if (c == 2) {
      ++intensityCount;
    }
  }
  int useClass = 1;
  int counted = pairCount;
  if (pairCount == 0 && intensityCount > 0) {
    useClass = 2;
    counted = intensityCount;
    for (int i = 0; i < set.numPoints; ++i) {
      if (ClassOf(set.points[i].type) != 2) continue;
      AddDistinct(xs, set.points[i].angle);
      AddDistinct(wvls, set.points[i].wvl);
    }
  }
  std::sort(xs.begin(), xs.end());
  std::sort(wvls.begin(), wvls.end());
  AppBusyOn();
  if (!timeGrid) {
    // A complete grid has one point per node: 3 angles and 100 wavelengths need 300 points. With
    // another count, each wavelength that lacks a point at one or more angles is removed and the
    // export goes on.
    if (static_cast<std::size_t>(counted) != xs.size() * wvls.size()) {
      std::vector<float> kept;
      for (float w : wvls) {
        bool whole = true;
        for (float x : xs)
          if (HalvoraFindPoint(w, x, useClass) < 0) whole = false;
        if (whole) kept.push_back(w);
      }
      wvls.swap(kept);
      ErrorBoxEx(
          "Warning:  Some data points will be removed from the exported file to maintain a "
          "rectangular grid of ellipsometric data vs. wavelength and angle",
          0, kExportTitle);
    }
  } else if (static_cast<std::size_t>(counted) != xs.size() * wvls.size()) {
    ErrorBoxEx(
        "Data exports to Halvora must contain a rectangular grid of ellipsometric data vs. "
        "wavelength and time",
        0, kExportTitle);
    AppBusyOff();
    return 0;
  }
  const std::string out =
      JoinPath(HalvoraExchange.exportFolder, BaseName(path) + (timeGrid ? ".iSE" : ".SE"));
  auto file = CreateOutput(out, "wb", kExportTitle);
  if (file == nullptr) {
    AppBusyOff();
    return 0;
  }
  int kind = 0;
  if (useClass == 2) {
    kind = 30;
  } else if (set.numPoints > 0 && !wvls.empty() && !xs.empty()) {
    const int et = set.points[0].ellipsometerType;
    if (et != 0) {
      // Only the first node of the grid is tested for class 2 or class 0 data. The answer sets the
      // number of floats for every node, and nodes without such data get default numbers below.
      const bool extra =
          HalvoraFindPoint(wvls[0], xs[0], 2) >= 0 || HalvoraFindPoint(wvls[0], xs[0], 0) >= 0;
      if (extra)
        kind = et == 5 ? 5 : 14;
      else
        kind = et == 4 ? 4 : 0;
    }
  }
  HalvoraStream s(file->stream());
  bool ok = s.PutString(set.comment) && s.PutString(MethodText(set)) && s.PutInt(kind) &&
            s.PutInt(timeGrid ? 0 : 1);
  if (timeGrid) {
    // The wavelengths of the first spectrum, in stored order.
    std::vector<float> first;
    // The values below follow in stored order, so the wavelengths must be listed in that order too
    // and not in the sorted order of wvls.
    for (int i = 0; i < set.numPoints && first.size() < wvls.size(); ++i)
      if (ClassOf(set.points[i].type) == 1) first.push_back(set.points[i].wvl);
    ok = ok && s.PutInt(static_cast<std::int32_t>(first.size())) &&
         s.PutInt(static_cast<std::int32_t>(xs.size()));
    for (float w : first) ok = ok && s.PutFloat(w);
    for (float x : xs) ok = ok && s.PutFloat(x);
    // One angle stands for the whole time grid, in the place where ReadImport expects it for form
    // 0.
    ok = ok && s.PutFloat(set.points[0].angle);
    for (int i = 0; i < set.numPoints; ++i) {
      const DataPoint& p = set.points[i];
      if (ClassOf(p.type) != 1) continue;
      ok = ok && s.PutFloat(p.value1) && s.PutFloat(p.sigma1) && s.PutFloat(p.value2) &&
           s.PutFloat(p.sigma2);
    }
    ok = ok && s.PutInt(0) && s.PutInt(0) && s.PutString("");
  } else {
    ok = ok && s.PutInt(static_cast<std::int32_t>(wvls.size())) &&
         s.PutInt(static_cast<std::int32_t>(xs.size()));
    for (float w : wvls) ok = ok && s.PutFloat(w);
    for (float x : xs) ok = ok && s.PutFloat(x);
    // The x is the outer loop and the wavelength the inner one, the order in which WriteTextImport
    // reads the values back.
    for (float x : xs) {
      for (float w : wvls) {
        if (kind == 30) {
          const int k = HalvoraFindPoint(w, x, 2);
          // A missing point is written as value 0 with sigma 1, so that each node keeps its two
          // floats.
          ok = ok && s.PutFloat(k >= 0 ? set.points[k].value1 : 0.0f) &&
               s.PutFloat(k >= 0 ? set.points[k].sigma1 : 1.0f);
          continue;
        }
        const int k = HalvoraFindPoint(w, x, 1);
        if (k >= 0) {
          const DataPoint& p = set.points[k];
          ok = ok && s.PutFloat(p.value1) && s.PutFloat(p.sigma1) && s.PutFloat(p.value2) &&
               s.PutFloat(p.sigma2);
        } else {
          // Placeholder for a node without a class 1 point. Four floats must be written here, or
          // all later nodes would shift. It can be reached when a duplicate point makes the count
          // match although one node is empty.
          ok = ok && s.PutFloat(45) && s.PutFloat(1) && s.PutFloat(0) && s.PutFloat(1);
        }
        if (kind == 14 || kind == 5) {
          const int a = HalvoraFindPoint(w, x, 2);
          const int b = HalvoraFindPoint(w, x, 0);
          ok = ok && s.PutFloat(a >= 0 ? set.points[a].value1 : 0.0f) &&
               s.PutFloat(a >= 0 ? set.points[a].sigma1 : 1.0f) &&
               s.PutFloat(b >= 0 ? set.points[b].value1 : 0.0f) &&
               s.PutFloat(b >= 0 ? set.points[b].sigma1 : 1.0f);
        }
      }
    }
  }
  ok = ok && s.Finish();
  std::string error;
  const bool committed = ok && file->Commit(error);
  AppBusyOff();
  if (!committed) {
    ErrorBoxEx(StrPrintf("Could not open file (%s)", out.c_str()).c_str(), 0, kExportTitle);
    return 0;
  }
  return 1;
}

namespace {

// The number after key in text, 0 when missing.
float NumberAfter(const std::string& text, const char* key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  // strtof stops at the first character that cannot belong to a number, so "x=1.5 y=2" gives 1.5
  // for the key "x=".
  return std::strtof(text.c_str() + at + std::strlen(key), nullptr);
}

// The export commands load files into the current slot, so the user is asked first. An empty slot
// has nothing to lose and passes without a question.
bool ConfirmReplace() {
  if (CurrentSet().numPoints <= 0) return true;
  return platform::MessageBox(
             MainWindowHandle.load(),
             "This operation will delete the current data in the Experimental Window.  Is this OK?",
             "Export to Halvora", platform::kMbOkCancel) == IDOK;
}

// A folder chosen in the folder browser; empty when cancelled.
std::string ChooseFolder(const std::string& title, const std::string& preselect) {
  platform::FileDialogRequest r;
  r.open = true;
  r.folder = true;
  r.title = title;
  r.initial_folder = preselect;
  const platform::FileDialogAnswer a = platform::ShowFileDialog(r);
  return a.result == 1 ? a.path : std::string();
}

std::vector<std::string> ChooseFiles(const std::string& title, const std::string& desc,
                                     const std::string& pattern, const std::string& folder) {
  platform::FileDialogRequest r;
  r.open = true;
  r.multiple = true;
  r.title = title;
  r.filters = {{desc, pattern}};
  r.initial_folder = folder;
  const platform::FileDialogAnswer a = platform::ShowFileDialog(r);
  if (a.result != 1) return {};
  // A multiple selection arrives in paths. When that list is empty, the single path is returned as
  // a list of one, so callers can treat an empty result as cancelled.
  if (!a.paths.empty()) return a.paths;
  return {a.path};
}

}  // namespace

void HalvoraImportFiles() {
  const std::vector<std::string> files =
      ChooseFiles("Select Files to Import from Halvora", "Data Files (*.SE,*.iSE)", "*.SE;*.iSE",
                  HalvoraExchange.exportFolder);
  if (files.empty()) return;
  const std::string target =
      ChooseFolder("Directory for Data Import from Halvora:", HalvoraExchange.importTarget);
  if (target.empty()) return;
  // The folders are remembered only after both dialogs were accepted. The folder the files came
  // from becomes the export folder, so the next export offers to write there.
  HalvoraExchange.importTarget = target;
  PathDirS(HalvoraExchange.exportFolder, files[0].c_str());
  if (files.size() > 1) {
    int done = 0;
    for (const std::string& f : files) done += HalvoraImportFile(f, target);
    InfoBoxEx(
        StrPrintf("%d out of %d files successfully imported", done, static_cast<int>(files.size()))
            .c_str(),
        0, kImportTitle);
    return;
  }
  if (HalvoraImportFile(files[0], target) != 0)
    InfoBoxEx("File Import Successful", 0, kImportTitle);
  else
    ErrorBoxEx("File Import NOT Successful", 0, kImportTitle);
}

void HalvoraExportFiles() {
  if (!ConfirmReplace()) return;
  const std::vector<std::string> files =
      ChooseFiles("Select Files for Exporting to Halvora", "Data Files (*.dat,*.bdt)",
                  "*.dat;*.bdt", HalvoraExchange.importTarget);
  if (files.empty()) return;
  const std::string folder =
      ChooseFolder("Directory for Data Export to Halvora:", HalvoraExchange.exportFolder);
  if (folder.empty()) return;
  HalvoraExchange.exportFolder = folder;
  int done = 0;
  for (const std::string& f : files) {
    // HalvoraExportFile works on the current data set and uses the path only for the output name,
    // so the file has to be loaded first.
    DataFileOpen(&CurrentSet(), 0, 0, f.c_str());
    done += HalvoraExportFile(f);
  }
  if (files.size() > 1)
    InfoBoxEx(
        StrPrintf("%d out of %d files successfully exported", done, static_cast<int>(files.size()))
            .c_str(),
        0, kExportTitle);
  else if (done == 1)
    InfoBoxEx("File Export Successful", 0, kExportTitle);
  else
    ErrorBoxEx("File Export NOT Successful", 0, kExportTitle);
}

int HalvoraExportScanFolder(const std::string& scanFolder) {
  namespace fs = std::filesystem;
  // Position of one scan file, with the number needed to build its name again for the second pass.
  struct ScanFile {
    int number;
    float x, y;
  };
  std::vector<ScanFile> files;
  std::error_code ec;
  const fs::path dir = platform::MapPath(StripTrailingSeparator(scanFolder));
  std::vector<std::string> names;
  // The error_code overloads report a missing or unreadable folder without throwing. The loop then
  // ends and, with no names found, the message below is shown.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("dtpt ", 0) == 0 && EndsWithNoCase(name, ".dat") && it->is_regular_file(ec))
      names.push_back(name);
  }
  // Sorts as text, so "dtpt 10.dat" comes before "dtpt 2.dat". This is harmless to the result
  // because positions and data blocks are both written in the order of files.
  std::sort(names.begin(), names.end());
  if (names.empty()) {
    ErrorBoxEx("No Scanvoy Data files found (dtpt n.dat)", 0, kScanTitle);
    return 0;
  }
  DataSet& set = CurrentSet();
  std::vector<float> angles, wvls;
  std::string method;
  std::size_t nA = 0, nW = 0;
  // First pass over the files. The stream needs the counts and all positions before any data, so
  // each file is opened here for those and again below for its values.
  for (std::size_t k = 0; k < names.size(); ++k) {
    DataFileOpen(&set, 0, 0, JoinPath(scanFolder, names[k]).c_str());
    // Skips the five characters of "dtpt " to reach the number. A coordinate missing from the
    // comment becomes 0.
    ScanFile f{std::atoi(names[k].c_str() + 5), NumberAfter(set.comment, "x="),
               NumberAfter(set.comment, "y=")};
    files.push_back(f);
    method = MethodText(set);
    std::vector<float> a, w;
    for (int i = 0; i < set.numPoints; ++i) {
      if (ClassOf(set.points[i].type) != 1) continue;
      if (a.size() < 50 && std::find(a.begin(), a.end(), set.points[i].angle) == a.end())
        a.push_back(set.points[i].angle);
      AddDistinct(w, set.points[i].wvl);
    }
    // Every position shares one grid in the output, so the counts must agree from file to file.
    // The values themselves are not compared: the lists of the last file are used, and a node
    // another file lacks gets the placeholder.
    if (k > 0 && (a.size() != nA || w.size() != nW)) {
      ErrorBoxEx("Number of angles and wavelengths must be the same for each data point", 0,
                 kScanTitle);
      return 0;
    }
    nA = a.size();
    nW = w.size();
    angles = a;
    wvls = w;
  }
  std::sort(angles.begin(), angles.end());
  std::sort(wvls.begin(), wvls.end());
  const std::string base = fs::path(dir).filename().string();
  const std::string out = JoinPath(HalvoraExchange.exportFolder, base + ".SE");
  auto file = CreateOutput(out, "wb", kExportTitle);
  if (file == nullptr) return 0;
  HalvoraStream s(file->stream());
  // Kind 4 means four floats per node, and form 2 announces the block of positions that follows
  // the angles.
  bool ok = s.PutString("Exported from Scanvoy Scan") && s.PutString(method) && s.PutInt(4) &&
            s.PutInt(2) && s.PutInt(static_cast<std::int32_t>(wvls.size())) &&
            s.PutInt(static_cast<std::int32_t>(angles.size()));
  for (float w : wvls) ok = ok && s.PutFloat(w);
  for (float a : angles) ok = ok && s.PutFloat(a);
  // Must keep the order in which ReadImport takes these fields. The single byte moves everything
  // after it by one byte within the words, which the stream handles because values may cross word
  // boundaries.
  ok = ok && s.PutInt(static_cast<std::int32_t>(files.size())) && s.PutInt(-1) && s.PutFloat(0) &&
       s.PutFloat(0) && s.PutByte(0) && s.PutInt(0) && s.PutFloat(1.0f);
  for (const ScanFile& f : files) ok = ok && s.PutFloat(f.x) && s.PutFloat(f.y);
  for (const ScanFile& f : files) {
    // Loading replaces the current set, so HalvoraFindPoint below searches this position's points.
    // When the export ends, the last file is left in the slot.
    DataFileOpen(&set, 0, 0, JoinPath(scanFolder, StrPrintf("dtpt %d.dat", f.number)).c_str());
    for (float a : angles) {
      for (float w : wvls) {
        const int k = HalvoraFindPoint(w, a, 1);
        if (k >= 0) {
          const DataPoint& p = set.points[k];
          ok = ok && s.PutFloat(p.value1) && s.PutFloat(p.sigma1) && s.PutFloat(p.value2) &&
               s.PutFloat(p.sigma2);
        } else {
          ok = ok && s.PutFloat(45) && s.PutFloat(1) && s.PutFloat(0) && s.PutFloat(1);
        }
      }
    }
  }
  ok = ok && s.Finish();
  std::string error;
  if (!ok || !file->Commit(error)) {
    ErrorBoxEx(StrPrintf("Could not open file (%s)", out.c_str()).c_str(), 0, kExportTitle);
    return 0;
  }
  return 1;
}

void HalvoraExportScan() {
  if (!ConfirmReplace()) return;
  const std::string scan = ChooseFolder("Select Directory which contains Scanvoy Scan Data:",
                                        HalvoraExchange.scanFolder);
  if (scan.empty()) return;
  // Remembered even if the next dialog is cancelled, unlike the folders in HalvoraImportFiles.
  HalvoraExchange.scanFolder = scan;
  const std::string folder =
      ChooseFolder("Directory for Data Export to Halvora:", HalvoraExchange.exportFolder);
  if (folder.empty()) return;
  HalvoraExchange.exportFolder = folder;
  // HalvoraExportScanFolder does not set the busy state itself, so it is switched on and off
  // around the call, which also covers its early returns.
  AppBusyOn();
  HalvoraExportScanFolder(scan);
  AppBusyOff();
}
