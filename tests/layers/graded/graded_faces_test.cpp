// The end faces of a graded layer of an anisotropic material: the end face
// (second tensor family) is the top of the profile, the start face (third
// family) its bottom. Their principal values match the axis-by-axis mixture
// of the script fixtures/graded_faces.py and the first and last points of the
// depth profile; forming them writes no byte of the layer or its materials;
// roughness layers above and below the graded film see its faces as they see
// the faces of the explicit layers the profile is cut into.
#include <cmath>
#include <vector>

#include "layers/dispersion/ema_layer.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/srough_layer.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

struct FaceCase {
  const char* name;
  int model;
  double bottom, top;
  Complex topEps[3], bottomEps[3];
};
const FaceCase kFaces[] = {
#include "tests/layers/graded/fixtures/graded_faces.inc"
};

// The materials of the script: uniaxial material 1, isotropic material 2.
const Complex kOrdinary{2.25, 0.0};
const Complex kExtraordinary{2.89, 0.034};
const Complex kIsoN{2.0, 0.1};
const Complex kGradedFacesSi{3.87, 0.02};
constexpr double kTilt = 35.0;
constexpr int kPerNode = 4;

// A uniaxial material whose optic axis is tilted out of the plane.
LayerBase* Uniaxial(Complex ordinary, Complex extraordinary) {
  return new TiltedTestLayer({ordinary, ordinary, extraordinary}, 0.0, kTilt, 0.0);
}

void ExpectNear(Complex a, Complex b, const char* what) {
  const double scale = std::max(1.0, std::hypot(b.re, b.im));
  EXPECT_NEAR(a.re, b.re, 1e-12 * scale) << what;
  EXPECT_NEAR(a.im, b.im, 1e-12 * scale) << what;
}

void ExpectTriple(const DiagTensor& d, const Complex* expected, const char* what) {
  ExpectNear(d.x, expected[0], what);
  ExpectNear(d.y, expected[1], what);
  ExpectNear(d.z, expected[2], what);
}

