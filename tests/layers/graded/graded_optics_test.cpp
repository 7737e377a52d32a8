// The optics of the graded layer: a graded film equals the stack of explicit
// layers its profile is cut into (on the isotropic path and on the 4x4 path,
// for every data type a point can have), and its staircase matches the
// transfer-matrix script fixtures/graded_staircase.py. A point writes no
// byte of the graded layer or its materials.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layers/dispersion/alloy_layers.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/dispersion/ema_layer.h"
#include "layers/graded/graded2_layer.h"
#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_layers.h"
#include "layers/graded/profile_layer.h"
#include "model/coupled_layer.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/support/test_home.h"

namespace {

struct StaircaseCase {
  const char* name;
  float wvl, angle;
  int nodes;
  double pos[4], val[4];
  int perNode;
  double thickness;
  double psi, delta;
};
const StaircaseCase kStaircase[] = {
#include "tests/layers/graded/fixtures/graded_staircase.inc"
};

const Complex kGradedOpticsSi{3.87, 0.02};
const Complex kN1{1.46, 0.0};
const Complex kN2{2.0, 0.1};

double WrapDegrees(double d) {
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return d;
}

class GradedOpticsTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    MaterialFolders_ResetForTests();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home_.path();
  }
  void TearDown() override {
    MaterialFolders_ResetForTests();
    MaterialFile_ResetForTests();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  template <class T>
  T* Own(T* layer) {
    owned_.emplace_back(layer);
    return layer;
  }
  // A Bruggeman graded film between kN1 and kN2 with the given nodes.
  GradedLayer* EmaGraded(int nodes, const double* pos, const double* val, int perNode,
                         double thickness) {
    auto* g = Own(new GradedLayer());
    g->material1 = new IndexLayer(kN1, 0.0);
    g->material2 = new IndexLayer(kN2, 0.0);
    g->emaModel = kEmaBruggeman;
    g->nodeCount = nodes;
    g->slicesPerNode = perNode;
    for (int j = 0; j < nodes; ++j) {
      const int row = j == nodes - 1 && nodes > 1 ? GradedLayer::kTopRow : j;
      g->nodePos[row] = pos[j];
      g->nodeValue[0][row] = val[j];
    }
    g->thickness = thickness;
    return g;
  }
  EmaLayer* Ema(double percent, double thickness) {
    auto* e = Own(new EmaLayer(1));
    e->Constituent[0] = new IndexLayer(kN1, 0.0);
    e->Constituent[1] = new IndexLayer(kN2, 0.0);
    e->MixType = kEmaBruggeman;
    e->FractionPercent[1] = percent;
    e->thickness = thickness;
    return e;
  }
  // Every data type at a few wavelengths and angles for models 0 and 1;
  // each pair equal within tol.
  void ExpectSameForEveryType(double tol) {
    int compared = 0;
    for (int t = 0; t < kDataTypeCount; ++t) {
      if (DataTypes[t].specialCalc) continue;
      for (float wvl : {3650.0f, 5000.0f, 8200.0f}) {
        for (float angle : {55.0f, 70.0f}) {
          Point(0, t, wvl, angle);
          double a[2] = {0, 0}, b[2] = {0, 0};
          FloatErrorReset();
          Calc(0, a, Models[0]);
          const int failA = FloatErrorFlag.load();
          FloatErrorReset();
          Calc(0, b, Models[1]);
          const int failB = FloatErrorFlag.load();
          ASSERT_EQ(failA, failB) << t;
          for (int k = 0; k < 2; ++k) {
            // Angles differ by whole turns at most.
            const double d = WrapDegrees(a[k] - b[k]);
            EXPECT_NEAR(d, 0.0, tol * std::max(1.0, std::fabs(a[k])))
                << "type " << t << " value " << k << " wvl " << wvl << " angle " << angle;
          }
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, 20);
  }
  // A thin anisotropic film on top of both models puts them on the 4x4 path.
  void ForceAniso(std::vector<LayerBase*>& a, std::vector<LayerBase*>& b) {
    a.push_back(Own(new AnisoTestLayer({1.5, 0.0}, 120.0)));
    b.push_back(Own(new AnisoTestLayer({1.5, 0.0}, 120.0)));
  }
};

// ---- the graded film equals its explicit sublayers -------------------------------

struct EquivalenceCase {
  const char* name;
  int nodes;
  double pos[3], val[3];
  int perNode;
  // The explicit layers: fraction and share of the thickness.
  std::vector<std::pair<double, double>> layers;
  bool aniso;
};

class GradedEquivalence : public GradedOpticsTest,
                          public ::testing::WithParamInterface<EquivalenceCase> {};

TEST_P(GradedEquivalence, EqualsTheExplicitLayers) {
  const EquivalenceCase& c = GetParam();
  const double d = 1000.0;
  std::vector<LayerBase*> graded = {Layer(kGradedOpticsSi, 0.0),
                                    EmaGraded(c.nodes, c.pos, c.val, c.perNode, d)};
  std::vector<LayerBase*> explicitLayers = {Layer(kGradedOpticsSi, 0.0)};
  for (auto [percent, share] : c.layers) explicitLayers.push_back(Ema(percent, share * d));
  if (c.aniso) ForceAniso(graded, explicitLayers);
  Build(0, graded).options.EllipsometerType = 1;
  Build(1, explicitLayers).options.EllipsometerType = 1;
  ExpectSameForEveryType(1e-12);
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  EXPECT_EQ(CalcCx().StackAniso != 0, c.aniso) << "the path taken";
}

const std::vector<std::pair<double, double>> kFive = {
    {0.0, 0.2}, {25.0, 0.2}, {50.0, 0.2}, {75.0, 0.2}, {100.0, 0.2}};
const std::vector<std::pair<double, double>> kThree = {
    {0.0, 0.2}, {80.0, 0.2}, {80.0, 0.3}, {30.0, 0.3}};

INSTANTIATE_TEST_SUITE_P(
    Profiles, GradedEquivalence,
    ::testing::Values(
        EquivalenceCase{"TwoNodes2x2", 2, {0.0, 100.0}, {0.0, 100.0}, 5, kFive, false},
        EquivalenceCase{"TwoNodes4x4", 2, {0.0, 100.0}, {0.0, 100.0}, 5, kFive, true},
        EquivalenceCase{
            "ThreeNodes2x2", 3, {0.0, 40.0, 100.0}, {0.0, 80.0, 30.0}, 2, kThree, false},
        EquivalenceCase{
            "ThreeNodes4x4", 3, {0.0, 40.0, 100.0}, {0.0, 80.0, 30.0}, 2, kThree, true}),
    [](const ::testing::TestParamInfo<EquivalenceCase>& i) { return std::string(i.param.name); });

// The alloy grade writes each sublayer's fraction into the alloy material.
TEST_F(GradedOpticsTest, AnAlloyGradeEqualsExplicitAlloyLayersOnBothPaths) {
  // Two references, straight lines in the wavelength.
  zt::WriteFileBytes(home_.file("alloyab.mat"),
                     "test alloy\nalloy\nA\ne1e2\n2\n0 1\n0\ntables follow\n"
                     "0 10 1\n1000000 110 21\nend\n0 4 3\n1000000 54 13\nend\n");
  auto load = [] {
    std::string n = "alloyab";
    LayerBase* l = LoadMaterialFile(n, 0);
    EXPECT_NE(dynamic_cast<AlloyLayer*>(l), nullptr);
    return l;
  };
  for (bool aniso : {false, true}) {
    auto* g = Own(new GradedLayer());
    EXPECT_EQ(g->SetOptionKey("alloy", "alloyab"), 1);
    ASSERT_NE(g->alloyMaterial, nullptr);
    g->nodeCount = 2;
    g->slicesPerNode = 3;
    g->nodePos[0] = 0.0;
    g->nodeValue[0][0] = 0.2;
    g->nodeValue[0][7] = 0.8;
    g->thickness = 900.0;
    std::vector<LayerBase*> graded = {Layer(kGradedOpticsSi, 0.0), g};
    std::vector<LayerBase*> explicitLayers = {Layer(kGradedOpticsSi, 0.0)};
    for (double x : {0.2, 0.5, 0.8}) {
      auto* a = static_cast<AlloyLayer*>(Own(load()));
      a->x = x;
      a->thickness = 300.0;
      explicitLayers.push_back(a);
    }
    if (aniso) ForceAniso(graded, explicitLayers);
    Build(0, graded).options.EllipsometerType = 1;
    Build(1, explicitLayers).options.EllipsometerType = 1;
    ExpectSameForEveryType(1e-12);
    EXPECT_EQ(static_cast<AlloyLayer*>(g->alloyMaterial)->x, 0.0) << "restored";
  }
}

// The parametric grade moves every parameter of the first referenced layer
// the percentage of the way to the second's.
TEST_F(GradedOpticsTest, AParametricGradeOfCauchyLayersEqualsExplicitCauchyLayers) {
  auto* a = Own(new CauchyLayer(2));
  auto* b = Own(new CauchyLayer(2));
  a->A = 1.45, a->B = 0.01, a->C = 0.001, a->kAmp = 0.01;
  b->A = 2.05, b->B = 0.03, b->C = 0.002, b->kAmp = 0.05;
  for (bool aniso : {false, true}) {
    auto* g = Own(new GradedLayer());
    auto* c1 = new CoupledLayer();
    auto* c2 = new CoupledLayer();
    c1->SetReference(a);
    c2->SetReference(b);
    g->material1 = c1;
    g->material2 = c2;
    g->gradeKind = GradedLayer::kGradeParametric;
    g->nodeCount = 2;
    g->slicesPerNode = 4;
    g->nodeValue[0][0] = 0.0;
    g->nodeValue[0][7] = 90.0;
    g->thickness = 800.0;
    std::vector<LayerBase*> graded = {Layer(kGradedOpticsSi, 0.0), g};
    std::vector<LayerBase*> explicitLayers = {Layer(kGradedOpticsSi, 0.0)};
    for (double x : {0.0, 30.0, 60.0, 90.0}) {
      auto* l = Own(new CauchyLayer(2));
      auto mix = [x](double p, double q) { return p + x * (q - p) * 0.01; };
      l->A = mix(a->A, b->A), l->B = mix(a->B, b->B), l->C = mix(a->C, b->C);
      l->kAmp = mix(a->kAmp, b->kAmp), l->exponent = mix(a->exponent, b->exponent);
      l->bandEdge = mix(a->bandEdge, b->bandEdge);
      l->thickness = 200.0;
      explicitLayers.push_back(l);
    }
    if (aniso) ForceAniso(graded, explicitLayers);
    Build(0, graded).options.EllipsometerType = 1;
    Build(1, explicitLayers).options.EllipsometerType = 1;
    ExpectSameForEveryType(1e-12);
    EXPECT_EQ(a->A, 1.45) << "restored";
    EXPECT_EQ(a->kAmp, 0.01) << "restored";
  }
}

// ---- the staircase against the transfer-matrix script ------------------------

TEST_F(GradedOpticsTest, TheStaircaseMatchesTheTransferMatrixScript) {
  for (const StaircaseCase& c : kStaircase) {
    GradedLayer* g = EmaGraded(c.nodes, c.pos, c.val, c.perNode, c.thickness);
    Build(0, {Layer(kGradedOpticsSi, 0.0), g}).options.EllipsometerType = 1;
    Point(0, 0, c.wvl, c.angle);
    double y[2];
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << c.name;
    EXPECT_NEAR(y[0], c.psi, 1e-10) << c.name << " " << c.wvl;
    EXPECT_NEAR(WrapDegrees(y[1] - c.delta), 0.0, 1e-10) << c.name << " " << c.wvl;
  }
  EXPECT_TRUE(boxes.empty());
}

// ---- a point writes nothing ---------------------------------------------------

std::vector<unsigned char> GradedOpticsBytesOf(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(b, b + n);
}

TEST_F(GradedOpticsTest, APointLeavesTheGradedLayerAndItsMaterialsAsTheyWere) {
  const double pos[2] = {0.0, 100.0}, val[2] = {10.0, 70.0};
  GradedLayer* g = EmaGraded(2, pos, val, 7, 1500.0);
  Build(0, {Layer(kGradedOpticsSi, 0.0), g}).options.EllipsometerType = 1;
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  auto snapshot = [&] {
    std::vector<unsigned char> s = GradedOpticsBytesOf(g, sizeof(GradedLayer));
    for (LayerBase* m : {g->material1, g->material2}) {
      const auto b = GradedOpticsBytesOf(m, sizeof(IndexLayer));
      s.insert(s.end(), b.begin(), b.end());
    }
    return s;
  };
  const auto before = snapshot();
  for (int k = 0; k < 12; ++k) {
    Point(0, k % 4, 4000.0f + 211.0f * k, 60.0f + k);
    double y[2];
    CalcGenPoint(y, &Models[0], &set_, 0, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
  }
  EXPECT_TRUE(snapshot() == before);
}

// Two threads, each with a calculation context of its own, compute the
// points of one model with two graded films of isotropic materials at the
// same time and get the bits of one thread: the sublayers are evaluated
// from the thread's own values (under ThreadSanitizer a write to the graded
// layers or their materials would be reported).
TEST_F(GradedOpticsTest, TwoThreadsGradingOneModelGiveTheBitsOfOne) {
  const double pos[2] = {0.0, 100.0}, val[2] = {10.0, 70.0}, down[2] = {90.0, 20.0};
  GradedLayer* rising = EmaGraded(2, pos, val, 5, 900.0);
  GradedLayer* falling = EmaGraded(2, pos, down, 3, 400.0);
  Build(0, {Layer(kGradedOpticsSi, 0.0), rising, falling}).options.EllipsometerType = 1;
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  for (int k = 0; k < set_.numPoints; ++k) Point(k, k % 4, 4000.0f + 211.0f * k, 55.0f + k);
  ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 10);
}

// The same with tabulated materials: a table substrate and film and an alloy
// grade between two tabulated references. The interpolation keeps no search
// position in the shared tables, so both threads (walking the points in
// opposite directions) get the bracket of one thread, exact table
// wavelengths included.
TEST_F(GradedOpticsTest, TwoThreadsOnTabulatedAndAlloyMaterialsGiveTheBitsOfOne) {
  std::string table = "tabulated\nnm\nNK\n";
  for (int i = 0; i <= 70; ++i)
    table += std::to_string(300 + 10 * i) + " " + std::to_string(3.4 + 0.002 * i + 0.01 * (i % 3)) +
             " " + std::to_string(0.3 / (1 + i)) + "\n";
  zt::WriteFileBytes(home_.file("tab.mat"), table);
  zt::WriteFileBytes(home_.file("alloyab.mat"),
                     "test alloy\nalloy\nA\ne1e2\n2\n0 1\n0\ntables follow\n"
                     "0 10 1\n1000000 110 21\nend\n0 4 3\n1000000 54 13\nend\n");
  auto load = [this](const char* n) {
    std::string name = n;
    LayerBase* l = LoadMaterialFile(name, 0);
    EXPECT_NE(l, nullptr) << n;
    return Own(l);
  };
  LayerBase* substrate = load("tab");
  LayerBase* film = load("tab");
  film->thickness = 80.0;
  auto* g = Own(new GradedLayer());
  ASSERT_EQ(g->SetOptionKey("alloy", "alloyab"), 1);
  g->nodeCount = 2;
  g->slicesPerNode = 3;
  g->nodeValue[0][0] = 0.2;
  g->nodeValue[0][7] = 0.8;
  g->thickness = 900.0;
  Build(0, {substrate, g, film}).options.EllipsometerType = 1;
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  // 4000 A and 7000 A fall on table points.
  for (int k = 0; k < set_.numPoints; ++k) Point(k, k % 4, 4000.0f + 200.0f * k, 55.0f + k);
  ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 10);
}

// A parametric graded film and a graded2 film, both between two Cauchy
// layers their coupled layers refer to: the grades are written into copies
// of the calculating thread's own, so two threads with contexts of their
// own get the bits of one (under ThreadSanitizer a write to the referenced
// layers would be reported) and no byte of the referenced or coupled
// layers changes, not even for a while.
TEST_F(GradedOpticsTest, ParametricGradesWriteNeitherTheirReferencesNorTheirCoupledLayers) {
  auto* a = Own(new CauchyLayer(2));
  auto* b = Own(new CauchyLayer(2));
  a->A = 1.45, a->B = 0.01, a->C = 0.001, a->kAmp = 0.01;
  b->A = 2.05, b->B = 0.03, b->C = 0.002, b->kAmp = 0.05;
  auto coupled = [](LayerBase* to) {
    auto* c = new CoupledLayer();
    c->SetReference(to);
    return c;
  };
  auto* g = Own(new GradedLayer());
  g->material1 = coupled(a);
  g->material2 = coupled(b);
  g->gradeKind = GradedLayer::kGradeParametric;
  g->nodeCount = 2;
  g->slicesPerNode = 4;
  g->nodeValue[0][7] = 90.0;
  g->thickness = 800.0;
  auto* g2 = Own(new Graded2Layer());
  g2->material1 = coupled(b);
  g2->material2 = coupled(a);
  ProfileLayer& p = *g2->profiles[0];
  p.Settings().nodeCount = 2;
  p.Settings().slicesPerNode = 3;
  p.matchEnds = 1;
  p.values[7] = 100.0;
  g2->thickness = 300.0;
  Build(0, {Layer(kGradedOpticsSi, 0.0), g, g2}).options.EllipsometerType = 1;
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  auto snapshot = [&] {
    std::vector<unsigned char> s;
    for (LayerBase* l : {static_cast<LayerBase*>(a), static_cast<LayerBase*>(b)}) {
      const auto bytes = GradedOpticsBytesOf(l, sizeof(CauchyLayer));
      s.insert(s.end(), bytes.begin(), bytes.end());
    }
    for (LayerBase* l : {g->material1, g->material2, g2->material1, g2->material2}) {
      const auto bytes = GradedOpticsBytesOf(l, sizeof(CoupledLayer));
      s.insert(s.end(), bytes.begin(), bytes.end());
    }
    return s;
  };
  const auto before = snapshot();
  for (int k = 0; k < set_.numPoints; ++k) Point(k, k % 4, 4000.0f + 211.0f * k, 55.0f + k);
  ExpectTwoThreadsGiveTheBitsOfOne([](int) -> Model& { return Models[0]; }, 4);
  EXPECT_TRUE(snapshot() == before);
  EXPECT_TRUE(boxes.empty());
}

// A parametric grade whose coupled layers refer to nothing evaluates no
// layer: the point fails with its message.
TEST_F(GradedOpticsTest, AParametricGradeWithoutItsReferencesFailsThePoint) {
  auto* g = Own(new GradedLayer());
  g->gradeKind = GradedLayer::kGradeParametric;
  g->material1 = new CoupledLayer();
  g->material2 = new CoupledLayer();
  g->thickness = 100.0;
  Build(0, {Layer(kGradedOpticsSi, 0.0), g}).options.EllipsometerType = 1;
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  PrepareModelsAndInvalidate(CalcCx(), &Models[0]);
  const CalcStatus status = CalcGenPoint(*cx, y, &Models[0], &set_, 0, 0);
  EXPECT_EQ(status.code, 1);
  EXPECT_STREQ(status.reason, "The parametric graded layer requires two coupled layers");
}

}  // namespace
