/*
 * Records drawing calls instead of painting them. Each call looks up the device context behind its
 * handle, turns logical coordinates into device units with the current mapping, copies pen, brush
 * and clip into an operation and appends it to the context's display list. XOR-style figures and
 * focus rectangles go to a separate overlay, where a repeat removes them. A context made for a
 * surface writes that shared overlay at once, but its list reaches the surface only when the
 * context is deleted. Handles are object addresses used as keys into two global maps under one
 * mutex.
 */
#include "platform/draw/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/draw/fonts.h"
#include "platform/draw/picture.h"

namespace platform {

using draw::BrushState;
using draw::BrushStyle;
using draw::DisplayList;
using draw::DrawOp;
using draw::IntPoint;
using draw::IntRect;
using draw::OpKind;
using draw::PenState;
using draw::PenStyle;

// Shared between the contexts that draw on it and the readers that copy it. A context adds to the
// contents in one step when it is deleted, so readers do not see a half-finished drawing there,
// while overlay changes show up immediately.
struct Surface {
  std::mutex m;
  DisplayList contents;  // guarded by m
  DisplayList overlay;   // guarded by m
};

namespace {

// One struct serves all four kinds, and kind decides which of the other fields count. Objects are
// shared as const once registered, so a context can hold one without copying it and without a
// lock.
struct GdiObject {
  enum Kind { kPen, kBrush, kFont, kRegion } kind = kPen;
  bool stock = false;
  int pen_style = PS_SOLID;
  int pen_width = 0;  // logical
  BrushState brush;
  COLORREF color = 0;  // pen
  LOGFONT font;
  IntRect region;
};
using ObjectPtr = std::shared_ptr<const GdiObject>;

// Maps a logical point as (x - window origin) * viewport extent / window extent + viewport origin.
// The window extents must not be zero because the scales divide by them; the extent setters refuse
// zero for that reason.
struct Mapping {
  int mode = MM_TEXT;
  int wox = 0, woy = 0, wex = 1, wey = 1;
  int vox = 0, voy = 0, vex = 1, vey = 1;
  double sx() const { return static_cast<double>(vex) / wex; }
  double sy() const { return static_cast<double>(vey) / wey; }
};

// Everything SaveDC copies and RestoreDC brings back. The recorded operations are outside it, so
// restoring does not undo any drawing.
struct DcState {
  ObjectPtr pen, brush, font;
  COLORREF text_color = 0;
  COLORREF bk_color = 0xFFFFFF;
  int bk_mode = OPAQUE;
  unsigned align = TA_LEFT | TA_TOP;
  int rop = R2_COPYPEN;
  int fill_mode = ALTERNATE;
  Mapping map;
  bool clipped = false;
  // In device units and meaningful only while clipped is true, so later mapping changes leave it
  // where it is.
  IntRect clip;
  // Kept in logical units and mapped when it is used. A mapping change between MoveToEx and LineTo
  // therefore moves the start of the line on the device.
  POINT cur;
};

struct Dc {
  DcState st;
  std::vector<DcState> saved;
  DisplayList list;
  DisplayList own_overlay;  // memory device contexts
  std::shared_ptr<Surface> surface;
  // Read in DeleteDC: true makes this context's list take the place of the surface contents, false
  // appends to them.
  bool replace = false;
  int technology = DT_RASDISPLAY;
};

std::mutex g_mutex;
// Allocated once and not destroyed, so objects can still be looked up while other static objects
// are being torn down at exit.
std::unordered_map<const void*, ObjectPtr>& Objects() {  // guarded by g_mutex
  static auto* m = new std::unordered_map<const void*, ObjectPtr>();
  return *m;
}
std::unordered_map<const void*, std::unique_ptr<Dc>>& Dcs() {  // guarded by g_mutex
  static auto* m = new std::unordered_map<const void*, std::unique_ptr<Dc>>();
  return *m;
}

ObjectPtr MakeStock(int index) {
  auto o = std::make_shared<GdiObject>();
  o->stock = true;
  const COLORREF grays[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (index >= WHITE_BRUSH && index <= BLACK_BRUSH) {
    o->kind = GdiObject::kBrush;
    // The index picks the grey directly, which relies on the stock brushes being numbered from
    // WHITE_BRUSH = 0 up to BLACK_BRUSH.
    o->brush = {BrushStyle::kSolid, 0, grays[index]};
  } else if (index == NULL_BRUSH) {
    o->kind = GdiObject::kBrush;
    o->brush = {BrushStyle::kNull, 0, 0};
  } else if (index == WHITE_PEN || index == BLACK_PEN || index == NULL_PEN) {
    o->kind = GdiObject::kPen;
    o->pen_style = index == NULL_PEN ? PS_NULL : PS_SOLID;
    o->color = index == WHITE_PEN ? 0xFFFFFF : 0;
  } else if (index == SYSTEM_FONT || index == ANSI_VAR_FONT || index == DEFAULT_GUI_FONT) {
    o->kind = GdiObject::kFont;
    const char* face = index == SYSTEM_FONT ? "System" : index == ANSI_VAR_FONT ? "MS Sans Serif" : "MS Shell Dlg";
    std::strncpy(o->font.lfFaceName, face, LF_FACESIZE - 1);
    // The signs matter to FontMetrics: 16 asks for a character cell 16 units high, while -11 asks
    // for an em of 11 units.
    o->font.lfHeight = index == SYSTEM_FONT ? 16 : -11;
    o->font.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
  } else {
    return nullptr;
  }
  return o;
}

ObjectPtr Stock(int index) {
  // Built on first use, and C++ makes that initialisation thread-safe. The shared pointers in the
  // table keep the stock objects alive, so their addresses stay valid as handles.
  static const ObjectPtr table[18] = {MakeStock(0),  MakeStock(1),  MakeStock(2),  MakeStock(3),  MakeStock(4),
                                      MakeStock(5),  MakeStock(6),  MakeStock(7),  MakeStock(8),  nullptr,
                                      nullptr,       nullptr,       MakeStock(12), MakeStock(13), nullptr,
                                      nullptr,       nullptr,       MakeStock(17)};
  if (index < 0 || index >= 18) return nullptr;
  return table[index];
}

HGDIOBJ Register(std::shared_ptr<GdiObject> o) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The address has to be read before the pointer is moved into the map, because the move leaves o
  // empty.
  HGDIOBJ h = o.get();
  Objects()[h] = std::move(o);
  return h;
}

// Stock objects are not in the map, so they are compared by address first. The result is a shared
// pointer: the object stays alive for the caller even if another thread deletes its handle
// meanwhile. The mutex is taken in here and is not recursive, so callers must not already hold it.
ObjectPtr Find(HGDIOBJ h) {
  if (!h) return nullptr;
  // These are the filled slots of the stock table; a stock index added there must be added here
  // too, or its handle will not be found.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 17})
    if (Stock(i).get() == h) return Stock(i);
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Objects().find(h);
  return it == Objects().end() ? nullptr : it->second;
}

// The lock covers only the lookup. The returned pointer is used without it, so a context must not
// be deleted or drawn on by another thread while a call is working with it.
Dc* FindDc(HDC h) {
  if (!h) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Dcs().find(h);
  return it == Dcs().end() ? nullptr : it->second.get();
}

// An opaque fill over the whole extent: nothing drawn before it shows.
bool CoversAll(const DrawOp& op, int width, int height) {
  // A hatched or null brush lets earlier drawing show through, so only a solid fill can count.
  if (op.kind != OpKind::kRectangle || op.brush.style != BrushStyle::kSolid) return false;
  const IntRect& r = op.rect;
  if (r.left > 0 || r.top > 0 || r.right < width || r.bottom < height) return false;
  if (!op.clipped) return true;
  const IntRect& c = op.clip;
  // A clip smaller than the extent leaves a border unfilled. With a 100 by 50 extent, a clip of 0,
  // 0, 100, 40 fails because rows 40 to 49 keep their old content.
  return c.left <= 0 && c.top <= 0 && c.right >= width && c.bottom >= height;
}

HDC NewDc(std::unique_ptr<Dc> dc) {
  // Every context starts with all three objects selected, so the drawing code can dereference them
  // without a null check.
  dc->st.pen = Stock(BLACK_PEN);
  dc->st.brush = Stock(WHITE_BRUSH);
  dc->st.font = Stock(SYSTEM_FONT);
  std::lock_guard<std::mutex> lock(g_mutex);
  HDC h = dc.get();
  Dcs()[h] = std::move(dc);
  return h;
}

// Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// The subtraction is done in double, so far-apart coordinates do not overflow an int. With window
// extent 254, viewport extent 96 and zero origins, x = 127 gives 48.
IntPoint ToDevice(const Mapping& m, int x, int y) {
  return {Round((static_cast<double>(x) - m.wox) * m.sx() + m.vox),
          Round((static_cast<double>(y) - m.woy) * m.sy() + m.voy)};
}

// The corners are sorted after mapping because a negative scale swaps them. Where y points up, a
// logical top of 100 and bottom of 0 can map to -100 and 0, and the result still has top <=
// bottom.
IntRect DeviceRect(const Mapping& m, int l, int t, int r, int b) {
  IntPoint a = ToDevice(m, l, t), c = ToDevice(m, r, b);
  return {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

// In the isotropic mode the viewport extent shrinks on one axis so that a
// logical unit is as long in x as in y, keeping the signs.
void Isotropic(Mapping& m) {
  if (m.mode != MM_ISOTROPIC) return;
  const double ax = std::fabs(m.sx()), ay = std::fabs(m.sy());
  // The axis with the larger scale is cut down to the smaller one. A 100 by 100 window on a 400 by
  // 200 viewport has scales 4 and 2, so the x extent becomes 100 * 2 = 200. The result overwrites
  // the requested viewport extent, so set the window extent first and the viewport extent after
  // it.
  if (ax < ay) m.vey = Round(std::fabs(static_cast<double>(m.wey)) * ax) * (m.vey < 0 ? -1 : 1) * (m.wey < 0 ? -1 : 1);
  else if (ay < ax) m.vex = Round(std::fabs(static_cast<double>(m.wex)) * ay) * (m.vex < 0 ? -1 : 1) * (m.wex < 0 ? -1 : 1);
}

PenState DevicePen(const Dc& dc) {
  const GdiObject& p = *dc.st.pen;
  PenState s;
  s.color = p.color & 0xFFFFFF;
  // Width 0 means one device pixel at any scale. Other widths follow the x scale only and do not
  // fall below one pixel: width 3 at scale 0.1 still gives 1.
  s.width = p.pen_width == 0 ? 1 : std::max(1, Round(p.pen_width * std::fabs(dc.st.map.sx())));
  int style = p.pen_style;
  // Only thin pens draw dashes and dots; wider ones draw solid.
  if (s.width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) style = PS_SOLID;
  // The cast needs PenStyle to number its members like the PS_ constants.
  s.style = static_cast<PenStyle>(style);
  return s;
}

// Copies the drawing state as it is now, so later selections or clip changes do not alter
// operations already recorded. Callers fill in the geometry and may override the pen or brush.
DrawOp NewOp(const Dc& dc, OpKind kind) {
  DrawOp op;
  op.kind = kind;
  op.pen = DevicePen(dc);
  op.brush = dc.st.brush->brush;
  op.brush.color &= 0xFFFFFF;
  op.winding = dc.st.fill_mode == WINDING;
  op.clipped = dc.st.clipped;
  op.clip = dc.st.clip;
  return op;
}

// Hands the lock back through the argument so that it outlives this call. The caller must keep it
// for as long as it uses the returned reference. For a context without a surface the lock stays
// empty, since nothing else shares that overlay.
DisplayList& OverlayTarget(Dc& dc, std::unique_lock<std::mutex>& lock) {
  if (dc.surface) {
    lock = std::unique_lock<std::mutex>(dc.surface->m);
    return dc.surface->overlay;
  }
  return dc.own_overlay;
}

// An XOR figure toggles: the same figure again takes it away.
void ToggleOverlay(Dc& dc, DrawOp op) {
  std::unique_lock<std::mutex> lock;
  DisplayList& overlay = OverlayTarget(dc, lock);
  // The whole operation has to compare equal, not just its shape. To erase a rubber band the
  // caller must repeat it with the same pen, brush, clip and mapping; otherwise a second figure is
  // added.
  auto it = std::find(overlay.ops.begin(), overlay.ops.end(), op);
  if (it != overlay.ops.end()) overlay.ops.erase(it);
  else overlay.ops.push_back(std::move(op));
}

void Emit(Dc& dc, DrawOp op) {
  // Only these three raster modes are treated as toggling. Every other mode is recorded as a plain
  // draw, and the operation does not carry the mode.
  if (dc.st.rop == R2_XORPEN || dc.st.rop == R2_NOTXORPEN || dc.st.rop == R2_NOT) {
    ToggleOverlay(dc, std::move(op));
    return;
  }
  dc.list.ops.push_back(std::move(op));
}

struct Metrics {
  std::shared_ptr<const draw::FontFile> file;
  draw::FontChoice choice;
  double em = 0;  // device units
  double scale() const { return em / file->units_per_em(); }
};

// The selected font's file and its em size on this device; false (logged
// once) when the file is missing.
bool FontMetrics(const Dc& dc, Metrics* m) {
  const LOGFONT& lf = dc.st.font->font;
  // Weights from 600 up select a bold face, anything lighter the regular one.
  m->choice = draw::ChooseFont(lf.lfFaceName, lf.lfWeight >= 600, lf.lfItalic != 0, lf.lfPitchAndFamily);
  m->file = draw::LoadFont(m->choice);
  if (!m->file) return false;
  const int dpi = dc.list.dpi;
  const double cell_units = m->file->ascent() + m->file->descent();
  // A negative height gives the em size itself. A positive one gives the cell, ascent plus
  // descent, and the em is worked out from it: with 1000 units per em, ascent 900 and descent 300,
  // height 24 at scale 1 gives 24 * 1000 / 1200 = 20.
  if (lf.lfHeight < 0) {
    m->em = std::fabs(lf.lfHeight * dc.st.map.sy());
  } else {
    // Height 0 means a default cell of 16 pixels at 96 dpi, scaled with the device: 100 at 600
    // dpi. It does not depend on the mapping.
    const double cell = lf.lfHeight == 0 ? 16.0 * dpi / 96.0 : std::fabs(lf.lfHeight * dc.st.map.sy());
    m->em = cell * m->file->units_per_em() / cell_units;
  }
  return true;
}

// Sums in font units and scales once at the end, so rounding does not build up from character to
// character.
double Advance(const Metrics& m, const std::vector<std::uint32_t>& cps) {
  double units = 0;
  for (std::uint32_t c : cps) units += m.file->Advance(c);
  return units * m.scale();
}

}  // namespace

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    default: return RGB(0, 0, 0);
  }
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  auto o = std::make_shared<GdiObject>();
  o->kind = GdiObject::kPen;
  o->pen_style = style;
  // A negative width becomes 0, which DevicePen draws one pixel wide.
  o->pen_width = std::max(0, width);
  o->color = color & 0xFFFFFF;  // the palette-relative flag 0x02000000 is ignored
  return Register(std::move(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto o = std::make_shared<GdiObject>();
  o->kind = GdiObject::kBrush;
  o->brush = {BrushStyle::kSolid, 0, color & 0xFFFFFF};
  return Register(std::move(o));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto o = std::make_shared<GdiObject>();
  o->kind = GdiObject::kBrush;
  o->brush = {BrushStyle::kHatched, hatch, color & 0xFFFFFF};
  return Register(std::move(o));
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  auto o = std::make_shared<GdiObject>();
  o->kind = GdiObject::kFont;
  o->font = *lf;
  // Ends the name even if the caller filled the whole array, because it is read later as a C
  // string.
  o->font.lfFaceName[LF_FACESIZE - 1] = '\0';
  return Register(std::move(o));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, bool italic,
                 bool underline, bool strike, int charset, int out_precision, int clip_precision,
                 int quality, int pitch_and_family, const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike;
  lf.lfCharSet = static_cast<std::uint8_t>(charset);
  lf.lfOutPrecision = static_cast<std::uint8_t>(out_precision);
  lf.lfClipPrecision = static_cast<std::uint8_t>(clip_precision);
  lf.lfQuality = static_cast<std::uint8_t>(quality);
  lf.lfPitchAndFamily = static_cast<std::uint8_t>(pitch_and_family);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto o = std::make_shared<GdiObject>();
  o->kind = GdiObject::kRegion;
  // The edges are sorted so that left <= right and top <= bottom, which the empty-region test in
  // SelectClipRgn counts on.
  o->region = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return Register(std::move(o));
}

HGDIOBJ GetStockObject(int index) {
  ObjectPtr o = Stock(index);
  // The const_cast only gives the address the handle type; the object is not to be written through
  // it.
  return o ? const_cast<GdiObject*>(o.get()) : nullptr;
}

bool DeleteObject(HGDIOBJ h) {
  if (!h) return false;
  // Find takes the mutex itself, so it has to finish before this function locks it.
  ObjectPtr o = Find(h);
  if (!o) return false;
  // Deleting a stock object reports success but changes nothing, so callers may delete whatever
  // they selected.
  if (o->stock) return true;
  // A device context that still has it selected keeps its own reference.
  std::lock_guard<std::mutex> lock(g_mutex);
  return Objects().erase(h) == 1;
}

// Counts registered objects only. Stock objects are left out, and so is an object that was deleted
// while a context still holds it.
int LiveGdiObjectCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(Objects().size());
}

// Returns the object that was selected before, so the caller can put it back. Both handles are
// checked before anything changes.
HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  Dc* dc = FindDc(h);
  ObjectPtr o = Find(object);
  if (!dc || !o) return nullptr;
  ObjectPtr old;
  switch (o->kind) {
    case GdiObject::kPen: old = std::exchange(dc->st.pen, o); break;
    case GdiObject::kBrush: old = std::exchange(dc->st.brush, o); break;
    case GdiObject::kFont: old = std::exchange(dc->st.font, o); break;
    case GdiObject::kRegion:
      // For a region the result is the clip status code dressed up as a handle, not a previous
      // object, so it must not be selected back.
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SelectClipRgn(h, object)));
  }
  return const_cast<GdiObject*>(old.get());
}

