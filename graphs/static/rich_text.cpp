/*
 * Renders one line of escaped text by cutting it into runs of a single style and putting out each
 * run with its own font. DrawRichText sets up a Walk, takes the base font's metrics and steps
 * through the characters; escapes change the Walk's style, and Flush measures and optionally draws
 * the run gathered so far. DrawRichTextInBox calls it twice, first to measure and then to draw at
 * a fitting size, and PaintTextPreview uses that for a dialog control. The font descriptions live
 * in the shared g_state and are enumerated before the first text is measured.
 */
#include "graphs/static/rich_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/math_constants.h"
#include "platform/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_dc.h"

using namespace platform;

namespace {

RichTextState g_state;

constexpr std::size_t kMaxText = 999;

int FontEnumCopy(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  *reinterpret_cast<LOGFONT*>(data) = *font;
  return (type & TRUETYPE_FONTTYPE) ? 0 : 1;  // the first TrueType face ends the search
}

// Enumerates once. ResetStaticGraphTextState clears the flag, so the next text enumerates again
// with the family names then in the state.
void EnsureFonts(HDC dc) {
  if (!g_state.fonts_enumerated) StaticGraphDoc_EnumFonts(dc);
}

// -1 when y grows upwards on the device.
double YSign(HDC dc) {
  // Two logical points 1000 apart are mapped, and the order of their device y values shows the
  // direction. If the mapping fails, y is taken to grow downwards.
  POINT p[2] = {{0, 0}, {0, 1000}};
  if (!LPtoDP(dc, p, 2)) return 1;
  return p[1].y < p[0].y ? -1.0 : 1.0;
}

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The renderer's state while one text is walked.
struct Walk {
  HDC draw_dc, measure_dc;
  double x, y, size, sine, cosine, ysign;
  int draw;
  int escapement;
  double base_ascent = 0, half_leading = 0;
  double max_ascent = -99999, min_descent = 99999;
  bool bold = false, italic = false, underline = false, symbol = false;
  int level = 0;
  double scale = 1, shift = 0;
  // Baseline start of the next run; it moves only when drawing.
  double pen_x, pen_y;
  RichTextMetrics* out;
  std::string segment;

  // Recomputes scale and shift from the new depth. One step up from plain gives scale 0.7 and
  // shift 0.8 * 0.7 = 0.56; a second gives scale 0.49 and shift 0.8 * (0.7 + 0.49) = 0.952. The
  // shift is a fraction of the base font's ascent.
  void Level(int step, double factor) {
    level += step;
    const int n = std::abs(level);
    scale = 1;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      scale *= 0.7;
      sum += scale;
    }
    shift = n == 0 ? 0 : factor * sum;
  }

  // Puts out the gathered run in the current style, so it has to run before an escape changes that
  // style. The first pass measures and sets dx, dy and the running width; the second, made only
  // when drawing, relies on those results.
  void Flush() {
    if (segment.empty()) return;
    const double h = size * scale;
    const int passes = draw ? 2 : 1;
    double dx = 0, dy = 0;
    for (int pass = 1; pass <= passes; ++pass) {
      HDC dc = pass == 1 ? measure_dc : draw_dc;
      SetTextAlign(dc, TA_BASELINE);
      LOGFONT lf = symbol ? g_state.symbol : g_state.regular;
      // A negative height asks GDI for a character height, a positive one for a cell height, so
      // the Symbol face is requested 15% larger: at 400 the values are -400 and 460.
      lf.lfHeight = symbol ? static_cast<int>(h * 1.15) : -static_cast<int>(h);
      lf.lfWidth = 0;
      lf.lfEscapement = lf.lfOrientation = escapement;
      lf.lfWeight = bold ? 700 : 0;
      lf.lfItalic = italic;
      lf.lfUnderline = underline;
      HFONT font = CreateFontIndirect(&lf);
      HGDIOBJ old = SelectObject(dc, font);
      SetTextAlign(dc, TA_BASELINE);
      const int n = static_cast<int>(segment.size());
      if (pass == 1) {
        SIZE extent;
        if (g_state.platform_id == 0)
          GetTextExtentPoint(dc, segment.c_str(), n, &extent);
        else
          GetTextExtentPoint32(dc, segment.c_str(), n, &extent);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        out->width += extent.cx;
        double s = 0;
        // s is the baseline offset along the device's y direction. With y downwards and a base
        // ascent of 100, one level up gives -56, which adds 56 to the run's ascent. dx and dy turn
        // the offset to stand at right angles to slanted text.
        if (level > 0) s = -(base_ascent * shift * ysign);
        if (level < 0) s = base_ascent * shift * ysign;
        dx = s * sine;
        dy = s * cosine;
        const double asc = tm.tmAscent - s * ysign + half_leading;
        const double desc = -(s * ysign) - tm.tmDescent - half_leading;
        max_ascent = std::max(max_ascent, asc);
        min_descent = std::min(min_descent, desc);
        out->height = max_ascent - min_descent;
        out->ascent = max_ascent;
        out->descent = -min_descent;
      } else {
        MoveToEx(dc, static_cast<int>(pen_x), static_cast<int>(pen_y), nullptr);
        TextOut(dc, static_cast<int>(pen_x - dx), static_cast<int>(pen_y + dy), segment.c_str(), n);
        // The next start is taken from the origin and the total measured width, so truncating each
        // run's position to whole units does not add up along the line.
        pen_x = x + out->width * cosine;
        pen_y = y + out->width * sine;
      }
      SelectObject(dc, old);
      DeleteObject(font);
    }
    segment.clear();
  }

