// The simple graded layer: its grade and mixing rules (closed forms), the
// layer equal to explicit layers of 1/8, 1/4, 1/4, 1/4, 1/8 of its thickness
// at the evaluation depths on both paths and, with one sublayer, to its base
// material on both sides of the substrate; the depth scan, the fit
// parameters, the clipboard table and the files.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "layers/graded/graded_layer.h"
#include "layers/graded/graded_simple_layer.h"
#include "platform/menu.h"
#include "tests/layers/graded/graded_calc_fixture.h"

namespace {

// An explicit layer of one fixed epsilon, with no caches.
class FixedEpsMedium final : public LayerBase {
 public:
  // With caching and tabulation off, an epsilon assigned after construction cannot be hidden by a
  // stored value.
  FixedEpsMedium() {
    cacheOn = 0;
    tableOn = 0;
  }
  // The wavelength is ignored, so the reference layers have no dispersion of their own.
  Complex* GetEpsilon(CalcContext&, Complex* out, double) override {
    *out = eps;
    return out;
  }
  Complex eps{1.0, 0.0};
};

// These are refractive indices. The base has a small absorption so that the imaginary part is
// graded and compared too.
const Complex kGradedSimpleLayerSi{3.87, 0.02};
const Complex kBase{1.5, 0.01};
const Complex kCap{1.3, 0.0};

class GradedSimpleTest : public GradedCalcTest {
 protected:
  // Only the count and the thickness are set; symmetry, exponent, variation and mode keep their
  // defaults unless the test changes them.
  GradedSimpleLayer* Simple(int n, double d) {
    auto* g = Own(new GradedSimpleLayer());
    g->baseMaterial = new IndexLayer(kBase, 0.0);
    g->sublayers = n;
    g->thickness = d;
    return g;
  }
  // Takes an epsilon, unlike Layer, which is given a refractive index.
  LayerBase* Slice(Complex eps, double d) {
    auto* s = Own(new FixedEpsMedium());
    s->eps = eps;
    s->thickness = d;
    return s;
  }
};

TEST_F(GradedSimpleTest, TheGradeAndTheTwoMixingModes) {
  GradedSimpleLayer g;
  g.variation = 20.0;
  g.symmetric = 0;
  g.exponent = 1.0;
  // The variation is the full span in percent, centred on zero: 20 % runs linearly from -0.1 to
  // +0.1.
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) EXPECT_NEAR(g.Grade(t), 0.2 * t - 0.1, 1e-15) << t;
  g.symmetric = 1;
  // In the symmetric form the exponent bends the curve between its fixed points only; the ends
  // stay at minus and plus half the variation and the centre at zero.
  for (double p : {0.3, 1.0, 2.0, 7.5}) {
    g.exponent = p;
    EXPECT_NEAR(g.Grade(0.0), -0.1, 1e-15) << p;
    EXPECT_NEAR(g.Grade(0.5), 0.0, 1e-15) << p;
    EXPECT_NEAR(g.Grade(1.0), 0.1, 1e-15) << p;
  }
  // Not symmetric, the mean over the depth is zero: p = 2 gives t^2 - 1/3.
  g.symmetric = 0;
  g.exponent = 2.0;
  // The mean of t^p is 1 / (p + 1), hence the 1/3. At half depth the grade is (0.25 - 0.3333) *
  // 0.2, about -0.0167, so unlike the symmetric case it is not zero there.
  EXPECT_NEAR(g.Grade(0.5), (0.25 - 1.0 / 3.0) * 0.2, 1e-15);
  g.variationMode = 0;
  // Mode 0 mixes epsilon linearly with 1: 0.9 * 4 + 0.1 * 1 = 3.7. A positive grade therefore
  // lowers an epsilon above 1.
  EXPECT_NEAR(g.Graded({4.0, 0.0}, 0.1).re, 3.7, 1e-15);
  g.variationMode = 1;
  // Mode 1 scales the index instead: 2 * 1.1 = 2.2, squared 4.84. The same positive grade now
  // raises epsilon.
  EXPECT_NEAR(g.Graded({4.0, 0.0}, 0.1).re, 4.84, 1e-14);
  // Variation 0: every sublayer is the base material, in both modes.
  g.variation = 0.0;
  for (int mode : {0, 1}) {
    g.variationMode = mode;
    for (double t : {0.0, 0.3, 1.0}) {
      EXPECT_NEAR(g.Graded({4.0, 1.0}, g.Grade(t)).re, 4.0, 1e-14);
      EXPECT_NEAR(g.Graded({4.0, 1.0}, g.Grade(t)).im, 1.0, 1e-14);
    }
  }
}

