/*
 * Draws through GDI-style calls on recording devices and compares what they leave behind: a
 * display list read back as lines of text, an overlay for inverting figures, and the numbers
 * returned for text sizes and device capabilities. Pen, brush, mapping mode and clip are state of
 * the device context and take effect at the moment of a call, so the order of calls decides what
 * is recorded. Tests on the shared fixture must delete the objects they create, because its
 * teardown compares the count of live ones. The remaining tests cover the coding of display lists,
 * the choice, parsing and enumeration of fonts, and the storage of points.
 */
#include "platform/draw/gdi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/draw/fonts.h"
#include "platform/draw/picture.h"

namespace platform {
namespace {

using draw::DrawCallLog;
using draw::OpKind;

// A 400 x 300 recording device at 96 dpi, deleted with its objects.
class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the device exists, so anything the device or a test leaves alive shows up as a
    // difference in TearDown.
    objects_before_ = LiveGdiObjectCount();
    dc_ = CreateRecordingDC(400, 300, 96);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws on a null
    // device.
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(DeleteDC(dc_));
    EXPECT_EQ(LiveGdiObjectCount(), objects_before_);
  }
  // Reads the display list only; figures drawn with R2_NOTXORPEN go to the overlay and do not
  // appear here.
  std::vector<std::string> Log() { return DrawCallLog(DisplayListOf(dc_)); }
  HDC dc_ = nullptr;
  int objects_before_ = 0;
};

TEST_F(GdiTest, PrimitivesAreLoggedInDeviceUnitsWithTheirPenAndBrush) {
  // A width of 0 still gives a line one pixel wide, logged as "dot 1", and at that width the
  // dotted style is kept.
  HPEN pen = CreatePen(PS_DOT, 0, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_pen = SelectObject(dc_, pen);
  HGDIOBJ old_brush = SelectObject(dc_, brush);
  // A new device starts with these stock objects. They are kept so that the test can select them
  // back before it deletes its own.
  EXPECT_EQ(old_pen, GetStockObject(BLACK_PEN));
  EXPECT_EQ(old_brush, GetStockObject(WHITE_BRUSH));
  // The move records nothing by itself; it only supplies the first point of the polyline that
  // LineTo logs.
  MoveToEx(dc_, 1, 2, nullptr);
  LineTo(dc_, 30, 40);
  POINT tri[3] = {{0, 0}, {10, 0}, {5, 8}};
  Polygon(dc_, tri, 3);
  Polyline(dc_, tri, 3);
  Rectangle(dc_, 50, 60, 10, 20);  // corners in any order
  // From here closed figures log "brush null". The polylines and the arc name no brush at all,
  // since they enclose nothing to fill.
  SelectObject(dc_, GetStockObject(NULL_BRUSH));
  Ellipse(dc_, 0, 0, 20, 10);
  Arc(dc_, 0, 0, 20, 20, 20, 10, 0, 10);
  SetPixel(dc_, 7, 8, RGB(1, 2, 3));
  RECT r{1, 1, 5, 5};
  // FillRect paints with the brush it is given, not the selected one, and draws no outline, hence
  // "pen null" in the log.
  FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  // The test's pen and brush leave the device first, so that neither is in use when it is deleted.
  SelectObject(dc_, old_pen);
  SelectObject(dc_, old_brush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));

  const std::vector<std::string> expected = {
      "polyline (1,2) (30,40) pen dot 1 #ff0000",
      "polygon (0,0) (10,0) (5,8) alternate pen dot 1 #ff0000 brush solid #0000ff",
      "polyline (0,0) (10,0) (5,8) pen dot 1 #ff0000",
      "rectangle (10,20)-(50,60) pen dot 1 #ff0000 brush solid #0000ff",
      "ellipse (0,0)-(20,10) pen dot 1 #ff0000 brush null",
      "arc (0,0)-(20,20) (20,10) (0,10) pen dot 1 #ff0000",
      "pixel (7,8) #010203",
      "rectangle (1,1)-(5,5) pen null brush solid #808080",
  };
  EXPECT_EQ(Log(), expected);
}

