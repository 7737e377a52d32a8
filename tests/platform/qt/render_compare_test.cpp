// One display list rendered three ways: to PNG by the toolkit painter, to
// PDF rasterised by pdftoppm, and to SVG by our writer rasterised by
// rsvg-convert. Each figure has its own colour and its own place, so its
// pixels are found by colour inside its box. Stated tolerances: every edge
// of a figure's box within 2 pixels of the closed-form box, its area within
// 4 % of the closed-form area; text (drawn by three different rasterisers)
// by its ink's box: within 3 pixels across renderers and inside the box the
// font's metrics give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/draw/fonts.h"
#include "platform/draw/gdi.h"
#include "platform/draw/svg_writer.h"
#include "platform/qt/render_files.h"
#include "tests/support/test_home.h"

namespace platform::draw {
namespace {

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right/bottom exclusive
  double count = 0;  // covered area in pixels
};

// The figure of one colour within a search box. An edge pixel is a blend of
// the colour and the white page: its coverage is how far along that blend it
// lies. The box takes the pixels at least half covered; the area sums the
// coverage.
Ink FindInk(const Image& img, std::uint32_t colorref, IntRect box) {
  const double c[3] = {double(colorref & 0xFF), double((colorref >> 8) & 0xFF), double((colorref >> 16) & 0xFF)};
  const double d[3] = {255 - c[0], 255 - c[1], 255 - c[2]};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  Ink ink;
  for (int y = std::max(0, box.top); y < std::min(img.height, box.bottom); ++y)
    for (int x = std::max(0, box.left); x < std::min(img.width, box.right); ++x) {
      const std::uint32_t p = img.at(x, y);
      const double v[3] = {255.0 - ((p >> 16) & 0xFF), 255.0 - ((p >> 8) & 0xFF), 255.0 - (p & 0xFF)};
      const double a = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dd;
      const double off = std::hypot(v[0] - a * d[0], v[1] - a * d[1], v[2] - a * d[2]);
      if (a < 0.02 || off > 60) continue;
      ink.count += std::min(a, 1.0);
      if (a < 0.5) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  return ink;
}

IntRect Grow(IntRect r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

struct Figure {
  const char* name;
  std::uint32_t color;
  IntRect box;   // closed form
  double area;   // closed form, 0: not compared
};

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kGreen = RGB(0, 160, 0),
                   kMagenta = RGB(255, 0, 255), kOrange = RGB(255, 140, 0), kBlack = RGB(0, 0, 0),
                   kTeal = RGB(0, 128, 128), kPurple = RGB(128, 0, 192);

TEST(RenderCompare, PngPdfAndSvgOfOneListAgreeInGeometry) {
  const bool in_ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
  if (FontPath("LiberationSans-Regular.ttf").empty() || !HaveTool("pdftoppm") || !HaveTool("rsvg-convert")) {
    if (in_ci) FAIL() << "fonts-liberation2, pdftoppm and rsvg-convert are needed (scripts/deps installs them)";
    GTEST_SKIP() << "fonts-liberation2, pdftoppm or rsvg-convert missing";
  }
  const int gdi_before = LiveGdiObjectCount();
  HDC dc = CreateRecordingDC(400, 300, 96);
  HGDIOBJ null_pen = GetStockObject(NULL_PEN);
  HBRUSH red = CreateSolidBrush(kRed), green = CreateSolidBrush(kGreen), magenta = CreateSolidBrush(kMagenta),
         purple = CreateSolidBrush(kPurple);
  HPEN blue = CreatePen(PS_SOLID, 5, kBlue), orange = CreatePen(PS_SOLID, 7, kOrange);
  HFONT big = CreateFont(-32, 0, 0, 0, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, "Arial");
  HFONT up = CreateFont(-24, 0, 900, 900, FW_NORMAL, false, false, false, 0, 0, 0, 0, 0, "Arial");

  SelectObject(dc, null_pen);
  SelectObject(dc, red);
  Rectangle(dc, 20, 20, 120, 80);
  SelectObject(dc, green);
  POINT tri[3] = {{20, 100}, {120, 100}, {70, 180}};
  Polygon(dc, tri, 3);
  // The clipped curve: the left half of a disc.
  SaveDC(dc);
  IntersectClipRect(dc, 280, 20, 340, 140);
  SelectObject(dc, magenta);
  Ellipse(dc, 280, 20, 400, 140);
  RestoreDC(dc, -1);
  // A quarter pie, counter-clockwise from three o'clock to twelve.
  SelectObject(dc, purple);
  Pie(dc, 150, 220, 250, 290, 250, 255, 200, 220);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  SelectObject(dc, blue);
  Ellipse(dc, 140, 20, 260, 120);
  SelectObject(dc, orange);
  POINT corner[3] = {{150, 150}, {250, 150}, {250, 200}};
  Polyline(dc, corner, 3);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, big);
  TextOut(dc, 20, 220, "Zolta", 5);
  SelectObject(dc, up);
  SetTextColor(dc, kTeal);
  TextOut(dc, 330, 290, "Fit", 3);
  const DisplayList list = DisplayListOf(dc);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(green), HGDIOBJ(magenta), HGDIOBJ(purple), HGDIOBJ(blue), HGDIOBJ(orange), HGDIOBJ(big), HGDIOBJ(up)})
    DeleteObject(o);
  DeleteDC(dc);
  EXPECT_EQ(LiveGdiObjectCount(), gdi_before);

