// The roughness and intermix layers: their mixture against the mpmath script
// fixtures/srough_mix.py, stacks with them against the characteristic-matrix
// script fixtures/srough_airy.py; a roughness layer equals an explicit 50 % void
// Bruggeman layer (depolarisation exactly 1/3) and an intermix layer equals
// its neighbours thinned by half its thickness around an explicit mixed
// film, on the isotropic and on the 4x4 path; the one-shot link state, the
// depth scan, the popup entries and the model file.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layers/dispersion/ema_layer.h"
#include "layers/dispersion/ema_mix.h"
#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/srough_layer.h"
#include "model/layer_kinds.h"
#include "model/optics/link_state.h"
#include "platform/menu.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

// Checks the roughness kind (15) and the intermix kind (25) of SRoughLayer from the bare mixing
// formula up to whole stacks. The mixture is compared with tabulated values first, then stacks
// holding the layer are calculated beside stacks that spell out the same film explicitly, and
// beside tabulated psi and delta. An evaluation uses up the link state that LinkLayer or
// SetLinkMode has set, so tests calling the layer directly must set it again each time. Layers
// made through Own or Rough belong to the fixture.
struct MixCase {
  const char* name;
  Complex e1, e2, expected;
};
// The rows come from the included file and fill the struct by position, so the order of the fields
// in MixCase must match it.
const MixCase kMix[] = {
#include "tests/layers/graded/fixtures/srough_mix.inc"
};

// The kind picks the stack: 15 is roughness, 25 intermix, and other values a graded intermix of
// four sublayers. For roughness, film 0 puts the layer directly on the substrate.
struct AiryCase {
  const char* name;
  int kind, film;
  double d;
  float wvl, angle;
  double psi, delta;
};
const AiryCase kAiry[] = {
#include "tests/layers/graded/fixtures/srough_airy.inc"
};

const Complex kSroughLayerSi{3.87, 0.02};
const Complex kFilm{1.5, 0.0};
const Complex kOther{2.0, 0.1};

class SRoughTest : public GradedCalcTest {
 protected:
  SRoughLayer* Rough(int kind, double d) {
    auto* r = Own(new SRoughLayer(kind));
    r->thickness = d;
    return r;
  }
};

// ---- the mixture ------------------------------------------------------------------

TEST_F(SRoughTest, TheRoughnessMixtureIsTheScriptsPhysicalRoot) {
  // The tolerance is relative for values above 1 and absolute below, so small components do not
  // demand more digits than a double carries.
  for (const MixCase& c : kMix) {
    const Complex e = graded::SRough_Mix(15, c.e1, c.e2);
    EXPECT_NEAR(e.re, c.expected.re, 1e-12 * std::max(1.0, std::fabs(c.expected.re))) << c.name;
    EXPECT_NEAR(e.im, c.expected.im, 1e-12 * std::max(1.0, std::fabs(c.expected.im))) << c.name;
    EXPECT_GE(e.im, 0.0) << c.name;
  }
  // For equal shares of 4 and 1 the Bruggeman equation becomes 4e² - 5e - 8 = 0. Its roots are (5
  // ± √153) / 8, about 2.1711646 and -0.92, and the positive one is wanted.
  EXPECT_NEAR(graded::SRough_Mix(15, {4.0, 0.0}, {1.0, 0.0}).re, 2.1711646, 5e-8);
}

TEST_F(SRoughTest, TheIntermixMixtureIsTheEffectiveMediumOfItsNeighbours) {
  const Complex e = graded::SRough_Mix(25, ComplexSquare(kOther), ComplexSquare(kFilm));
  // Intermix uses the rounded depolarisation 0.33333333, while roughness uses exactly 1/3. The
  // results here are compared bit for bit, so the constant must be written just like this.
  const Complex ref = EmaMix(ComplexSquare(kOther), ComplexSquare(kFilm), 0.5, 0.5, 0.33333333);
  EXPECT_EQ(e.re, ref.re);
  EXPECT_EQ(e.im, ref.im);
  // Between two identical materials the mixture is that material.
  const Complex same = graded::SRough_Mix(25, {5.0, 2.0}, {5.0, 2.0});
  EXPECT_NEAR(same.re, 5.0, 1e-12);
  EXPECT_NEAR(same.im, 2.0, 1e-12);
}

