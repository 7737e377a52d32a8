/*
 * Draws or measures one line of text whose backslash codes switch level, weight, slant, underline,
 * symbol font and rotation, or insert data such as the date. GraphText_Draw cuts the string into
 * segments of constant attributes and passes each to Segment, which makes a font, adds the width
 * to the Run and, when drawing, moves the pen to where the next segment starts. Both work from the
 * shared GraphMainFont, whose height and plain attributes are set anew on each call.
 */
#include "graphs/graph_text.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "core/current_slot.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "graphs/graph_page.h"
#include "model/optics/model.h"

using namespace platform;

namespace {
constexpr double kGraphTextPi = 3.14159265358979323846;

struct TextState {
  int level = 0;
  bool bold = false, italic = false, underline = false, symbol = false;
  int rotation = 0;
};

std::string DateTimeText() {
  std::time_t now = std::time(nullptr);
  char buf[32] = {};
  std::tm tm{};
  localtime_r(&now, &tm);
  // %e pads the day to two places, which keeps the offsets used by Insert fixed: month at 4, time
  // at 11, year at 20.
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);  // the 24-character form of asctime
  return buf;
}

// An unknown code, or a slot or model index out of range, gives an empty string.
std::string Insert(char code) {
  const int slot = CurrentDataSlot;
  switch (code) {
    case 'd': {
      // "Wed Jun 30 21:49:08 1993" gives "Jun 30 " and "1993", joined to "Jun 30 1993".
      const std::string s = DateTimeText();
      return s.substr(4, 7) + s.substr(20, 4);
    }
    case 't':
      return DateTimeText().substr(11, 8);
    case 'c':
      return slot >= 0 && slot < kDataSlots ? ExpData[slot].comment : "";
    case 'e':
      return slot >= 0 && slot < kDataSlots ? ExpData[slot].fileName : "";
    case 'p':
      return slot >= 0 && slot < kDataSlots ? DataFilePath[slot] : "";
    case 'm':
      return CurrentModelIndex >= 0 && CurrentModelIndex < kModelCount ? Models[CurrentModelIndex].title : "";
    default:
      return "";
  }
}

struct Run {
  HDC dc, measure;
  double height;
  double blank;
  double angle;  // degrees
  bool draw;
  double x, y;
  double total = 0;
  bool failed = false;
};

// Measures (and draws) one segment in the current attributes.
void Segment(Run& run, const TextState& st, const std::string& text) {
  if (text.empty() || run.failed) return;
  // Each level up or down shrinks the text to 70 percent: at height 100, level 1 gives 70 and
  // level 2 gives 49.
  const double factor = std::pow(0.7, std::abs(st.level));
  LOGFONT lf = st.symbol ? GraphSymbolFont : GraphMainFont;
  lf.lfHeight = static_cast<int>(std::lround((st.symbol ? 1.15 : 1.0) * run.height * factor));
  lf.lfWidth = 0;
  lf.lfWeight = st.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = st.italic;
  lf.lfUnderline = st.underline;
  const double turn = run.angle + st.rotation;
  // GDI takes these angles in tenths of a degree.
  lf.lfEscapement = lf.lfOrientation = static_cast<int>(std::lround(turn * 10));
  HFONT font = CreateFontIndirect(&lf);
  if (font == nullptr) {
    run.failed = true;
    return;
  }
  HGDIOBJ oldDraw = SelectObject(run.dc, font);
  // Selected only into a separate measuring context; a second selection into the same one would
  // return the new font as the old.
  HGDIOBJ oldMeasure = run.measure != run.dc ? SelectObject(run.measure, font) : nullptr;
  if (oldDraw == nullptr) {
    DeleteObject(font);
    run.failed = true;
    return;
  }
  SIZE size{};
  GetTextExtentPoint32(run.measure, text.c_str(), static_cast<int>(text.size()), &size);
  double w = size.cx;
  if (run.measure != run.dc) w *= 1.05;
  run.total += w;
  double up = 0;  // offset towards the top of the text
  // With a blank height of 100, level 1 raises the text by about 46 and level -1 lowers it by 35.
  if (st.level > 0) up = (st.level / factor * 0.25 + 1 - factor) * run.blank * 0.7;
  if (st.level < 0) up = -std::abs(st.level) * run.blank * 0.35;
  double ox = 0, oy = 0;
  switch (st.rotation) {
    case 0: oy = -up; break;
    case 90: ox = -up; break;
    case 180: oy = up; break;
    default: ox = up; break;
  }
  // The pen moves only when drawing; a pure measurement just adds to the total.
  if (run.draw) {
    SetTextAlign(run.dc, TA_BASELINE | TA_LEFT);
    TextOut(run.dc, static_cast<int>(std::lround(run.x + ox)), static_cast<int>(std::lround(run.y + oy)),
            text.c_str(), static_cast<int>(text.size()));
    const double a = run.angle * kGraphTextPi / 180;
    switch (st.rotation) {
      case 0: run.x += w * std::cos(a); run.y -= w * std::sin(a); break;
      case 90: run.x += w * std::sin(a); run.y -= w * std::cos(a); break;
      case 180: run.x -= w * std::cos(a); run.y -= w * std::sin(a); break;
      default: run.x += w * std::sin(a); run.y += w * std::cos(a); break;
    }
  }
  // The font must be out of both contexts before it is deleted.
  SelectObject(run.dc, oldDraw);
  if (oldMeasure != nullptr) SelectObject(run.measure, oldMeasure);
  DeleteObject(font);
}
}  // namespace