  zt::TestHome home;
  std::string error;
  ASSERT_TRUE(WritePngFile(list, home.file("qt.png"), error)) << error;
  ASSERT_TRUE(WritePdfFile(list, home.file("page.pdf"), error)) << error;
  ASSERT_TRUE(WriteSvgFile(list, home.file("page.svg"), error)) << error;
  ASSERT_EQ(std::system(("pdftoppm -r 96 -png -singlefile '" + home.file("page.pdf") + "' '" + home.file("pdf") + "'").c_str()), 0);
  ASSERT_EQ(std::system(("rsvg-convert -o '" + home.file("svg.png") + "' '" + home.file("page.svg") + "'").c_str()), 0);

  const char* names[3] = {"png", "pdf", "svg"};
  Image images[3];
  ASSERT_TRUE(ReadPngFile(home.file("qt.png"), &images[0], error)) << error;
  ASSERT_TRUE(ReadPngFile(home.file("pdf.png"), &images[1], error)) << error;
  ASSERT_TRUE(ReadPngFile(home.file("svg.png"), &images[2], error)) << error;
  for (const Image& img : images) {
    EXPECT_EQ(img.width, 400);
    EXPECT_EQ(img.height, 300);
  }

  // The wide pens reach half their width either side of their path, which
  // runs through the pixel centres (the ellipse's: radii 59.5 and 49.5).
  const Figure figures[] = {
      {"filled rectangle", kRed, {20, 20, 120, 80}, 100.0 * 60},
      {"triangle", kGreen, {20, 100, 120, 180}, 0.5 * 100 * 80},
      {"clipped disc", kMagenta, {280, 20, 340, 140}, M_PI * 60 * 60 / 2},
      {"thick ellipse", kBlue, {138, 18, 262, 122}, M_PI * (62 * 52 - 57 * 47)},
      {"thick polyline", kOrange, {147, 147, 254, 204}, 0},
      {"quarter pie", kPurple, {200, 220, 250, 255}, M_PI * 50 * 35 / 4},
  };
  for (const Figure& f : figures) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(f.name) + " in " + names[i]);
      const Ink ink = FindInk(images[i], f.color, Grow(f.box, 10));
      EXPECT_NEAR(ink.left, f.box.left, 2);
      EXPECT_NEAR(ink.top, f.box.top, 2);
      EXPECT_NEAR(ink.right, f.box.right, 2);
      EXPECT_NEAR(ink.bottom, f.box.bottom, 2);
      if (f.area > 0) {
        EXPECT_NEAR(ink.count, f.area, 0.04 * f.area);
      }
    }
  }

  // Text: the ink of each run lies inside the box its metrics give, fills
  // most of its advance, and the three renderers agree on where it is.
  int text_runs = 0;
  for (const DrawOp& op : list.ops) {
    if (op.kind != OpKind::kText) continue;
    ++text_runs;
    const IntRect metric = TextBounds(op.text);
    const bool upright = op.text->angle == 0;
    const double length = op.text->advance;
    Ink inks[3];
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(op.text->text + " in " + names[i]);
      inks[i] = FindInk(images[i], op.text->color, Grow(metric, 12));
      ASSERT_GT(inks[i].count, 50);
      EXPECT_GE(inks[i].left, metric.left - 2);
      EXPECT_GE(inks[i].top, metric.top - 2);
      EXPECT_LE(inks[i].right, metric.right + 2);
      EXPECT_LE(inks[i].bottom, metric.bottom + 2);
      const int extent = upright ? inks[i].right - inks[i].left : inks[i].bottom - inks[i].top;
      EXPECT_GT(extent, 0.85 * length);
    }
    for (int i = 1; i < 3; ++i) {
      SCOPED_TRACE(op.text->text + ": " + names[i] + " against png");
      EXPECT_NEAR(inks[i].left, inks[0].left, 3);
      EXPECT_NEAR(inks[i].top, inks[0].top, 3);
      EXPECT_NEAR(inks[i].right, inks[0].right, 3);
      EXPECT_NEAR(inks[i].bottom, inks[0].bottom, 3);
    }
  }
  EXPECT_EQ(text_runs, 2);
}

TEST(RenderFiles, AListWithoutAnExtentIsRefusedAndNoFileIsMade) {
  zt::TestHome home;
  std::string error;
  DisplayList empty;
  EXPECT_FALSE(WritePngFile(empty, home.file("x.png"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WritePdfFile(empty, home.file("x.pdf"), error));
  EXPECT_FALSE(std::filesystem::exists(home.file("x.png")));
  EXPECT_FALSE(std::filesystem::exists(home.file("x.pdf")));
  Image img;
  EXPECT_FALSE(ReadPngFile(home.file("missing.png"), &img, error));
}

}  // namespace
}  // namespace platform::draw

namespace platform::draw {
namespace {

TEST(FileRendererHook, UnregisteredFailsAndTheQtRendererWritesOnceRegistered) {
  zt::TestHome home;
  DisplayList list;
  list.width = 20;
  list.height = 10;
  std::string error;
  SetFileRenderer(nullptr);
  EXPECT_FALSE(RenderToPng(list, home.file("a.png"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(RenderToImage(list).pixels.empty());
  EXPECT_FALSE(std::filesystem::exists(home.file("a.png")));
  SetFileRenderer(QtFileRenderer());
  EXPECT_TRUE(RenderToPng(list, home.file("a.png"), error)) << error;
  EXPECT_TRUE(RenderToPdf(list, home.file("a.pdf"), error)) << error;
  const Image img = RenderToImage(list);
  EXPECT_EQ(img.width, 20);
  EXPECT_EQ(img.at(3, 3), 0xFFFFFFu);  // the white page
  SetFileRenderer(nullptr);
  EXPECT_TRUE(std::filesystem::exists(home.file("a.png")));
}

}  // namespace
}  // namespace platform::draw
