// Fonts the program draws with. Text metrics come from font files the
// program loads itself (the metric-compatible Liberation families), chosen
// from the face names the program asks for, so that measuring never depends
// on what a machine's font configuration prefers. The Symbol face draws
// Greek: its Latin letters stand for Greek letters (Y is Psi, D is Delta).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::draw {

// Metrics of one font file in font units, and the advance of a code point.
class FontFile {
 public:
  // Nullptr when the file cannot be read or is not a TrueType font.
  static std::shared_ptr<const FontFile> Load(const std::string& path);
  static std::shared_ptr<const FontFile> Parse(std::vector<std::uint8_t> bytes);

  int units_per_em() const { return units_per_em_; }
  int ascent() const { return ascent_; }    // above the baseline (the font's Windows ascent)
  int descent() const { return descent_; }  // below it, positive
  int line_gap() const { return line_gap_; }
  int average_width() const { return average_width_; }
  // Advance of a code point; that of the missing glyph for one not covered.
  int Advance(std::uint32_t code_point) const;
  bool Covers(std::uint32_t code_point) const;

 private:
  int Glyph(std::uint32_t cp) const;
  std::vector<std::uint8_t> data_;
  int units_per_em_ = 0, ascent_ = 0, descent_ = 0, line_gap_ = 0, average_width_ = 0;
  std::vector<std::uint16_t> advances_;  // by glyph
  // cmap format 4 segments
  struct Segment {
    std::uint16_t end, start;
    std::int16_t delta;
    std::uint16_t range_offset;
    std::size_t range_pos;  // position of this segment's idRangeOffset
  };
  std::vector<Segment> segments_;
};

// The file a face name is drawn with. A face the program does not know is
// drawn by its pitch and family byte (a LOGFONT's lfPitchAndFamily): fixed
// pitch or the modern family in the monospaced file, the roman family in
// the serif one, all others in the sans-serif one.
struct FontChoice {
  std::string family;  // "Liberation Sans"
  std::string file;    // "LiberationSans-Bold.ttf"
  bool symbol = false; // bytes are mapped to Greek
};
FontChoice ChooseFont(std::string_view face, bool bold, bool italic, int pitch_and_family = 0);

// The loaded file of a choice (cached); nullptr, logged once per file, when
// it is missing. Looks in <program folder>/fonts/, then the system's
// Liberation folders; a test may put its own folder first.
std::shared_ptr<const FontFile> LoadFont(const FontChoice& choice);
std::string FontPath(const std::string& file);  // empty when not found
void SetFontDirectoryForTests(const std::string& dir);  // empty: none

// Text bytes (Windows-1252, or the Symbol encoding for the Symbol face) as
// Unicode code points.
std::vector<std::uint32_t> TextCodePoints(std::string_view bytes, bool symbol);
std::string Utf8(const std::vector<std::uint32_t>& code_points);

}  // namespace platform::draw