TEST_F(GradedSimpleTest, FiveSublayersEqualTheExplicitLayersOnBothPaths) {
  const double d = 1200.0;
  for (int mode : {0, 1}) {
    for (bool aniso : {false, true}) {
      GradedSimpleLayer* g = Simple(5, d);
      g->symmetric = 0;
      g->exponent = 1.0;
      g->variation = 20.0;
      g->variationMode = mode;
      std::vector<LayerBase*> graded = {Layer(kGradedSimpleLayerSi, 0.0), g};
      std::vector<LayerBase*> explicitLayers = {Layer(kGradedSimpleLayerSi, 0.0)};
      // The sublayers are evaluated at 0, 1/4, 1/2, 3/4 and 1 and meet half way between these
      // depths, so the two outer ones get only half the width. The shares add up to 1.
      const double share[5] = {0.125, 0.25, 0.25, 0.25, 0.125};
      const Complex e = ComplexSquare(kBase);
      for (int i = 0; i < 5; ++i) {
        // The grades are -0.1, -0.05, 0, 0.05 and 0.1 from the bottom up.
        const double grade = 0.2 * (i / 4.0) - 0.1;
        // The expected epsilon is worked out here from the closed forms and not by calling Graded,
        // so that an error there cannot cancel out.
        const Complex eps = mode == 0 ? ComplexAdd(ComplexMulReal(e, 1.0 - grade), {grade, 0.0})
                                      : ComplexSquare(ComplexMulReal(kBase, 1.0 + grade));
        explicitLayers.push_back(Slice(eps, share[i] * d));
      }
      // The same anisotropic cap on both stacks moves the pair to the 4x4 path; the check after
      // the comparison confirms it.
      if (aniso) {
        graded.push_back(Own(new AnisoTestLayer(kCap, 90.0)));
        explicitLayers.push_back(Own(new AnisoTestLayer(kCap, 90.0)));
      }
      Build(0, graded);
      Build(1, explicitLayers);
      ExpectSameForEveryType(1e-12);
      EXPECT_EQ(TookThe4x4Path(), aniso);
    }
  }
}

TEST_F(GradedSimpleTest, OneSublayerIsTheBaseMaterialOnBothSides) {
  GradedSimpleLayer* front = Simple(1, 700.0);
  GradedSimpleLayer* back = Simple(1, 500.0);
  // A variation is set on purpose: a single sublayer has to ignore it and stay at the base index.
  for (GradedSimpleLayer* g : {front, back}) g->variation = 40.0;
  // The second list holds the layers on the back of the substrate, so one comparison covers the
  // film on both sides.
  Build(0, {Layer(kGradedSimpleLayerSi, 100000.0), front}, {back});
  Build(1, {Layer(kGradedSimpleLayerSi, 100000.0), Layer(kBase, 700.0)}, {Layer(kBase, 500.0)});
  ExpectSameForEveryType(1e-12);
}

TEST_F(GradedSimpleTest, TheDepthScanChangesValueHalfWayBetweenTheEvaluationDepths) {
  // Three sublayers are evaluated at 0, 50 and 100, which puts the changes of value at 25 and 75.
  GradedSimpleLayer* g = Simple(3, 100.0);
  g->symmetric = 0;
  g->variation = 20.0;
  g->variationMode = 0;
  const double depth[6] = {0.0, 25.0, 25.0, 75.0, 75.0, 100.0};
  const double grade[3] = {-0.1, 0.0, 0.1};
  const Complex e = ComplexSquare(kBase);
  double x = 0.0;
  Complex v;
  for (int k = 0; k < 6; ++k) {
    // The scan keeps its position between calls: k == 0 restarts it, and 1 comes back with the
    // sixth and last point.
    EXPECT_EQ(g->TensorComponentScan(CalcCx(), k == 0, 0, 0, 100.0, 5000.0, &x, &v), k == 5 ? 1 : 0)
        << k;
    EXPECT_DOUBLE_EQ(x, depth[k]) << k;
    // Two successive points belong to one sublayer, so k / 2 selects its grade. The expected value
    // is the mixture with 1 of mode 0.
    EXPECT_NEAR(v.re, (1.0 - grade[k / 2]) * e.re + grade[k / 2], 1e-12) << k;
  }
}