HDC CreateRecordingDC(int width, int height, int dpi) {
  auto dc = std::make_unique<Dc>();
  dc->list.width = std::max(0, width);
  dc->list.height = std::max(0, height);
  // A resolution of zero or less becomes 96, so later divisions by dpi are valid.
  dc->list.dpi = dpi > 0 ? dpi : 96;
  dc->own_overlay.width = dc->list.width;
  dc->own_overlay.height = dc->list.height;
  dc->own_overlay.dpi = dc->list.dpi;
  return NewDc(std::move(dc));
}

HDC CreatePrinterDC(int width, int height, int dpi) {
  if (width <= 0 || height <= 0 || dpi <= 0) return nullptr;
  HDC h = CreateRecordingDC(width, height, dpi);
  // The lookup cannot fail here, since the context was registered on the line above.
  FindDc(h)->technology = DT_RASPRINTER;
  return h;
}

// Takes over only the size and resolution. Selected objects, mapping, recorded operations and any
// surface are not copied, and an unknown handle gives an empty 0 by 0 context at 96 dpi.
HDC CreateCompatibleDC(HDC like) {
  Dc* src = FindDc(like);
  return CreateRecordingDC(src ? src->list.width : 0, src ? src->list.height : 0, src ? src->list.dpi : 96);
}

