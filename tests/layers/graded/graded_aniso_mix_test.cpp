// A graded layer between two anisotropic materials whose axes differ: each
// sublayer is the laboratory-frame mixture of the two tensors, so the
// layer's transfer matrix is the staircase of those mixtures and its faces
// and whole-layer tensors are full laboratory tensors, never principal
// values turned by one material's axes. The reference is the script
// fixtures/graded_aniso_mix.py (scipy's matrix exponential of each
// sublayer's Berreman matrix).
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "layers/graded/graded_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

#include "tests/layers/graded/fixtures/graded_aniso_mix.inc"

const Complex kTransfer[16] = GRADED_ANISO_TRANSFER;
const Complex kTopFace[9] = GRADED_ANISO_TOP;
const Complex kBottomFace[9] = GRADED_ANISO_BOTTOM;
const Complex kWhole[9] = GRADED_ANISO_WHOLE;
const Complex kWholeTransfer[16] = GRADED_ANISO_WHOLE_TRANSFER;

// The script's values.
constexpr double kBottom = 15.0, kTop = 85.0, kGrade = 35.0, kWholeThickness = 600.0;
constexpr int kSlices = 4;
constexpr double kThickness = 1800.0, kWvl = 5000.0, kAngle = 60.0, kAzimuth = 20.0;

double Gap(Complex a, Complex b) { return std::hypot(a.re - b.re, a.im - b.im); }

class GradedAnisoMixTest : public GradedCalcTest {
 protected:
  GradedLayer* Graded() {
    auto* g = Own(new GradedLayer());
    g->material1 = new TiltedTestLayer({{2.25, 0.0}, {2.25, 0.0}, {2.89, 0.03}}, 10.0, 35.0, 0.0);
    g->material2 = new TiltedTestLayer({{3.1, 0.2}, {2.6, 0.05}, {2.7, 0.01}}, -25.0, 60.0, 15.0);
    g->nodeCount = 2;
    g->slicesPerNode = kSlices;
    g->nodePos[0] = 0.0;
    g->nodeValue[0][0] = kBottom;
    g->nodeValue[0][GradedLayer::kTopRow] = kTop;
    g->gradeVector[0] = kGrade;
    g->thickness = kThickness;
    return g;
  }
  // The script's point: the stack matrix the unit matrix, then `carry`
  // runs; the largest distance of the product from `expected`.
  template <class Carry>
  double TransferGap(Carry carry, const Complex* expected) {
    CalcContext& cx = CalcCx();
    ++cx.CalcSerial;
    cx.CalcWavelength = kWvl;
    cx.CalcInvWavelength = 1.0 / kWvl;
    cx.CalcAngle = kAngle;
    const double kx = std::sin(kAngle * 3.14159265358979323846 / 180.0);
    cx.InPlaneTerm = kx * kx;
    cx.InPlaneRootKey = -1.0;
    cx.CalcSampleRotation = kAzimuth;
    cx.FrontOnly = 0;
    cx.StackScale = 1.0;
    for (int i = 0; i < 16; ++i) cx.StackMatrix.m[i] = Complex{i % 5 == 0 ? 1.0 : 0.0, 0.0};
    carry(cx);
    cx.CalcSampleRotation = 0.0;
    EXPECT_EQ(FloatErrorFlag.load(), 0);
    double worst = 0.0;
    for (int i = 0; i < 16; ++i)
      worst = std::fmax(worst,
                        Gap(ComplexMulReal(cx.StackMatrix.m[i], 1.0 / cx.StackScale), expected[i]));
    return worst;
  }
};

TEST_F(GradedAnisoMixTest, TheTransferIsTheStaircaseOfTheLaboratoryMixtures) {
  GradedLayer* g = Graded();
  EXPECT_LT(
      TransferGap([&](CalcContext& cx) { g->LayerTransfer4x4(cx, 1, kThickness); }, kTransfer),
      1e-10);
}

