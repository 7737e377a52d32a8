// The graded layer's profile expansion, fit parameters and option keys: the
// sublayer tables of node and equation profiles, the crossed-node and
// raised-first-node mends, the zero-thickness step, the depth scan, the fit
// parameter numbering and the keys' checks.
#include "layers/graded/graded_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "layers/dispersion/dispersion_layers.h"
#include "layers/graded/graded_layers.h"
#include "model/optics/calc_context.h"
#include "model/layer_kinds.h"
#include "tests/model/gen_calc_fixture.h"
#include "tests/model/test_model_env.h"

namespace {

// Exercises a graded layer directly, without files. Expand() starts a new calculation pass, asks
// the layer for its sublayer table and copies it, and the parameterized expansion suites compare
// the copy with worked depths and values. Further tests cover the depth scan, fit parameters,
// option keys, validation and the switch between nodes and equations. Most calculations share the
// context from CalcCx(), whose serial decides when Graded_ExpandProfile() rebuilds its table.
struct Sublayer {
  // The depth is where the sublayer ends, as a fraction of the layer counted from the bottom, not
  // its thickness: after a depth of 0.4, a depth of 0.7 means a sublayer 0.3 thick.
  double depth, x;
};

class GradedLayerTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    LayerKinds_ResetForTests();
    RegisterDispersionLayers();
    RegisterGradedLayers();
  }
  void TearDown() override {
    LayerKinds_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  // The expansion of a new calculation pass.
  std::vector<Sublayer> Expand(GradedLayer& g) {
    // Without a new serial the layer would hand back the table of an earlier call, even after its
    // nodes changed.
    ++CalcCx().CalcSerial;
    const GradedExpansion* e = g.Graded_ExpandProfile(CalcCx());
    std::vector<Sublayer> out;
    if (e == nullptr) return out;
    for (int i = 0; i < e->count; ++i) out.push_back({e->depth[i], e->x[i]});
    return out;
  }
  static void SetNodes(GradedLayer& g, std::vector<double> pos, std::vector<double> val, int m) {
    const int n = static_cast<int>(pos.size());
    g.nodeCount = n;
    g.slicesPerNode = m;
    for (int j = 0; j < n; ++j) {
      // The last of several nodes goes to the top row, not to the next free one: positions 0, 40,
      // 100 fill rows 0, 1 and kTopRow. A single node stays in row 0.
      const int row = j == n - 1 && n > 1 ? GradedLayer::kTopRow : j;
      g.nodePos[row] = pos[static_cast<size_t>(j)];
      g.nodeValue[0][row] = val[static_cast<size_t>(j)];
    }
  }
};

struct ExpansionCase {
  const char* name;
  std::vector<double> pos, val;
  int perNode;
  std::vector<Sublayer> want;
};

class GradedExpansionCases : public GradedLayerTest,
                             public ::testing::WithParamInterface<ExpansionCase> {};

TEST_P(GradedExpansionCases, GiveTheirSublayers) {
  const ExpansionCase& c = GetParam();
  GradedLayer g;
  SetNodes(g, c.pos, c.val, c.perNode);
  const std::vector<Sublayer> got = Expand(g);
  ASSERT_EQ(got.size(), c.want.size());
  double prev = 0.0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].depth, c.want[i].depth, 1e-14) << i;
    EXPECT_NEAR(got[i].x, c.want[i].x, 1e-12) << i;
    EXPECT_GE(got[i].depth, prev) << "no negative sublayer " << i;
    prev = got[i].depth;
  }
}

