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
#include "layers/dispersion/genosc_layer.h"
#include "platform/draw/display_list.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/sync.h"
#include "data/data_file.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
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
#include "tests/layers/dispersion/genosc_dialog_env.h"
#include "tests/layers/dispersion/genosc_test_support.h"
#include "tests/platform/qt/golden.h"
#include "tests/support/test_paths.h"

namespace {

// Renders a display list and compares it with the golden image of that name.
void ExpectGoldenList(const platform::draw::DisplayList& list, const std::string& name) {
  const platform::draw::Image shown = platform::draw::QtFileRenderer()->Render(list);
  ASSERT_GT(shown.width, 0);
  QImage image(shown.width, shown.height, QImage::Format_RGB32);
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) image.setPixel(x, y, 0xFF000000u | shown.at(x, y));
  zt::ExpectGoldenImage(image, name);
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

// The general oscillator dialog's graph (frame 3017) with two Lorentz rows,
// the second selected: the layer's e2, the selected row's e2 and its
// handles on the overlay, as the screen shows them. The dialog's tests
// check these draw calls one by one; the image backs them up.
class GenOscDialogGolden : public GenOscDialogEnv {};

TEST_F(GenOscDialogGolden, TwoLorentzRowsTheSecondSelectedWithItsHandles) {
  GenOscLayer layer;
  ModelZeroSlot slot(&layer);
  for (const double en : {2.5, 4.0}) {
    const int r = layer.GenOsc_AppendRow();
    layer.rows[r].parms[0] = 3.0;
    layer.rows[r].parms[1] = en;
    layer.rows[r].parms[2] = 0.4;
  }
  platform::draw::DisplayList shown;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    EXPECT_EQ(r.template_name, "LAYER_GENOSC_DLG");
    platform::UserSelect(platform::GetDlgItem(r.dialog, 1131), 2);
    platform::InvalidateRect(r.dialog, nullptr, false);
    platform::UpdateWindow(r.dialog);
    shown = platform::WindowContents(r.dialog);
    const platform::draw::DisplayList overlay = platform::WindowOverlay(r.dialog);
    EXPECT_EQ(overlay.ops.size(), 6u);  // two lines and four squares
    shown.ops.insert(shown.ops.end(), overlay.ops.begin(), overlay.ops.end());
    return false;
  });
  DialogDisplay(&layer);
  ASSERT_FALSE(shown.ops.empty());
  ExpectGoldenList(shown, "genosc_dialog_graph");
}

}  // namespace