// Dashes are kept only for thin pens: this one is asked for as PS_DASH but is logged as solid.
TEST_F(GdiTest, WidePensDrawSolidAndTheirWidthScalesWithTheMapping) {
  SetMapMode(dc_, MM_ANISOTROPIC);
  SetWindowExtEx(dc_, 100, 100, nullptr);
  // 300 / 100 gives 3 pixels per unit, so the line's end goes from 10 to 30 and the pen's width
  // from 2 to 6.
  SetViewportExtEx(dc_, 300, 300, nullptr);
  HPEN pen = CreatePen(PS_DASH, 2, 0x02000000 | RGB(0, 128, 0));  // palette flag ignored
  SelectObject(dc_, pen);
  MoveToEx(dc_, 0, 0, nullptr);
  LineTo(dc_, 10, 0);
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  EXPECT_EQ(Log(), std::vector<std::string>{"polyline (0,0) (30,0) pen solid 6 #008000"});
}

// Logical points and the device points each mapping mode gives them on a
// 96 dpi device (the fixed modes: units per inch, y upwards).
struct MappingCase {
  const char* name;
  int mode;
  // The fixed modes leave the extents at zero because they are not passed on for them; the origin
  // is set in every case.
  POINT window_ext, viewport_ext, viewport_org;
  // The device point must also map back to exactly this logical point, so a new case needs a pair
  // that survives rounding both ways.
  POINT logical, device;
};

TEST_F(GdiTest, MappingModesTakeLogicalToDevicePoints) {
  // In MM_LOMETRIC 254 units are 25.4 mm, one inch, so x becomes 96; y = -127 is half an inch
  // below the origin and becomes 48. In the anisotropic frame x is 5000 * 400 / 10000 = 200, and y
  // is 300 - 3000 * 300 / 6000 = 150.
  const MappingCase cases[] = {
      {"text", MM_TEXT, {}, {}, {0, 0}, {12, 34}, {12, 34}},
      {"0.1 mm", MM_LOMETRIC, {}, {}, {0, 0}, {254, -127}, {96, 48}},
      {"0.01 mm", MM_HIMETRIC, {}, {}, {0, 0}, {2540, -5080}, {96, 192}},
      {"0.01 inch", MM_LOENGLISH, {}, {}, {0, 0}, {50, -100}, {48, 96}},
      {"0.001 inch", MM_HIENGLISH, {}, {}, {0, 0}, {500, -250}, {48, 24}},
      {"twips", MM_TWIPS, {}, {}, {0, 0}, {1440, -720}, {96, 48}},
      // The graph's frame: 0..10000 x 0..6000 on a 400 x 300 client, y up.
      {"anisotropic", MM_ANISOTROPIC, {10000, 6000}, {400, -300}, {0, 300}, {5000, 3000}, {200, 150}},
      {"anisotropic corner", MM_ANISOTROPIC, {10000, 6000}, {400, -300}, {0, 300}, {10000, 6000}, {400, 0}},
      // Isotropic: 100 x 100 into 400 x 200 keeps square units, 2 per unit.
      {"isotropic", MM_ISOTROPIC, {100, 100}, {400, 200}, {0, 0}, {100, 100}, {200, 200}},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Saved and restored around each case, so that one case's mode, extents and origin do not
    // reach the next; the check after the loop confirms that MM_TEXT is back.
    SaveDC(dc_);
    SetMapMode(dc_, c.mode);
    if (c.mode == MM_ANISOTROPIC || c.mode == MM_ISOTROPIC) {
      // The window extent goes first because isotropic mode fits the viewport to it: 100 units
      // into 400 x 200 pixels take the smaller scale, 2, on both axes.
      SetWindowExtEx(dc_, c.window_ext.x, c.window_ext.y, nullptr);
      SetViewportExtEx(dc_, c.viewport_ext.x, c.viewport_ext.y, nullptr);
    }
    SetViewportOrgEx(dc_, c.viewport_org.x, c.viewport_org.y, nullptr);
    POINT p = c.logical;
    ASSERT_TRUE(LPtoDP(dc_, &p, 1));
    EXPECT_EQ(p.x, c.device.x);
    EXPECT_EQ(p.y, c.device.y);
    ASSERT_TRUE(DPtoLP(dc_, &p, 1));
    EXPECT_EQ(p.x, c.logical.x);
    EXPECT_EQ(p.y, c.logical.y);
    RestoreDC(dc_, -1);
  }
  EXPECT_EQ(GetMapMode(dc_), MM_TEXT);
}