TEST_F(GradedSimpleTest, FitParametersMenuAndValidation) {
  GradedSimpleLayer g;
  // A layer without a base material is refused by validation, yet asking it for its epsilon still
  // gives 1 + 0i and does not fail.
  EXPECT_STREQ(g.ValidateLayer(), "Must specify the base material for grading.");
  Complex e;
  g.GetEpsilon(CalcCx(), &e, 5000.0);
  EXPECT_EQ(e.re, 1.0);
  EXPECT_EQ(e.im, 0.0);
  const char* names[3] = {"Expon", "Bn", "Variation"};
  // The sublayer count is stored as a double, so it can be handed out by address like the other
  // fit parameters.
  double* fields[3] = {&g.exponent, &g.sublayers, &g.variation};
  int walked = 0;
  double* address = nullptr;
  const char* parmName = nullptr;
  while (g.FitParmAddress(walked, &address, &parmName) != 0) {
    EXPECT_EQ(address, fields[walked]);
    EXPECT_STREQ(parmName, names[walked]);
    ++walked;
  }
  EXPECT_EQ(walked, 3) << "a walk from 0 stops after parameter 2";
  // Index 5 is still answered when asked for directly, although the walk has ended before it; code
  // that only walks from 0 does not reach it.
  ASSERT_EQ(g.FitParmAddress(5, &address, &parmName), 1);
  EXPECT_EQ(address, &g.ck);
  float low = 0, high = 0, step = 0;
  // Parameter 2 is the variation, in percent, and may take either sign.
  g.FitParmRange(2, &low, &high, &step);
  EXPECT_EQ(low, -100.0f);
  EXPECT_EQ(high, 100.0f);
  HMENU menu = platform::CreatePopupMenu();
  LayerAppendConvertMenu(g, menu);
  EXPECT_EQ(platform::GetMenuItemID(menu, 0), 4062u);
  EXPECT_EQ(platform::GetMenuString(menu, 0, platform::MF_BYPOSITION),
            "Convert to Normal UnGraded Layer");
  platform::DestroyMenu(menu);
  // Settings out of range are clamped, never refused.
  g.exponent = 500.0;
  // Beyond the upper limit the fraction does not matter: 1234.7 becomes 500, and the exponent 500
  // becomes 99.
  g.sublayers = 1234.7;
  g.ClampSettings();
  EXPECT_EQ(g.exponent, 99.0);
  EXPECT_EQ(g.sublayers, 500.0);
}

TEST_F(GradedSimpleTest, TheClipboardTableHasAHeaderAnd401Rows) {
  GradedSimpleLayer* g = Simple(5, 1000.0);
  g->symmetric = 0;
  g->variation = 20.0;
  const std::string text = g->ClipboardTable(CalcCx());
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  // After the two depth columns come two groups of n, k and variation: first the staircase of
  // sublayers, then the continuous profile.
  EXPECT_EQ(line, "%depth\t" + std::string(ThicknessUnitSymbol()) +
                      "\tn\tk\t%Variation\tn\tk\t%Variation");
  std::vector<std::string> rows;
  while (std::getline(in, line)) rows.push_back(line);
  // The 401 rows step by 0.25 % from 0 to 100 %, ends included, so row 160 is 40 %. The assertion
  // also protects the access to that row.
  ASSERT_EQ(rows.size(), 401u);
  // At 40 % the sublayer at 50 % holds the depth (grade 0: the base index);
  // the continuous profile has the grade -2 %.
  double e, depth, n1, k1, g1, n2, k2, g2;
  ASSERT_EQ(std::sscanf(rows[160].c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &e, &depth, &n1, &k1,
                        &g1, &n2, &k2, &g2),
            8);
  EXPECT_EQ(e, 40.0);
  EXPECT_EQ(depth, 400.0);
  // The third of the five sublayers reaches from 37.5 % to 62.5 % and is evaluated at 50 %, so at
  // 40 % it shows the ungraded base.
  EXPECT_NEAR(n1, kBase.re, 1e-5);
  EXPECT_NEAR(g1, 0.0, 1e-9);
  // The continuous grade at 40 % is 0.2 * 0.4 - 0.1 = -0.02, and the default mode scales the index
  // by 1 - 0.02.
  EXPECT_NEAR(n2, kBase.re * 0.98, 1e-5);
  EXPECT_NEAR(g2, -2.0, 1e-9);
}

// ---- files ------------------------------------------------------------------------------

