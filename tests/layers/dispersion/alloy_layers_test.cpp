// The alloy, temperature and alloy-temperature layers: their material-file
// blocks, the interpolation cases with and without critical-point shifts,
// and the refusal of counts the layers cannot hold. The reference tables are
// straight lines in the wavelength, so that a table's value anywhere is
// known in closed form.
#include "model/optics/calc_context.h"
#include "layers/dispersion/alloy_layers.h"

#include <gtest/gtest.h>

#include <string>

#include "layers/dispersion/dispersion_layers.h"
#include "tests/model/test_model_env.h"

namespace {

// Reference i: e1 = 10 + i + 1e-4 w, e2 = 1 + 0.5 i + 2e-5 w (w in Angstrom).
Complex Ref(int i, double w) { return {10.0 + i + 1e-4 * w, 1.0 + 0.5 * i + 2e-5 * w}; }

std::string Table(int i) {
  char text[200];
  // End values that a table's single-precision points hold exactly.
  std::snprintf(text, sizeof text, "0 %.10g %.10g\n1000000 %.10g %.10g\nend\n", Ref(i, 0).re,
                Ref(i, 0).im, Ref(i, 1e6).re, Ref(i, 1e6).im);
  return text;
}

Complex Lerp(Complex a, Complex b, double t) {
  return {a.re + t * (b.re - a.re), a.im + t * (b.im - a.im)};
}

void ExpectNear(Complex got, Complex want, const char* what) {
  EXPECT_NEAR(got.re, want.re, 1e-9) << what;
  EXPECT_NEAR(got.im, want.im, 1e-9) << what;
}

class AlloyLayersTest : public ModelEnvTest {
 protected:
  void SetUp() override {
    ModelEnvTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    MaterialFolders.count = 1;
    MaterialFolders.path[0] = home.path();
  }
  void TearDown() override {
    ModelEnvTest::TearDown();
    LayerKinds_ResetForTests();
  }
  // Writes a material file and loads it; null when it was refused.
  template <class T>
  std::unique_ptr<T> Load(const std::string& body) {
    zt::WriteFileBytes(home.file("m.mat"), "test material\n" + body);
    std::string name = "m";
    LayerBase* layer = LoadMaterialFile(name, 0);
    if (layer == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(layer);
    if (typed == nullptr) delete layer;
    return std::unique_ptr<T>(typed);
  }
  std::string AlloyBody(int cps) {
    std::string s = "alloy\nA\ne1e2\n3\n0 0.5 1\n";
    s += std::to_string(cps) + "\n";
    if (cps > 0) s += "3.0 1.0 0 0\n4.0 0.5 0.2 0\n";
    s += "tables follow\n" + Table(0) + Table(1) + Table(2);
    return s;
  }
};

TEST_F(AlloyLayersTest, AlloyAtAReferenceFractionIsThatReference) {
  auto a = Load<AlloyLayer>(AlloyBody(2));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->refCount, 3);
  EXPECT_EQ(a->cpCount, 2);
  a->x = 0.5;
  for (double w : {2000.0, 3500.0, 12400.0 / 3.7, 9000.0}) {
    Complex e;
    a->GetEpsilon(TheCalcContext, &e, w);
    ExpectNear(e, Ref(1, w), "reference 1");
  }
  EXPECT_STREQ(a->ShortDescription(), "x=0.500");
}

TEST_F(AlloyLayersTest, AlloyWithoutCriticalPointsInterpolatesAndExtrapolates) {
  auto a = Load<AlloyLayer>(AlloyBody(0));
  ASSERT_NE(a, nullptr);
  const double w = 5000.0;
  Complex e;
  a->x = 0.25;
  a->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(Ref(0, w), Ref(1, w), 0.5), "between");
  a->x = 1.5;  // from the last two
  a->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(Ref(1, w), Ref(2, w), 2.0), "above");
  a->x = -0.5;  // from the first two
  a->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(Ref(0, w), Ref(1, w), -1.0), "below");
}

