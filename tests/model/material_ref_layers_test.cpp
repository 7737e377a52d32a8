// The surface adsorption layer (thickness over time, its propagation, its
// model block) and the coupled layer (description, forwarding to an
// anisotropic reference, the void medium without a reference).
#include <cmath>
#include <cstdio>

#include "model/optics/calc_context.h"
#include "model/adsorb_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/coupled_layer.h"
#include "model/layer_companions.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

// Compares layers that take their optical constants from another layer with plain layers in an
// equivalent stack. FrontJones does the calculation for both, at one fixed wavelength and angle,
// so that only the stack, the time and the path differ.
class MaterialRefLayers : public GenCalcTest {
 protected:
  JonesMatrix FrontJones(Model& m, double seconds = 0.0, bool force4x4 = false) {
    PrepareModelsAndInvalidate(CalcCx(), &m);
    // Sends an isotropic stack down the 4x4 path. It is set after the preparation so that the
    // preparation does not have the last word on the flag.
    if (force4x4) m.calcLinks.anisotropic = 1;
    CalcContext& cx = CalcCx();
    cx.CalcModel = &m;
    cx.CalcWavelength = 5000.0;
    // Kept by hand as the reciprocal of CalcWavelength; change both together.
    cx.CalcInvWavelength = 1.0 / 5000.0;
    cx.CalcAngle = 70.0;
    cx.AmbientEps = 1.0;
    cx.CalcTimeSeconds = seconds;
    cx.NeedFront = 1;
    cx.FrontOnly = 1;
    JonesCalculator el;
    CalcStackAtPoint(cx, &m, &set_, 0, &el);
    // The context is shared between calls, so the time must not carry over into the next
    // calculation.
    cx.CalcTimeSeconds = 0.0;
    return el.J[4];
  }
};

TEST_F(MaterialRefLayers, AdsorptionThicknessFollowsTheTime) {
  AdsorbLayer layer;
  layer.startTime = 10.0;  // minutes
  layer.thickness = 20.0;
  layer.g1 = 60.0;
  struct Case {
    double seconds, g2, thickness;
  };
  // The start time is in minutes, the argument in seconds and the growth per hour: 2400 s is 40
  // min, 30 min after the start, or 0.5 h. In the last case 4200 s is 70 min, exactly 1 h after
  // the start, giving 20 + 60 + 8 = 88.
  const Case cases[] = {
      {2400.0, 0.0, 50.0},   // 0.5 h after the start: 20 + 0.5 x 60
      {300.0, 0.0, 20.0},    // before the start time: t0
      {600.0, 0.0, 20.0},    // at the start time
      {4200.0, 8.0, 20.0 + 1.0 * 60.0 + 1.0 * 8.0},
  };
  for (const Case& c : cases) {
    layer.g2 = c.g2;
    EXPECT_NEAR(layer.ThicknessAt(c.seconds), c.thickness, 1e-12) << c.seconds;
  }
}

// The film propagates over its grown thickness, on both paths.
TEST_F(MaterialRefLayers, AdsorptionFilmPropagatesItsGrownThickness) {
  const Complex n{1.6, 0.02};
  for (bool fourByFour : {false, true}) {
    auto* adsorb = new AdsorbLayer();
    owned_.emplace_back(adsorb);
    // The reference has thickness 0, so a result that matches the plain film can only come from
    // the adsorption layer's own thickness.
    adsorb->SetReference(new IndexLayer(n, 0.0));
    adsorb->thickness = 20.0;
    adsorb->g1 = 60.0;
    adsorb->startTime = 10.0;
    Model& m = Build(0, {Layer({3.875, 0.016}, 0.0), adsorb});
    const JonesMatrix grown = FrontJones(m, 2400.0, fourByFour);
    // The comparison film is 50 thick, which is 20 + 0.5 x 60 at 2400 s. It is calculated without
    // forcing the 4x4 path, so both paths are measured against the same result.
    Model& plain = Build(1, {Layer({3.875, 0.016}, 0.0), Layer(n, 50.0)});
    const JonesMatrix film = FrontJones(plain);
    // Only the diagonal elements are compared; 1 and 2 are the cross terms.
    for (int i : {0, 3}) {
      EXPECT_NEAR(grown.e[i].re, film.e[i].re, 1e-12) << fourByFour;
      EXPECT_NEAR(grown.e[i].im, film.e[i].im, 1e-12) << fourByFour;
    }
  }
}

