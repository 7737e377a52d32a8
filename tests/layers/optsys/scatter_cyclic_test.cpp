// The scatter and cyclic films: the local-mode matrix against the numpy
// script fixtures/scatter_tilts.py; stacks with them against explicit stacks
// on the isotropic and on the 4x4 path (a scatter layer without slope and
// height is the plain film of the mixed medium between its neighbours
// thinned by half its thickness; the conformal mode leaves only the thinned
// neighbours); the two paths agree for a rough, tilted interface; the link
// states; the incidence state after the tilts; the cyclic layer's order,
// pole term and design phase; the element chain passes both by.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "layers/optsys/optsys_elements.h"
#include "layers/optsys/scatter_cyclic.h"
#include "model/optics/incidence.h"
#include "model/optics/link_state.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

// One row of the script's table. below and above are dielectric constants, while the layers in
// these tests are built from indices. slope goes to Rot1, sigma to Thick2, and m is the expected
// 4x4 matrix, element by element.
struct TiltCase {
  const char* name;
  Complex below, above;
  double ambient, angle, slope, sigma, x, wvl;
  Complex m[16];
};
const TiltCase kTilts[] = {
#include "tests/layers/optsys/fixtures/scatter_tilts.inc"
};

// Complex indices, not dielectric constants: 1.5 is read back as 2.25 in the slider test below.
const Complex kScatterCyclicSi{3.87, 0.02};
const Complex kFilm{1.5, 0.0};
const Complex kOther{2.0, 0.1};

class ScatterCyclicTest : public GradedCalcTest {
 protected:
  void SetUp() override {
    GradedCalcTest::SetUp();
    RegisterOptSysElements();
  }
  // Puts the arguments into the general layer fields the scatter layer reads: Rot1 holds the
  // slope, Thick2 the height, and choice the mode (0 interfacial, 1 conformal). The layer goes to
  // Own, so no test deletes it.
  ScatterLayer* Scatter(double d, double slope, double height, int mode = 0) {
    auto* s = Own(new ScatterLayer());
    s->thickness = d;
    s->Rot1 = slope;
    s->Thick2 = height;
    s->choice = mode;
    return s;
  }
};

// ---- the scatter matrix ----------------------------------------------------------------

TEST_F(ScatterCyclicTest, TheLocalModeIsTheScriptsAverageOfTheTiltMatrices) {
  CalcContext& cx = CalcCx();
  for (const TiltCase& c : kTilts) {
    SCOPED_TRACE(c.name);
    // IndexLayer squares its index to give epsilon, so the root is taken here to get the fixture's
    // dielectric constants back.
    IndexLayer below(ComplexSqrt(c.below), 0.0), above(ComplexSqrt(c.above), 0.0);
    ScatterLayer s;
    s.Rot1 = c.slope;
    s.Thick2 = c.sigma;
    // Linking also puts the layer into the mixture state. A new layer is done and would answer
    // with the ambient instead of its neighbours.
    s.LinkLayer(&below, &above, 1.0);
    cx.AmbientEps = c.ambient;
    cx.CalcAngle = c.angle;
    SetIncidenceAngle(cx, c.angle);
    // Copied before PackDelta, which passes through other incidence states for its tilts. The
    // comparison below is exact, so putting back a recomputed value that differs in the last bit
    // would fail.
    const double cosine = cx.CosIncidence, inPlane = cx.InPlaneTerm;
    CMat4 m;
    // The fourth argument is 0.0 at every angle, so the match with the script rests on the
    // incidence state in the context and not on this argument.
    EXPECT_EQ(s.PackDelta(cx, c.wvl, c.x, 0.0, &m), 1) << "a finished transfer";
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(m.m[i].re, c.m[i].re, 1e-12) << i;
      EXPECT_NEAR(m.m[i].im, c.m[i].im, 1e-12) << i;
    }
    // The point's incidence state, bit for bit, and the state is done.
    EXPECT_EQ(cx.CosIncidence, cosine);
    EXPECT_EQ(cx.InPlaneTerm, inPlane);
    EXPECT_EQ(LayerLinkState(cx, s), ScatterLayer::kDone);
  }
}