// With y turned upwards, boxes are still recorded top-left first, and an
// arc keeps its start and end: it runs counter-clockwise on the device.
TEST_F(GdiTest, FlippedMappingNormalisesBoxesAndKeepsArcDirection) {
  // 2540 units of 0.01 mm are one inch, 96 pixels. The arc's start (2540,-1270) becomes (96,48)
  // and its end (1270,0) becomes (48,0); swapping them would draw the other part of the circle.
  SetMapMode(dc_, MM_HIMETRIC);
  Rectangle(dc_, 0, 0, 2540, -2540);
  Arc(dc_, 0, 0, 2540, -2540, 2540, -1270, 1270, 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"rectangle (0,0)-(96,96) pen solid 1 #000000 brush solid #ffffff",
                                             "arc (0,0)-(96,96) (96,48) (48,0) pen solid 1 #000000"}));
}

TEST_F(GdiTest, ClipRectanglesIntersectAndSaveRestoreBringsTheOldClipBack) {
  IntersectClipRect(dc_, 10, 10, 100, 100);
  // Levels count from 1, and this one is handed to RestoreDC below.
  const int level = SaveDC(dc_);
  EXPECT_EQ(level, 1);
  // (10,10)-(100,100) cut by (50,0)-(200,80) leaves (50,10)-(100,80), the clip logged with the
  // first ellipse.
  EXPECT_EQ(IntersectClipRect(dc_, 50, 0, 200, 80), SIMPLEREGION);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(dc_, red);
  Ellipse(dc_, 0, 0, 120, 120);
  RECT box;
  EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 50);
  EXPECT_EQ(box.bottom, 80);
  // Brings back the pen along with the clip: the second ellipse is black and clipped to
  // (10,10)-(100,100) again.
  ASSERT_TRUE(RestoreDC(dc_, level));
  // Deleted while selected in a saved state: the restored state no longer
  // holds it, and drawing goes on with the pen selected before.
  DeleteObject(red);
  Ellipse(dc_, 0, 0, 120, 120);
  // A null region removes the clip altogether, so the third ellipse is logged without one.
  SelectClipRgn(dc_, nullptr);
  Ellipse(dc_, 0, 0, 120, 120);
  EXPECT_EQ(IntersectClipRect(dc_, 0, 0, 10, 10), SIMPLEREGION);
  // The two boxes do not touch. An empty clip is a valid result with its own return value, not an
  // error.
  EXPECT_EQ(IntersectClipRect(dc_, 20, 20, 30, 30), NULLREGION);
  EXPECT_FALSE(RestoreDC(dc_, 1));  // nothing saved any more
  const std::vector<std::string> expected = {
      "ellipse (0,0)-(120,120) pen solid 1 #ff0000 brush solid #ffffff clip (50,10)-(100,80)",
      "ellipse (0,0)-(120,120) pen solid 1 #000000 brush solid #ffffff clip (10,10)-(100,100)",
      "ellipse (0,0)-(120,120) pen solid 1 #000000 brush solid #ffffff",
  };
  EXPECT_EQ(Log(), expected);
}

TEST_F(GdiTest, ClipRectanglesAreMappedToDeviceUnits) {
  SetMapMode(dc_, MM_LOMETRIC);
  // 254 units of 0.1 mm are 96 pixels. The lower edge has a negative logical y, yet the clip is
  // stored in device units with its top left corner first.
  IntersectClipRect(dc_, 0, 0, 254, -254);
  Rectangle(dc_, 0, 0, 10, -10);
  ASSERT_EQ(DisplayListOf(dc_).ops.size(), 1u);
  EXPECT_EQ(DisplayListOf(dc_).ops[0].clip, (draw::IntRect{0, 0, 96, 96}));
}

