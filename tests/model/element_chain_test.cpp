// The optical-system element chain: an identity element, an element that
// evaluates another model, and difference passes.
#include <cmath>
#include <cstring>
#include <limits>

#include "model/optics/element_chain.h"
#include "model/optics/opt_sys_layer.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kElementChainSi{3.875, 0.016};

// Gives the chain a fixed Mueller matrix. BeginPoint and EndPoint count their calls and then
// forward to OptSysLayer, so the base class still does its own work on angle, type and saved state
// while a test checks that the calls stay paired.
class ElementChainTestElement final : public OptSysLayer {
 public:
  // The tests pass 0 for a plain matrix element, 2 to evaluate Models[1], and negative codes to
  // split the chain into difference passes.
  explicit ElementChainTestElement(int code = 0, RMat4 m = MuellerIdentity()) : m_(m) {
    sampleModel = code;
    fixedToSystem = 0;
  }
  int BeginPoint(CalcContext& cx, float& angle, int& type, OptSysPointSave& saved) override {
    ++prepared;
    return OptSysLayer::BeginPoint(cx, angle, type, saved);
  }
  void EndPoint(CalcContext& cx, float& angle, int& type, const OptSysPointSave& saved) override {
    ++restored;
    OptSysLayer::EndPoint(cx, angle, type, saved);
  }
  RMat4 ElementMueller(CalcContext&) override { return m_; }
  int prepared = 0;
  int restored = 0;

 private:
  RMat4 m_;
};

class ChainTest : public GenCalcTest {
 protected:
  // owned_ keeps the element alive and the returned pointer is only borrowed, so the counters must
  // be read before owned_.clear().
  ElementChainTestElement* Element(int code = 0, RMat4 m = MuellerIdentity()) {
    auto e = std::make_unique<ElementChainTestElement>(code, m);
    ElementChainTestElement* raw = e.get();
    owned_.push_back(std::move(e));
    return raw;
  }
};

TEST_F(ChainTest, IdentityElementConvertsLikeAnIdealSample) {
  ElementChainTestElement* e = Element();
  Build(0, {Layer(kElementChainSi, 0), e});
  Point(0, 0, 5000.0f, 70.0f);
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  // The identity leaves p and s equal in amplitude and phase: tan Psi = 1 gives 45 degrees, and
  // Delta is 0.
  EXPECT_NEAR(y[0], 45.0, 1e-12);
  EXPECT_NEAR(y[1], 0.0, 1e-12);
  EXPECT_EQ(e->prepared, 1);
  EXPECT_EQ(e->restored, 1);
}

TEST_F(ChainTest, ElementEvaluatesTheModelItNames) {
  Model& plain = Build(1, {Layer(kElementChainSi, 0), Layer({1.457, 0.0}, 500.0)});
  Point(0, 0, 5000.0f, 65.0f);
  double expected[2];
  Calc(0, expected, plain);
  ASSERT_EQ(FloatErrorFlag.load(), 0);

  // sampleModel counts models from one, so 2 names Models[1], built above.
  Build(0, {Layer(kElementChainSi, 0), Element(2)});
  double y[2];
  Calc(0, y);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_NEAR(y[0], expected[0], 1e-10);
  EXPECT_NEAR(y[1], expected[1], 1e-10);
  // Evaluating through the element must leave the named model's options as they were.
  EXPECT_EQ(plain.options.BackRefl, 3.0);
  EXPECT_EQ(plain.options.NonIdealMode, 0);
}

TEST_F(ChainTest, EqualDifferencePassesGiveZero) {
  const RMat4 m = RMat4Set(1.0, -0.3, 0, 0, -0.3, 1.0, 0, 0, 0, 0, 0.8, 0.4, 0, 0, -0.4, 0.8);
  for (int code : {-998, -997, -990}) {
    // From the second round on this frees layers that Models[0] still points at, so Build must
    // replace the stack before anything walks it.
    owned_.clear();
    ElementChainTestElement* below = Element(0, m);
    ElementChainTestElement* split = Element(code);
    ElementChainTestElement* above = Element(0, m);
    Build(0, {Layer(kElementChainSi, 0), below, split, above});
    Point(0, 0, 5000.0f, 70.0f);
    // Starting from 5 shows that the zeros were computed and not left over.
    double y[2] = {5, 5};
    Calc(0, y);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << code;
    EXPECT_NEAR(y[0], 0.0, 1e-12) << code;
    EXPECT_NEAR(y[1], 0.0, 1e-12) << code;
    EXPECT_EQ(below->prepared, 1);
    EXPECT_EQ(above->prepared, 1);
    // The split only separates the passes, so it is not begun as an element itself.
    EXPECT_EQ(split->prepared, 0);
  }
}

TEST_F(ChainTest, AnElementGoesOntoThePathsAsItsProductWithTheIdentity) {
  // The chain's first element stands for its product with the identity
  // path, added onto a cleared sum: a -0 becomes +0, and an infinite or NaN
  // element spreads NaN across its row, as the product would.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RMat4 plain =
      RMat4Set(1.0, -0.25, 0, 0, -0.25, 1.0, 0, 0, 0, 0, 0.5, 0.75, 0, 0, -0.75, 0.5);
  const RMat4 negativeZeros = RMat4Set(1.0, -0.0, -0.0, -0.0, -0.0, -1.0, -0.0, -0.0, 0.0, -0.0,
                                       -2.0, 0.0, -0.0, -0.0, -0.0, -0.0);
  // Infinity times the identity's zeros is NaN, so row 0 is expected as NaN, inf, NaN, NaN: only
  // column 1 multiplies inf by 1.
  const RMat4 infinite = RMat4Set(1.0, inf, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0);
  const RMat4 notANumber = RMat4Set(1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, nan, 1.0, 0, 0, 0, 0, 1.0);
  for (const RMat4& m : {plain, negativeZeros, infinite, notANumber}) {
    owned_.clear();
    Build(0, {Layer(kElementChainSi, 0), Element(0, m)});
    Point(0, 0, 5000.0f, 70.0f);
    PrepareModelsForCalc(CalcCx(), &Models[0]);
    RMat4 got;
    ASSERT_TRUE(ElementChainMatrix(CalcCx(), &Models[0], &set_, 0, 1, 0, got));
    const RMat4 expected = RMat4Add(RMat4{}, RMat4Mul(m, MuellerIdentity()));
    // Bytes are compared because == would accept -0 for +0 and reject a matching NaN.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << m.m[1] << " " << m.m[9];
  }
}

}  // namespace
