// A fit of a graded layer's profile over the command port: "fitnormal" of
// NodeVal1 and NodePos1, started 10 % away, recovers the three-node profile
// of the data that tests/layers/graded/fixtures/graded_staircase.py --fit
// wrote. The fit runs on the fit thread, which expands the profile in its
// own passes.
#include <gtest/gtest.h>

#include <memory>

#include "layers/graded/graded_layer.h"
#include "shell/process_dde.h"
#include "tests/fit/regression/merit_fixture.h"

namespace {

class GradedFitTest : public MeritFixture {};

TEST_F(GradedFitTest, FitNormalRecoversNodeValueAndPosition) {
  // The layers of graded_ema.mod, with the script's constants.
  std::vector<LayerBase*>& s = stacks_[0];
  owned_.clear();
  owned_.push_back(std::make_unique<FixedIndexLayer>(Complex{3.875, 0.015625}, 0.0));
  auto graded = std::make_unique<GradedLayer>();
  GradedLayer& g = *graded;
  g.material1 = new FixedIndexLayer(Complex{1.5, 0.0}, 0.0);
  g.material2 = new FixedIndexLayer(Complex{2.0, 0.125}, 0.0);
  g.emaModel = kEmaBruggeman;
  g.nodeCount = 3;
  g.slicesPerNode = 5;
  g.nodePos[1] = 44.0;
  g.nodeValue[0][1] = 66.0;
  g.nodeValue[0][7] = 100.0;
  g.thickness = 1000.0;
  s = {owned_[0].get(), &g};
  Model& m = Models[0];
  m.layers = s.data();
  m.layerCount = m.calcCount = 2;
  m.backCount = 0;
  m.options.EllipsometerType = 1;
  LoadData("../../../layers/graded/fixtures/graded_fit.txt");
  ASSERT_EQ(RunCommandBuffer("fitparms(NodeVal1.1, NodePos1.1)"), "OK");
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  EXPECT_NEAR(g.nodeValue[0][1], 60.0, 1e-3);
  EXPECT_NEAR(g.nodePos[1], 40.0, 1e-3);
  s.clear();
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
}

}  // namespace