void GraphText_Draw(HDC dc, HDC measure, double x, double y, double height, const char* prefix,
                    const char* text, double* blankHeight, double* width, int draw, double angle) {
  std::string joined = prefix ? prefix : "";
  if (text) joined += text;
  // An overlong text returns before either output is written, so callers need to preset both.
  if (joined.size() > 999) return;
  if (measure == nullptr) measure = dc;
  GraphMainFont.lfHeight = static_cast<int>(std::lround(height));
  GraphMainFont.lfWidth = 0;
  GraphMainFont.lfEscapement = GraphMainFont.lfOrientation = 0;
  GraphMainFont.lfWeight = FW_NORMAL;
  GraphMainFont.lfItalic = GraphMainFont.lfUnderline = 0;
  // Stays 0 if the font cannot be made; raised and lowered text then gets no offset.
  double blank = 0;
  if (HFONT base = CreateFontIndirect(&GraphMainFont)) {
    HGDIOBJ old = SelectObject(measure, base);
    SIZE size{};
    GetTextExtentPoint32(measure, " ", 1, &size);
    blank = size.cy;
    SelectObject(measure, old);
    DeleteObject(base);
  }
  *blankHeight = blank;
  Run run{dc, measure, height, blank, angle, draw == 1, x, y};
  TextState st;
  std::string seg;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const char c = joined[i];
    if (c != '\\') {
      seg += c;
      continue;
    }
    if (i + 1 >= joined.size()) break;  // a lone backslash at the end is dropped
    const char code = joined[++i];
    // A doubled backslash gives one literal backslash and does not end the segment.
    if (code == '\\') {
      seg += '\\';
      continue;
    }
    // The pending text goes out under the old attributes before the code changes them: in "ab\^2",
    // "ab" is drawn at level 0 and "2" at level 1.
    Segment(run, st, seg);
    seg.clear();
    if (run.failed) break;
    switch (code) {
      case '^': ++st.level; break;
      case 'v': --st.level; break;
      case 'b': st.bold = true; break;
      case 'i': st.italic = true; break;
      case 'u': st.underline = true; break;
      case 's': st.symbol = true; break;
      // Clears everything except the rotation.
      case 'n': st = TextState{0, false, false, false, false, st.rotation}; break;
      // Turns a quarter clockwise: 0, 270, 180, 90, then 0 again.
      case 'r': st.rotation = (st.rotation + 270) % 360; break;
      // Inserted text goes straight into the segment and is not scanned for codes, so backslashes
      // in a path stay literal.
      case 'd': case 't': case 'c': case 'e': case 'p': case 'm': seg += Insert(code); break;
      default: break;
    }
  }
  Segment(run, st, seg);
  *width = run.total;
  GraphMainFont.lfItalic = GraphMainFont.lfUnderline = 0;
  GraphMainFont.lfWeight = FW_NORMAL;
}

void GraphText_Reach(HDC measure, double height, double* ascent, double* descent) {
  *ascent = height * 0.8;  // a plain face's share, when the font cannot be made
  *descent = height * 0.2;
  // Works on a copy, so the shared font keeps its attributes.
  LOGFONT lf = GraphMainFont;
  lf.lfHeight = static_cast<int>(std::lround(height));
  lf.lfWidth = 0;
  lf.lfEscapement = lf.lfOrientation = 0;
  HFONT font = CreateFontIndirect(&lf);
  if (font == nullptr) return;
  HGDIOBJ old = SelectObject(measure, font);
  TEXTMETRIC tm;
  if (GetTextMetrics(measure, &tm) && tm.tmAscent > 0) {
    *ascent = tm.tmAscent;
    *descent = tm.tmDescent;
  }
  SelectObject(measure, old);
  DeleteObject(font);
}
