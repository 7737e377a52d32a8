// The graded intermix and scatter2 layers: the profile and conservation
// share (closed forms), the graded intermix equal to explicit mixtures with
// both neighbours thinned on both paths (and to the characteristic-matrix
// script in srough_layer_test), the sublayer count clamped by a calculation,
// the scatter2 settings without optical effect, the depth scan, the mixture
// text and the files.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "layers/dispersion/ema_layer.h"
#include "layers/graded/graded_mix_layers.h"
#include "model/optics/link_state.h"
#include "platform/menu.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

// The constants are complex refractive indices n + ik, not epsilons; where a test needs an epsilon
// it squares them.
const Complex kGradedMixLayersSi{3.87, 0.02};
const Complex kLower{2.0, 0.1};
const Complex kUpper{1.5, 0.0};

class GradedMixTest : public GradedCalcTest {
 protected:
  // The exponent and the symmetric flag keep their defaults here, so a test that depends on the
  // flag has to set it itself.
  Intermix2Layer* Intermix2(int n, double d) {
    auto* m = Own(new Intermix2Layer());
    m->count = n;
    m->thickness = d;
    return m;
  }
  // Builds one step of the staircase by hand: kLower is constituent 0 and kUpper constituent 1,
  // whose fraction is given in percent, not as a share of 1.
  EmaLayer* Mixed(double percentUpper, double d) {
    auto* e = Own(new EmaLayer(1));
    e->Constituent[0] = new IndexLayer(kLower, 0.0);
    e->Constituent[1] = new IndexLayer(kUpper, 0.0);
    e->MixType = kEmaBruggeman;
    e->FractionPercent[1] = percentUpper;
    // The literal is about 3e-9 short of one third, far more than the 1e-12 tolerance of the
    // comparisons, so replacing it with 1.0 / 3.0 could upset them.
    e->DepolFactor = 0.33333333;
    e->thickness = d;
    return e;
  }
};

TEST_F(GradedMixTest, TheProfileAndTheConservationShare) {
  // The symmetric curve passes through its centre whatever the exponent, exactly and not just
  // within rounding.
  for (double e : {0.5, 1.0, 2.0, 6.0}) EXPECT_EQ(graded::GradedMix_Profile(0.5, e, 1), 0.5) << e;
  // Below the centre the symmetric curve is half of (2t)^p: 0.5 * 0.5^2 = 0.125. The upper half
  // mirrors it, so t = 0.75 gives 1 - 0.125 = 0.875.
  EXPECT_DOUBLE_EQ(graded::GradedMix_Profile(0.25, 2.0, 1), 0.125);
  EXPECT_DOUBLE_EQ(graded::GradedMix_Profile(0.75, 2.0, 1), 0.875);
  // Without symmetry the curve is plain t^p, here 0.5^2.
  EXPECT_DOUBLE_EQ(graded::GradedMix_Profile(0.5, 2.0, 0), 0.25);
  // Depths outside 0 to 1 are held at the ends; squaring them unclamped would give 1 and 4.
  EXPECT_EQ(graded::GradedMix_Profile(-1.0, 2.0, 0), 0.0);
  EXPECT_EQ(graded::GradedMix_Profile(2.0, 2.0, 0), 1.0);
  Intermix2Layer m;
  m.count = 4.0;
  m.symmetric = 0;
  // A sublayer takes the profile at its middle, (k + 0.5) / 4, so the first of four has 0.125 and
  // the last 0.875.
  const double shares[4] = {0.125, 0.375, 0.625, 0.875};
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(m.SublayerShare(k), shares[k]) << k;
  // The conservation share is the mean of the profile over the depth. For t^p that is 1 / (p + 1):
  // 1/2 for the exponent 1 and 1/4 for 3. The symmetric curve has equal areas about its centre, so
  // its share stays at 1/2.
  EXPECT_EQ(m.ConservationShare(), 0.5);
  m.exponent = 3.0;
  EXPECT_EQ(m.ConservationShare(), 0.25);
  m.symmetric = 1;
  EXPECT_EQ(m.ConservationShare(), 0.5);
}

