// The mixed and parametric material layers are asked at every point of a
// calculation: once read, evaluating them allocates nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "model/optics/calc_context.h"
#include "model/layer_companions.h"
#include "layers/dispersion/alloy_layers.h"
#include "layers/dispersion/bspline_layers.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/poly_alloy_layers.h"
#include "layers/dispersion/rational_layer.h"
#include "tests/layers/dispersion/alloc_counter.h"
#include "tests/model/test_model_env.h"
#include "tests/support/test_paths.h"

namespace {

// Reads seven layers of the mixed and parametric kinds from small text blocks, then counts this
// thread's allocations while they are evaluated over a sweep of wavelengths. The fixture registers
// the dispersion kinds and points the material folder at the fixtures before any Read, because the
// blocks name materials such as 'Si'. Each layer gets one uncounted evaluation before the counter
// is sampled.
class MixedLayersAlloc : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = zt::SourceDir() + "/tests/layers/dispersion/fixtures/";
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }
  LayerBase* Read(LayerBase* layer, const std::string& block) {
    // Each call overwrites the same b.txt, so a block has to be read before the next layer is
    // made; the raw pointer comes back for the caller to own.
    zt::WriteFileBytes(home.file("b.txt"), block);
    std::FILE* f = std::fopen(home.file("b.txt").c_str(), "rb");
    char keyword[kMaterialLineRoom] = "x";
    EXPECT_EQ(LayerReadMaterialBlock(*layer, keyword, f), 1) << block;
    std::fclose(f);
    return layer;
  }
};

TEST_F(MixedLayersAlloc, EvaluationDoesNotAllocate) {
  std::vector<std::unique_ptr<LayerBase>> layers;
  layers.emplace_back(Read(new EmaLayer(1), "\t3 0 0.3 'Si' 0 'SiO2' 20 'void' 10\n"));
  layers.emplace_back(Read(new EmaLayer(24), "\t2 2 0.3 'Si' 0 'SiO2' 20\n"));
  layers.emplace_back(Read(new BrugBiaxialLayer(),
                           "\t2 0 0.2 0.3 3.446 0 0 0 0 0 0 0 0 'Si' 0 'SiO2' 40\n"));
  layers.emplace_back(Read(new AlloyLayer(),
                           "A\ne1e2\n2\n0 1\n1\n3 1 0 0\nx\n0 10 1\n1000000 110 21\nend\n0 11 "
                           "2\n1000000 111 22\n"));
  auto* spline = new BSplineEvLayer();
  std::string knots = "TRUE\n1.0\n2 1\n2 9\n0.5 0.1\n15\n";
  // Fifteen knots from 0.5 to 6.1 in steps of 0.4; the loop bound has to match the 15 that ends
  // the header above.
  for (int i = 0; i < 15; ++i) knots += std::to_string(0.5 + 0.4 * i) + " 1 0\n";
  layers.emplace_back(Read(spline, knots));
  layers.emplace_back(Read(new PolyOscLayer(),
                           "1 5\nGAUSSIAN 1\n1 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n0.5 0 0 0 "
                           "0 0 0 0 0 0\n3 0 0 0 0 0 0 0 0 0\nOFFSET 0 1\n"));
  layers.emplace_back(Read(new RationalLayer(),
                           "2 3 1\n1 2 0\n1 0 2\n2 1 0\nM\n2 20 400 0 0.6\n0.1 0.2 0.3 0.4 0.5 "
                           "0.6 0.7 0.8 0.9 1.0 1.1 1.2 1.3 1.4 1.5\n"));
  Complex e;
  for (auto& l : layers) l->GetEpsilon(TheCalcContext, &e, 5000.0);  // first use may set up
  const long before = zt::AllocationsOnThisThread();
  // The sweep takes 22 values, 2500 to 7750, so seven layers and two calls make 308 evaluations.
  // The warm-up ran only GetEpsilon, so an allocation in the first GetN would count.
  for (double w = 2500.0; w < 8000.0; w += 250.0) {
    for (auto& l : layers) {
      l->GetEpsilon(TheCalcContext, &e, w);
      l->GetN(TheCalcContext, &e, w);
    }
  }
  EXPECT_EQ(zt::AllocationsOnThisThread() - before, 0);
}

}  // namespace
