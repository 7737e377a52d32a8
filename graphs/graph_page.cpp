/*
 * Sets up the drawing page and draws curves on it with GDI, in logical coordinates of 10000 by
 * 6000. GraphPage_Map fits the page into the device; the line functions then draw one curve at a
 * time from the shared g_line. GraphLine_SkipSetup comes before a curve, GraphLine_SkipStep before
 * the line call of a point, and GraphLine_Start or its clamped form before GraphLine_To. Styles
 * above 0 are dashes, 0 is solid and negative ones are symbols.
 */
#include "graphs/graph_page.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphs/graph_state.h"
#include "graphs/graph_view.h"
#include "graphs/tick_auto_scale.h"

using namespace platform;

LOGFONT GraphMainFont;
LOGFONT GraphSymbolFont;
double GraphWeightFactor = 1;
int GraphFramePen = 1;

namespace {
struct LineState {
  HDC dc = nullptr;
  int style = 0;
  // lastX and lastY serve the solid and symbol styles; curX and curY are the unrounded position in
  // the dash pattern.
  int lastX = 0, lastY = 0;
  double curX = 0, curY = 0;
  double dash = 0, gap = 0;
  double drawn = 0;  // length drawn in the current dash or gap
  bool penDown = true;
  bool pendingSymbol = false;
  bool skip = false;
  int counter = 0, patternFirst = 0, patternLast = 0;
};
LineState g_line;

constexpr double kDash[6][2] = {{0, 0}, {60, 60}, {170, 70}, {80, 180}, {300, 80}, {140, 150}};

bool IsSymbolStyle(int s) { return s < 0; }

void DrawSymbolAt(int x, int y) { GraphSymbol_Draw(x, y); }
}  // namespace

int GraphColorIndex(int index) { return ((index % 8) + 8) % 8; }

// Brings a code into -12 to 5, the range the drawing code knows: 8 becomes 2 and -13 becomes -1.
int GraphStyleIndex(int code) {
  if (code > 5) return code % 6;
  if (code < -12) {
    while (code < -12) code += 12;
  }
  return code;
}

COLORREF GraphPaletteColor(int index) { return GraphSet.palette[GraphColorIndex(index)]; }
COLORREF GraphGrayColor(int index) { return GraphSet.grays[GraphColorIndex(index)]; }