TEST_F(GradedMixTest, FourSublayersEqualExplicitMixturesWithThinnedNeighboursOnBothPaths) {
  const double d = 80.0;
  // With the default linear profile both symmetry settings give the same fractions, so one
  // explicit stack serves as the reference for both.
  for (int symmetric : {0, 1}) {
    for (bool aniso : {false, true}) {
      Intermix2Layer* m = Intermix2(4, d);
      m->symmetric = symmetric;
      std::vector<LayerBase*> mixed = {Layer(kGradedMixLayersSi, 0.0), Layer(kLower, 600.0), m,
                                       Layer(kUpper, 500.0)};
      // The film takes its material from its neighbours. At a share of 1/2 the 80 is drawn equally
      // from both, leaving 560 of the lower layer and 460 of the upper one.
      std::vector<LayerBase*> explicitLayers = {Layer(kGradedMixLayersSi, 0.0),
                                                Layer(kLower, 600.0 - d / 2)};
      // The mixtures go in from the bottom up, so the percentage of the upper material has to
      // rise; their mean is 50, which agrees with the equal thinning.
      for (double percent : {12.5, 37.5, 62.5, 87.5})
        explicitLayers.push_back(Mixed(percent, d / 4));
      explicitLayers.push_back(Layer(kUpper, 500.0 - d / 2));
      // The anisotropic film lies above the upper neighbour in both stacks, so it changes the
      // calculation path without becoming a neighbour of the intermix.
      if (aniso) {
        mixed.push_back(Own(new AnisoTestLayer({1.3, 0.0}, 120.0)));
        explicitLayers.push_back(Own(new AnisoTestLayer({1.3, 0.0}, 120.0)));
      }
      Build(0, mixed);
      Build(1, explicitLayers);
      ExpectSameForEveryType(1e-12);
      // Guards the comparison itself: without this check both aniso cases could run on one path
      // and still agree.
      EXPECT_EQ(TookThe4x4Path(), aniso);
    }
  }
}

TEST_F(GradedMixTest, ACalculationClampsTheSublayerCount) {
  // Too small a count is raised to 1, too large a one is cut to 200, and a fraction is dropped,
  // not rounded: 7.9 gives 7.
  for (auto [given, kept] : {std::pair{0.0, 1.0}, std::pair{350.0, 200.0}, std::pair{7.9, 7.0}}) {
    Intermix2Layer* m = Intermix2(1, 40.0);
    m->count = given;
    Build(0, {Layer(kGradedMixLayersSi, 0.0), Layer(kLower, 600.0), m, Layer(kUpper, 500.0)});
    EXPECT_EQ(m->LayerTransfer4x4(CalcCx(), 0, 40.0), 0.0);
    // The calculation uses the count within its bounds and leaves the
    // layer's own value alone.
    EXPECT_EQ(m->SublayerCount(), static_cast<int>(kept)) << given;
    EXPECT_EQ(m->count, given);
    // The link state is looked up in the calculation context, not in the layer, and has to be idle
    // again once the calculation is done.
    EXPECT_EQ(LayerLinkState(CalcCx(), *m), NeighbourMixLayer::kIdle);
  }
}

TEST_F(GradedMixTest, Scatter2SettingsHaveNoOpticalEffect) {
  // Both fields follow the one argument: 30 sets innerH to 90, and 0 sets both to zero.
  auto build = [&](int slot, double slopes) {
    auto* s = Own(new Scatter2Layer());
    s->thickness = 60.0;
    s->slopes = slopes;
    s->innerH = slopes * 3;
    Build(slot, {Layer(kGradedMixLayersSi, 0.0), Layer(kLower, 600.0), s, Layer(kUpper, 500.0)});
  };
  build(0, 30.0);
  build(1, 0.0);
  // The tolerance is zero because these settings must not enter the arithmetic at all, not even as
  // a rounding difference.
  ExpectSameForEveryType(0.0);
  // And it mixes the neighbours like the graded intermix of ten sublayers.
  Intermix2Layer* m = Intermix2(10, 60.0);
  // Only slot 1 is rebuilt; slot 0 still holds the scatter2 film with slopes 30 as the other side
  // of the comparison.
  Build(1, {Layer(kGradedMixLayersSi, 0.0), Layer(kLower, 600.0), m, Layer(kUpper, 500.0)});
  ExpectSameForEveryType(1e-12);
}

