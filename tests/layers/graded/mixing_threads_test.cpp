// Two threads, each with a calculation context of its own, compute points of
// one model holding every kind whose optics depend on a state set just
// before the evaluation: roughness and intermix (the link state), the graded
// intermix and scatter2 (link state and sublayer) and the graded-simple
// layer (sublayer and the base values of its walk), on the isotropic and on
// the 4x4 path. Both get the bits of one thread; under ThreadSanitizer a
// write of the model during the calculation would be reported.
#include <vector>

#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/graded_simple_layer.h"
#include "layers/graded/srough_layer.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

const Complex kSi{3.87, 0.02};
const Complex kLower{2.0, 0.1};
const Complex kUpper{1.5, 0.0};
const Complex kBase{1.7, 0.01};

class MixingThreadsTest : public GradedCalcTest {
 protected:
  template <class T>
  T* Sized(T* layer, double d) {
    Own(layer)->thickness = d;
    return layer;
  }
  GradedSimpleLayer* Simple(int n, double d, bool aniso) {
    auto* g = Sized(new GradedSimpleLayer(), d);
    g->baseMaterial = aniso ? static_cast<LayerBase*>(new AnisoTestLayer(kBase, 0.0))
                            : new IndexLayer(kBase, 0.0);
    g->sublayers = n;
    g->variation = 12.0;
    return g;
  }
  // Substrate, graded intermix, intermix, graded-simple, scatter2 and
  // surface roughness on top, each between films.
  void BuildModel(bool aniso) {
    auto* graded = Sized(new Intermix2Layer(), 40.0);
    graded->count = 4;
    auto* scatter = Sized(new Scatter2Layer(), 30.0);
    scatter->count = 3;
    Build(0, {Layer(kSi, 0.0), Film(kLower, 600.0, aniso), graded, Layer(kUpper, 500.0),
              Sized(new SRoughLayer(SRoughLayer::kKindIntermix), 24.0), Layer(kLower, 300.0),
              Simple(5, 350.0, aniso), Layer(kUpper, 200.0), scatter, Layer(kLower, 150.0),
              Sized(new SRoughLayer(SRoughLayer::kKindRoughness), 18.0)})
        .options.EllipsometerType = 1;
  }
};

TEST_F(MixingThreadsTest, TwoThreadsComputingTheMixingLayersGiveTheBitsOfOne) {
  for (bool aniso : {false, true}) {
    SCOPED_TRACE(aniso);
    BuildModel(aniso);
    PrepareModelsAndInvalidate(&Models[0]);
    for (int k = 0; k < set_.numPoints; ++k) Point(k, k % 4, 3800.0f + 230.0f * k, 52.0f + k);
    ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 6);
    EXPECT_EQ(CalcCx().StackAniso != 0, aniso);
  }
}

}  // namespace