class GradedSimpleFilesTest : public GradedSimpleTest {
 protected:
  // The base material file is written first because the layer is stored with the name of its
  // material, and reading it back loads that file again.
  std::unique_ptr<GradedSimpleLayer> Full() {
    zt::WriteFileBytes(home_.file("simplebase.mat"),
                       "a base\nnm\nNK\n100 1.5 0.01\n3000 1.5 0.01\n");
    auto g = std::make_unique<GradedSimpleLayer>();
    std::string base = "simplebase";
    g->baseMaterial = LoadMaterialFile(base, 0);
    // An EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_NE(g->baseMaterial, nullptr);
    g->exponent = 2.5;
    g->sublayers = 17.0;
    g->variation = -12.5;
    g->displayWavelength = 6328.0;
    g->bk = 3.25;
    g->ck = 4500.0;
    g->symmetric = 0;
    g->variationMode = 0;
    g->indexDisplay = 0;
    return g;
  }
  // The second argument is the layer that was read. Its base material is checked for null before
  // its name is compared, as it is a separate object from the first one's.
  static void ExpectSame(const GradedSimpleLayer& a, const GradedSimpleLayer& b) {
    EXPECT_EQ(a.exponent, b.exponent);
    EXPECT_EQ(a.sublayers, b.sublayers);
    EXPECT_EQ(a.variation, b.variation);
    EXPECT_EQ(a.displayWavelength, b.displayWavelength);
    EXPECT_EQ(a.bk, b.bk);
    EXPECT_EQ(a.ck, b.ck);
    EXPECT_EQ(a.symmetric, b.symmetric);
    EXPECT_EQ(a.variationMode, b.variationMode);
    EXPECT_EQ(a.indexDisplay, b.indexDisplay);
    ASSERT_NE(b.baseMaterial, nullptr);
    EXPECT_STREQ(a.baseMaterial->LayerName(), b.baseMaterial->LayerName());
  }
};

TEST_F(GradedSimpleFilesTest, TheModelBlockRoundTrips) {
  auto g = Full();
  const std::string text = ModelBlockText(*g);
  GradedSimpleLayer back;
  ReadBlockText(back, text);
  ExpectSame(*g, back);
  EXPECT_EQ(ModelBlockText(back), text);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(GradedSimpleFilesTest, AnOlderBlockHasBothModesOff) {
  GradedSimpleLayer back;
  // The leading 2.000000 marks the older form. Exponent, sublayer count and variation follow it,
  // and the modes read as 0 despite the ones that end the line.
  ReadBlockText(back, "\n\t2.000000\t1.5\t7\t10\t5000\t0\t0\t1\t1\t1\n\t''\t''");
  EXPECT_EQ(back.exponent, 1.5);
  EXPECT_EQ(back.sublayers, 7.0);
  EXPECT_EQ(back.variationMode, 0);
  EXPECT_EQ(back.indexDisplay, 0);
  EXPECT_EQ(back.baseMaterial, nullptr);
}

TEST_F(GradedSimpleFilesTest, AMissingBaseMaterialBecomesAPlaceholder) {
  GradedSimpleLayer back;
  ReadBlockText(back, "\n\t2.1\t1\t5\t10\t5000\t0\t0\t1\t1\t1\n\t'nosuchbase'\t''");
  ASSERT_NE(back.baseMaterial, nullptr);
  EXPECT_STREQ(back.baseMaterial->LayerName(), "Dummy for nosuchbase");
  bool told = false;
  for (const std::string& b : boxes)
    told = told || b.find("Could not open file: nosuchbase") != std::string::npos;
  EXPECT_TRUE(told) << (boxes.empty() ? "no box" : boxes[0]);
}

TEST_F(GradedSimpleFilesTest, TheMaterialFileRoundTrips) {
  auto g = Full();
  std::FILE* f = std::fopen(home_.file("simple.mat").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The title is written without a line end; what follows it is left to LayerWriteMaterialBlock.
  std::fputs("a simple graded material", f);
  LayerWriteMaterialBlock(*g, f);
  // The file must be closed before it is loaded, or buffered text might not have reached it yet.
  std::fclose(f);
  std::string name = "simple";
  std::unique_ptr<LayerBase> loaded(LoadMaterialFile(name, 0));
  auto* back = dynamic_cast<GradedSimpleLayer*>(loaded.get());
  // The loader returns a general layer, so the cast also proves that the file was recognised as
  // this kind.
  ASSERT_NE(back, nullptr);
  ExpectSame(*g, *back);
}

TEST_F(GradedSimpleFilesTest, TheEnvironmentSectionRoundTrips) {
  auto g = Full();
  GradedSimpleLayer back;
  // The target starts as a default layer, so the settings compared afterwards have to come from
  // the environment section.
  EXPECT_TRUE(EnvRoundTrip(*g, back));
  ExpectSame(*g, back);
}

}  // namespace
