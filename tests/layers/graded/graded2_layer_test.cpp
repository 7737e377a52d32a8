// The second graded form: a coupled Cauchy layer graded towards a second
// one equals the explicit Cauchy layers its slices stand for (on both
// paths), a parameter driven by a profile of its own follows that profile,
// without a second material the layer is its first one cut into slices, the
// referenced layers are left as they were, and the files carry the layer
// there and back with a bad profile count refused.
#include "layers/graded/graded2_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/env_file.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "model/coupled_layer.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

const Complex kSi{3.87, 0.02};

// Folds an angle in degrees into (-180, 180], so two phases a whole turn apart compare as equal:
// 359.5 becomes -0.5, and -180 becomes 180.
double Wrap(double d) {
  while (d > 180.0) d -= 360.0;
  while (d <= -180.0) d += 360.0;
  return d;
}

// The graded layers reach a_ and b_ by reference, and Mixed works out the expected layers from the
// same two objects, so both sides of a comparison start from one set of parameters.
class Graded2Test : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGradedLayers();
    a_ = Own(new CauchyLayer(2));
    b_ = Own(new CauchyLayer(2));
    // Only A, B and kAmp are set apart; the other parameters keep what the constructor gave both
    // layers, so mixing leaves them unchanged.
    a_->A = 1.45, a_->B = 0.01, a_->kAmp = 0.01;
    b_->A = 2.05, b_->B = 0.03, b_->kAmp = 0.05;
  }
  void TearDown() override {
    // A failed ASSERT can leave a test between Begin and End, so the exchange is ended here too,
    // before the next test.
    EnvExchange_End();
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  template <class T>
  T* Own(T* layer) {
    // Keeps the layer until the fixture goes, so the raw pointer returned stays valid for the
    // whole test; it must come from new.
    owned_.emplace_back(layer);
    return layer;
  }
  // Builds an 800 thick layer with one profile running from 0 to 100 percent. Without `second`,
  // material2 stays unset.
  Graded2Layer* Graded(bool second, int perNode) {
    auto* g = Own(new Graded2Layer());
    auto* c1 = new CoupledLayer();
    c1->SetReference(a_);
    g->material1 = c1;
    if (second) {
      auto* c2 = new CoupledLayer();
      c2->SetReference(b_);
      g->material2 = c2;
    }
    ProfileLayer& p = *g->profiles[0];
    p.Settings().nodeCount = 2;
    p.Settings().slicesPerNode = perNode;
    // The end slices take the end nodes' values exactly: four slices stand at 0, 33.3, 66.7 and
    // 100 percent, two slices at 0 and 100.
    p.matchEnds = 1;
    p.values[0] = 0.0;
    // With two nodes the top one is still slot 7; the slots between are not set here.
    p.values[7] = 100.0;
    g->thickness = 800.0;
    return g;
  }
  // The explicit layer for a slice at x percent. The Cauchy parameters are interpolated, not the
  // optical constants: x = 100/3 gives A = 1.45 + 0.6/3 = 1.65. It reads a_ and b_ when called, so
  // they must hold their own values then.
  CauchyLayer* Mixed(double x, double thickness) {
    auto* l = Own(new CauchyLayer(2));
    auto mix = [x](double p, double q) { return p + x * (q - p) * 0.01; };
    l->A = mix(a_->A, b_->A), l->B = mix(a_->B, b_->B), l->C = mix(a_->C, b_->C);
    l->kAmp = mix(a_->kAmp, b_->kAmp), l->exponent = mix(a_->exponent, b_->exponent);
    l->bandEdge = mix(a_->bandEdge, b_->bandEdge);
    l->thickness = thickness;
    return l;
  }
  // The stacks are taken by value, so the film added for the anisotropic case stays out of the
  // caller's lists. Both get an equal film, which switches the path without adding a difference.
  void ExpectSame(std::vector<LayerBase*> one, std::vector<LayerBase*> two, bool aniso) {
    if (aniso) {
      one.push_back(Own(new AnisoTestLayer({1.5, 0.0}, 120.0)));
      two.push_back(Own(new AnisoTestLayer({1.5, 0.0}, 120.0)));
    }
    Build(0, one).options.EllipsometerType = 1;
    Build(1, two).options.EllipsometerType = 1;
    for (float wvl : {3650.0f, 5000.0f, 8200.0f}) {
      for (float angle : {55.0f, 70.0f}) {
        Point(0, 0, wvl, angle);
        double y0[2], y1[2];
        Calc(0, y0, Models[0]);
        // Read before model 1 is calculated, so it tells which path model 0, the graded stack,
        // took.
        EXPECT_EQ(CalcCx().StackAniso != 0, aniso);
        Calc(0, y1, Models[1]);
        ASSERT_EQ(FloatErrorFlag.load(), 0);
        EXPECT_NEAR(y0[0], y1[0], 1e-12) << wvl << " " << angle;
        // The second value is an angle, so only its difference modulo a whole turn counts.
        EXPECT_NEAR(Wrap(y0[1] - y1[1]), 0.0, 1e-12) << wvl << " " << angle;
      }
    }
  }
  CauchyLayer* a_ = nullptr;
  CauchyLayer* b_ = nullptr;
};