// A frame handed on whole: what was drawn leaves with its extent, and the
// device goes on recording from nothing.
TEST_F(GdiTest, TakingTheListLeavesTheDeviceRecordingAfresh) {
  Rectangle(dc_, 10, 10, 50, 40);
  // Read before the list is taken, since taking it empties the device's own list.
  const std::vector<std::string> drawn = Log();
  const draw::DisplayList taken = TakeDisplayList(dc_);
  EXPECT_EQ(DrawCallLog(taken), drawn);
  EXPECT_EQ(taken.width, 400);
  EXPECT_EQ(taken.height, 300);
  EXPECT_TRUE(DisplayListOf(dc_).ops.empty());
  EXPECT_EQ(DisplayListOf(dc_).width, 400);
  LineTo(dc_, 5, 5);
  // One entry, not two: the rectangle left with the taken list, and the device, still 400 wide,
  // records only the new line.
  EXPECT_EQ(DisplayListOf(dc_).ops.size(), 1u);
  // An unknown handle gives an empty list, so a caller can't tell it from a device on which
  // nothing was drawn.
  EXPECT_TRUE(TakeDisplayList(reinterpret_cast<HDC>(0x1234)).ops.empty());
}

// Inverting a figure twice restores the pixels beneath it. The overlay models this by dropping an
// entry when the same figure is drawn again.
TEST_F(GdiTest, XorFiguresGoToTheOverlayAndASecondDrawingTakesThemAway) {
  const int old = SetROP2(dc_, R2_NOTXORPEN);
  EXPECT_EQ(old, R2_COPYPEN);
  Rectangle(dc_, 10, 10, 50, 50);
  MoveToEx(dc_, 0, 0, nullptr);
  LineTo(dc_, 5, 5);
  EXPECT_TRUE(DisplayListOf(dc_).ops.empty());
  EXPECT_EQ(OverlayOf(dc_).ops.size(), 2u);
  Rectangle(dc_, 10, 10, 50, 50);  // erases the band
  ASSERT_EQ(OverlayOf(dc_).ops.size(), 1u);
  // The rectangle's entry went although the line was drawn after it, so the match is by figure and
  // not by the latest entry.
  EXPECT_EQ(OverlayOf(dc_).ops[0].kind, OpKind::kPolyline);
  RECT focus{1, 1, 9, 9};
  DrawFocusRect(dc_, &focus);
  EXPECT_EQ(OverlayOf(dc_).ops.size(), 2u);
  // A focus rectangle cancels itself in the same way and leaves the line in place.
  DrawFocusRect(dc_, &focus);
  EXPECT_EQ(OverlayOf(dc_).ops.size(), 1u);
  // Only with the copying pen back does the same rectangle reach the display list, where it stays.
  SetROP2(dc_, R2_COPYPEN);
  Rectangle(dc_, 10, 10, 50, 50);
  EXPECT_EQ(DisplayListOf(dc_).ops.size(), 1u);
}

TEST_F(GdiTest, BadHandlesAndArgumentsFailWithoutDrawing) {
  // 0x1234 was never handed out as a handle. Such values must be recognised as unknown and
  // answered with null or false, not followed as pointers.
  EXPECT_EQ(SelectObject(dc_, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(0x1234), GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(LineTo(reinterpret_cast<HDC>(0x1234), 1, 1));
  EXPECT_FALSE(Polyline(dc_, nullptr, 3));
  POINT one{1, 1};
  EXPECT_FALSE(Polygon(dc_, &one, 1));
  EXPECT_FALSE(DeleteObject(nullptr));
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock: nothing happens
  EXPECT_EQ(CreatePen(99, 1, 0), nullptr);
  SetMapMode(dc_, MM_ANISOTROPIC);
  // The mapping divides by the window extent, so zero is refused.
  EXPECT_FALSE(SetWindowExtEx(dc_, 0, 10, nullptr));
  // No refused call may leave a partial entry behind.
  EXPECT_TRUE(DisplayListOf(dc_).ops.empty());
}

// Liberation Sans has Arial's metrics: 2048 units per em, 'H' 1479 and 'a'
// 1139 wide, Windows ascent 1854 and descent 434.
TEST_F(GdiTest, TextIsMeasuredWithTheMetricCompatibleFontFiles) {
  if (draw::FontPath("LiberationSans-Regular.ttf").empty()) GTEST_SKIP() << "fonts-liberation2 missing";
  // A negative height is the em size without the internal leading, so this font has 20 pixels per
  // em.
  HFONT font = CreateFont(-20, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc_, font);
  SIZE size;
  ASSERT_TRUE(GetTextExtentPoint32(dc_, "Ha", 2, &size));
  EXPECT_EQ(size.cx, 26);  // (1479 + 1139) * 20 / 2048 = 25.57
  EXPECT_EQ(size.cy, 22);  // (1854 + 434) * 20 / 2048 = 22.34
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc_, &tm));
  // 1854 * 20 / 2048 = 18.1 and 434 * 20 / 2048 = 4.2, each rounded. The internal leading is what
  // the 22 pixel cell has beyond the 20 pixel em.
  EXPECT_EQ(tm.tmAscent, 18);
  EXPECT_EQ(tm.tmDescent, 4);
  EXPECT_EQ(tm.tmInternalLeading, 2);
  // A positive height is the cell: the em shrinks to fit it.
  HFONT cell = CreateFont(2288, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc_, cell);
  ASSERT_TRUE(GetTextExtentPoint32(dc_, "H", 1, &size));
  // 2288 is 1854 + 434, so a cell of that height has an em of 2048 pixels and the letter keeps its
  // width in font units.
  EXPECT_EQ(size.cx, 1479);
  // Selecting the stock font frees the last of the two fonts for deletion.
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(cell);
}