// With m slices per node, n > 1 nodes give (n - 1) * m sublayers; for m > 1 the values run from
// one node's to the next, both included. In ThreeNodesTwoSlices the segment from 0 to 40 % ends
// its halves at 0.2 and 0.4, with values 0 and 80. RaisedFirstNode halves 20 to 100 % at 60 %, and
// its first sublayer reaches down to 0. In CrossedNodes the node at 30 % counts as 70 %, which
// leaves the second sublayer empty.
INSTANTIATE_TEST_SUITE_P(
    Nodes, GradedExpansionCases,
    ::testing::Values(
        // One node: one sublayer with row 0's value, whatever the others hold.
        ExpansionCase{"OneNode", {30.0}, {42.0}, 5, {{1.0, 42.0}}},
        ExpansionCase{"TwoNodesFiveSlices",
                      {0.0, 100.0},
                      {0.0, 100.0},
                      5,
                      {{0.2, 0.0}, {0.4, 25.0}, {0.6, 50.0}, {0.8, 75.0}, {1.0, 100.0}}},
        ExpansionCase{"ThreeNodesTwoSlices",
                      {0.0, 40.0, 100.0},
                      {0.0, 80.0, 30.0},
                      2,
                      {{0.2, 0.0}, {0.4, 80.0}, {0.7, 80.0}, {1.0, 30.0}}},
        // One slice per node: each segment takes its start node's value.
        ExpansionCase{"OneSlicePerNode",
                      {0.0, 50.0, 100.0},
                      {10.0, 20.0, 30.0},
                      1,
                      {{0.5, 10.0}, {1.0, 20.0}}},
        // Mend: a first node above 0 % no longer loses the part below it
        // from the optics; that part takes the first node's value.
        ExpansionCase{"RaisedFirstNode", {20.0, 100.0}, {5.0, 45.0}, 2, {{0.6, 5.0}, {1.0, 45.0}}},
        // Mend: crossed positions (fitted one by one) give empty sublayers,
        // never negative ones.
        ExpansionCase{"CrossedNodes",
                      {0.0, 70.0, 30.0, 100.0},
                      {0.0, 10.0, 20.0, 30.0},
                      1,
                      {{0.7, 0.0}, {0.7, 10.0}, {1.0, 20.0}}},
        ExpansionCase{
            "NodeAbove100", {0.0, 140.0, 100.0}, {0.0, 10.0, 20.0}, 1, {{1.0, 0.0}, {1.0, 10.0}}}),
    [](const ::testing::TestParamInfo<ExpansionCase>& i) { return std::string(i.param.name); });

struct EquationCase {
  const char* name;
  const char* text;
  int slices;
  std::vector<double> x;
};

class GradedEquationCases : public GradedLayerTest,
                            public ::testing::WithParamInterface<EquationCase> {};

// The variable d is i / (slices - 1), from 0 at the bottom slice to 1 at the top, while the depth
// is the slice's upper end. The second of ten slices has d = 1/9, so 100*d is 11.11, and ends at
// 0.2. A single slice uses d = 0.
TEST_P(GradedEquationCases, EvaluateEachSliceFromBottomToTop) {
  const EquationCase& c = GetParam();
  GradedLayer g;
  g.nodal = 0;
  // A result of 1 means that the key is known, not that its value was accepted, so the test also
  // checks at its end that no message box came up.
  ASSERT_EQ(g.SetOptionKey("eqn0", c.text), 1);
  g.slices = c.slices;
  const std::vector<Sublayer> got = Expand(g);
  ASSERT_EQ(got.size(), c.x.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].depth, (i + 1.0) / c.slices, 1e-14) << i;
    EXPECT_NEAR(got[i].x, c.x[i], 1e-12) << i;
  }
  EXPECT_TRUE(boxes.empty());
}

// Needs n of at least 2, because it divides by n - 1; the one-slice case lists its value directly.
// Ramp(5, 2.0, 4.0) gives 2, 2.5, 3, 3.5, 4.
std::vector<double> Ramp(int n, double a, double b) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(a + (b - a) * i / (n - 1));
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Equations, GradedEquationCases,
    ::testing::Values(EquationCase{"TenSlicesOf100d", "100*d", 10, Ramp(10, 0.0, 100.0)},
                      EquationCase{"OneSlice", "100*d+7", 1, {7.0}},
                      EquationCase{"RangeMapped", "2 + (4 - (2))*.01*(100*d)", 5,
                                   Ramp(5, 2.0, 4.0)}),
    [](const ::testing::TestParamInfo<EquationCase>& i) { return std::string(i.param.name); });