// Taken as one homogeneous medium (as a layer coupled to it takes it), the
// layer is the laboratory mixture at its own grade.
TEST_F(GradedAnisoMixTest, TheWholeLayerIsTheMixtureAtItsGrade) {
  GradedLayer* g = Graded();
  EXPECT_LT(TransferGap([&](CalcContext& cx) { LayerTransfer4x4Exp(cx, g, kWholeThickness); },
                        kWholeTransfer),
            1e-10);
}

// The depth view's components (the nine laboratory elements) of the faces
// (families 1 and 2) and of the whole layer at its grade (family 0).
TEST_F(GradedAnisoMixTest, TheFacesAndTheWholeLayerAreLaboratoryMixtures) {
  GradedLayer* g = Graded();
  CalcContext& cx = CalcCx();
  ++cx.CalcSerial;
  struct Case {
    const char* name;
    int family;
    const Complex* expected;
  };
  for (const Case& c : {Case{"end face", 1, kTopFace}, Case{"start face", 2, kBottomFace},
                        Case{"whole layer", 0, kWhole}}) {
    SCOPED_TRACE(c.name);
    for (int e = 0; e < 9; ++e) {
      const Complex v = LayerTensorComponent(cx, g, kWvl, c.family * 100 + 4 + e, 0);
      EXPECT_LT(Gap(v, c.expected[e]), 1e-12) << "element " << e;
    }
  }
  int type = 0;
  EXPECT_EQ(g->AnisotropyType(&type), 2);
  EXPECT_NE(type & 2, 0) << "two anisotropic materials mix in the laboratory frame";
}

// Two threads, each with a calculation context of its own, compute the
// points of one model with a graded film of two anisotropic materials and
// one of an anisotropic and an isotropic material (the 4x4 path) and get
// the bits of one thread: every sublayer is mixed in a mixture of the
// thread's own (under ThreadSanitizer a write to the graded layers, their
// mixtures or their materials would be reported).
TEST_F(GradedAnisoMixTest, TwoThreadsGradingAnisotropicMaterialsGiveTheBitsOfOne) {
  GradedLayer* two = Graded();
  GradedLayer* one = Graded();
  delete one->material2;
  one->material2 = new IndexLayer({2.0, 0.1}, 0.0);
  one->thickness = 700.0;
  Build(0, {Layer({3.87, 0.02}, 0.0), two, one}).options.EllipsometerType = 1;
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  for (int k = 0; k < set_.numPoints; ++k) Point(k, k % 4, 4000.0f + 211.0f * k, 55.0f + k);
  ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 5);
  EXPECT_TRUE(TookThe4x4Path());
}

// The faces (as a roughness layer beside the film asks for them) and the
// whole layer, asked by two threads at once, each with a context of its
// own: every thread gets the bits of one, and (under ThreadSanitizer) none
// writes the layer, its mixture settings or its materials.
TEST_F(GradedAnisoMixTest, TwoThreadsAskingForTheFacesGetTheBitsOfOne) {
  GradedLayer* g = Graded();
  constexpr int kValues = 3 * 2 * 9;
  auto faces = [g](CalcContext& cx, double* out) {
    ++cx.CalcSerial;
    const double azimuth = 30.0;
    int n = 0;
    for (double wvl : {4000.0, 5000.0, 7000.0}) {
      for (int face = 0; face < 2; ++face) {
        OrientationRecord o;
        Tensor3 lab;
        if (face == 0) {
          g->GetOrientationB(CalcCx(), &azimuth, &o);
          g->GetTensorLabB(cx, &wvl, &o, &lab);
        } else {
          g->GetOrientationC(CalcCx(), &azimuth, &o);
          g->GetTensorLabC(cx, &wvl, &o, &lab);
        }
        for (const Complex& z : lab.m) out[n++] = z.re + 3.0 * z.im;
      }
    }
  };
  double one[kValues];
  faces(CalcCx(), one);
  double got[2][kValues];
  auto work = [&](int t) {
    auto cx = std::make_unique<CalcContext>();
    CalcContext::MakePrivate(*cx);
    CalcContextScope scope(*cx);
    for (int r = 0; r < 20; ++r) faces(*cx, got[t]);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) EXPECT_EQ(std::memcmp(got[t], one, sizeof one), 0) << t;
}

}  // namespace
