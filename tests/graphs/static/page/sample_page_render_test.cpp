// The sample page rendered three ways (PNG by the toolkit painter, PDF
// rasterised by pdftoppm, SVG by our writer rasterised by rsvg-convert)
// agrees within the drawing layer's tolerances: the figures pixel by pixel
// (at most 2 % of the page's pixels differ markedly, the edges of
// anti-aliased strokes), the text by its ink's boxes (within 3 pixels across
// renderers). The PNG is left as static_graph_sample_page.png in the test's
// working folder for a tester to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/draw/fonts.h"
#include "platform/draw/svg_writer.h"
#include "platform/qt/render_files.h"
#include "tests/graphs/static/sample_page.h"
#include "tests/support/test_home.h"

namespace zt {
namespace {

using namespace platform::draw;

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// The box of the pixels near a colour inside a search box.
IntRect InkBox(const Image& img, std::uint32_t colorref, IntRect box) {
  IntRect ink{1 << 30, 1 << 30, -1, -1};
  const int r = colorref & 0xFF, g = (colorref >> 8) & 0xFF, b = (colorref >> 16) & 0xFF;
  for (int y = std::max(0, box.top); y < std::min(img.height, box.bottom); ++y)
    for (int x = std::max(0, box.left); x < std::min(img.width, box.right); ++x) {
      const std::uint32_t p = img.at(x, y);
      const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
      if (std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b) > 200) continue;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  return ink;
}

TEST_F(StaticGraphTest, TheSamplePageLooksTheSameInPngPdfAndSvg) {
  const bool in_ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
  if (FontPath("LiberationSans-Regular.ttf").empty() || !HaveTool("pdftoppm") ||
      !HaveTool("rsvg-convert")) {
    if (in_ci)
      FAIL()
          << "fonts-liberation2, pdftoppm and rsvg-convert are needed (scripts/deps installs them)";
    GTEST_SKIP() << "fonts-liberation2, pdftoppm or rsvg-convert missing";
  }
  SamplePage page;
  const DisplayList list = page.Draw();
  TestHome home;
  std::string error;
  const std::string png =
      (std::filesystem::current_path() / "static_graph_sample_page.png").string();
  ASSERT_TRUE(WritePngFile(list, png, error)) << error;
  ASSERT_TRUE(WritePdfFile(list, home.file("page.pdf"), error)) << error;
  ASSERT_TRUE(WriteSvgFile(list, home.file("page.svg"), error)) << error;
  ASSERT_EQ(std::system(("pdftoppm -r 96 -png -singlefile '" + home.file("page.pdf") + "' '" +
                         home.file("pdf") + "'")
                            .c_str()),
            0);
  ASSERT_EQ(
      std::system(("rsvg-convert -o '" + home.file("svg.png") + "' '" + home.file("page.svg") + "'")
                      .c_str()),
      0);
  Image images[3];
  const char* names[3] = {"png", "pdf", "svg"};
  ASSERT_TRUE(ReadPngFile(png, &images[0], error)) << error;
  ASSERT_TRUE(ReadPngFile(home.file("pdf.png"), &images[1], error)) << error;
  ASSERT_TRUE(ReadPngFile(home.file("svg.png"), &images[2], error)) << error;
  for (const Image& img : images) {
    ASSERT_EQ(img.width, 756);
    ASSERT_EQ(img.height, 567);
  }
  // Pixel agreement of the whole page.
  for (int i = 1; i < 3; ++i) {
    int differ = 0;
    for (int y = 0; y < 567; ++y)
      for (int x = 0; x < 756; ++x) {
        const std::uint32_t p = images[0].at(x, y), q = images[i].at(x, y);
        int d = 0;
        for (int s = 0; s < 24; s += 8)
          d = std::max(d, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
        differ += d > 96;
      }
    EXPECT_LT(differ, 0.02 * 756 * 567) << names[i] << " against png";
  }
  // Each text run's ink where its metrics put it, in all three.
  int runs = 0;
  for (const DrawOp& op : list.ops) {
    if (op.kind != OpKind::kText || op.text->size < 12) continue;
    ++runs;
    const IntRect metric = TextBounds(op.text);
    const IntRect search{metric.left - 3, metric.top - 3, metric.right + 3, metric.bottom + 3};
    IntRect ink[3];
    for (int i = 0; i < 3; ++i) ink[i] = InkBox(images[i], op.text->color, search);
    for (int i = 1; i < 3; ++i) {
      SCOPED_TRACE(op.text->text + ": " + names[i] + " against png");
      EXPECT_NEAR(ink[i].left, ink[0].left, 3);
      EXPECT_NEAR(ink[i].top, ink[0].top, 3);
      EXPECT_NEAR(ink[i].right, ink[0].right, 3);
      EXPECT_NEAR(ink[i].bottom, ink[0].bottom, 3);
    }
  }
  EXPECT_GE(runs, 20);
}

}  // namespace
}  // namespace zt