std::shared_ptr<Surface> MakeSurface() { return std::make_shared<Surface>(); }

// The surface overlay gets its size right away, but its figures stay, so an XOR figure drawn
// through an earlier context can be erased through this one.
HDC CreateSurfaceDC(const std::shared_ptr<Surface>& surface, int width, int height, bool replace) {
  if (!surface) return nullptr;
  HDC h = CreateRecordingDC(width, height, 96);
  Dc* dc = FindDc(h);
  dc->surface = surface;
  dc->replace = replace;
  std::lock_guard<std::mutex> lock(surface->m);
  surface->overlay.width = width;
  surface->overlay.height = height;
  return h;
}

// For a surface context this is the step that publishes the drawing. The context leaves the map
// first, so no new lookup can find it, and the global mutex is released before the surface is
// locked.
bool DeleteDC(HDC h) {
  std::unique_ptr<Dc> dc;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Dcs().find(h);
    if (it == Dcs().end()) return false;
    dc = std::move(it->second);
    Dcs().erase(it);
  }
  if (dc->surface) {
    // A window drawn on for hours (a scan's plot, erased by painting it
    // white) would keep every figure ever drawn: what an opaque fill of
    // the whole window covers is dropped.
    std::size_t first = 0;
    // Searches from the end for the last covering fill, as that one hides the most. With a line, a
    // full fill and a text recorded, first becomes 1: the line goes, the fill and the text stay.
    for (std::size_t i = dc->list.ops.size(); i-- > 0;)
      if (CoversAll(dc->list.ops[i], dc->list.width, dc->list.height)) {
        first = i;
        break;
      }
    if (first > 0) dc->list.ops.erase(dc->list.ops.begin(), dc->list.ops.begin() + static_cast<std::ptrdiff_t>(first));
    std::lock_guard<std::mutex> lock(dc->surface->m);
    DisplayList& c = dc->surface->contents;
    // After the trim a covering fill, if there was one, is at the front, also when it was the
    // first operation and nothing was erased. It hides the earlier contents too, so they are
    // cleared before appending.
    if (!dc->list.ops.empty() && CoversAll(dc->list.ops.front(), dc->list.width, dc->list.height)) c.ops.clear();
    if (dc->replace) {
      c = std::move(dc->list);
    } else {
      c.width = dc->list.width;
      c.height = dc->list.height;
      c.dpi = dc->list.dpi;
      for (DrawOp& op : dc->list.ops) c.ops.push_back(std::move(op));
    }
  }
  return true;
}