TEST_F(AlloyLayersTest, AlloyShiftsByTheCriticalPoints) {
  auto a = Load<AlloyLayer>(AlloyBody(2));
  ASSERT_NE(a, nullptr);
  a->x = 0.25;
  auto cp0 = [](double x) { return 3.0 + x; };
  auto cp1 = [](double x) { return 4.0 + 0.5 * x + 0.2 * x * x; };
  // Below the first critical point: its shift unchanged.
  {
    const double E = 1.0;
    const double dlo = cp0(0.25) - cp0(0.0);
    const double dhi = cp0(0.25) - cp0(0.5);
    Complex e;
    a->GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    ExpectNear(e, Lerp(Ref(0, 12400.0 / (E - dlo)), Ref(1, 12400.0 / (E - dhi)), 0.5), "below");
  }
  // Above the last one: the last one's shift.
  {
    const double E = 6.0;
    const double dlo = cp1(0.25) - cp1(0.0);
    const double dhi = cp1(0.25) - cp1(0.5);
    Complex e;
    a->GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    ExpectNear(e, Lerp(Ref(0, 12400.0 / (E - dlo)), Ref(1, 12400.0 / (E - dhi)), 0.5), "above");
  }
  // Between them: each reference's shift weighted by the distance in energy.
  {
    const double E = 3.6;
    const double lo = cp0(0.25), hi = cp1(0.25);
    const double t = (E - lo) / (hi - lo);
    auto shift = [&](double xr) {
      return (1.0 - t) * (cp0(0.25) - cp0(xr)) + t * (cp1(0.25) - cp1(xr));
    };
    Complex e;
    a->GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    ExpectNear(e,
               Lerp(Ref(0, 12400.0 / (E - shift(0.0))), Ref(1, 12400.0 / (E - shift(0.5))), 0.5),
               "between");
  }
}

TEST_F(AlloyLayersTest, CountsBeyondTheLimitsAreRefused) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"alloy\nA\ne1e2\n21\n0 1\n0\nx\n", "reference count: 21 is more than the limit of 20"},
      {"alloy\nA\ne1e2\n2\n0 1\n6\n", "critical-point count: 6 is more than the limit of 5"},
      {"alloy\nA\ne1e2\n-3\n", "reference count: -3 is negative"},
      {"temp\nA\ne1e2\n51\n", "reference count: 51 is more than the limit of 50"},
      {"alloy-temp\nA\ne1e2\n41\n", "outer count: 41 is more than the limit of 40"},
      {"alloy-temp\nA\ne1e2\n1\n20 41 0 1\n", "inner count: 41 is more than the limit of 40"},
      {"alloy-temp2\nA\ne1e2\n1\n0 2 0 1\n11\n", "critical-point count: 11 is more than the limit of 10"},
  };
  for (const Case& c : cases) {
    boxes.boxes.clear();
    zt::WriteFileBytes(home.file("m.mat"), std::string("bad\n") + c.body);
    std::string name = "m";
    LayerBase* layer = LoadMaterialFile(name, 0);
    EXPECT_EQ(layer, nullptr) << c.body;
    delete layer;
    bool seen = false;
    for (const auto& b : boxes.boxes) seen |= b.text.find(c.message) != std::string::npos;
    EXPECT_TRUE(seen) << c.message;
  }
}

TEST_F(AlloyLayersTest, MissingTableFailsTheBlock) {
  zt::WriteFileBytes(home.file("m.mat"), "t\ntemp\nA\ne1e2\n2\n20 100\nx\n" + Table(0));
  std::string name = "m";
  LayerBase* layer = LoadMaterialFile(name, 0);
  EXPECT_EQ(layer, nullptr);
  delete layer;
}

TEST_F(AlloyLayersTest, TemperatureInterpolatesAtTheSameWavelength) {
  auto t = Load<TempLayer>("temp\nA\ne1e2\n3\n20 100 300\nx\n" + Table(0) + Table(1) + Table(2));
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->ShortDescription(), "Temp=22");
  const double w = 4321.0;
  Complex e;
  t->T = 100.0;
  t->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Ref(1, w), "at a reference");
  t->T = 60.0;
  t->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(Ref(0, w), Ref(1, w), 0.5), "between");
  t->T = 500.0;
  t->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(Ref(1, w), Ref(2, w), 2.0), "above");
  t->T = 0.0;
  t->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(Ref(0, w), Ref(1, w), -0.25), "below");
  double r[2];
  t->GetWvlRange(r);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 1e6);
  TempLayer empty;
  empty.GetWvlRange(r);
  EXPECT_EQ(r[0], -1e10);
  EXPECT_EQ(r[1], 1e10);
}