TEST_F(GdiTest, TextAlignmentPlacesTheBaselineAndEscapementTurnsIt) {
  if (draw::FontPath("LiberationSans-Regular.ttf").empty()) GTEST_SKIP() << "fonts-liberation2 missing";
  // At 2048 pixels per em one font unit is one pixel, so positions can be checked against the
  // font's own numbers without rounding.
  HFONT font = CreateFont(-2048, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, "Arial");
  // Escapement and orientation are in tenths of a degree: 900 is a quarter turn.
  HFONT up = CreateFont(-2048, 0, 900, 900, FW_BOLD, false, false, false, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc_, font);
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, RGB(0, 0, 255));
  SetTextAlign(dc_, TA_CENTER | TA_BOTTOM);
  TextOut(dc_, 5000, 5000, "Ha", 2);
  SetTextAlign(dc_, TA_LEFT | TA_TOP);
  SelectObject(dc_, up);
  TextOut(dc_, 100, 9000, "H", 1);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(up);
  // Both fonts are deleted by now, so a recorded run must carry all it needs to be drawn or
  // measured.
  const auto list = DisplayListOf(dc_);
  ASSERT_EQ(list.ops.size(), 2u);
  const draw::TextRun& a = list.ops[0].text;
  EXPECT_DOUBLE_EQ(a.advance, 1479 + 1139);
  // Centred, the text starts half its width of 2618 to the left, at 3691. Aligned to the bottom,
  // its baseline lies one descent above the point, at 4566.
  EXPECT_NEAR(a.x, 5000 - (1479 + 1139) / 2.0, 1e-9);
  EXPECT_NEAR(a.y, 5000 - 434, 1e-9);
  // The run holds the family that replaces the face, while the log below keeps the name that was
  // asked for, Arial.
  EXPECT_EQ(a.family, "Liberation Sans");
  EXPECT_EQ(DrawCallLog(list)[0], "text (3691.0,4566.0) \"Ha\" Arial 2048.0 angle 0 #0000ff");
  // Turned a quarter counter-clockwise, the top-left reference point is the
  // top of the letter's first column: the baseline lies one ascent to its
  // right and the text reads upwards.
  const draw::TextRun& b = list.ops[1].text;
  EXPECT_NEAR(b.x, 100 + 1854, 1e-9);
  EXPECT_NEAR(b.y, 9000, 1e-9);
  EXPECT_EQ(b.file, "LiberationSans-Bold.ttf");
  const draw::IntRect box = draw::TextBounds(b);
  // Turned upwards, the ascent and descent make up the box's width, 100 to 2388, and the advance
  // of 1479 makes up its height, measured up from 9000.
  EXPECT_EQ(box, (draw::IntRect{100, 9000 - 1479, 100 + 1854 + 434, 9000}));
}