// No neighbours are linked and the wavelength and thickness are arbitrary: the conformal matrix
// must not depend on them, and the values are compared exactly.
TEST_F(ScatterCyclicTest, TheConformalModeIsTheIdentity) {
  ScatterLayer s;
  s.choice = 1;
  CMat4 m;
  EXPECT_EQ(s.PackDelta(CalcCx(), 5000.0, 40.0, 0.3, &m), 1);
  for (int i = 0; i < 16; ++i) {
    // Elements 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
    EXPECT_EQ(m.m[i].re, i % 5 == 0 ? 1.0 : 0.0) << i;
    EXPECT_EQ(m.m[i].im, 0.0) << i;
  }
  EXPECT_STREQ(s.ShortDescription(), ": conformal");
  s.choice = 0;
  EXPECT_STREQ(s.ShortDescription(), ": interfacial");
  s.choice = 2;
  EXPECT_STREQ(s.ShortDescription(), "Error: Unknow Scatter Type");
}

// GetEpsilon answers according to the link state and then moves the context's state to done, so a
// second call gives the ambient. Without a neighbour it falls back to the ambient and does not
// advance.
TEST_F(ScatterCyclicTest, EachLinkStateGivesItsNeighbourOnceThenTheAmbient) {
  IndexLayer below({2.0, 0.0}, 0.0), above({1.5, 0.0}, 0.0);
  ScatterLayer s;
  CalcContext& cx = CalcCx();
  cx.AmbientEps = 1.7;
  EXPECT_EQ(s.linkMode, ScatterLayer::kDone) << "a new layer is done";
  EXPECT_EQ(s.PrepareNeighbours(), 1);
  Complex e;
  s.GetEpsilon(cx, &e, 5000.0);
  EXPECT_EQ(e.re, 1.7);
  EXPECT_EQ(e.im, 0.0);
  s.SetLinkMode(ScatterLayer::kBelow);
  s.GetEpsilon(cx, &e, 5000.0);
  EXPECT_EQ(e.re, 1.7) << "no neighbour: the ambient";
  EXPECT_EQ(LayerLinkState(cx, s), ScatterLayer::kBelow) << "and the state stays";
  s.LinkLayer(&below, &above, 1.0);
  EXPECT_EQ(s.linkMode, ScatterLayer::kMixture);
  s.GetEpsilon(cx, &e, 5000.0);
  // The comparison is exact, so the factor has to be this rounded 0.33333333; 1.0 / 3 could change
  // the last digits. The first two arguments are the squares of the indices 2.0 and 1.5.
  const Complex mix = EmaMix({4.0, 0.0}, {2.25, 0.0}, 0.5, 0.5, 0.33333333);
  EXPECT_EQ(e.re, mix.re);
  EXPECT_EQ(LayerLinkState(cx, s), ScatterLayer::kDone);
  EXPECT_EQ(s.linkMode, ScatterLayer::kMixture) << "the context's state, not the layer's";
  for (auto [state, expected] :
       {std::pair{ScatterLayer::kBelow, 4.0}, {ScatterLayer::kAbove, 2.25}}) {
    // The previous answer left the state at done, so it has to be set again before each neighbour
    // can be asked.
    s.SetLinkMode(state);
    s.GetEpsilon(cx, &e, 5000.0);
    EXPECT_EQ(e.re, expected);
    EXPECT_EQ(LayerLinkState(cx, s), ScatterLayer::kDone);
  }
}

// ---- against explicit stacks --------------------------------------------------------------