TEST_F(SRoughTest, EachEvaluationNeedsAStateOfItsOwn) {
  IndexLayer below({2.0, 0.0}, 0.0), above({1.5, 0.0}, 0.0);
  SRoughLayer r(15);
  EXPECT_EQ(r.PrepareNeighbours(), 1);
  EXPECT_EQ(r.linkMode, SRoughLayer::kIdle) << "a new layer is idle";
  // Linking without an upper neighbour makes the ambient take its place, so the mixture is that of
  // 2.0² = 4 and AmbientEps = 1.
  r.LinkLayer(&below, nullptr, 1.0);
  CalcContext& cx = CalcCx();
  cx.AmbientEps = 1.0;
  Complex e;
  r.GetEpsilon(cx, &e, 5000.0);
  EXPECT_NEAR(e.re, 2.1711646, 5e-8);
  EXPECT_EQ(LayerLinkState(cx, r), SRoughLayer::kIdle);
  EXPECT_EQ(r.linkMode, 1) << "the evaluation writes the context, not the layer";
  r.GetEpsilon(cx, &e, 5000.0);
  EXPECT_EQ(e.re, 1.0) << "the second call gives the ambient";
  EXPECT_EQ(e.im, 0.0);
  // The faces: the lower neighbour's top and the upper neighbour's bottom.
  r.LinkLayer(&below, &above, 1.0);
  // Chosen again before each GetEpsilon, since the call before it has returned the state to idle.
  // The faces give the squared indices, 2.0² = 4 and 1.5² = 2.25.
  r.SetLinkMode(SRoughLayer::kBelow);
  r.GetEpsilon(cx, &e, 5000.0);
  EXPECT_EQ(e.re, 4.0);
  r.SetLinkMode(SRoughLayer::kAbove);
  r.GetEpsilon(cx, &e, 5000.0);
  EXPECT_EQ(e.re, 2.25);
  // The cache answers only for the mixture.
  Complex stored{7.0, 7.0}, found;
  const double wvl = 5000.0;
  // A store made in a face state must leave no entry, or the face's value would later be returned
  // as the mixture at the same wavelength. Unlike GetEpsilon, the cache calls do not use up the
  // state, so one kMixture covers the lookup, store and lookup that follow.
  r.SetLinkMode(SRoughLayer::kBelow);
  r.StoreEpsCache(cx, &wvl, &stored);
  r.SetLinkMode(SRoughLayer::kMixture);
  EXPECT_EQ(r.LookupEpsCache(cx, &wvl, &found), 0);
  r.StoreEpsCache(cx, &wvl, &stored);
  EXPECT_EQ(r.LookupEpsCache(cx, &wvl, &found), 1);
  r.SetLinkMode(SRoughLayer::kAbove);
  EXPECT_EQ(r.LookupEpsCache(cx, &wvl, &found), 0);
}

// ---- against explicit stacks --------------------------------------------------------

TEST_F(SRoughTest, RoughnessEqualsAHalfVoidBruggemanLayerOnBothPaths) {
  for (bool aniso : {false, true}) {
    for (double d : {20.0, 300.0}) {
      // The roughness of the film's top, and the same as an explicit layer
      // of 50 % void with depolarisation exactly 1/3.
      Build(0, {Layer(kSroughLayerSi, 0.0), Film(kFilm, 800.0, aniso), Rough(15, d)});
      // The film keeps its full 800 in both stacks: roughness adds its thickness on top and takes
      // nothing from its neighbour.
      Build(1, {Layer(kSroughLayerSi, 0.0), Film(kFilm, 800.0, aniso),
                Mixed(kFilm, {1.0, 0.0}, 1.0 / 3.0, d)});
      ExpectSame(1e-12, aniso);
    }
  }
}

// With a layer above, its material replaces the ambient in the mixture. Neither film is thinned,
// in contrast to intermix.
TEST_F(SRoughTest, RoughnessBetweenTwoFilmsMixesBoth) {
  for (bool aniso : {false, true}) {
    Build(0, {Layer(kSroughLayerSi, 0.0), Film(kFilm, 800.0, aniso), Rough(15, 60.0),
              Layer(kOther, 400.0)});
    Build(1, {Layer(kSroughLayerSi, 0.0), Film(kFilm, 800.0, aniso),
              Mixed(kFilm, kOther, 1.0 / 3.0, 60.0), Layer(kOther, 400.0)});
    ExpectSame(1e-12, aniso);
  }
}

TEST_F(SRoughTest, IntermixTakesHalfOfItsThicknessFromEachNeighbourOnBothPaths) {
  for (bool aniso : {false, true}) {
    for (double d : {40.0, 250.0}) {
      std::vector<LayerBase*> mixed = {Layer(kSroughLayerSi, 0.0), Layer(kOther, 600.0),
                                       Rough(25, d), Layer(kFilm, 500.0)};
      // Half of d comes off each neighbour, so the total stays the same: for d = 40, 580 + 40 +
      // 480 = 1100 = 600 + 500.
      std::vector<LayerBase*> explicitLayers = {
          Layer(kSroughLayerSi, 0.0), Layer(kOther, 600.0 - d / 2),
          Mixed(kOther, kFilm, 0.33333333, d), Layer(kFilm, 500.0 - d / 2)};
      // An extra layer on top brings in the 4x4 path here, so both neighbours of the intermix stay
      // isotropic and the explicit mixture remains comparable.
      if (aniso) {
        mixed.push_back(Own(new AnisoTestLayer({1.3, 0.0}, 120.0)));
        explicitLayers.push_back(Own(new AnisoTestLayer({1.3, 0.0}, 120.0)));
      }
      Build(0, mixed);
      Build(1, explicitLayers);
      ExpectSame(1e-12, aniso);
    }
  }
}