  void AppendDate() {
    const CalendarTime t = LocalNow();
    char buf[16];
    // The clamp keeps the table index valid if the month is outside 1 to 12.
    std::snprintf(buf, sizeof buf, "%s %2d %4d", kMonths[std::clamp(t.month, 1, 12) - 1], t.day,
                  t.year);
    segment += buf;
  }
  void AppendTime() {
    const CalendarTime t = LocalNow();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    segment += buf;
  }
};

}  // namespace

RichTextState& StaticGraphTextState() { return g_state; }

void ResetStaticGraphTextState() { g_state = RichTextState(); }

void StaticGraphDoc_EnumFonts(HDC dc) {
  EnumFontFamilies(dc, g_state.regular_family, FontEnumCopy,
                   reinterpret_cast<LPARAM>(&g_state.regular));
  EnumFontFamilies(dc, g_state.symbol_family, FontEnumCopy,
                   reinterpret_cast<LPARAM>(&g_state.symbol));
  g_state.fonts_enumerated = true;
}

int DrawRichText(HDC draw_dc, HDC measure_dc, double x, double y, double size, const char* prefix,
                 const char* text, RichTextMetrics* out, int draw, double angle) {
  RichTextMetrics local;
  if (out == nullptr) out = &local;
  // While an old-style picture is recorded, the reference device replaces the caller's measuring
  // context, and it must do so before the fonts are enumerated.
  if (g_state.output_mode == 5 && g_state.reference_dc != nullptr)
    measure_dc = g_state.reference_dc;
  EnsureFonts(measure_dc);
  Walk w{};
  w.draw_dc = draw_dc;
  w.measure_dc = measure_dc;
  w.x = w.pen_x = x;
  w.y = w.pen_y = y;
  w.size = size;
  w.draw = draw;
  w.ysign = YSign(draw_dc);
  const double a = angle * MathConstants.DegToRad;
  w.sine = std::sin(a);
  w.cosine = std::cos(a);
  // GDI counts escapement in tenths of a degree, counter-clockwise, while angle runs clockwise: 90
  // becomes -900.
  w.escapement = static_cast<int>(angle * 10 * -1);
  w.out = out;
  w.max_ascent = -99999;
  w.min_descent = 99999;
  std::string joined = std::string(prefix ? prefix : "") + (text ? text : "");
  if (joined.size() > kMaxText) joined.resize(kMaxText);

  // Base metrics of the unscaled regular font.
  g_state.regular.lfCharSet = DEFAULT_CHARSET;
  g_state.symbol.lfCharSet = SYMBOL_CHARSET;
  for (LOGFONT* f : {&g_state.regular, &g_state.symbol}) {
    f->lfOutPrecision = 7;  // TrueType only
    f->lfQuality = 2;       // proof
  }
  SetTextAlign(measure_dc, TA_BASELINE);
  // The base font is measured before any run because raised and lowered runs shift by its ascent.
  // Its metrics also serve as the result for empty text, which thus has a height but zero width.
  LOGFONT base = g_state.regular;
  base.lfHeight = -static_cast<int>(size);
  base.lfWidth = base.lfEscapement = base.lfOrientation = base.lfWeight = 0;
  base.lfItalic = base.lfUnderline = 0;
  HFONT font = CreateFontIndirect(&base);
  HGDIOBJ old = SelectObject(measure_dc, font);
  TEXTMETRIC tm;
  GetTextMetrics(measure_dc, &tm);
  SelectObject(measure_dc, old);
  DeleteObject(font);
  *out = RichTextMetrics{static_cast<double>(tm.tmHeight), 0, static_cast<double>(tm.tmAscent),
                         static_cast<double>(tm.tmDescent),
                         static_cast<double>(tm.tmExternalLeading / 2)};
  w.base_ascent = tm.tmAscent;
  w.half_leading = out->half_leading;

  const int old_mode = SetBkMode(draw_dc, TRANSPARENT);
  const std::size_t n = joined.size();
  // Runs one position past the end so that the terminator flushes the last run. A lone backslash
  // flushes before its escape takes effect; a doubled one does not, so it stays inside the run as
  // one character. In Symbol mode each character becomes a run of its own.
  for (std::size_t i = 0; i <= n; ++i) {
    const char c = i < n ? joined[i] : 0;
    const bool lone_backslash = c == '\\' && (i + 1 >= n || joined[i + 1] != '\\');
    if (c == 0 || w.symbol || i >= n || lone_backslash) w.Flush();
    if (c == 0) break;
    if (c != '\\') {
      w.segment += c;
      continue;
    }
    ++i;  // the escape character
    if (i >= n) break;
    switch (joined[i]) {
      case '\\': w.segment += '\\'; break;
      case 'b': w.bold = true; break;
      case 'i': w.italic = true; break;
      case 'u': w.underline = true; break;
      case 's': w.symbol = true; break;
      case 'n':
        // Style escapes only switch on, so this is the one way back to plain text.
        w.bold = w.italic = w.underline = w.symbol = false;
        w.level = 0;
        w.scale = 1;
        w.shift = 0;
        break;
      case '^': w.Level(1, 0.8); break;
      case 'v': w.Level(-1, 0.4); break;
      case 'd': w.AppendDate(); break;
      case 't': w.AppendTime(); break;
      default: break;
    }
  }
  g_state.regular.lfItalic = g_state.regular.lfUnderline = 0;
  g_state.regular.lfWeight = 0;
  SetBkMode(draw_dc, old_mode);
  return 0;
}