bool ReleaseSurfaceDC(HDC dc) { return DeleteDC(dc); }

// Returns a copy made under the lock, so the caller can draw from it while other contexts go on
// changing the surface.
DisplayList SurfaceContents(const std::shared_ptr<Surface>& s) {
  if (!s) return {};
  std::lock_guard<std::mutex> lock(s->m);
  return s->contents;
}

DisplayList SurfaceOverlay(const std::shared_ptr<Surface>& s) {
  if (!s) return {};
  std::lock_guard<std::mutex> lock(s->m);
  return s->overlay;
}

DisplayList DisplayListOf(HDC h) {
  Dc* dc = FindDc(h);
  return dc ? dc->list : DisplayList{};
}

bool ReserveDrawOps(HDC h, std::size_t ops) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  dc->list.ops.reserve(ops);
  return true;
}

// Moves the operations out without copying them and leaves the context open with its state. The
// reserved space goes along with them, so call ReserveDrawOps again before the next large batch.
// Operations taken this way no longer reach a surface on deletion.
DisplayList TakeDisplayList(HDC h) {
  Dc* dc = FindDc(h);
  if (!dc) return {};
  DisplayList out;
  out.width = dc->list.width;
  out.height = dc->list.height;
  out.dpi = dc->list.dpi;
  out.ops.swap(dc->list.ops);
  return out;
}

bool ClearOverlay(HDC h) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  std::unique_lock<std::mutex> lock;
  OverlayTarget(*dc, lock).ops.clear();
  return true;
}

DisplayList OverlayOf(HDC h) {
  Dc* dc = FindDc(h);
  if (!dc) return {};
  std::unique_lock<std::mutex> lock;
  // The copy for the caller is made before the lock is released, because locals are destroyed
  // after the return value is built.
  return OverlayTarget(*dc, lock);
}

// Returns the new depth, which is the level RestoreDC accepts to come back to this state.
int SaveDC(HDC h) {
  Dc* dc = FindDc(h);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}

bool RestoreDC(HDC h, int level) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  const int n = static_cast<int>(dc->saved.size());
  // Negative levels count back from the latest save. With three saves, -1 gives 3 and -3 gives 1;
  // -4 gives 0 and is refused below.
  const int target = level < 0 ? n + level + 1 : level;
  if (level == 0 || target < 1 || target > n) return false;
  dc->st = dc->saved[static_cast<std::size_t>(target - 1)];
  // Drops the restored state and every later one, so a level can be restored only once. Going to
  // level 2 of 3 leaves one saved state.
  dc->saved.resize(static_cast<std::size_t>(target - 1));
  return true;
}