void GraphPage_Map(HDC dc) {
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetWindowExtEx(dc, 10000, 6000, nullptr);
  GraphFramePen = 1;
  const int weight = GraphViewLive ? GraphViewLive->LineWeight : 1;
  GraphWeightFactor = 1 + (weight - 1) * 0.5;
  const int tech = GetDeviceCaps(dc, TECHNOLOGY);
  double left = 0, top = 0;
  double width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  if (tech == DT_METAFILE) return;  // the caller sets the picture's extents
  if (tech == DT_RASPRINTER || tech == DT_PLOTTER) {
    left = width * 0.08;
    top = height * 0.08;
    width *= 0.84;
    height *= 0.84;
    if (tech == DT_PLOTTER) {
      GraphFramePen = 0;
      GraphWeightFactor = 0;
    }
  } else {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  // The page keeps its 5 to 3 shape and is centred: 1920 by 1080 gives 1800 wide with 60 on each
  // side, 1000 by 1000 gives 600 high with 200 above and below.
  if (width > 1.6666666666666667 * height) {
    const double w = 1.6666666666666665 * height;
    left += (width - w) / 2;
    width = w;
  } else {
    const double h = 0.6 * width;
    top += (height - h) / 2;
    height = h;
  }
  SetViewportOrgEx(dc, static_cast<int>(left), static_cast<int>(top), nullptr);
  SetViewportExtEx(dc, static_cast<int>(width), static_cast<int>(height), nullptr);
}

namespace {
int CopyUntilTrueType(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  *reinterpret_cast<LOGFONT*>(data) = *font;
  // Returning 0 stops at the first TrueType font; failing one, the font listed last stays copied.
  return (type & TRUETYPE_FONTTYPE) ? 0 : 1;
}
}  // namespace

int GraphFontEnum_Main(const LOGFONT* f, const TEXTMETRIC* t, DWORD type, LPARAM data) {
  return CopyUntilTrueType(f, t, type, data);
}
int GraphFontEnum_Symbol(const LOGFONT* f, const TEXTMETRIC* t, DWORD type, LPARAM data) {
  return CopyUntilTrueType(f, t, type, data);
}

void GraphFonts_Prepare(HDC dc) {
  GraphMainFont = LOGFONT{};
  std::snprintf(GraphMainFont.lfFaceName, LF_FACESIZE, "%s", GraphSet.fontName);
  EnumFontFamilies(dc, GraphSet.fontName, &GraphFontEnum_Main, reinterpret_cast<LPARAM>(&GraphMainFont));
  GraphSymbolFont = LOGFONT{};
  std::snprintf(GraphSymbolFont.lfFaceName, LF_FACESIZE, "%s", GraphSet.symbolFont);
  EnumFontFamilies(dc, GraphSet.symbolFont, &GraphFontEnum_Symbol,
                   reinterpret_cast<LPARAM>(&GraphSymbolFont));
  GraphMainFont.lfWidth = 0;
  GraphMainFont.lfEscapement = GraphMainFont.lfOrientation = 0;
  GraphMainFont.lfItalic = GraphMainFont.lfUnderline = 0;
  GraphMainFont.lfWeight = FW_NORMAL;
  GraphMainFont.lfHeight = 340;
}

void GraphTextExtent(HDC dc, const char* text, int length, SIZE* size) {
  GetTextExtentPoint32(dc, text, length, size);
}

void GraphSymbol_Draw(int x, int y) {
  HDC dc = g_line.dc;
  if (dc == nullptr) return;
  int shape = g_line.style;
  // -7 to -12 reuse the shapes of -1 to -6; GraphLine_To draws no connecting line for them.
  if (shape <= -7) shape += 6;
  switch (shape) {
    case -6:
    case -5:
      Ellipse(dc, x - 60, y - 60, x + 60, y + 60);
      break;
    case -4:
    case -3: {
      const POINT pts[3] = {{x - 70, y + 40}, {x + 70, y + 40}, {x, y - 55}};
      Polygon(dc, pts, 3);
      break;
    }
    case -2:
    case -1:
      Rectangle(dc, x - 50, y - 50, x + 50, y + 50);
      break;
    default:
      break;
  }
}

void GraphLine_Start(HDC dc, int x, int y, int style) {
  g_line.dc = dc;
  g_line.lastX = x;
  g_line.lastY = y;
  g_line.style = GraphStyleIndex(style);
  if (IsSymbolStyle(g_line.style)) {
    // Even symbol styles are open, filled with white. The brush the dc held before is deleted, so
    // the caller gives up its ownership.
    if (g_line.style % 2 == 0) {
      HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      if (old != GetStockObject(WHITE_BRUSH)) DeleteObject(old);
    }
    MoveToEx(dc, x, y, nullptr);
    if (!g_line.skip) {
      DrawSymbolAt(x, y);
      g_line.pendingSymbol = true;
    }
    return;
  }
  g_line.drawn = 0;
  g_line.penDown = true;
  g_line.dash = kDash[g_line.style][0];
  g_line.gap = kDash[g_line.style][1];
  g_line.curX = x;
  g_line.curY = y;
  MoveToEx(dc, x, y, nullptr);
}

// Pulls a start that is too far outside the page back to the limit, so the curve still has a
// start, whereas GraphLine_ToClipped drops such a point.
void GraphLine_StartClamped(HDC dc, int x, int y, int style) {
  if (x < -10000) x = -10000;
  if (x > 20000) x = 20000;
  if (y < -6000) y = -6000;
  if (y > 12000) y = 12000;
  if (GraphFloatCheck(static_cast<double>(x) + y) != 0) return;
  GraphLine_Start(dc, x, y, style);
}

void GraphLine_To(double x, double y) {
  HDC dc = g_line.dc;
  if (dc == nullptr) return;
  const int s = g_line.style;
  if (s >= -6 && s <= 0) {
    if (s < 0) MoveToEx(dc, g_line.lastX, g_line.lastY, nullptr);
    LineTo(dc, static_cast<int>(x), static_cast<int>(y));
  }
  if (s < 0) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // The new segment ran into the previous symbol, so that one is drawn again on top.
    if (g_line.pendingSymbol) {
      DrawSymbolAt(g_line.lastX, g_line.lastY);
      g_line.pendingSymbol = false;
    }
    if (!g_line.skip) {
      DrawSymbolAt(ix, iy);
      g_line.pendingSymbol = true;
    }
    g_line.lastX = ix;
    g_line.lastY = iy;
    return;
  }
  if (s == 0) {
    g_line.lastX = static_cast<int>(x);
    g_line.lastY = static_cast<int>(y);
    return;
  }
  // dashed: walk the dash pattern along the segment, carrying what is left
  // of the current dash or gap into the next segment
  const double dx = x - g_line.curX, dy = y - g_line.curY;
  const double d = std::sqrt(dx * dx + dy * dy);
  const double length = g_line.penDown ? g_line.dash : g_line.gap;
  // Example with dash and gap 60: a segment of 150 draws 60, leaves out 60, draws 30 and carries
  // drawn 30 into the next call.
  if (d + g_line.drawn < length) {
    const int ix = static_cast<int>(x + 0.5), iy = static_cast<int>(y + 0.5);
    if (g_line.penDown) {
      LineTo(dc, ix, iy);
    } else {
      MoveToEx(dc, ix, iy, nullptr);
    }
    g_line.drawn += d;
    g_line.curX = x;
    g_line.curY = y;
    return;
  }
  // d is above 0 here because drawn stays below length.
  const double f = (length - g_line.drawn) / d;
  const double px = g_line.curX + dx * f, py = g_line.curY + dy * f;
  const int ix = static_cast<int>(px + 0.5), iy = static_cast<int>(py + 0.5);
  if (g_line.penDown) {
    LineTo(dc, ix, iy);
  } else {
    MoveToEx(dc, ix, iy, nullptr);
  }
  g_line.penDown = !g_line.penDown;
  g_line.drawn = 0;
  g_line.curX = px;
  g_line.curY = py;
  // The rest of the segment is done by recursion, one level per dash or gap; the clip bounds keep
  // the depth to a few hundred.
  GraphLine_ToClipped(x, y);
}