TEST_F(GdiTest, TheSymbolFaceDrawsGreekForLatinLetters) {
  if (draw::FontPath("LiberationSerif-Regular.ttf").empty()) GTEST_SKIP() << "fonts-liberation2 missing";
  HFONT symbol = CreateFont(-16, 0, 0, 0, FW_NORMAL, false, false, false, 2, 0, 0, 0, 0, "Symbol");
  HFONT arial = CreateFont(-16, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, "Arial");
  SelectObject(dc_, symbol);
  // The caller passes Latin letters and the Symbol face decides what they mean: Y is recorded as
  // Psi and D as Delta.
  TextOut(dc_, 0, 0, "YD", 2);
  TextOut(dc_, 0, 0, "abglmw\xB0", 7);
  SelectObject(dc_, arial);
  TextOut(dc_, 0, 0, "YD\xB5", 3);  // other faces keep Latin (and Windows-1252 micro)
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(symbol);
  DeleteObject(arial);
  const auto list = DisplayListOf(dc_);
  ASSERT_EQ(list.ops.size(), 3u);
  // Text is recorded as Unicode in UTF-8, whatever single-byte form the caller passed in.
  EXPECT_EQ(list.ops[0].text->text, "\u03A8\u0394");  // Psi Delta
  EXPECT_EQ(
      list.ops[1].text->text,
      "\u03B1\u03B2\u03B3\u03BB\u03BC\u03C9\u00B0");  // alpha beta gamma lambda mu omega degree
  EXPECT_EQ(list.ops[2].text->text, "YD\u00B5");
  // Greek glyphs are measured, not the missing glyph's box.
  auto serif = draw::LoadFont(draw::ChooseFont("Symbol", false, false));
  ASSERT_NE(serif, nullptr);
  EXPECT_TRUE(serif->Covers(0x03A8));
  EXPECT_TRUE(serif->Covers(0x0394));
}

// Device capabilities as the graph reads them to map its page.
TEST(DeviceCaps, DevicesReportTheirKindResolutionAndSize) {
  HDC screen = CreateRecordingDC(960, 480, 96);
  HDC printer = CreatePrinterDC(4960, 7016, 600);  // A4 at 600 dpi
  HDC picture = CreatePictureDC(10000, 6000);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(picture, TECHNOLOGY), DT_METAFILE);
  EXPECT_EQ(GetDeviceCaps(screen, HORZSIZE), 254);  // 960 px at 96 dpi = 10 in
  EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSY), 600);
  // 4960 / 600 * 25.4 = 209.97 mm and 7016 / 600 * 25.4 = 297.01 mm, rounded to the sheet's
  // nominal size.
  EXPECT_EQ(GetDeviceCaps(printer, HORZSIZE), 210);
  EXPECT_EQ(GetDeviceCaps(printer, VERTSIZE), 297);
  EXPECT_EQ(GetDeviceCaps(printer, HORZRES), 4960);
  // A page without width is refused.
  EXPECT_EQ(CreatePrinterDC(0, 1, 600), nullptr);
  DeleteDC(screen);
  DeleteDC(printer);
  draw::Picture pic;
  // A picture device ends by being closed into a picture, where the other two are simply deleted.
  ClosePictureDC(picture, &pic);
}

TEST(DisplayListCoding, RoundTripsAndRefusesDamagedBuffers) {
  HDC dc = CreateRecordingDC(100, 80, 96);
  // The drawing mixes a hatched brush, a clip, a pie, a winding fill and, where the font is
  // installed, text, so that the round trip covers more than plain lines.
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(9, 8, 7));
  SelectObject(dc, hatch);
  IntersectClipRect(dc, 1, 2, 60, 70);
  Pie(dc, 0, 0, 50, 50, 50, 25, 25, 0);
  POINT pts[3] = {{1, 1}, {9, 1}, {5, 5}};
  SetPolyFillMode(dc, WINDING);
  Polygon(dc, pts, 3);
  if (!draw::FontPath("LiberationSans-Regular.ttf").empty()) TextOut(dc, 3, 4, "x", 1);
  // Copied out before the device and brush are deleted; the coding below works on the list alone.
  draw::DisplayList list = DisplayListOf(dc);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(hatch);
  DeleteDC(dc);
  const auto bytes = draw::EncodeDisplayList(list);
  draw::DisplayList back;
  ASSERT_TRUE(draw::DecodeDisplayList(bytes, &back));
  EXPECT_EQ(back, list);
  // An empty buffer, a cut near its start, one halfway and one that lacks only the last byte. Each
  // must be refused, and the output must stay without entries.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, bytes.size() / 2, bytes.size() - 1}) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    draw::DisplayList untouched;
    EXPECT_FALSE(draw::DecodeDisplayList(part, &untouched)) << cut;
    EXPECT_TRUE(untouched.ops.empty());
  }
  auto huge = bytes;
  // The count now claims far more entries than the remaining bytes can hold, so it can't be
  // believed as it stands.
  huge[20] = 0xFF;  // the entry count
  huge[21] = 0xFF;
  huge[22] = 0xFF;
  EXPECT_FALSE(draw::DecodeDisplayList(huge, &back));
}

}  // namespace
}  // namespace platform