TEST_F(MaterialRefLayers, AdsorptionBlockRoundTripsAsVersionTwo) {
  AdsorbLayer written;
  written.g1 = 12.5;
  written.g2 = -0.25;
  written.startTime = 7.0;
  // A temporary file that the C library removes when it is closed.
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  written.WriteModelBlock(f);
  // C requires a reposition or flush between writing and reading the same stream.
  std::rewind(f);
  // Reading this character also moves past the line break, so LayerReadModelBlock starts on the
  // text after it.
  char first = static_cast<char>(std::fgetc(f));  // the block starts with a line break
  EXPECT_EQ(first, '\n');
  AdsorbLayer read;
  LayerReadModelBlock(read, f);
  std::fclose(f);
  EXPECT_EQ(read.g1, 12.5);
  EXPECT_EQ(read.g2, -0.25);
  EXPECT_EQ(read.startTime, 7.0);
  EXPECT_EQ(read.blockVersion, 2.0);
  EXPECT_EQ(read.reference, nullptr);
  EXPECT_STREQ(read.ShortDescription(), "void");
  // Without a material the layer is the void medium.
  Complex eps;
  read.GetEpsilon(TheCalcContext, &eps, 5000.0);
  EXPECT_EQ(eps.re, 1.0);
  EXPECT_EQ(eps.im, 0.0);
  double* address = nullptr;
  const char* parmName = nullptr;
  // Number 32 is known and returns 1 with its name; 28 is refused with 0.
  ASSERT_EQ(read.FitParmAddress(32, &address, &parmName), 1);
  EXPECT_STREQ(parmName, "starttime");
  EXPECT_EQ(read.FitParmAddress(28, &address, &parmName), 0);
}

// A coupled layer is its reference on the 4x4 path too.
TEST_F(MaterialRefLayers, CoupledLayerForwardsItsReferencesTensors) {
  // An anisotropic film for the 4x4 path: its third principal value differs from the other two,
  // and its axes are turned by 20 and 40 degrees so that the stack yields cross terms.
  class Uniaxial final : public IndexLayer {
   public:
    using IndexLayer::IndexLayer;
    int AnisotropyCount() override { return 1; }
    DiagTensor* GetEpsPrincipal(CalcContext& /*cx*/, const double*, DiagTensor* out) override {
      *out = {{2.0, 0.0}, {2.0, 0.0}, {2.6, 0.01}};
      return out;
    }
    void GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) override {
      out->azimuthOffset = *azimuth;
      out->angle[0] = 20.0;
      out->angle[1] = 40.0;
      out->angle[2] = 0.0;
    }
  };
  auto* film = new Uniaxial(Complex{1.5, 0.0}, 700.0);
  owned_.emplace_back(film);
  const JonesMatrix direct = FrontJones(Build(0, {Layer({3.875, 0.016}, 0.0), film}));
  auto* coupled = new CoupledLayer();
  owned_.emplace_back(coupled);
  coupled->SetReference(film);
  // The coupled layer has a thickness of its own; it must equal the film's 700 for the two stacks
  // to match.
  coupled->thickness = 700.0;
  const JonesMatrix through = FrontJones(Build(1, {Layer({3.875, 0.016}, 0.0), coupled}));
  // Nothing forced the flag here, so it was set because the coupled layer passes on the anisotropy
  // of its reference.
  EXPECT_EQ(Models[1].calcLinks.anisotropic, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(through.e[i].re, direct.e[i].re, 1e-14) << i;
    EXPECT_NEAR(through.e[i].im, direct.e[i].im, 1e-14) << i;
  }
  // Guards the comparison above: without cross terms, it could pass even if the tensor and its
  // orientation were ignored.
  EXPECT_GT(std::fabs(direct.e[1].re) + std::fabs(direct.e[1].im), 1e-4);  // cross terms

  // Descriptions: the first model slot, another slot, no slot.
  EXPECT_STREQ(coupled->ShortDescription(), "Coupled to #1");
  Build(0, {Layer({3.875, 0.016}, 0.0)});
  Build(2, {Layer({3.875, 0.016}, 0.0)}, {film});
  EXPECT_STREQ(coupled->ShortDescription(), "Coupled to #3.-1");
  Build(2, {Layer({3.875, 0.016}, 0.0)});
  EXPECT_STREQ(coupled->ShortDescription(), "Coupled to ???");

  // With no reference the layer answers as the void medium, on the scalar and the tensor path
  // alike, and is not anisotropic.
  CoupledLayer unbound;
  Complex eps;
  unbound.GetEpsilon(TheCalcContext, &eps, 5000.0);
  EXPECT_EQ(eps.re, 1.0);
  DiagTensor d;
  const double wvl = 5000.0;
  unbound.GetEpsPrincipal(TheCalcContext, &wvl, &d);
  EXPECT_EQ(d.z.re, 1.0);
  EXPECT_EQ(unbound.AnisotropyCount(), 0);
  EXPECT_STREQ(unbound.LayerName(), "Error");
}

}  // namespace