TEST_F(GradedLayerTest, TheExpansionKeepsUntilTheSerialAdvances) {
  GradedLayer g;
  SetNodes(g, {0.0, 100.0}, {0.0, 100.0}, 5);
  ++CalcCx().CalcSerial;
  const GradedExpansion* e = g.Graded_ExpandProfile(CalcCx());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 5);
  g.slicesPerNode = 2;
  // The change to slicesPerNode is not seen within the same pass, so the table keeps its five
  // sublayers.
  EXPECT_EQ(g.Graded_ExpandProfile(CalcCx())->count, 5);
  ++CalcCx().CalcSerial;
  EXPECT_EQ(g.Graded_ExpandProfile(CalcCx())->count, 2);
}

TEST_F(GradedLayerTest, ZeroSlicesOfAnEquationFailThePoint) {
  GradedLayer g;
  g.nodal = 0;
  g.slices = 0;
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  StartPointStatus(*cx);
  // Callers must be ready for a null table; the failure and its reason are left in the context
  // that was passed in.
  EXPECT_EQ(g.Graded_ExpandProfile(*cx), nullptr);
  EXPECT_EQ(cx->PointStatus, 1);
  EXPECT_STREQ(cx->PointReason, "Invalid number of sublayers for grade profile.");
}

TEST_F(GradedLayerTest, AZeroThicknessContributesNothing) {
  GradedLayer g;
  g.material1 = new IndexLayer({1.5, 0.0}, 0.0);
  g.material2 = new IndexLayer({2.0, 0.0}, 0.0);
  CalcContext& cx = CalcCx();
  EXPECT_EQ(g.LayerTransfer4x4(cx, 0, 0.0), 0.0);
  EXPECT_EQ(g.LayerTransfer4x4(cx, 1, 0.0), 0.0);
}