int GetDeviceCaps(HDC h, int index) {
  Dc* dc = FindDc(h);
  if (!dc) return 0;
  const DisplayList& l = dc->list;
  switch (index) {
    case TECHNOLOGY: return dc->technology;
    case LOGPIXELSX:
    case LOGPIXELSY: return l.dpi;
    case HORZRES:
    case PHYSICALWIDTH: return l.width;
    case VERTRES:
    case PHYSICALHEIGHT: return l.height;
    // Millimetres from pixels: 960 pixels at 96 dpi are 10 inches, or 254 mm.
    case HORZSIZE: return Round(l.width * 25.4 / l.dpi);
    case VERTSIZE: return Round(l.height * 25.4 / l.dpi);
    default: return 0;
  }
}

// Origins survive a change of mode. MM_ANISOTROPIC also keeps the extents of the previous mode
// until new ones are set.
int SetMapMode(HDC h, int mode) {
  Dc* dc = FindDc(h);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  Mapping& m = dc->st.map;
  const int old = m.mode;
  m.mode = mode;
  const int dpi = dc->list.dpi;
  // Units per inch of the fixed modes; their y axis points up.
  int per_inch = 0;
  switch (mode) {
    case MM_LOMETRIC: per_inch = 254; break;
    case MM_HIMETRIC: per_inch = 2540; break;
    case MM_LOENGLISH: per_inch = 100; break;
    case MM_HIENGLISH: per_inch = 1000; break;
    case MM_TWIPS: per_inch = 1440; break;
    default: break;
  }
  if (mode == MM_TEXT) {
    m.wex = m.wey = m.vex = m.vey = 1;
  } else if (per_inch) {
    // One inch of logical units is set against one inch of device pixels. In MM_LOMETRIC at 96
    // dpi, 254 units cover 96 pixels, and y = 254 lands at -96.
    m.wex = m.wey = per_inch;
    m.vex = dpi;
    m.vey = -dpi;
  } else if (mode == MM_ISOTROPIC) {
    Isotropic(m);
  }
  return old;
}

int GetMapMode(HDC h) {
  Dc* dc = FindDc(h);
  return dc ? dc->st.map.mode : 0;
}

bool SetWindowExtEx(HDC h, int x, int y, SIZE* old) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  Mapping& m = dc->st.map;
  // The old extents are reported before the checks, so the caller gets them even if the call then
  // changes nothing.
  if (old) *old = {m.wex, m.wey};
  // Only the scalable modes take new extents; a zero extent is refused.
  if (m.mode != MM_ISOTROPIC && m.mode != MM_ANISOTROPIC) return true;
  if (x == 0 || y == 0) return false;
  m.wex = x;
  m.wey = y;
  Isotropic(m);
  return true;
}

bool SetViewportExtEx(HDC h, int x, int y, SIZE* old) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  Mapping& m = dc->st.map;
  if (old) *old = {m.vex, m.vey};
  if (m.mode != MM_ISOTROPIC && m.mode != MM_ANISOTROPIC) return true;
  if (x == 0 || y == 0) return false;
  m.vex = x;
  m.vey = y;
  Isotropic(m);
  return true;
}

bool SetWindowOrgEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  if (old) *old = {dc->st.map.wox, dc->st.map.woy};
  dc->st.map.wox = x;
  dc->st.map.woy = y;
  return true;
}

bool SetViewportOrgEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  if (old) *old = {dc->st.map.vox, dc->st.map.voy};
  dc->st.map.vox = x;
  dc->st.map.voy = y;
  return true;
}

bool LPtoDP(HDC h, POINT* pts, int count) {
  Dc* dc = FindDc(h);
  if (!dc || (!pts && count > 0)) return false;
  for (int i = 0; i < count; ++i) {
    IntPoint d = ToDevice(dc->st.map, pts[i].x, pts[i].y);
    pts[i] = {d.x, d.y};
  }
  return true;
}

bool DPtoLP(HDC h, POINT* pts, int count) {
  Dc* dc = FindDc(h);
  if (!dc || (!pts && count > 0)) return false;
  const Mapping& m = dc->st.map;
  for (int i = 0; i < count; ++i) {
    pts[i] = {Round((static_cast<double>(pts[i].x) - m.vox) / m.sx() + m.wox),
              Round((static_cast<double>(pts[i].y) - m.voy) / m.sy() + m.woy)};
  }
  return true;
}

COLORREF SetTextColor(HDC h, COLORREF c) {
  Dc* dc = FindDc(h);
  // A stored colour has its top byte cleared, so this error value cannot be mistaken for one.
  if (!dc) return 0xFFFFFFFF;
  return std::exchange(dc->st.text_color, c & 0xFFFFFF);
}

COLORREF SetBkColor(HDC h, COLORREF c) {
  Dc* dc = FindDc(h);
  if (!dc) return 0xFFFFFFFF;
  return std::exchange(dc->st.bk_color, c & 0xFFFFFF);
}

int SetBkMode(HDC h, int mode) {
  Dc* dc = FindDc(h);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->st.bk_mode, mode);
}

unsigned SetTextAlign(HDC h, unsigned align) {
  Dc* dc = FindDc(h);
  if (!dc) return 0xFFFFFFFF;
  return std::exchange(dc->st.align, align);
}

int SetROP2(HDC h, int mix) {
  Dc* dc = FindDc(h);
  if (!dc || mix < R2_BLACK || mix > R2_WHITE) return 0;
  return std::exchange(dc->st.rop, mix);
}