TEST_F(AlloyLayersTest, AlloyTemperatureGridInterpolatesBilinearly) {
  // Kind 14: outer temperature 0 and 100; inner fractions 0, 1 and 0, 0.5, 1.
  const std::string grid = "A\ne1e2\n2\n0 2 0 1\n100 3 0 0.5 1\n0\nx\n" + Table(0) + Table(1) +
                           Table(2) + Table(3) + Table(4);
  auto a = Load<AlloyTempLayer>("alloy-temp\n" + grid);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, 14);
  const double w = 6000.0;
  a->T = 50.0;
  a->x = 0.25;
  Complex e;
  a->GetEpsilon(TheCalcContext, &e, w);
  const Complex row0 = Lerp(Ref(0, w), Ref(1, w), 0.25);
  const Complex row1 = Lerp(Ref(2, w), Ref(3, w), 0.5);
  ExpectNear(e, Lerp(row0, row1, 0.5), "kind 14");
  EXPECT_STREQ(a->ShortDescription(), "x=0.250 T=50");

  // Kind 28 reads the same grid with the fraction outside.
  auto b = Load<AlloyTempLayer>("alloy-temp2\n" + grid);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, 28);
  b->x = 50.0;
  b->T = 0.25;
  b->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Lerp(row0, row1, 0.5), "kind 28");

  // One outer row, and a row of one reference.
  auto c = Load<AlloyTempLayer>("alloy-temp\nA\ne1e2\n1\n20 1 0.3\n0\nx\n" + Table(4));
  ASSERT_NE(c, nullptr);
  c->T = 80.0;
  c->x = 0.9;
  c->GetEpsilon(TheCalcContext, &e, w);
  ExpectNear(e, Ref(4, w), "single reference");
}

TEST_F(AlloyLayersTest, AlloyTemperatureShiftFallsToZeroAtZeroEnergy) {
  // One critical point, 3 eV + 1 eV per unit of fraction (c1 is the inner
  // linear term), on one row with fractions 0 and 1.
  auto a = Load<AlloyTempLayer>(
      "alloy-temp\nA\ne1e2\n1\n20 2 0 1\n1\n3 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\nx\n" + Table(0) +
      Table(1));
  ASSERT_NE(a, nullptr);
  a->x = 0.5;
  const double b = 3.5;
  for (double E : {1.5, 3.0}) {
    // Below the first critical point: the corner's shift (b - cp(corner)) scaled by E / b.
    const double d0 = (b - 3.0) * E / b;
    const double d1 = (b - 4.0) * E / b;
    Complex e;
    a->GetEpsilon(TheCalcContext, &e, 12400.0 / E);
    ExpectNear(e, Lerp(Ref(0, 12400.0 / (E - d0)), Ref(1, 12400.0 / (E - d1)), 0.5), "below");
  }
  // Above it the shift falls to 0 at 1000 eV.
  const double E = 10.0;
  const double t = (1000.0 - E) / (1000.0 - b);
  Complex e;
  a->GetEpsilon(TheCalcContext, &e, 12400.0 / E);
  ExpectNear(e,
             Lerp(Ref(0, 12400.0 / (E - 0.5 * t)), Ref(1, 12400.0 / (E + 0.5 * t)), 0.5),
             "above");
}

TEST_F(AlloyLayersTest, ModelBlockAndFitParameters) {
  AlloyTempLayer a(14);
  a.x = 0.3;
  a.T = 450.0;
  const std::string path = home.file("b.txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  a.WriteModelBlock(f);
  std::fclose(f);
  EXPECT_EQ(zt::ReadFileBytes(path), "\n\t0.300000\t450.000000");
  AlloyTempLayer b(14);
  f = std::fopen(path.c_str(), "rb");
  std::fgetc(f);
  b.ReadModelBlock(f);
  std::fclose(f);
  EXPECT_EQ(b.x, 0.3);
  EXPECT_EQ(b.T, 450.0);
  double* address = nullptr;
  const char* parm = nullptr;
  EXPECT_EQ(b.FitParmAddress(1, &address, &parm), 1);
  EXPECT_STREQ(parm, "Temp");
  EXPECT_EQ(address, &b.T);
  EXPECT_EQ(b.FitParmAddress(2, &address, &parm), 0);
}

}  // namespace