namespace platform::draw {
namespace {

// Face, bold, italic, pitch and family -> family, file, Symbol mapping.
TEST(ChooseFont, WindowsFacesMapToTheMetricCompatibleFiles) {
  struct Case {
    const char* face;
    bool bold, italic;
    // Packed as Windows does it, with the pitch in the low two bits and the family in the high
    // four. 0x11 says both fixed pitch and roman and gives the Mono file, so pitch goes before
    // family; 0x12, variable pitch and roman, gives Serif.
    int pitch_and_family;
    const char* family;
    const char* file;
    bool symbol;
  } cases[] = {
      {"Arial", false, false, 0, "Liberation Sans", "LiberationSans-Regular.ttf", false},
      {"arial", true, true, 0, "Liberation Sans", "LiberationSans-BoldItalic.ttf", false},
      {"MS Sans Serif", false, false, 0, "Liberation Sans", "LiberationSans-Regular.ttf", false},
      {"Times New Roman", false, true, 0, "Liberation Serif", "LiberationSerif-Italic.ttf", false},
      {"Courier New", true, false, 0, "Liberation Mono", "LiberationMono-Bold.ttf", false},
      {"Symbol", false, false, 0, "Liberation Serif", "LiberationSerif-Regular.ttf", true},
      {"Unknown Face", false, false, 0, "Liberation Sans", "LiberationSans-Regular.ttf", false},
      {"Unknown Face", false, false, 0x11, "Liberation Mono", "LiberationMono-Regular.ttf", false},  // fixed pitch
      {"Unknown Face", false, false, 0x12, "Liberation Serif", "LiberationSerif-Regular.ttf", false},  // roman
      {"Arial", false, false, 0x31, "Liberation Sans", "LiberationSans-Regular.ttf", false},  // a known face wins
  };
  // The lower case "arial" row shows that faces are matched without regard to case, and the
  // unknown face without hints that Sans is the fallback.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.pitch_and_family));
    const FontChoice got = ChooseFont(c.face, c.bold, c.italic, c.pitch_and_family);
    EXPECT_EQ(got.family, c.family);
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(got.symbol, c.symbol);
  }
}

TEST(FontFile, DamagedFontFilesAreRefused) {
  EXPECT_EQ(FontFile::Parse({}), nullptr);
  // Long enough for a font header, but all zeros.
  EXPECT_EQ(FontFile::Parse(std::vector<std::uint8_t>(12, 0)), nullptr);
  std::vector<std::uint8_t> one_table = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0,
                                         'h', 'e', 'a', 'd', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 1, 0};  // past the end
  EXPECT_EQ(FontFile::Parse(one_table), nullptr);
  // This folder is a setting shared by all font loading, so it is changed only for the one load
  // and set again straight after.
  SetFontDirectoryForTests("/nonexistent-font-folder");
  EXPECT_EQ(LoadFont(FontChoice{"X", "NoSuchFont-Regular.ttf", false}), nullptr);
  SetFontDirectoryForTests("");
}

}  // namespace
}  // namespace platform::draw