void DrawRichTextInBox(HDC dc, double margin_x, double margin_y, double size, const char* prefix,
                       const char* text, double left, double top, double right, double bottom) {
  RichTextMetrics m;
  DrawRichText(dc, dc, 0, 0, size, prefix, text, &m, 0, 0);
  const double w = right - left, h = bottom - top;
  // Each margin is a fraction of the whole side, shared by both ends. With a box height of 100 and
  // margin 0.1 the room is 90, so text 180 high gets the factor 0.5. The smaller factor wins, and
  // neither exceeds 1, so text is never enlarged.
  const double room_y = h * (1 - margin_y), room_x = w * (1 - margin_x);
  const double fv = m.height > room_y && m.height > 0 ? room_y / m.height : 1;
  const double fh = m.width > room_x && m.width > 0 ? room_x / m.width : 1;
  const double f = std::min(fv, fh);
  // The scaled descent is taken off the lower margin line, which puts the bottom of the text on
  // that line and not its baseline.
  DrawRichText(dc, dc, left + w * margin_x / 2, top + h * (1 - margin_y / 2) - f * m.descent,
               size * f, prefix, text, nullptr, 1, 0);
}

void PaintTextPreview(HWND dialog, int text_control, int preview_control) {
  HWND preview = GetDlgItem(dialog, preview_control);
  if (preview == nullptr) return;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(preview, &ps);
  std::string text = GetDlgItemTextS(dialog, text_control);
  if (text.size() > 1500) text.resize(1500);
  RECT r;
  GetClientRect(preview, &r);
  // The context's own pen and brush are kept here and selected back before the text is drawn; the
  // stock objects used between need no deletion.
  HGDIOBJ pen = SelectObject(dc, GetStockObject(WHITE_PEN));
  HGDIOBJ brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left - 1, r.top - 1, r.right, r.bottom + 2);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  DrawRichTextInBox(dc, 0.01, 0.1, 400, "", text.c_str(), r.left, r.top, r.right, r.bottom);
  EndPaint(preview, &ps);
}

void RectFromDoubles(RECT* rect, double left, double top, double right, double bottom) {
  auto cut = [](double v) {
    // The negated test also catches NaN. Such values and magnitudes from 2e9 up become 0, because
    // converting them could overflow an int.
    if (!(std::fabs(v) < 2e9)) return 0;
    return static_cast<int>(v);
  };
  rect->left = cut(left);
  rect->top = cut(top);
  rect->right = cut(right);
  rect->bottom = cut(bottom);
}