// Against the characteristic-matrix script, on both paths.
TEST_F(SRoughTest, StacksWithMixingLayersMatchTheMatrixScript) {
  for (bool aniso : {false, true}) {
    for (const AiryCase& c : kAiry) {
      std::vector<LayerBase*> stack = {Layer(kSroughLayerSi, 0.0)};
      if (c.kind == 15) {
        if (c.film != 0) stack.push_back(Film(kFilm, 800.0, aniso));
        stack.push_back(Rough(15, c.d));
      } else {
        stack.push_back(Film(kOther, 600.0, aniso));
        if (c.kind == 25) {
          stack.push_back(Rough(25, c.d));
        } else {
          auto* m = Own(new Intermix2Layer());
          m->count = 4.0;
          m->thickness = c.d;
          stack.push_back(m);
        }
        stack.push_back(Layer(kFilm, 500.0));
      }
      Build(0, stack).options.EllipsometerType = 1;
      Point(0, 0, c.wvl, c.angle);
      double y[2];
      // Clears the error flag so that the check after Calc speaks for this case alone and not for
      // an earlier one in the loop.
      FloatErrorReset();
      Calc(0, y);
      ASSERT_EQ(FloatErrorFlag.load(), 0) << c.name;
      // A roughness case without a film contains only isotropic layers, so it stays off the 4x4
      // path even in the aniso pass.
      EXPECT_EQ(CalcCx().StackAniso != 0, aniso && (c.film != 0 || c.kind == 25)) << c.name;
      EXPECT_NEAR(y[0], c.psi, 1e-10) << c.name << " " << c.d << " " << c.wvl << " " << c.angle;
      // Delta is an angle, so the difference is wrapped before comparing: values 360 degrees apart
      // are equal.
      EXPECT_NEAR(WrapDegrees(y[1] - c.delta), 0.0, 1e-10)
          << c.name << " " << c.d << " " << c.wvl << " " << c.angle;
    }
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SRoughTest, IntermixAddsNoThicknessToTheStack) {
  Build(0,
        {Layer(kSroughLayerSi, 0.0), Layer(kOther, 600.0), Rough(25, 40.0), Layer(kFilm, 500.0)});
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  // The values in y are not compared; the calculation puts the context at this point for the
  // transfers called directly below.
  Calc(0, y);
  SRoughLayer* r = dynamic_cast<SRoughLayer*>(Models[0].layers[2]);
  ASSERT_NE(r, nullptr);
  for (int useExp : {0, 1}) {
    // Linked anew in each pass because the transfer, like GetEpsilon, leaves the state idle. The
    // returned thickness is 0 since the neighbours already supply it, whereas roughness returns
    // its own 20.
    r->LinkLayer(Models[0].layers[1], Models[0].layers[3], 1.0);
    EXPECT_EQ(r->LayerTransfer4x4(CalcCx(), useExp, 40.0), 0.0);
    EXPECT_EQ(LayerLinkState(CalcCx(), *r), SRoughLayer::kIdle);
  }
  EXPECT_EQ(Rough(15, 20.0)->LayerTransfer4x4(CalcCx(), 0, 20.0), 20.0);
}

// ---- depth scan, popup, files ----------------------------------------------------------

TEST_F(SRoughTest, TheDepthScanShowsTheNeighboursAroundTheMixture) {
  IndexLayer below({2.0, 0.0}, 0.0), above({1.5, 0.0}, 0.0);
  SRoughLayer r(25);
  r.LinkLayer(&below, &above, 1.0);
  CalcCx().AmbientEps = 1.0;
  // The mixture reaches half the thickness of 10 to either side of the interface, from -5 to 5.
  // Each boundary depth appears twice, once with the value on either side, which draws a vertical
  // step. One LinkLayer serves all six calls, so the scan does not use up the link.
  const double depth[6] = {0.0, -5.0, -5.0, 5.0, 5.0, 0.0};
  const double mix = graded::SRough_Mix(25, {4.0, 0.0}, {2.25, 0.0}).re;
  const double value[6] = {4.0, 4.0, mix, mix, 2.25, 2.25};
  double x = 0.0;
  Complex v;
  for (int i = 0; i < 6; ++i) {
    const int done = r.TensorComponentScan(CalcCx(), i == 0, 0, 0, 10.0, 5000.0, &x, &v);
    EXPECT_EQ(done, i == 5 ? 1 : 0) << i;
    EXPECT_EQ(x, depth[i]) << i;
    EXPECT_NEAR(v.re, value[i], 1e-12) << i;
  }
  SRoughLayer rough(15);
  rough.LinkLayer(&below, nullptr, 1.0);
  // Roughness has no neighbour parts to show and gives just two points, at 0 and at the full
  // thickness, with the same mixture value.
  EXPECT_EQ(rough.TensorComponentScan(CalcCx(), 1, 0, 0, 10.0, 5000.0, &x, &v), 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_NEAR(v.re, 2.1711646, 5e-8);
  EXPECT_EQ(rough.TensorComponentScan(CalcCx(), 0, 0, 0, 10.0, 5000.0, &x, &v), 1);
  EXPECT_EQ(x, 10.0);
  EXPECT_NEAR(v.re, 2.1711646, 5e-8);
}

TEST_F(SRoughTest, TheFactoriesMakeBothKindsWithTheirValues) {
  struct Case {
    int kind;
    const char* keyword;
    const char* name;
  };
  // Both kinds share one class and dialog template and are told apart by their kind number.
  // Creating by number and by keyword must lead to the same initial values.
  for (const Case& c :
       {Case{15, "srough", "Surface Roughness"}, Case{25, "INTERMIX", "Intermix"}}) {
    std::unique_ptr<LayerBase> a(CreateLayerByKind(static_cast<unsigned>(c.kind)));
    std::unique_ptr<LayerBase> b(CreateLayerByKeyword(c.keyword));
    for (LayerBase* l : {a.get(), b.get()}) {
      ASSERT_NE(dynamic_cast<SRoughLayer*>(l), nullptr) << c.kind;
      EXPECT_EQ(l->kind, c.kind);
      EXPECT_STREQ(l->LayerName(), c.name);
      EXPECT_EQ(l->thickness, 0.0);
      EXPECT_EQ(l->linkMode, SRoughLayer::kIdle);
      EXPECT_EQ(l->tableOn, 0);
      EXPECT_EQ(l->convertible, 0);
      EXPECT_EQ(l->canSave, 0);
      EXPECT_EQ(l->hasConstantsView, 0);
      EXPECT_STREQ(l->template_name, "LAYER_SROUGH_DLG");
    }
  }
}

// The command number names the target, not the source: 4068 makes an intermix and 4069 a graded
// intermix. That is why 4068 also turns the graded layer back into an intermix at the end.
TEST_F(SRoughTest, ThePopupOffersTheNextKindOfMixing) {
  for (int kind : {15, 25}) {
    SRoughLayer r(kind);
    HMENU menu = platform::CreatePopupMenu();
    LayerAppendConvertMenu(r, menu);
    ASSERT_EQ(platform::GetMenuItemCount(menu), 1);
    EXPECT_EQ(platform::GetMenuString(menu, 0, platform::MF_BYPOSITION),
              kind == 15 ? std::string("Convert 'Surface Roughness' to Intermix")
                         : std::string("Convert 'Intermix' to Graded Intermix"));
    EXPECT_EQ(platform::GetMenuItemID(menu, 0), kind == 15 ? 4068u : 4069u);
    platform::DestroyMenu(menu);
  }
  // Each conversion puts the next kind in the layer's place, keeping its
  // thickness.
  SRoughLayer* r = Rough(15, 30.0);
  Build(0, {Layer(kSroughLayerSi, 0.0), Layer(kFilm, 500.0), r});
  // LayerConvert replaces the layer at these two indices, so they must point to r's slot in the
  // model.
  CurrentModelIndex = 0;
  CurrentLayerIndex = 2;
  EXPECT_EQ(LayerConvert(*r, 4069), 0) << "not an entry of the roughness kind";
  // The fixture gives up r before the conversion, since deleting it a second time at teardown
  // would be undefined behaviour. The layers made on the way are never entered in owned_, because
  // the next conversion removes them.
  for (auto& o : owned_)
    if (o.get() == r) o.release();  // the replacement deletes it
  ASSERT_EQ(LayerConvert(*r, 4068), 1);
  LayerBase* made = Models[0].layers[2];
  ASSERT_NE(made, r);
  EXPECT_EQ(made->kind, 25);
  EXPECT_EQ(made->thickness, 30.0);
  ASSERT_EQ(LayerConvert(*made, 4069), 1);
  LayerBase* graded = Models[0].layers[2];
  EXPECT_EQ(graded->kind, 63);
  EXPECT_EQ(graded->thickness, 30.0);
  ASSERT_EQ(LayerConvert(*graded, 4068), 1);
  EXPECT_EQ(Models[0].layers[2]->kind, 25);
  // The last replacement has no conversion after it to delete it, so the fixture takes ownership.
  owned_.emplace_back(Models[0].layers[2]);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