TEST_F(Graded2Test, GradedTowardsASecondLayerEqualsExplicitLayersOnBothPaths) {
  for (bool aniso : {false, true}) {
    Graded2Layer* g = Graded(true, 4);
    std::vector<LayerBase*> explicitLayers = {Layer(kSi, 0.0)};
    // Four slices share the thickness of 800, hence 200 each.
    for (double x : {0.0, 100.0 / 3.0, 200.0 / 3.0, 100.0})
      explicitLayers.push_back(Mixed(x, 200.0));
    ExpectSame({Layer(kSi, 0.0), g}, explicitLayers, aniso);
    // Compared exactly: the stored value itself must be back, not one recomputed with rounding.
    // The second pass also builds its expected layers from a_.
    EXPECT_EQ(a_->A, 1.45) << "restored";
    EXPECT_EQ(a_->kAmp, 0.01) << "restored";
  }
}

TEST_F(Graded2Test, AParameterDrivenByItsOwnProfileFollowsIt) {
  Graded2Layer* g = Graded(true, 2);
  g->profileCount = 2;
  ProfileLayer& p1 = *g->profiles[1];
  // Chain layer times 10000 plus the parameter's number.
  p1.profileIndex = 0 * 10000 + 0;  // A of the first chain layer
  p1.matchEnds = 1;
  p1.values[0] = 1.7;
  p1.values[7] = 1.9;
  CauchyLayer* bottom = Mixed(0.0, 400.0);
  CauchyLayer* top = Mixed(100.0, 400.0);
  // Only A leaves profile 0; B and kAmp keep the 0 and 100 percent mixtures that Mixed gave.
  bottom->A = 1.7;
  top->A = 1.9;
  ExpectSame({Layer(kSi, 0.0), g}, {Layer(kSi, 0.0), bottom, top}, false);
}

TEST_F(Graded2Test, WithoutASecondMaterialTheLayerIsItsFirstCutIntoSlices) {
  Graded2Layer* g = Graded(false, 5);
  CauchyLayer* same = Mixed(0.0, 800.0);
  ExpectSame({Layer(kSi, 0.0), g}, {Layer(kSi, 0.0), same}, false);
}

TEST_F(Graded2Test, TheDepthScanDrawsTheStaircaseOfTheGradedParameters) {
  Graded2Layer* g = Graded(true, 2);
  const double wvl = 5000.0;
  const Complex bottom = LayerEpsAt(CalcCx(), Mixed(0.0, 0.0), wvl);
  const Complex top = LayerEpsAt(CalcCx(), Mixed(100.0, 0.0), wvl);
  std::vector<std::pair<double, Complex>> points;
  double x = -1.0;
  Complex v;
  // The call with 1 starts the scan and those with 0 continue it. The call that returns nonzero
  // still delivers a point, so it is stored as well.
  int done = g->TensorComponentScan(CalcCx(), 1, 0, 0, 100.0, wvl, &x, &v);
  points.push_back({x, v});
  while (done == 0) {
    done = g->TensorComponentScan(CalcCx(), 0, 0, 0, 100.0, wvl, &x, &v);
    points.push_back({x, v});
  }
  ASSERT_EQ(points.size(), 4u);
  // Two slices over the scanned depth of 100 give each step both its ends, so 50 occurs twice:
  // first with the lower slice's value, then with the upper's.
  const double depth[4] = {0.0, 50.0, 50.0, 100.0};
  for (int i = 0; i < 4; ++i) {
    const Complex want = i < 2 ? bottom : top;
    EXPECT_NEAR(points[i].first, depth[i], 1e-12) << i;
    EXPECT_NEAR(points[i].second.re, want.re, 1e-12) << i;
    EXPECT_NEAR(points[i].second.im, want.im, 1e-12) << i;
  }
  EXPECT_EQ(a_->A, 1.45) << "restored";
}