int SetPolyFillMode(HDC h, int mode) {
  Dc* dc = FindDc(h);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  return std::exchange(dc->st.fill_mode, mode);
}

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  Dc* dc = FindDc(h);
  if (!dc) return ERROR_REGION;
  // The clip is stored in device units, so the rectangle is mapped before it is combined with the
  // one already there.
  IntRect d = DeviceRect(dc->st.map, l, t, r, b);
  if (dc->st.clipped) {
    const IntRect& c = dc->st.clip;
    d = {std::max(d.left, c.left), std::max(d.top, c.top), std::min(d.right, c.right), std::min(d.bottom, c.bottom)};
    // Rectangles that do not meet collapse to zero width. Spans 0 to 10 and 20 to 30 give left 20
    // and right 10, and right is raised to 20.
    if (d.right < d.left) d.right = d.left;
    if (d.bottom < d.top) d.bottom = d.top;
  }
  // An empty result is still a clip: it hides all drawing rather than turning clipping off.
  dc->st.clipped = true;
  dc->st.clip = d;
  return d.left == d.right || d.top == d.bottom ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC h, HRGN region) {
  Dc* dc = FindDc(h);
  if (!dc) return ERROR_REGION;
  if (!region) {
    // A null region removes the clip, so drawing reaches the whole extent again.
    dc->st.clipped = false;
    return SIMPLEREGION;
  }
  ObjectPtr o = Find(region);
  if (!o || o->kind != GdiObject::kRegion) return ERROR_REGION;
  dc->st.clipped = true;
  dc->st.clip = o->region;  // a region is in device units
  return o->region.left == o->region.right || o->region.top == o->region.bottom ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC h, RECT* rect) {
  Dc* dc = FindDc(h);
  if (!dc || !rect) return ERROR_REGION;
  IntRect d = dc->st.clipped ? dc->st.clip : IntRect{0, 0, dc->list.width, dc->list.height};
  // Without a clip the whole extent is used. The corners are sorted again after the conversion,
  // because a mapping with y up reverses top and bottom.
  POINT p[2] = {{d.left, d.top}, {d.right, d.bottom}};
  DPtoLP(h, p, 2);
  *rect = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y)};
  return d.left == d.right || d.top == d.bottom ? NULLREGION : SIMPLEREGION;
}

bool MoveToEx(HDC h, int x, int y, POINT* old) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  if (old) *old = dc->st.cur;
  dc->st.cur = {x, y};
  return true;
}

bool LineTo(HDC h, int x, int y) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  DrawOp op = NewOp(*dc, OpKind::kPolyline);
  // The start is the old current position, so it must be read before the position is moved to the
  // new end.
  op.points = {ToDevice(dc->st.map, dc->st.cur.x, dc->st.cur.y), ToDevice(dc->st.map, x, y)};
  dc->st.cur = {x, y};
  Emit(*dc, std::move(op));
  return true;
}

bool Polyline(HDC h, const POINT* pts, int count) {
  Dc* dc = FindDc(h);
  // One point makes no line, so fewer than two are refused and nothing is recorded. The current
  // position is neither read nor moved.
  if (!dc || !pts || count < 2) return false;
  DrawOp op = NewOp(*dc, OpKind::kPolyline);
  op.points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) op.points.push_back(ToDevice(dc->st.map, pts[i].x, pts[i].y));
  Emit(*dc, std::move(op));
  return true;
}

bool Polygon(HDC h, const POINT* pts, int count) {
  Dc* dc = FindDc(h);
  if (!dc || !pts || count < 2) return false;
  DrawOp op = NewOp(*dc, OpKind::kPolygon);
  op.points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) op.points.push_back(ToDevice(dc->st.map, pts[i].x, pts[i].y));
  Emit(*dc, std::move(op));
  return true;
}

namespace {
bool Boxed(HDC h, OpKind kind, int l, int t, int r, int b) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  DrawOp op = NewOp(*dc, kind);
  op.rect = DeviceRect(dc->st.map, l, t, r, b);
  Emit(*dc, std::move(op));
  return true;
}

bool Arced(HDC h, OpKind kind, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  Dc* dc = FindDc(h);
  if (!dc) return false;
  DrawOp op = NewOp(*dc, kind);
  // The rectangle bounds the full ellipse; the two points below mark where the arc starts and
  // ends.
  op.rect = DeviceRect(dc->st.map, l, t, r, b);
  // Arcs run counter-clockwise as seen on the device, also where the
  // mapping turns an axis over (the compatible graphics mode's rule).
  op.points = {ToDevice(dc->st.map, x1, y1), ToDevice(dc->st.map, x2, y2)};
  Emit(*dc, std::move(op));
  return true;
}
}  // namespace

bool Rectangle(HDC h, int l, int t, int r, int b) { return Boxed(h, OpKind::kRectangle, l, t, r, b); }
bool Ellipse(HDC h, int l, int t, int r, int b) { return Boxed(h, OpKind::kEllipse, l, t, r, b); }
bool Arc(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return Arced(h, OpKind::kArc, l, t, r, b, x1, y1, x2, y2);
}
bool Pie(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return Arced(h, OpKind::kPie, l, t, r, b, x1, y1, x2, y2);
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  Dc* dc = FindDc(h);
  ObjectPtr b = Find(brush);
  if (!dc || !rect || !b || b->kind != GdiObject::kBrush) return 0;
  DrawOp op = NewOp(*dc, OpKind::kRectangle);
  // Replaces the selected pen, so the fill has no outline.
  op.pen = {PenStyle::kNull, 1, 0};
  op.brush = b->brush;
  op.rect = DeviceRect(dc->st.map, rect->left, rect->top, rect->right, rect->bottom);
  // Goes straight to the list, so the fill is recorded as a normal draw even while an XOR mode is
  // set.
  dc->list.ops.push_back(std::move(op));
  return 1;
}

bool DrawFocusRect(HDC h, const RECT* rect) {
  Dc* dc = FindDc(h);
  if (!dc || !rect) return false;
  DrawOp op = NewOp(*dc, OpKind::kRectangle);
  op.pen = {PenStyle::kDot, 1, 0};
  op.brush = {BrushStyle::kNull, 0, 0};
  op.rect = DeviceRect(dc->st.map, rect->left, rect->top, rect->right, rect->bottom);
  // Toggles whatever the raster mode is, so drawing the same focus rectangle twice removes it.
  ToggleOverlay(*dc, std::move(op));
  return true;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  Dc* dc = FindDc(h);
  if (!dc) return 0xFFFFFFFF;
  DrawOp op = NewOp(*dc, OpKind::kPixel);
  op.pen = {PenStyle::kSolid, 1, color & 0xFFFFFF};
  op.points = {ToDevice(dc->st.map, x, y)};
  Emit(*dc, std::move(op));
  return color & 0xFFFFFF;
}