TEST_F(ScatterCyclicTest, WithoutSlopeAndHeightItIsThePlainFilmOfTheMixtureOnBothPaths) {
  for (bool aniso : {false, true}) {
    SCOPED_TRACE(aniso);
    for (double d : {30.0, 240.0}) {
      Build(0, {Layer(kScatterCyclicSi, 0.0), Film(kFilm, 800.0, aniso), Scatter(d, 0.0, 0.0),
                Layer(kOther, 400.0)});
      // Each neighbour gives up half the thickness and the mixture fills the gap, so the total
      // stays. For d = 240 the films are 680, 240 and 280, together the 1200 of 800 + 400.
      Build(1, {Layer(kScatterCyclicSi, 0.0), Film(kFilm, 800.0 - d / 2, aniso),
                Mixed(kFilm, kOther, 0.33333333, d), Layer(kOther, 400.0 - d / 2)});
      ExpectSame(1e-10, aniso);
    }
  }
}

TEST_F(ScatterCyclicTest, TheConformalModeLeavesTheThinnedNeighboursOnBothPaths) {
  for (bool aniso : {false, true}) {
    SCOPED_TRACE(aniso);
    // Slope 5 and height 20 are set on purpose: mode 1 has to ignore them. Each neighbour still
    // loses 30, and nothing fills the gap, so the total drops from 1200 to 1140.
    Build(0, {Layer(kScatterCyclicSi, 0.0), Film(kFilm, 800.0, aniso), Scatter(60.0, 5.0, 20.0, 1),
              Layer(kOther, 400.0)});
    Build(1, {Layer(kScatterCyclicSi, 0.0), Film(kFilm, 770.0, aniso), Layer(kOther, 370.0)});
    ExpectSame(1e-10, aniso);
  }
}

// Slope 0 tests the height alone, slope 6 the height together with the tilt.
TEST_F(ScatterCyclicTest, ARoughTiltedInterfaceGivesOneAnswerOnBothPaths) {
  // The same optics: model 1 only has its top film computed as a tensor,
  // which sends the whole model down the 4x4 path.
  for (double slope : {0.0, 6.0}) {
    SCOPED_TRACE(slope);
    Build(0, {Layer(kScatterCyclicSi, 0.0), Layer(kFilm, 800.0), Scatter(50.0, slope, 18.0),
              Layer(kOther, 300.0)});
    Build(1, {Layer(kScatterCyclicSi, 0.0), Layer(kFilm, 800.0), Scatter(50.0, slope, 18.0),
              Film(kOther, 300.0, true)});
    ExpectSameForEveryType(1e-10);
  }
}

// ---- cyclic ------------------------------------------------------------------------------

class CyclicTest : public ScatterCyclicTest {
 protected:
  // The material goes into reference slot 0; a layer without one is void. t0 is the thickness
  // before the slider adds to it.
  CyclicLayer* Cyclic(Complex n, double t0) {
    auto* c = Own(new CyclicLayer());
    c->SetRef(0, new IndexLayer(n, 0.0));
    c->thickness = t0;
    return c;
  }
};

// The order is the given value less 0.1, rounded up: 2.95 gives 2.85 and so 3, 3.05 gives 2.95 and
// so 3, but 3.15 gives 3.05 and so 4. A value slightly above a whole number therefore does not
// jump to the next order.
TEST_F(CyclicTest, TheOrderIsTheNextWholeNumberAboveItLessATenth) {
  CyclicLayer* c = Cyclic(kFilm, 1000.0);
  for (auto [given, used] : {std::pair{2.95, 3.0}, {3.05, 3.0}, {3.15, 4.0}, {3.0, 3.0}}) {
    c->Rot2 = given;
    EXPECT_EQ(c->DesignAt(CalcCx(), 5000.0).order, used) << given;
    Complex e;
    c->GetEpsilon(CalcCx(), &e, 5000.0);
    EXPECT_EQ(c->Rot2, given) << "the calculation leaves the setting alone";
  }
}

TEST_F(CyclicTest, ASliderEqualToTheOrderNeedsNoPole) {
  CyclicLayer* c = Cyclic(kFilm, 800.0);
  c->Rot2 = 4.0;
  c->Rot3 = 4.0;
  Complex e;
  c->GetEpsilon(CalcCx(), &e, 6000.0);
  const CyclicLayer::Design d = c->DesignAt(CalcCx(), 6000.0);
  EXPECT_NEAR(d.change, 0.0, 1e-15);
  EXPECT_NEAR(d.poleStrength, 0.0, 1e-12);
  EXPECT_NEAR(e.re, 2.25, 1e-12);
}