std::vector<unsigned char> BytesOf(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

class GradedFacesTest : public GradedCalcTest {
 protected:
  // Two nodes, bottom and top percent of material 2, kPerNode sublayers.
  GradedLayer* Graded(int model, double bottom, double top, double thickness) {
    auto* g = Own(new GradedLayer());
    g->material1 = Uniaxial(kOrdinary, kExtraordinary);
    g->material2 = new IndexLayer(kIsoN, 0.0);
    g->emaModel = model;
    g->nodeCount = 2;
    g->slicesPerNode = kPerNode;
    g->nodePos[0] = 0.0;
    g->nodeValue[0][0] = bottom;
    g->nodeValue[0][GradedLayer::kTopRow] = top;
    g->thickness = thickness;
    return g;
  }
  // The explicit sublayers of Graded(), bottom first.
  std::vector<LayerBase*> Explicit(int model, double bottom, double top, double thickness) {
    std::vector<LayerBase*> layers;
    for (int k = 0; k < kPerNode; ++k) {
      auto* e = Own(new EmaLayer(1));
      e->Constituent[0] = Uniaxial(kOrdinary, kExtraordinary);
      e->Constituent[1] = new IndexLayer(kIsoN, 0.0);
      e->MixType = model;
      e->FractionPercent[1] = (k * top + (kPerNode - 1 - k) * bottom) / (kPerNode - 1);
      e->thickness = thickness / kPerNode;
      layers.push_back(e);
    }
    return layers;
  }
  SRoughLayer* Rough(double d) {
    auto* r = Own(new SRoughLayer(15));
    r->thickness = d;
    return r;
  }
};

TEST_F(GradedFacesTest, TheFacesAreTheMixturesAtTheEndsOfTheProfile) {
  CalcContext& cx = CalcCx();
  const double wvl = 5000.0;
  for (const FaceCase& c : kFaces) {
    SCOPED_TRACE(c.name);
    GradedLayer* g = Graded(c.model, c.bottom, c.top, 600.0);
    ++cx.CalcSerial;
    const auto before = BytesOf(g, sizeof(GradedLayer));
    DiagTensor top, bottom;
    ExpectTriple(*g->GetPrincipalB(cx, &wvl, &top), c.topEps, "end face");
    ExpectTriple(*g->GetPrincipalC(cx, &wvl, &bottom), c.bottomEps, "start face");
    LayerTensorSet set;
    g->GetTensorSetB(cx, &wvl, &set);
    ExpectTriple(set.eps, c.topEps, "end face set");
    EXPECT_EQ(set.mu.z.re, 1.0);
    EXPECT_EQ(set.gamma.x.re, 0.0);
    g->GetTensorSetC(cx, &wvl, &set);
    ExpectTriple(set.eps, c.bottomEps, "start face set");
    Complex scalar;
    g->GetScalarB(cx, &scalar, wvl);
    ExpectNear(
        scalar,
        ComplexMulReal(ComplexAdd(ComplexAdd(c.topEps[0], c.topEps[1]), c.topEps[2]), 1.0 / 3.0),
        "end face scalar");
    // The laboratory tensors turn the script's principal values by the
    // material's axes, which both faces keep.
    const double azimuth = 20.0;
    for (int face = 0; face < 2; ++face) {
      OrientationRecord o, expectedO;
      if (face == 0)
        g->GetOrientationB(CalcCx(), &azimuth, &o);
      else
        g->GetOrientationC(CalcCx(), &azimuth, &o);
      g->material1->GetOrientation(CalcCx(), &azimuth, &expectedO);
      EXPECT_EQ(o.angle[0], azimuth);
      EXPECT_EQ(o.angle[1], kTilt);
      const Complex* e = face == 0 ? c.topEps : c.bottomEps;
      const DiagTensor principal{e[0], e[1], e[2]};
      Tensor3 expected, lab;
      g->material1->RotateEpsTensor(cx, &wvl, &principal, &expectedO, &expected);
      Matrix6 m6;
      if (face == 0) {
        g->GetTensorLabB(cx, &wvl, &o, &lab);
        g->GetMatrix6LabB(cx, &wvl, &o, &m6);
      } else {
        g->GetTensorLabC(cx, &wvl, &o, &lab);
        g->GetMatrix6LabC(cx, &wvl, &o, &m6);
      }
      for (int i = 0; i < 9; ++i) {
        ExpectNear(lab.m[i], expected.m[i], "laboratory tensor");
        ExpectNear(m6.eps.m[i], expected.m[i], "6x6 dielectric block");
        ExpectNear(m6.mu.m[i], Complex{i % 4 == 0 ? 1.0 : 0.0, 0.0}, "6x6 permeability");
      }
    }
    EXPECT_TRUE(BytesOf(g, sizeof(GradedLayer)) == before) << "a face writes the layer";
  }
}

// Two anisotropic materials mix in the laboratory frame: the faces are those
// of the mixture itself at the end fractions, as an explicit layer of it has.
TEST_F(GradedFacesTest, TwoAnisotropicMaterialsGiveTheFacesOfTheirMixture) {
  CalcContext& cx = CalcCx();
  const double wvl = 5000.0, azimuth = 15.0;
  const FaceCase& c = kFaces[0];
  GradedLayer* g = Graded(c.model, c.bottom, c.top, 600.0);
  delete g->material2;
  g->material2 = Uniaxial({3.1, 0.2}, {2.6, 0.05});
  ++cx.CalcSerial;
  for (int face = 0; face < 2; ++face) {
    SCOPED_TRACE(face == 0 ? "end face" : "start face");
    EmaLayer e(1);
    e.Constituent[0] = Uniaxial(kOrdinary, kExtraordinary);
    e.Constituent[1] = Uniaxial({3.1, 0.2}, {2.6, 0.05});
    e.MixType = c.model;
    e.FractionPercent[1] = face == 0 ? c.top : c.bottom;
    DiagTensor expected, got;
    e.GetPrincipalB(cx, &wvl, &expected);
    OrientationRecord o, expectedO;
    e.GetOrientationB(CalcCx(), &azimuth, &expectedO);
    Tensor3 expectedLab, lab;
    e.GetTensorLabB(cx, &wvl, &expectedO, &expectedLab);
    if (face == 0) {
      g->GetPrincipalB(cx, &wvl, &got);
      g->GetOrientationB(CalcCx(), &azimuth, &o);
      g->GetTensorLabB(cx, &wvl, &o, &lab);
    } else {
      g->GetPrincipalC(cx, &wvl, &got);
      g->GetOrientationC(CalcCx(), &azimuth, &o);
      g->GetTensorLabC(cx, &wvl, &o, &lab);
    }
    const Complex want[3] = {expected.x, expected.y, expected.z};
    ExpectTriple(got, want, "principal values");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o.angle[i], expectedO.angle[i]);
    for (int i = 0; i < 9; ++i) ExpectNear(lab.m[i], expectedLab.m[i], "laboratory tensor");
  }
  // The faces put the mixture's own fraction back.
  EXPECT_EQ(g->ema.FractionPercent[1], 0.0);
  EXPECT_EQ(g->ema.Constituent[0], nullptr);
}

