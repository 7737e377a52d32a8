// The graph and the model window as the screen, PNG and PDF show them: the
// display list of a Psi and Delta graph of the committed three-angle file and
// of the model window of a three-layer model with a bracketed superlattice,
// rendered by the toolkit and compared with their golden images
// (scripts/regen-view-goldens writes them again). The display lists
// themselves are checked call by call in the graphs' and the model's tests;
// these images back them up.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include <thread>
#include <vector>

#include "core/fit_port.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "platform/sync.h"
#include "data/data_file.h"
#include "model/layer_base.h"
#include "model/model.h"
#include "model/model_options.h"
#include "model/model_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "tests/support/port_fakes.h"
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

// Compares a display list, rendered, with the golden image of that name, or
// writes it when ZOLTA_REGEN_GOLDENS is set.
void ExpectGoldenList(const platform::draw::DisplayList& list, const std::string& name) {
  const platform::draw::Image shown = platform::draw::QtFileRenderer()->Render(list);
  ASSERT_GT(shown.width, 0);
  const std::string path = zt::SourceDir() + "/tests/platform/qt/golden/" + name + ".png";
  if (std::getenv("ZOLTA_REGEN_GOLDENS") != nullptr) {
    std::string error;
    ASSERT_TRUE(platform::draw::QtFileRenderer()->WritePng(list, path, error)) << error;
    return;
  }
  QImage golden;
  ASSERT_TRUE(golden.load(QString::fromStdString(path))) << path << " (scripts/regen-view-goldens makes it)";
  golden = golden.convertToFormat(QImage::Format_RGB32);
  // At most 0.5 % of the pixels differ by more than 32 levels.
  EXPECT_LE(Differing(shown, golden), 0.005) << name;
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
  ExpectGoldenList(List(), "graph_psi_delta");
}

class NamedLayer final : public LayerBase {
 public:
  NamedLayer(const char* n, double t) {
    std::snprintf(name, sizeof name, "%s", n);
    thickness = t;
  }
};

TEST(ModelWindowGolden, AThreeLayerModelWithABracketedSuperlattice) {
  zt::TestHome home;
  platform::SetUiThread(std::this_thread::get_id());
  platform::RegisterControlClasses();
  platform::WNDCLASS wc;
  wc.name = "ModelWindowGolden";
  wc.proc = ModelWndProc;
  platform::RegisterClass(wc);
  SpectralUnitsReset();
  ModelWindow_ResetForTests();
  zt::FakeFitPort fit;
  zt::ScopedPort<FitPort> fitScope{fit};
  fit.isFitParm = [](int layer, int kind, int, int) { return layer == 1 && kind == 3 ? 1 : 0; };
  NamedLayer substrate("Si", 5e6), a("SiO2", 100.0), b("Si3N4", 250.0), c("Cap", 12.5);
  std::vector<LayerBase*> stack{&substrate, &a, &b, &c};
  Model& m = Models[0];
  m.layers = stack.data();
  m.layerCount = m.calcCount = 4;
  std::snprintf(m.fileName, sizeof m.fileName, "%s", "stack.mod");
  std::snprintf(m.title, sizeof m.title, "%s", "three layers");
  m.sl1On = 1;
  m.sl1First = 1;
  m.sl1Last = 2;
  m.sl1Periods = 10;
  CurrentModelIndex = 0;
  CurrentLayerIndex = 2;
  HWND window = platform::CreateWindowEx(0, "ModelWindowGolden", "Model #1: ", WS_VISIBLE, 0, 0, 400, 300,
                                         nullptr, 0);
  ASSERT_NE(window, nullptr);
  platform::InvalidateRect(window, nullptr, true);
  platform::UpdateWindow(window);
  ExpectGoldenList(platform::WindowContents(window), "model_window_superlattice");
  platform::DestroyWindow(window);
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
  m.sl1On = 0;
  m.fileName[0] = m.title[0] = '\0';
  ModelWindow_ResetForTests();
  ResetUiHandles();
  platform::ResetMessageQueues();
}

}  // namespace