TEST_F(GradedMixTest, TheDepthScanWalksTheNeighboursAndTheSublayers) {
  IndexLayer below(kLower, 0.0), above(kUpper, 0.0);
  Intermix2Layer m;
  m.count = 2.0;
  m.symmetric = 0;
  // There is no model here to supply the neighbours, so they are linked by hand.
  m.LinkLayer(&below, &above, 1.0);
  const double c = 100.0;
  // a = 1/2: from -50 (lower neighbour), the two sublayers, up to +50.
  const double depth[8] = {0.0, -50.0, -50.0, 0.0, 0.0, 50.0, 50.0, 0.0};
  // Each stretch reports its two ends, so depths repeat at the boundaries. The depths run as a
  // sum: the lower neighbour of thickness 0 less 50 gives -50, two sublayers of 50 lead to +50,
  // and the upper neighbour less 50 returns to 0. States 0, 1 and 2 mark lower neighbour,
  // sublayers and upper neighbour.
  const int state[8] = {0, 0, 1, 1, 1, 1, 2, 2};
  double x = 0.0;
  Complex v;
  for (int k = 0; k < 8; ++k) {
    // The first call starts the scan and the later ones continue it, so the calls must come in
    // order; the return value 1 marks the last point.
    EXPECT_EQ(m.TensorComponentScan(CalcCx(), k == 0, 0, 0, c, 5000.0, &x, &v), k == 7 ? 1 : 0)
        << k;
    EXPECT_DOUBLE_EQ(x, depth[k]) << k;
    if (state[k] == 0) {
      EXPECT_NEAR(v.re, ComplexSquare(kLower).re, 1e-12) << k;
    }
    if (state[k] == 2) {
      EXPECT_NEAR(v.re, ComplexSquare(kUpper).re, 1e-12) << k;
    }
  }
  // Having walked through both neighbours, the finished scan must leave the link idle.
  EXPECT_EQ(LayerLinkState(CalcCx(), m), NeighbourMixLayer::kIdle);
}

TEST_F(GradedMixTest, TheMixtureTextNamesTheUpperNeighbour) {
  Intermix2Layer* top = Intermix2(4, 30.0);
  Intermix2Layer* inner = Intermix2(4, 30.0);
  LayerBase* cap = Layer(kUpper, 500.0);
  std::snprintf(cap->name, sizeof cap->name, "%s", "Cap");
  // The cap is the upper neighbour of the inner film, while the top film has nothing above it.
  Build(0, {Layer(kGradedMixLayersSi, 0.0), Layer(kLower, 600.0), inner, cap, top});
  CurrentModelIndex = 0;
  EXPECT_EQ(inner->MixtureText(CalcCx()), "EMA% Cap");
  EXPECT_EQ(top->MixtureText(CalcCx()), "EMA% Ambient");
  // Without an upper neighbour the layer mixes with the ambient.
  CalcCx().AmbientEps = 1.0;
  // In this mode the film answers with the epsilon of what lies above it, which here comes from
  // AmbientEps.
  top->SetLinkMode(NeighbourMixLayer::kAbove);
  Complex e;
  top->GetEpsilon(CalcCx(), &e, 5000.0);
  EXPECT_EQ(e.re, 1.0);
  EXPECT_EQ(e.im, 0.0);
}

TEST_F(GradedMixTest, ThePopupOffersTheSingleLayerIntermix) {
  Intermix2Layer m;
  HMENU menu = platform::CreatePopupMenu();
  LayerAppendConvertMenu(m, menu);
  EXPECT_EQ(platform::GetMenuItemID(menu, 0), 4068u);
  EXPECT_EQ(platform::GetMenuString(menu, 0, platform::MF_BYPOSITION),
            "Convert 'Graded Intermix' to Single-Layer Intermix");
  platform::DestroyMenu(menu);
  // The scatter2 layer offers no conversion, so its menu stays empty.
  Scatter2Layer s;
  menu = platform::CreatePopupMenu();
  LayerAppendConvertMenu(s, menu);
  EXPECT_EQ(platform::GetMenuItemCount(menu), 0);
  platform::DestroyMenu(menu);
}

