// A virtual-interface substrate of dynamic data: two passes, one per branch
// of its solution, and the pass closer to the measured pair wins.
#include <cmath>

#include "model/optics/virtual_layer.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kBranch0{15.0, 0.2};
constexpr Complex kBranch1{2.5, 3.0};

class TwoBranchLayer final : public VirtualLayer {
 public:
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = passFlag ? kBranch1 : kBranch0;
    Entry(0) = *out;
    return out;
  }
};

class VirtualInterfaceTest : public GenCalcBoxTest {
 protected:
  void SetUp() override {
    GenCalcBoxTest::SetUp();
    set_.mode = kModeDynamic;
  }
  // Psi and Delta of a bare substrate of the given epsilon (ordinary layer).
  void Plain(Complex eps, double* y) {
    owned_.push_back(std::make_unique<FixedEpsLayer>(eps));
    LayerBase* l = owned_.back().get();
    Build(1, {l});
    const int mode = set_.mode;
    set_.mode = 0;
    Calc(0, y, Models[1]);
    set_.mode = mode;
  }
};

TEST_F(VirtualInterfaceTest, ThePassNearerTheMeasurementWins) {
  Point(0, 0, 5000.0f, 70.0f);
  double a[2], b[2];
  Plain(kBranch0, a);
  Plain(kBranch1, b);
  ASSERT_GT(std::fabs(a[0] - b[0]), 1.0);

  auto vi = std::make_unique<TwoBranchLayer>();
  TwoBranchLayer* layer = vi.get();
  owned_.push_back(std::move(vi));
  Build(0, {layer});
  for (const double* target : {a, b}) {
    points_[0].value1 = static_cast<float>(target[0]);
    points_[0].value2 = static_cast<float>(target[1]);
    points_[0].sigma1 = points_[0].sigma2 = 0.01f;
    double y[2];
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0);
    EXPECT_NEAR(y[0], target[0], 1e-12);
    EXPECT_NEAR(y[1], target[1], 1e-9);
    EXPECT_EQ(layer->passFlag, 0);
    // The table keeps the entry of the winning branch.
    const Complex kept = target == a ? kBranch0 : kBranch1;
    EXPECT_EQ(layer->Entry(0).re, kept.re);
  }
  // With one branch only, the first pass is the result.
  layer->noBothBranches = 1;
  double y[2];
  Calc(0, y);
  EXPECT_NEAR(y[0], a[0], 1e-12);
}

TEST_F(VirtualInterfaceTest, RunningInterfaceScalesLayerOneByTheTimeStep) {
  auto vi = std::make_unique<TwoBranchLayer>();
  TwoBranchLayer* layer = vi.get();
  owned_.push_back(std::move(vi));
  layer->fixedLocation = 0;
  layer->noBothBranches = 1;
  IndexLayer* film = Layer({1.457, 0.0}, 2.0);  // Angstrom per second of growth
  Build(0, {layer, film});
  CalcCx().CycleLength = 2;
  for (int k = 0; k < 4; ++k) Point(k, 0, k % 2 ? 6000.0f : 5000.0f, 70.0f).time = 0.5f * k;
  double y[2];
  Calc(3, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(layer->referencePoint, 0);
  EXPECT_DOUBLE_EQ(layer->timeStep, 90.0);
  EXPECT_EQ(film->thickness, 2.0);

  // The same point with layer 1 fixed at 180 Angstrom, as an ordinary model.
  film->thickness = 180.0;
  layer->fixedLocation = 1;
  double fixed[2];
  Calc(3, fixed);
  EXPECT_NEAR(y[0], fixed[0], 1e-12);
  EXPECT_NEAR(y[1], fixed[1], 1e-12);

  Build(0, {layer});
  layer->fixedLocation = 0;
  Calc(3, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "Running-Virtual requires a Layer#1");
}

}  // namespace