TEST_F(Graded2Test, ProfilesShareTheFirstOnesSettingsAndParameters) {
  Graded2Layer g;
  g.profiles[0]->Settings().slicesPerNode = 9;
  EXPECT_EQ(g.profiles[13]->Settings().slicesPerNode, 9);
  EqnVarList_Set(&g.profiles[0]->equation.ownList, "Q", 2.0);
  EXPECT_EQ(EqnVarList_Count(g.profiles[5]->equation.parameters), 1);
  EXPECT_STREQ(g.profiles[4]->profileName, "Grade #4");
  double* address = nullptr;
  const char* name = nullptr;
  EXPECT_EQ(g.FitParmAddress(3, &address, &name), 1);
  // Addresses are compared, not values, so the fit parameter has to be the profile's own storage:
  // 3 is node position 3, 107 is node value 7 of profile 0, and 6000 is refused.
  EXPECT_EQ(address, &g.profiles[0]->Settings().positions[3]);
  EXPECT_EQ(g.FitParmAddress(107, &address, &name), 1);
  EXPECT_EQ(address, &g.profiles[0]->values[7]);
  EXPECT_STREQ(name, "NodeVal7p0");
  EXPECT_EQ(g.FitParmAddress(6000, &address, &name), 0);
}

TEST_F(Graded2Test, TheModelBlockAndEnvironmentSectionCarryTheLayer) {
  Graded2Layer g;
  g.profileCount = 3;
  g.reservedMode = 1;
  g.profiles[0]->Settings().slicesPerNode = 6;
  g.profiles[0]->Settings().nodeCount = 3;
  g.profiles[1]->profileIndex = 10002;
  g.profiles[2]->piecewise = 0;
  ParamEquation_SetText(&g.profiles[2]->equation, "Q*d");
  g.profiles[2]->profileIndex = 5;
  g.profiles[1]->values[3] = 7.5;
  EqnVarList_Set(&g.profiles[0]->equation.ownList, "Q", 2.0);
  auto same = [&](Graded2Layer& b) {
    EXPECT_EQ(b.profileCount, 3);
    EXPECT_EQ(b.reservedMode, 1);
    // Set through profile 0 but read through profile 2, so the sharing must hold in the layer read
    // back too.
    EXPECT_EQ(b.profiles[2]->Settings().slicesPerNode, 6);
    EXPECT_EQ(b.profiles[2]->Settings().nodeCount, 3);
    EXPECT_EQ(b.profiles[1]->profileIndex, 10002);
    EXPECT_EQ(b.profiles[2]->profileIndex, 5);
    EXPECT_EQ(b.profiles[2]->piecewise, 0);
    EXPECT_STREQ(b.profiles[2]->equation.textBuffer, "Q*d");
    EXPECT_NEAR(b.profiles[1]->values[3], 7.5, 1e-6);
    EXPECT_EQ(EqnVarList_Count(b.profiles[2]->equation.parameters), 1);
  };
  std::FILE* f = std::tmpfile();
  // The block starts with a line end, which completes this word to a line; fgets takes that line
  // off before the block is read.
  std::fputs("layer", f);
  LayerWriteModelBlock(g, f);
  std::rewind(f);
  char line[100];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  Graded2Layer fromBlock;
  LayerReadModelBlock(fromBlock, f);
  std::fclose(f);
  same(fromBlock);

  std::FILE* e = std::tmpfile();
  EnvExchange_Begin(e, 1);
  LayerEnvExchange(g, 1);
  ASSERT_TRUE(EnvOk());
  EnvExchange_End();
  std::rewind(e);
  Graded2Layer fromEnv;
  EnvExchange_Begin(e, 0);
  LayerEnvExchange(fromEnv, 1);
  EXPECT_TRUE(EnvOk());
  EnvExchange_End();
  std::fclose(e);
  same(fromEnv);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Graded2Test, ABadProfileCountIsRefused) {
  // The third number is the profile count: 21 is too many and 0 too few. Each refusal leaves the
  // count at 1 and raises one message box, two in all.
  for (const char* text : {"layer\n\t2.0 2 21\n\t''\t''\n\t''\n\t0\n", "layer\n\t2.0 2 0\n"}) {
    Graded2Layer g;
    std::FILE* f = std::tmpfile();
    std::fputs(text, f);
    std::rewind(f);
    char line[100];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    LayerReadModelBlock(g, f);
    std::fclose(f);
    EXPECT_EQ(g.readStatus, 1) << text;
    EXPECT_EQ(g.profileCount, 1);
  }
  EXPECT_EQ(boxes.size(), 2u);
}

}  // namespace