TEST_F(GradedLayerTest, TheDepthScanDrawsTheStaircase) {
  GradedLayer g;
  g.material1 = new IndexLayer({1.5, 0.0}, 0.0);
  g.material2 = new IndexLayer({2.0, 0.0}, 0.0);
  g.emaModel = 2;  // linear: epsilon moves straight with the fraction
  // One sublayer: exactly two points, (0, value) and (s, value).
  double x = -1.0;
  Complex v;
  // A second argument of 1 starts the scan and already delivers the first point; 0 asks for the
  // next. The result 1 comes together with the last point, so that point still has to be used.
  EXPECT_EQ(g.TensorComponentScan(CalcCx(), 1, 0, 0, 100.0, 5000.0, &x, &v), 0);
  EXPECT_EQ(x, 0.0);
  EXPECT_NEAR(v.re, 2.25, 1e-12);
  EXPECT_EQ(g.TensorComponentScan(CalcCx(), 0, 0, 0, 100.0, 5000.0, &x, &v), 1);
  EXPECT_EQ(x, 100.0);
  // Two nodes, two slices: four points.
  SetNodes(g, {0.0, 100.0}, {0.0, 100.0}, 2);
  std::vector<std::pair<double, double>> points;
  // The nodes changed without a new serial, yet four points are expected, so starting a scan has
  // to pick up the new profile by itself.
  int done = g.TensorComponentScan(CalcCx(), 1, 0, 0, 100.0, 5000.0, &x, &v);
  points.push_back({x, v.re});
  while (done == 0) {
    done = g.TensorComponentScan(CalcCx(), 0, 0, 0, 100.0, 5000.0, &x, &v);
    points.push_back({x, v.re});
  }
  ASSERT_EQ(points.size(), 4u);
  const double want[4][2] = {{0.0, 2.25}, {50.0, 2.25}, {50.0, 4.0}, {100.0, 4.0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(points[i].first, want[i][0], 1e-12) << i;
    EXPECT_NEAR(points[i].second, want[i][1], 1e-12) << i;
  }
  EXPECT_EQ(g.ema.Constituent[0], nullptr) << "the mixture holds no material outside a grade";
}

TEST_F(GradedLayerTest, FitParametersAreNumberedByProfileCategoryAndItem) {
  GradedLayer g;
  EqnVarList_Set(g.equations[1].parameters, "Amp", 3.5);
  double* address = nullptr;
  const char* name = nullptr;
  // A number is 2000 * profile + 100 * category + item, with category 0 for node positions, 1 for
  // node values and 2 for equation parameters. So 4102 is row 2 of the values of profile 2, and
  // 2200 is the first equation parameter of profile 1.
  EXPECT_EQ(g.FitParmAddress(3, &address, &name), 1);
  EXPECT_EQ(address, &g.nodePos[3]);
  EXPECT_STREQ(name, "NodePos3");
  EXPECT_EQ(g.FitParmAddress(107, &address, &name), 1);
  EXPECT_EQ(address, &g.nodeValue[0][7]);
  EXPECT_STREQ(name, "NodeVal7");
  EXPECT_EQ(g.FitParmAddress(4102, &address, &name), 1);
  EXPECT_EQ(address, &g.nodeValue[2][2]);
  EXPECT_STREQ(name, "NodeVal2p2");
  EXPECT_EQ(g.FitParmAddress(2200, &address, &name), 1);
  EXPECT_STREQ(name, "Amp");
  EXPECT_EQ(*address, 3.5);
  // Cleared because 108, which would be row 8, returns 1 without writing the address. A caller has
  // to check the pointer as well as the result. 6000 would be a fourth profile and returns 0.
  address = nullptr;
  EXPECT_EQ(g.FitParmAddress(108, &address, &name), 1);
  EXPECT_EQ(address, nullptr) << "past the last item";
  EXPECT_EQ(g.FitParmAddress(6000, &address, &name), 0);
  float lo = -1e8f, hi = 1e8f, step = 0.0f;
  g.FitParmRange(5, &lo, &hi, &step);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 100.0f);
  g.FitParmRange(2101, &lo, &hi, &step);
  EXPECT_EQ(lo, -200.0f);
  EXPECT_EQ(hi, 200.0f);
}

// Mend: counts from keys are checked before use; a bad key changes nothing.
struct KeyCase {
  const char* key;
  const char* value;
  int nodes, perNode, slices, model;
  bool box;
};

class GradedKeyCases : public GradedLayerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GradedKeyCases, SetOrRefuse) {
  const KeyCase& c = GetParam();
  GradedLayer g;
  EXPECT_EQ(g.SetOptionKey(c.key, c.value), 1);
  EXPECT_EQ(g.nodeCount, c.nodes);
  EXPECT_EQ(g.slicesPerNode, c.perNode);
  EXPECT_EQ(g.slices, c.slices);
  EXPECT_EQ(g.emaModel, c.model);
  EXPECT_EQ(!boxes.empty(), c.box);
}

// The key slices sets both slicesPerNode and slices, and NODES shows that case does not matter.
// Refused counts raise a box, whereas a mixing type of 7 is dropped without one and the model
// stays 2.
INSTANTIATE_TEST_SUITE_P(Keys, GradedKeyCases,
                         ::testing::Values(KeyCase{"nodes", "3", 3, 5, 10, 2, false},
                                           KeyCase{"NODES", "8", 8, 5, 10, 2, false},
                                           KeyCase{"nodes", "9", 1, 5, 10, 2, true},
                                           KeyCase{"nodes", "0", 1, 5, 10, 2, true},
                                           KeyCase{"slices", "2", 1, 2, 2, 2, false},
                                           KeyCase{"slices", "0", 1, 5, 10, 2, true},
                                           KeyCase{"slices", "501", 1, 5, 10, 2, true},
                                           KeyCase{"type", "7", 1, 5, 10, 2, false},
                                           KeyCase{"type", "0", 1, 5, 10, 0, false}));