// Places the run by its baseline in device units, working out the offset from the alignment flags
// and turning it by the font's escapement. If the font file cannot be loaded, nothing is recorded
// and the current position stays.
bool TextOut(HDC h, int x, int y, const char* text, int length) {
  Dc* dc = FindDc(h);
  if (!dc || (!text && length > 0) || length < 0) return false;
  Metrics m;
  if (!FontMetrics(*dc, &m)) return false;
  const LOGFONT& lf = dc->st.font->font;
  const auto cps = draw::TextCodePoints(std::string_view(text ? text : "", static_cast<std::size_t>(length)),
                                        m.choice.symbol);
  draw::TextRun t;
  t.text = draw::Utf8(cps);
  t.face = lf.lfFaceName;
  t.family = m.choice.family;
  t.file = m.choice.file;
  t.size = m.em;
  t.advance = Advance(m, cps);
  t.ascent = m.file->ascent() * m.scale();
  t.descent = m.file->descent() * m.scale();
  t.angle = lf.lfEscapement;
  t.weight = lf.lfWeight;
  t.italic = lf.lfItalic;
  t.underline = lf.lfUnderline;
  t.color = dc->st.text_color;
  t.opaque = dc->st.bk_mode == OPAQUE;
  t.bk_color = dc->st.bk_color;
  const unsigned align = dc->st.align;
  const bool update = align & TA_UPDATECP;
  // With TA_UPDATECP the text starts at the current position and x and y are ignored.
  IntPoint ref = update ? ToDevice(dc->st.map, dc->st.cur.x, dc->st.cur.y) : ToDevice(dc->st.map, x, y);
  // The reference point is on the text's left, right or centre and its top,
  // baseline or bottom; the run is recorded from its baseline's start.
  const double along = (align & TA_CENTER) == TA_CENTER ? -t.advance / 2
                       : (align & TA_RIGHT)             ? -t.advance
                                                        : 0.0;
  // TA_BASELINE contains the TA_BOTTOM bit, as TA_CENTER contains that of TA_RIGHT, so the wider
  // flag must be compared in full and tested first.
  const double down = (align & TA_BASELINE) == TA_BASELINE ? 0.0 : (align & TA_BOTTOM) ? -t.descent : t.ascent;
  // The escapement is in tenths of a degree, so 900 becomes a quarter turn.
  const double a = t.angle * M_PI / 1800.0;
  // Device y grows downward, hence the minus on the sine for y. For top-left text turned by 900
  // with ascent 12, along is 0 and down is 12, so the baseline starts 12 pixels to the right of
  // the reference point at the same height.
  t.x = ref.x + along * std::cos(a) + down * std::sin(a);
  t.y = ref.y - along * std::sin(a) + down * std::cos(a);
  if (update) {
    // The current position moves to the end of the text (device to logical).
    const double ex = (align & TA_CENTER) == TA_CENTER ? 0.0 : (align & TA_RIGHT) ? -t.advance : t.advance;
    // Left-aligned text moves the position forward by its advance, right-aligned text moves it
    // back, and centred text leaves it in place.
    POINT end{Round(ref.x + ex * std::cos(a)), Round(ref.y - ex * std::sin(a))};
    DPtoLP(h, &end, 1);
    dc->st.cur = end;
  }
  DrawOp op = NewOp(*dc, OpKind::kText);
  op.text = std::move(t);
  dc->list.ops.push_back(std::move(op));
  return true;
}

bool GetTextExtentPoint32(HDC h, const char* text, int length, SIZE* size) {
  Dc* dc = FindDc(h);
  if (!dc || !size || (!text && length > 0) || length < 0) return false;
  Metrics m;
  if (!FontMetrics(*dc, &m)) return false;
  const auto cps = draw::TextCodePoints(std::string_view(text ? text : "", static_cast<std::size_t>(length)),
                                        m.choice.symbol);
  const double w = Advance(m, cps);
  const double hgt = (m.file->ascent() + m.file->descent()) * m.scale();
  // Device lengths are divided by the absolute scale, so sizes come out positive in modes with y
  // up. The escapement is not considered: this is the size of the unrotated text.
  size->cx = Round(w / std::fabs(dc->st.map.sx()));
  size->cy = Round(hgt / std::fabs(dc->st.map.sy()));
  return true;
}

bool GetTextExtentPoint(HDC h, const char* text, int length, SIZE* size) {
  return GetTextExtentPoint32(h, text, length, size);
}

bool GetTextMetrics(HDC h, TEXTMETRIC* tm) {
  Dc* dc = FindDc(h);
  if (!dc || !tm) return false;
  Metrics m;
  if (!FontMetrics(*dc, &m)) return false;
  const double sy = std::fabs(dc->st.map.sy()), sx = std::fabs(dc->st.map.sx());
  // Ascent and descent are rounded to whole pixels before they are turned into logical units, and
  // the height is the sum of the two results, so the three values always agree.
  const int ascent = Round(m.file->ascent() * m.scale());
  const int descent = Round(m.file->descent() * m.scale());
  tm->tmAscent = Round(ascent / sy);
  tm->tmDescent = Round(descent / sy);
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // The part of the cell beyond the em: ascent 18, descent 6 and em 20 leave 4.
  tm->tmInternalLeading = Round((ascent + descent - m.em) / sy);
  tm->tmExternalLeading = Round(m.file->line_gap() * m.scale() / sy);
  tm->tmAveCharWidth = Round(m.file->average_width() * m.scale() / sx);
  int widest = 0;
  // The widest of the printable ASCII characters, not of the whole font.
  for (std::uint32_t c = 0x20; c < 0x7F; ++c) widest = std::max(widest, m.file->Advance(c));
  tm->tmMaxCharWidth = Round(widest * m.scale() / sx);
  tm->tmWeight = dc->st.font->font.lfWeight;
  return true;
}

HDC CreatePictureDC(int width_01mm, int height_01mm) {
  if (width_01mm <= 0 || height_01mm <= 0) return nullptr;
  // 2540 dots per inch makes one device unit 0.01 mm, so the size in that unit is also the extent
  // of the list.
  HDC h = CreateRecordingDC(width_01mm, height_01mm, 2540);
  FindDc(h)->technology = DT_METAFILE;
  return h;
}

