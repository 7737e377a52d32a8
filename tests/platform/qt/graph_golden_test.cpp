// The graph as the screen, PNG and PDF show it: the display list of a Psi and
// Delta graph of the committed three-angle file, rendered by the toolkit and
// compared with its golden image (scripts/regen-view-goldens writes it
// again). The display list itself is checked call by call in the graphs'
// tests; this image backs it up.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "data/data_file.h"
#include "graphs/graph_2d.h"
#include "platform/draw/file_renderer.h"
#include "platform/qt/render_files.h"
#include "tests/graphs/graph_test_env.h"
#include "tests/support/test_paths.h"

namespace {

// Pixels differing by more than 32 levels in a channel, as a fraction.
double Differing(const platform::draw::Image& a, const QImage& b) {
  if (a.width != b.width() || a.height != b.height()) return 1.0;
  long long bad = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::uint32_t p = a.at(x, y);
      const QRgb q = b.pixel(x, y);
      const int dr = std::abs(static_cast<int>((p >> 16) & 255) - qRed(q));
      const int dg = std::abs(static_cast<int>((p >> 8) & 255) - qGreen(q));
      const int db = std::abs(static_cast<int>(p & 255) - qBlue(q));
      if (dr > 32 || dg > 32 || db > 32) ++bad;
    }
  }
  return static_cast<double>(bad) / (static_cast<double>(a.width) * a.height);
}

class GraphGolden : public zt::GraphTest {};

TEST_F(GraphGolden, PsiDeltaGraphOfTheThreeAngleFile) {
  const std::string data = zt::SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
  DataFileOpen(&ExpData[0], 0, 0, data.c_str());
  ASSERT_EQ(ExpData[0].numPoints, 18);
  GraphRefresh(0);
  GraphSel.dblyaxis = 1;
  GraphSetData(kGraphExpOnly, 1);
  ASSERT_EQ(GraphPaint(dc_), 1);
  const platform::draw::Image shown = platform::draw::QtFileRenderer()->Render(List());
  ASSERT_EQ(shown.width, 1000);
  const std::string path = zt::SourceDir() + "/tests/platform/qt/golden/graph_psi_delta.png";
  if (std::getenv("ZOLTA_REGEN_GOLDENS") != nullptr) {
    std::string error;
    ASSERT_TRUE(platform::draw::QtFileRenderer()->WritePng(List(), path, error)) << error;
    return;
  }
  QImage golden;
  ASSERT_TRUE(golden.load(QString::fromStdString(path))) << path << " (scripts/regen-view-goldens makes it)";
  golden = golden.convertToFormat(QImage::Format_RGB32);
  // At most 0.5 % of the pixels differ by more than 32 levels.
  EXPECT_LE(Differing(shown, golden), 0.005);
}

}  // namespace
