// The depth charts of the simple graded layer and the graded intermix,
// painted headless through the window layer: the continuous profile in red
// and the sublayer staircase in blue, 401 points each across the chart
// frame, the staircase with one level per sublayer at the sublayer's
// evaluation depth, and the chart's label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/base_dialog.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/ui_handles.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/graded_simple_layer.h"
#include "model/layer_edit_hooks.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_kinds.h"
#include "model/optics/model.h"
#include "platform/draw/display_list.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "tests/support/port_fakes.h"
#include "tests/support/layer_dialog_test.h"
#include "tests/support/ui_script.h"

namespace {

using platform::DialogRequest;
using platform::draw::DrawOp;
using platform::draw::OpKind;

constexpr std::uint32_t kRed = 0x0000FF;  // COLORREF 0x00bbggrr
constexpr std::uint32_t kBlue = 0xFF0000;

class MixingCharts : public zt::LayerDialogTest {
 protected:
  void SetUp() override {
    LayerDialogTest::SetUp();
    RegisterGradedLayers();
  }
  // Opens the layer's dialog, paints it and keeps its two chart curves and
  // the chart's label.
  void Paint(LayerBase& layer) {
    script.Dialog([&](const DialogRequest& r) {
      platform::InvalidateRect(r.dialog, nullptr, true);
      platform::UpdateWindow(r.dialog);
      for (const DrawOp& op : platform::WindowContents(r.dialog).ops) {
        if (op.kind != OpKind::kPolyline || op.points.size() < 3) continue;
        if (op.pen.color == kRed) red = op.points;
        if (op.pen.color == kBlue) blue = op.points;
      }
      char text[64] = {};
      platform::GetDlgItemText(r.dialog, 3013, text, sizeof text);
      label = text;
      platform::UserClick(platform::GetDlgItem(r.dialog, IDOK));
    });
    ASSERT_EQ(DialogDisplay(&layer), 1);
    ASSERT_EQ(red.size(), 401u);
    ASSERT_EQ(blue.size(), 401u);
  }
  // The distinct heights of a curve.
  static std::set<int> Levels(const std::vector<platform::draw::IntPoint>& curve) {
    std::set<int> out;
    for (const auto& p : curve) out.insert(p.y);
    return out;
  }
  std::vector<platform::draw::IntPoint> red, blue;
  std::string label;
};

TEST_F(MixingCharts, TheGradedIntermixShowsItsProfileAndOneStepPerSublayer) {
  Intermix2Layer m;
  m.count = 4.0;
  m.exponent = 1.0;
  m.thickness = 80.0;
  // The dialog links the layer in its model: a substrate below, nothing
  // above.
  CauchyLayer below(2);
  std::vector<LayerBase*> stack = {&below, &m};
  Models[0].layers = stack.data();
  Models[0].layerCount = Models[0].calcCount = 2;
  Paint(m);
  Models[0].layers = nullptr;
  Models[0].layerCount = Models[0].calcCount = 0;
  // The profile rises from the frame's bottom (no upper neighbour) to its
  // top; x runs across the frame at the same positions for both curves.
  const int left = red.front().x, bottom = red.front().y, top = red.back().y;
  const int width = red.back().x - left, height = bottom - top;
  EXPECT_GT(width, 100);
  EXPECT_GT(height, 50);
  for (std::size_t i = 0; i < red.size(); ++i) EXPECT_EQ(blue[i].x, red[i].x) << i;
  // Four steps, at the shares 1/8, 3/8, 5/8 and 7/8 of the height.
  const std::set<int> steps = Levels(blue);
  ASSERT_EQ(steps.size(), 4u);
  std::vector<int> expected;
  for (double p : {0.875, 0.625, 0.375, 0.125})
    expected.push_back(bottom - static_cast<int>(std::lround(p * height)));
  std::vector<int> got(steps.begin(), steps.end());
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], 1) << k;
  // The step changes at the quarter depths.
  EXPECT_EQ(blue[99].y, blue[0].y);
  EXPECT_NE(blue[101].y, blue[0].y);
}

TEST_F(MixingCharts, TheSimpleGradedLayerShowsItsGradeItsStaircaseAndTheModesLabel) {
  GradedSimpleLayer g;
  g.baseMaterial = new CauchyLayer(2);
  g.thickness = 500.0;
  g.sublayers = 5.0;
  g.exponent = 1.0;
  g.variation = 20.0;
  g.symmetric = 0;
  for (auto [index, variationMode, text] :
       {std::tuple{1, 1, "Index"}, {0, 1, "% Variation"}, {0, 0, "EMA% Void"}}) {
    SCOPED_TRACE(text);
    g.indexDisplay = index;
    g.variationMode = variationMode;
    red.clear();
    blue.clear();
    Paint(g);
    EXPECT_EQ(label, text);
    // Five sublayers: five levels, each held from halfway to its
    // neighbours' evaluation depths (0, 25, 50, 75, 100 %).
    EXPECT_EQ(Levels(blue).size(), 5u);
    EXPECT_EQ(blue[0].y, blue[49].y);
    EXPECT_NE(blue[0].y, blue[51].y);
    EXPECT_EQ(blue[400].y, blue[351].y);
    // At the evaluation depths the staircase meets the continuous profile.
    for (int at : {0, 100, 200, 300, 400}) EXPECT_NEAR(blue[at].y, red[at].y, 1) << at;
  }
}

}  // namespace