TEST_F(CyclicTest, TheFilmIsAWholeNumberOfHalfWavesAtTheDesign) {
  CalcContext& cx = CalcCx();
  // The closed form below uses the plain sine of the angle, which holds only for an ambient of 1.
  cx.AmbientEps = 1.0;
  for (double slider : {0.0, 0.4, 2.5}) {
    for (double order : {1.0, 3.0}) {
      CyclicLayer* c = Cyclic({1.8, 0.0}, 900.0);
      // Thick1 is the design wavelength in Angstrom and Angle1 the design angle in degrees.
      c->Thick1 = 6000.0;
      c->Angle1 = 65.0;
      c->Angle2 = 0.05;
      c->Rot2 = order;
      c->Rot3 = slider;
      Complex e;
      c->GetEpsilon(cx, &e, c->Thick1);
      const double total = c->DesignAt(cx, c->Thick1).total;
      const double s = std::sin(65.0 * MathConstants.DegToRad);
      const double k0 = std::sqrt(1.8 * 1.8 - s * s);
      // CalcKz takes the angle from the context, so it must be the design angle before epsilon is
      // turned into kz.
      SetIncidenceAngle(cx, 65.0);
      const double kz = CalcKz(cx, e).re;
      // Half the design wavelength is 3000, so each order adds 3000 to the optical path. The path
      // is of the order of 1e4, which makes the tolerance about 1e-12 relative.
      EXPECT_NEAR(kz * total, k0 * ThicknessToAngstrom(900.0) + order * 3000.0, 1e-12 * 1e4)
          << slider << " " << order;
      // The added thickness depends on the slider and not on the order: k0 is about 1.555, so
      // slider 2.5 adds about 4823 Angstrom and slider 0 adds nothing.
      EXPECT_NEAR(total, ThicknessToAngstrom(900.0) + 6000.0 / k0 * slider * 0.5, 1e-9);
    }
  }
}

TEST_F(CyclicTest, WithoutAMaterialItIsAVacuumFilmOfItsThicknessOnBothPaths) {
  for (bool aniso : {false, true}) {
    auto* c = Own(new CyclicLayer());
    c->thickness = 350.0;
    // A slider that would thicken a film with a material; here the thickness has to stay 350.
    c->Rot3 = 2.0;
    EXPECT_STREQ(c->ShortDescription(), "void");
    Build(0, {Layer(kScatterCyclicSi, 0.0), Film(kFilm, 500.0, aniso), c, Layer(kOther, 200.0)});
    Build(1, {Layer(kScatterCyclicSi, 0.0), Film(kFilm, 500.0, aniso), Layer({1.0, 0.0}, 350.0),
              Layer(kOther, 200.0)});
    ExpectSame(1e-10, aniso);
  }
}

TEST_F(CyclicTest, BothFilmsAreNoElementsOfTheLightPath) {
  ScatterLayer s;
  CyclicLayer c;
  // The casts give both pointers one type, which the braced list needs for its element type to be
  // deduced.
  for (LayerBase* layer : {static_cast<LayerBase*>(&s), static_cast<LayerBase*>(&c)}) {
    EXPECT_EQ(AsOptSysElement(layer), nullptr);
    EXPECT_EQ(layer->AnisotropyCount(), 0);
    EXPECT_EQ(layer->SpecialLayerClass(), 0);
  }
  // The scatter layer asks for its neighbours, which it mixes and thins; the cyclic layer stands
  // alone.
  EXPECT_EQ(s.PrepareNeighbours(), 1);
  EXPECT_EQ(c.PrepareNeighbours(), 0);
  EXPECT_EQ(c.constantForm, 2);
  std::unique_ptr<LayerBase> made(CreateLayerByKeyword("Scatter"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind, 47);
  made.reset(CreateLayerByKind(49));
  ASSERT_NE(dynamic_cast<CyclicLayer*>(made.get()), nullptr);
}

}  // namespace
