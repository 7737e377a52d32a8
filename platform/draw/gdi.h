// Device contexts: the drawing calls the program's windows, owner-drawn
// controls, graphs and pictures make. A device context records every call
// into a display list (platform/draw/display_list.h) in device units, with
// the mapping mode applied and the current pen, brush, font and clip; no
// pixels are made here. Drawing with an XOR or NOT-XOR mix goes to the
// target's overlay instead (rubber bands and drag feedback): drawing the same
// figure twice takes it away again, so the overlay always holds what the
// program believes is shown.
//
// Handles are valid on any thread, but one device context is used by one
// thread at a time, as the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/draw/display_list.h"
#include "platform/win_types.h"

namespace platform {

using HDC = void*;
using HGDIOBJ = void*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HRGN = HGDIOBJ;
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFF; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

struct SIZE {
  int cx = 0;
  int cy = 0;
};

enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6 };
enum : int { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };
enum : int {
  WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
  HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17,
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { R2_BLACK = 1, R2_NOT = 6, R2_XORPEN = 7, R2_NOTXORPEN = 10, R2_COPYPEN = 13, R2_WHITE = 16 };
enum : unsigned {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
  TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24,
};
enum : int {
  MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
  MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8,
};
enum : int { FW_NORMAL = 400, FW_BOLD = 700 };
enum : int { NULLREGION = 1, SIMPLEREGION = 2, ERROR_REGION = 0 };
enum : int { RGN_AND = 1, RGN_COPY = 5 };
// Device capabilities (GetDeviceCaps).
enum : int {
  TECHNOLOGY = 2, HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88,
  LOGPIXELSY = 90, PHYSICALWIDTH = 110, PHYSICALHEIGHT = 111, PHYSICALOFFSETX = 112, PHYSICALOFFSETY = 113,
};
enum : int { DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2, DT_METAFILE = 5 };
// System colours (GetSysColor).
enum : int {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
};
COLORREF GetSysColor(int index);

constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int lfHeight = 0;  // negative: the character (em) height; positive: the cell height
  int lfWidth = 0;
  int lfEscapement = 0;  // 0.1 degree, counter-clockwise
  int lfOrientation = 0;
  int lfWeight = FW_NORMAL;
  std::uint8_t lfItalic = 0;
  std::uint8_t lfUnderline = 0;
  std::uint8_t lfStrikeOut = 0;
  std::uint8_t lfCharSet = 0;
  std::uint8_t lfOutPrecision = 0;
  std::uint8_t lfClipPrecision = 0;
  std::uint8_t lfQuality = 0;
  std::uint8_t lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};

struct TEXTMETRIC {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = 0;
};

// Font enumeration: the TrueType families the program draws with (the
// Windows faces it maps to its own files, and those files' own families),
// in name order, each only when its file is there. A null family lists
// one entry per family, else the family's styles (regular, bold, italic,
// bold italic); unknown families list nothing. Enumeration stops when the
// procedure returns 0; the result is its last answer (1 when not called).
constexpr DWORD TRUETYPE_FONTTYPE = 4;
enum : std::uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2 };
using FONTENUMPROC = int (*)(const LOGFONT* font, const TEXTMETRIC* metrics, DWORD type, LPARAM data);
int EnumFontFamilies(HDC dc, const char* family, FONTENUMPROC proc, LPARAM data);
// The older enumeration: the same entries.
int EnumFonts(HDC dc, const char* face, FONTENUMPROC proc, LPARAM data);

// Objects. Every created object is deleted with DeleteObject; stock objects
// need not be (deleting one does nothing).
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, bool italic,
                 bool underline, bool strike, int charset, int out_precision, int clip_precision,
                 int quality, int pitch_and_family, const char* face);
HRGN CreateRectRgn(int left, int top, int right, int bottom);  // device units
HGDIOBJ GetStockObject(int index);
bool DeleteObject(HGDIOBJ object);
// Returns the object of the same kind it replaces (nullptr for a bad handle).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Objects alive (tests check that nothing leaks).
int LiveGdiObjectCount();

// Memory device contexts draw into a display list of their own.
HDC CreateCompatibleDC(HDC like);  // like may be null
bool DeleteDC(HDC dc);
// The display list a device context has recorded so far (empty for a bad one).
draw::DisplayList DisplayListOf(HDC dc);
// The same, moved out: the device context goes on recording from an empty
// list of the same extent. A frame handed on whole needs no copy.
draw::DisplayList TakeDisplayList(HDC dc);
// Makes room for that many entries in the list a device context records: a
// live display whose frames are alike reserves the last frame's count, and
// its thousands of entries are not moved again each time the list grows.
bool ReserveDrawOps(HDC dc, std::size_t ops);
// The overlay of its target: the XOR figures currently shown.
draw::DisplayList OverlayOf(HDC dc);
// Takes every XOR figure off the overlay of its target, as a window's paint
// does that draws over them all.
bool ClearOverlay(HDC dc);
// A memory device context of the given device size and resolution.
HDC CreateRecordingDC(int width, int height, int dpi);
// A page to print: a recording device context that reports itself as a
// raster printer (its list goes to PrintDisplayList, file_renderer.h).
HDC CreatePrinterDC(int width, int height, int dpi);

int SaveDC(HDC dc);                // level, 0 on failure
bool RestoreDC(HDC dc, int level); // negative: relative to the current level
int GetDeviceCaps(HDC dc, int index);

// Mapping.
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
bool SetWindowExtEx(HDC dc, int x, int y, SIZE* old);
bool SetViewportExtEx(HDC dc, int x, int y, SIZE* old);
bool SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
bool SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
bool LPtoDP(HDC dc, POINT* points, int count);
bool DPtoLP(HDC dc, POINT* points, int count);

// Attributes.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
unsigned SetTextAlign(HDC dc, unsigned align);
int SetROP2(HDC dc, int mix);
int SetPolyFillMode(HDC dc, int mode);

// Clipping, in logical units; the clip is kept in device units.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region);  // null: no clip
int GetClipBox(HDC dc, RECT* rect);

// Figures.
bool MoveToEx(HDC dc, int x, int y, POINT* old);
bool LineTo(HDC dc, int x, int y);
bool Polyline(HDC dc, const POINT* points, int count);
bool Polygon(HDC dc, const POINT* points, int count);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
bool Arc(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
bool Pie(HDC dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool DrawFocusRect(HDC dc, const RECT* rect);  // an XOR figure: twice takes it away
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// Text: bytes are Windows-1252, or the Symbol encoding in the Symbol face.
bool TextOut(HDC dc, int x, int y, const char* text, int length);
bool GetTextExtentPoint32(HDC dc, const char* text, int length, SIZE* size);
// The older call: the same measure.
bool GetTextExtentPoint(HDC dc, const char* text, int length, SIZE* size);
bool GetTextMetrics(HDC dc, TEXTMETRIC* tm);

// The recording target of a window: what its last paint and the drawing
// since then recorded, and its overlay. The window layer keeps one per
// window; a view presents it.
struct Surface;
HDC CreateSurfaceDC(const std::shared_ptr<Surface>& surface, int width, int height, bool replace);
std::shared_ptr<Surface> MakeSurface();
// A device context made by CreateSurfaceDC publishes its recording to the
// surface when released: "replace" (a paint) puts it in place of the
// contents, otherwise it is appended.
bool ReleaseSurfaceDC(HDC dc);
draw::DisplayList SurfaceContents(const std::shared_ptr<Surface>& surface);
draw::DisplayList SurfaceOverlay(const std::shared_ptr<Surface>& surface);

}  // namespace platform
