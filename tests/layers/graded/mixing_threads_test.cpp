// Two threads, each with a calculation context of its own, compute points of
// one model holding every kind whose optics depend on a state set just
// before the evaluation: roughness and intermix (the link state), the graded
// intermix and scatter2 (link state and sublayer) and the graded-simple
// layer (sublayer and the base values of its walk), an effective-medium
// film (its re-entry guard), on the isotropic and on the 4x4 path, and with
// an ambient layer above the stack (the top roughness then mixes with the
// top of the calculated stack, a link each point makes in its context).
// Both get the bits of one thread; under ThreadSanitizer a write of the
// model during the calculation would be reported.
#include <vector>

#include "layers/dispersion/ema_layer.h"
#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/graded_simple_layer.h"
#include "layers/graded/srough_layer.h"
#include "model/optics/link_state.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

const Complex kMixingThreadsSi{3.87, 0.02};
const Complex kMixingThreadsLower{2.0, 0.1};
const Complex kMixingThreadsUpper{1.5, 0.0};
const Complex kMixingThreadsBase{1.7, 0.01};

class MixingThreadsTest : public GradedCalcTest {
 protected:
  template <class T>
  T* Sized(T* layer, double d) {
    Own(layer)->thickness = d;
    return layer;
  }
  GradedSimpleLayer* Simple(int n, double d, bool aniso) {
    auto* g = Sized(new GradedSimpleLayer(), d);
    g->baseMaterial = aniso ? static_cast<LayerBase*>(new AnisoTestLayer(kMixingThreadsBase, 0.0))
                            : new IndexLayer(kMixingThreadsBase, 0.0);
    g->sublayers = n;
    g->variation = 12.0;
    return g;
  }
  EmaLayer* Mixture(double d) {
    auto* ema = Sized(new EmaLayer(1), d);
    ema->Constituent[0] = new IndexLayer(kMixingThreadsLower, 0.0);
    ema->Constituent[1] = new IndexLayer(kMixingThreadsUpper, 0.0);
    ema->FractionPercent[1] = 35.0;
    return ema;
  }
  // Substrate, graded intermix, intermix, graded-simple, scatter2, an
  // effective-medium film and surface roughness on top, each between films;
  // with `ambient` an ambient layer above them.
  void BuildModel(bool aniso, bool ambient) {
    auto* graded = Sized(new Intermix2Layer(), 40.0);
    graded->count = 4;
    auto* scatter = Sized(new Scatter2Layer(), 30.0);
    scatter->count = 3;
    std::vector<LayerBase*> stack = {Layer(kMixingThreadsSi, 0.0),
                                     Film(kMixingThreadsLower, 600.0, aniso),
                                     graded,
                                     Layer(kMixingThreadsUpper, 500.0),
                                     Sized(new SRoughLayer(SRoughLayer::kKindIntermix), 24.0),
                                     Layer(kMixingThreadsLower, 300.0),
                                     Simple(5, 350.0, aniso),
                                     Layer(kMixingThreadsUpper, 200.0),
                                     scatter,
                                     Layer(kMixingThreadsLower, 150.0),
                                     Mixture(120.0),
                                     Sized(new SRoughLayer(SRoughLayer::kKindRoughness), 18.0)};
    if (ambient) stack.push_back(Layer(kAmbient, 0.0));
    Model& m = Build(0, stack);
    m.options.EllipsometerType = 1;
    m.options.AmbientOnTop = ambient ? 1 : 0;
  }
  static constexpr Complex kAmbient{1.33, 0.0};
};

TEST_F(MixingThreadsTest, TwoThreadsComputingTheMixingLayersGiveTheBitsOfOne) {
  for (bool ambient : {false, true})
    for (bool aniso : {false, true}) {
      SCOPED_TRACE(testing::Message() << "aniso " << aniso << " ambient " << ambient);
      BuildModel(aniso, ambient);
      PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
      for (int k = 0; k < set_.numPoints; ++k) Point(k, k % 4, 3800.0f + 230.0f * k, 52.0f + k);
      ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 6);
      EXPECT_EQ(CalcCx().StackAniso != 0, aniso);
    }
}

// With an ambient layer above the stack the top roughness mixes the top of
// the calculated stack with the ambient: the point links it so in its
// context and leaves the layer's own neighbours as the preparation set them.
TEST_F(MixingThreadsTest, ThePointLinksTheTopRoughnessUnderAnAmbientInItsContextOnly) {
  BuildModel(false, true);
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  LayerBase* rough = Models[0].layers[11];
  LayerBase* below = Models[0].layers[10];
  LayerBase* const near = rough->nearNeighbour;
  LayerBase* const far = rough->farNeighbour;
  ASSERT_NE(far, nullptr) << "the preparation links the ambient above";
  Point(0, 0, 5000.0f, 65.0f);
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(rough->nearNeighbour, near);
  EXPECT_EQ(rough->farNeighbour, far);
  EXPECT_EQ(LayerNearNeighbour(CalcCx(), *rough), below);
  EXPECT_EQ(LayerFarNeighbour(CalcCx(), *rough), nullptr);
}

}  // namespace