// ---- files ------------------------------------------------------------------------------

TEST_F(GradedMixTest, Intermix2RoundTripsThroughTheBlockAndTheEnvironment) {
  // The numeric fields all differ from one another, so two values swapped between writer and
  // reader would show.
  Intermix2Layer g;
  g.exponent = 2.5;
  g.count = 12.0;
  g.spare[0] = 0.25;
  g.spare[1] = 3.5;
  g.spare[2] = 7.0;
  g.bandEdge = 4321.0;
  g.symmetric = 0;
  auto same = [&](const Intermix2Layer& b) {
    EXPECT_EQ(b.exponent, g.exponent);
    EXPECT_EQ(b.count, g.count);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.spare[i], g.spare[i]);
    EXPECT_EQ(b.bandEdge, g.bandEdge);
    EXPECT_EQ(b.symmetric, g.symmetric);
  };
  const std::string text = ModelBlockText(g);
  Intermix2Layer back;
  ReadBlockText(back, text);
  same(back);
  // Writing the layer that was read must reproduce the text, which also covers anything the field
  // comparison leaves out.
  EXPECT_EQ(ModelBlockText(back), text);

  Intermix2Layer env;
  EXPECT_TRUE(EnvRoundTrip(g, env));
  same(env);

  // The block text follows the keyword directly, with no separator added here.
  zt::WriteFileBytes(home_.file("mix2.mat"), "graded intermix\nintermix2" + text);
  std::string name = "mix2";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  auto* fromFile = dynamic_cast<Intermix2Layer*>(loaded.get());
  ASSERT_NE(fromFile, nullptr);
  same(*fromFile);
}

TEST_F(GradedMixTest, Scatter2RoundTripsWithItsMaterial) {
  // The file has to exist before the load below, and again when the block and the environment are
  // read, since the material is looked up by name.
  zt::WriteFileBytes(home_.file("scatmat.mat"), "a material\nnm\nNK\n100 1.5 0\n3000 1.5 0\n");
  Scatter2Layer g;
  std::string matName = "scatmat";
  g.material = LoadMaterialFile(matName, 0);
  ASSERT_NE(g.material, nullptr);
  g.exponent = 1.5;
  g.count = 20.0;
  g.slopes = 12.0;
  g.innerH = 30.0;
  g.outerH = 45.0;
  g.slopeCount = 5.0;
  g.symmetric = 0;
  g.outerEqualsInner = 0;
  g.choice = 2;
  // The materials are compared by name because reading creates a layer object of its own; the null
  // check leaves the lambda before the name is used.
  auto same = [&](const Scatter2Layer& b) {
    EXPECT_EQ(b.exponent, g.exponent);
    EXPECT_EQ(b.count, g.count);
    EXPECT_EQ(b.slopes, g.slopes);
    EXPECT_EQ(b.innerH, g.innerH);
    EXPECT_EQ(b.outerH, g.outerH);
    EXPECT_EQ(b.slopeCount, g.slopeCount);
    EXPECT_EQ(b.symmetric, g.symmetric);
    EXPECT_EQ(b.outerEqualsInner, g.outerEqualsInner);
    EXPECT_EQ(b.choice, g.choice);
    ASSERT_NE(b.material, nullptr);
    EXPECT_STREQ(b.material->LayerName(), g.material->LayerName());
  };
  const std::string text = ModelBlockText(g);
  Scatter2Layer back;
  ReadBlockText(back, text);
  same(back);

  Scatter2Layer env;
  EXPECT_TRUE(EnvRoundTrip(g, env));
  same(env);

  // A material that cannot be loaded is reported and not held.
  Scatter2Layer missing;
  ReadBlockText(missing, "\n2 1 1 10 0 0 0 1 1 1 0\n\t'nosuchmat'\t0");
  EXPECT_EQ(missing.material, nullptr);
  bool told = false;
  // The boxes are searched as a whole, so other messages may come before or after this one.
  for (const std::string& b : boxes) told = told || b.find("Could not open file: nosuchmat") == 0;
  EXPECT_TRUE(told);
}

}  // namespace