TEST_F(GradedLayerTest, AParamKeyWithoutACoupledFirstMaterialChangesNothing) {
  GradedLayer g;
  g.material1 = new IndexLayer({1.5, 0.0}, 0.0);
  // The key counts as recognized, unlike the last one in this test, but with a plain IndexLayer as
  // first material the index stays at -1 without a message.
  EXPECT_EQ(g.SetOptionKey("param1", "A"), 1);
  EXPECT_EQ(g.paramIndex2, -1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(g.SetOptionKey("unknown", "1"), 0);
}

TEST_F(GradedLayerTest, ValidationNamesWhatIsMissing) {
  GradedLayer g;
  EXPECT_STREQ(g.ValidateLayer(), "Must specify two materials");
  g.gradeKind = GradedLayer::kGradeAlloy;
  EXPECT_STREQ(g.ValidateLayer(), "Must specify an alloy material");
  g.gradeKind = GradedLayer::kGradeParametric;
  // Two plain materials get past a check for missing ones, so the message is about coupling. The
  // same pair then satisfies the EMA kind, where null means valid.
  g.material1 = new IndexLayer({1.5, 0.0}, 0.0);
  g.material2 = new IndexLayer({1.5, 0.0}, 0.0);
  EXPECT_STREQ(g.ValidateLayer(), "The parametric graded layer requires two coupled layers");
  g.gradeKind = GradedLayer::kGradeEma;
  EXPECT_EQ(g.ValidateLayer(), nullptr);
  g.nodal = 0;
  ParamEquation_SetText(&g.equations[0], "100*(");
  EXPECT_STREQ(g.ValidateLayer(), "Error in Default grade equation.");
}

// Switching between nodes and equations takes every fit parameter of the
// layer out of the fit list, those of the other mode too; other layers'
// stay.
TEST_F(GradedLayerTest, TheModeSwitchRemovesTheLayersFitParameters) {
  TestFitList list;
  list.Install();
  CurrentModelIndex = 0;
  // The layer object is not told its place in the model here, so the command has to find its fit
  // entries through these globals; the index matches the first argument of the entries meant for
  // it.
  CurrentLayerIndex = 1;
  // 101 is a node value, 3 a node position, and 200 and 2201 are equation parameters of profiles 0
  // and 1, so both modes have entries before the switch.
  for (int parm : {101, 3, 200, 2201}) list.AddRemoveDefault(1, 1, parm, 0, 1);
  list.AddRemoveDefault(2, 1, 101, 0, 1);
  list.AddRemoveDefault(1, 3, 0, 0, 1);  // the thickness
  ASSERT_EQ(list.entries.size(), 6u);
  GradedLayer g;
  LayerDialog dialog(g);  // not shown: the commands' fit-list side alone
  EXPECT_EQ(g.LayerDialogCommand(dialog, 291, 0), 1);
  EXPECT_EQ(g.nodal, 0);
  // Six entries shrink to one: the thickness entry of layer 1 goes as well, while layer 2 keeps
  // its own although it has the same parameter number 101.
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].layer, 2);
  // The same mode again changes nothing.
  list.AddRemoveDefault(1, 1, 200, 0, 1);
  EXPECT_EQ(g.LayerDialogCommand(dialog, 291, 0), 1);
  EXPECT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(g.LayerDialogCommand(dialog, 290, 0), 1);
  EXPECT_EQ(g.nodal, 1);
  EXPECT_EQ(list.entries.size(), 1u);
  list.Uninstall();
  CurrentLayerIndex = 0;
}

}  // namespace