// The depth profile evaluates each sublayer through the embedded mixture;
// its first point is the start face and its last the end face, bit for bit.
TEST_F(GradedFacesTest, TheFacesAreTheFirstAndLastPointsOfTheDepthProfile) {
  CalcContext& cx = CalcCx();
  const double wvl = 6328.0;
  const FaceCase& c = kFaces[0];
  GradedLayer* g = Graded(c.model, c.bottom, c.top, 600.0);
  for (int axis = 1; axis <= 3; ++axis) {
    SCOPED_TRACE(axis);
    std::vector<Complex> values;
    double x = 0.0;
    Complex v;
    for (int restart = 1, done = 0; done == 0; restart = 0) {
      done = g->TensorComponentScan(CalcCx(), restart, axis, 0, 100.0, wvl, &x, &v);
      values.push_back(v);
      ASSERT_LT(values.size(), 100u);
    }
    ASSERT_EQ(values.size(), 2u * kPerNode);
    DiagTensor top, bottom;
    g->GetPrincipalB(cx, &wvl, &top);
    g->GetPrincipalC(cx, &wvl, &bottom);
    const Complex* tops[3] = {&top.x, &top.y, &top.z};
    const Complex* bottoms[3] = {&bottom.x, &bottom.y, &bottom.z};
    EXPECT_EQ(values.front().re, bottoms[axis - 1]->re);
    EXPECT_EQ(values.front().im, bottoms[axis - 1]->im);
    EXPECT_EQ(values.back().re, tops[axis - 1]->re);
    EXPECT_EQ(values.back().im, tops[axis - 1]->im);
  }
}

// A roughness layer takes the facing face of each neighbour: on top of the
// graded film its end face, under it its start face. The film of an
// anisotropic material puts both models on the 4x4 path.
TEST_F(GradedFacesTest, RoughnessAroundAGradedFilmSeesItsFaces) {
  for (const FaceCase& c : kFaces) {
    SCOPED_TRACE(c.name);
    std::vector<LayerBase*> graded = {Layer(kGradedFacesSi, 0.0), Rough(40.0),
                                      Graded(c.model, c.bottom, c.top, 800.0), Rough(60.0)};
    std::vector<LayerBase*> explicitLayers = {Layer(kGradedFacesSi, 0.0), Rough(40.0)};
    for (LayerBase* l : Explicit(c.model, c.bottom, c.top, 800.0)) explicitLayers.push_back(l);
    explicitLayers.push_back(Rough(60.0));
    Build(0, graded).options.EllipsometerType = 1;
    Build(1, explicitLayers).options.EllipsometerType = 1;
    ExpectSameForEveryType(1e-12);
    EXPECT_TRUE(TookThe4x4Path());
  }
}

}  // namespace