void GraphLine_ToClipped(double x, double y) {
  // A rejected point changes no state, so the next accepted one is joined to the last accepted.
  if (x < -10000 || x > 20000 || y < -6000 || y > 12000) return;
  if (GraphFloatCheck(x + y) != 0) return;
  GraphLine_To(x, y);
}

// Plans which points of a curve get symbols when LineSkipPts leaves out p between two of them; c
// shifts the pattern by half the remainder to centre it. With p 4 and 20 steps, c is 0 and the
// pattern runs from 5 to 15, so symbols fall on 5, 10, 15 and on the last point.
void GraphLine_SkipSetup(int second, int end) {
  const int p = GraphViewLive ? GraphViewLive->LineSkipPts : 0;
  const int n = end - second;
  const int b = p + 1;
  const int c = n > b ? (n % b) / 2 : 0;
  if (GraphViewLive) GraphViewLive->SkipPhase = c;
  g_line.patternFirst = 0;
  g_line.patternLast = n - c;
  if (n / b >= 1 && c < p / 3) {
    g_line.patternFirst = b;
    g_line.patternLast = n - c - p - 1;
  }
  g_line.counter = -c;
  g_line.skip = false;
  g_line.pendingSymbol = false;
}

// Must run before the line call of the same point, which reads skip. With p 0 skip stays false and
// each point has its symbol.
void GraphLine_SkipStep(bool isLast) {
  const int p = GraphViewLive ? GraphViewLive->LineSkipPts : 0;
  if (p <= 0) return;
  ++g_line.counter;
  const int b = p + 1;
  g_line.skip = g_line.counter < g_line.patternFirst || g_line.counter > g_line.patternLast ||
                g_line.counter % b != 0;
  if (isLast) g_line.skip = false;
}

void GraphColorSwatch_Draw(const GraphSwatchItem& item) {
  long data = item.itemData;
  if (data < 0) data &= 7;
  const COLORREF color = GraphPaletteColor(static_cast<int>(data));
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldBrush = SelectObject(item.dc, brush);
  HGDIOBJ oldPen = SelectObject(item.dc, pen);
  Rectangle(item.dc, item.rect.left, item.rect.top, item.rect.right, item.rect.bottom);
  // The old objects go back first, since GDI does not delete a brush or pen still selected into a
  // dc.
  SelectObject(item.dc, oldBrush);
  SelectObject(item.dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  if (item.selectedOrFocused) DrawFocusRect(item.dc, &item.rect);
}

void GraphLine_ResetForTests() { g_line = LineState{}; }