namespace platform {
namespace {

// The callback is a plain function and its one argument carries the stopping count, so the results
// collect here. Clear it before each enumeration, because that count is compared with its size.
std::vector<std::string> g_enumerated;
int CollectFaces(const LOGFONT* lf, const TEXTMETRIC* tm, DWORD type, LPARAM stop_after) {
  EXPECT_EQ(type, TRUETYPE_FONTTYPE);
  EXPECT_GT(tm->tmHeight, 16);
  g_enumerated.push_back(std::string(lf->lfFaceName) + (lf->lfWeight >= FW_BOLD ? " bold" : "") +
                         (lf->lfItalic ? " italic" : "") + (lf->lfCharSet == SYMBOL_CHARSET ? " symbol" : ""));
  // Returning 0 ends the enumeration. The face was added just before, so the size is at least 1
  // and a stop_after of 0 never matches: it means list everything.
  return static_cast<int>(g_enumerated.size()) == stop_after ? 0 : 1;
}

TEST(FontEnumeration, ListsTheFamiliesThenAFamilysStylesAndStopsWhenAsked) {
  if (draw::FontPath("LiberationSerif-Regular.ttf").empty()) GTEST_SKIP() << "fonts-liberation2 missing";
  g_enumerated.clear();
  // Without a family name each family is reported once, under the Windows names as well as the
  // Liberation ones. The result is the callback's last return value.
  EXPECT_EQ(EnumFontFamilies(nullptr, nullptr, CollectFaces, 0), 1);
  EXPECT_EQ(g_enumerated, (std::vector<std::string>{"Arial", "Courier New", "Liberation Mono", "Liberation Sans",
                                                    "Liberation Serif", "Symbol symbol", "Times New Roman"}));
  g_enumerated.clear();
  // With a name given, the family's styles are listed one by one, and again case does not matter.
  EXPECT_EQ(EnumFontFamilies(nullptr, "arial", CollectFaces, 0), 1);
  EXPECT_EQ(g_enumerated, (std::vector<std::string>{"Arial", "Arial bold", "Arial italic", "Arial bold italic"}));
  g_enumerated.clear();
  EXPECT_EQ(EnumFonts(nullptr, "Symbol", CollectFaces, 1), 0);  // the procedure ends it
  EXPECT_EQ(g_enumerated.size(), 1u);
  g_enumerated.clear();
  // An unknown family never reaches the callback, yet the result is 1, the same as for a full
  // listing.
  EXPECT_EQ(EnumFontFamilies(nullptr, "Wingdings", CollectFaces, 0), 1);
  EXPECT_TRUE(g_enumerated.empty());
  g_enumerated.clear();
}

// An entry's points behave as a vector of them whether held inline (one or
// two) or in a heap block, through copies, moves, growth and shrinking; the
// sanitizer build sees any stray read or write.
TEST(PointStore, HoldsTheSamePointsAsAVectorInlineAndOnTheHeap) {
  // Sizes 0 to 2 are held inline and 3, 5 and 40 in a heap block, so both sides of the limit are
  // met.
  for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 40u}) {
    SCOPED_TRACE(n);
    std::vector<draw::IntPoint> want;
    draw::PointStore got;
    for (std::size_t i = 0; i < n; ++i) {
      // Each point differs from the others, so one that is lost, doubled or out of place breaks
      // the comparison.
      want.push_back({static_cast<int>(i), -static_cast<int>(3 * i)});
      got.push_back(want.back());
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::vector<draw::IntPoint>(got), want);
    draw::PointStore copy = got;
    EXPECT_EQ(copy, got);
    draw::PointStore moved = std::move(copy);
    EXPECT_EQ(moved, want);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from store is empty
    // Every pairing of the sizes n and m is assigned over the other, which takes a store from
    // inline to heap and back, and replaces one heap block by another.
    for (std::size_t m : {0u, 1u, 2u, 3u, 40u}) {
      draw::PointStore other;
      other.resize(m);  // new points are (0,0)
      EXPECT_EQ(other, std::vector<draw::IntPoint>(m));
      other = got;
      EXPECT_EQ(other, want);
      other = draw::PointStore(std::vector<draw::IntPoint>(m, draw::IntPoint{7, 7}));
      EXPECT_EQ(other, std::vector<draw::IntPoint>(m, draw::IntPoint{7, 7}));
      moved = std::move(other);
      EXPECT_EQ(moved.size(), m);
      // Refilled from the vector, so that the next round's move again lands on a store that holds
      // n points.
      moved = want;
    }
    // Halving 5 to 2 or 3 to 1 goes from a heap size to an inline one, and the points that remain
    // must survive it.
    got.resize(n / 2);
    want.resize(n / 2);
    EXPECT_EQ(got, want);
  }
  draw::PointStore line = {{1, 2}, {3, 4}};
  EXPECT_EQ(line, (std::vector<draw::IntPoint>{{1, 2}, {3, 4}}));
  // A store whose beginning matches is still unequal when the lengths differ.
  EXPECT_NE(line, (std::vector<draw::IntPoint>{{1, 2}}));
  // As small as the vector it replaced, so an entry does not grow.
  static_assert(sizeof(draw::PointStore) == sizeof(std::vector<draw::IntPoint>));
}

}  // namespace
}  // namespace platform