bool ClosePictureDC(HDC h, draw::Picture* out) {
  Dc* dc = FindDc(h);
  if (!dc || dc->technology != DT_METAFILE || !out) return false;
  // Only the list goes into the picture; figures in the context's overlay are lost when it is
  // deleted. If a check above fails, the context stays open and the caller still owns it.
  out->list = dc->list;
  out->width_01mm = dc->list.width;
  out->height_01mm = dc->list.height;
  return DeleteDC(h);
}

namespace {
IntRect Intersect(IntRect a, IntRect b) {
  IntRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}
}  // namespace

bool PlayPicture(HDC h, const draw::Picture& pic, const RECT* rect) {
  return PlayDisplayList(h, pic.list, rect);
}

// Scales each recorded operation from the list's extent into the target rectangle and appends it
// here. Colours and styles come from the list, not from this context's selected objects, and the
// raster mode is not applied. The target's corners are sorted, so a picture is not mirrored.
bool PlayDisplayList(HDC h, const draw::DisplayList& list, const RECT* rect) {
  Dc* dc = FindDc(h);
  if (!dc || !rect || list.width <= 0 || list.height <= 0) return false;
  const IntRect to = DeviceRect(dc->st.map, rect->left, rect->top, rect->right, rect->bottom);
  // A list 2540 units wide played into 254 pixels gives 0.1, so x = 1000 lands 100 pixels right of
  // the target's left edge.
  const double sx = static_cast<double>(to.right - to.left) / list.width;
  const double sy = static_cast<double>(to.bottom - to.top) / list.height;
  auto px = [&](double x) { return to.left + x * sx; };
  auto py = [&](double y) { return to.top + y * sy; };
  auto pt = [&](IntPoint p) { return IntPoint{Round(px(p.x)), Round(py(p.y))}; };
  auto box = [&](IntRect r) { return IntRect{Round(px(r.left)), Round(py(r.top)), Round(px(r.right)), Round(py(r.bottom))}; };
  // A live plot plays thousands of operations per frame: growing the list
  // step by step moved every operation again at each step.
  // Doubling keeps many small pictures played in a row linear.
  const std::size_t need = dc->list.ops.size() + list.ops.size();
  // With 90 operations in space for 100 and 20 more to come, need is 110 and space for 200 is
  // reserved.
  if (need > dc->list.ops.capacity())
    dc->list.ops.reserve(std::max(need, 2 * dc->list.ops.capacity()));
  for (const DrawOp& src : list.ops) {
    // Works on a copy, so the same list can be played again at another size.
    DrawOp op = src;
    for (IntPoint& p : op.points) p = pt(p);
    op.rect = box(op.rect);
    op.pen.width = std::max(1, Round(op.pen.width * sx));
    if (op.clipped) op.clip = box(op.clip);
    if (dc->st.clipped) {
      // The recorded clip is already scaled to the device at this point, so it can be cut with
      // this context's clip directly. Doing it before the scaling would mix two units.
      op.clip = op.clipped ? Intersect(op.clip, dc->st.clip) : dc->st.clip;
      op.clipped = true;
    }
    if (op.kind == OpKind::kText) {
      draw::TextRun& t = op.text.Edit();
      // Text positions stay fractional, unlike points and rectangles. Sizes follow the y scale and
      // the advance the x scale, so the recorded width still fits an unevenly stretched target.
      t.x = px(t.x);
      t.y = py(t.y);
      t.size *= sy;
      t.ascent *= sy;
      t.descent *= sy;
      t.advance *= sx;
    }
    dc->list.ops.push_back(std::move(op));
  }
  return true;
}

namespace {
// Faces listed by the font enumeration, in name order.
constexpr const char* kEnumeratedFaces[] = {"Arial",           "Courier New",      "Liberation Mono",
                                            "Liberation Sans", "Liberation Serif", "Symbol",
                                            "Times New Roman"};

bool SameFace(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    // Folds ASCII letters only, so the result does not depend on the locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // True only if both names ended together: "Arial" does not match "Arial Narrow".
  return *a == *b;
}

// The entry of one face and style; false when its file is missing.
bool Describe(const char* face, bool bold, bool italic, LOGFONT* lf, TEXTMETRIC* tm) {
  const draw::FontChoice choice = draw::ChooseFont(face, bold, italic);
  auto file = draw::LoadFont(choice);
  if (!file) return false;
  *lf = LOGFONT{};
  std::strncpy(lf->lfFaceName, face, LF_FACESIZE - 1);
  lf->lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf->lfItalic = italic;
  lf->lfCharSet = choice.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
  // Described at a 16-unit character height.
  const double scale = 16.0 / file->units_per_em();
  *tm = TEXTMETRIC{};
  tm->tmAscent = Round(file->ascent() * scale);
  tm->tmDescent = Round(file->descent() * scale);
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmInternalLeading = tm->tmHeight - 16;
  tm->tmAveCharWidth = Round(file->average_width() * scale);
  tm->tmWeight = lf->lfWeight;
  // A positive height means the cell, so creating a font from this entry gives back an em of about
  // 16 units.
  lf->lfHeight = tm->tmHeight;
  return true;
}
}  // namespace

// Without a family the callback gets one regular entry per face; with one it gets up to four
// styles of that face. Faces whose file cannot be loaded are skipped. A callback result of 0 stops
// the listing and is returned; if nothing was listed the answer is 1.
int EnumFontFamilies(HDC, const char* family, FONTENUMPROC proc, LPARAM data) {
  if (!proc) return 0;
  int answer = 1;
  LOGFONT lf;
  TEXTMETRIC tm;
  for (const char* face : kEnumeratedFaces) {
    if (!family) {
      if (!Describe(face, false, false, &lf, &tm)) continue;
      answer = proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
      if (answer == 0) return 0;
      continue;
    }
    if (!SameFace(face, family)) continue;
    for (int style = 0; style < 4; ++style) {
      // Bit 0 is bold and bit 1 is italic, so the order is regular, bold, italic, bold italic.
      if (!Describe(face, style & 1, style & 2, &lf, &tm)) continue;
      answer = proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
      if (answer == 0) return 0;
    }
  }
  return answer;
}

int EnumFonts(HDC dc, const char* face, FONTENUMPROC proc, LPARAM data) {
  return EnumFontFamilies(dc, face, proc, data);
}

}  // namespace platform
