// The qJ data types: the point calculation asks the Mueller-to-Jones
// conversion (installed at start-up) for its quality figure.
#include <cmath>

#include "core/float_error.h"
#include "data/mueller_jones.h"
#include "model/optics/calc_hooks.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kQjPointSi{3.875, 0.016};
constexpr Complex kQjPointOxide{1.457, 0.0};

class QjPointTest : public GenCalcBoxTest {
 protected:
  void TearDown() override {
    CalcHooks_ResetForTests();
    GenCalcBoxTest::TearDown();
  }
  void Compute(double* y) {
    Build(0, {Layer(kQjPointSi, 0), Layer(kQjPointOxide, 800.0)});
    Point(0, 196, 5000.0f, 70.0f);  // qJ
    Calc(0, y);
  }
};

TEST_F(QjPointTest, WithTheConversionInstalledAPureSampleHasQualityZero) {
  SetMuellerToJonesHook(&MuellerToJonesQualityFigure);
  double y[2] = {-1, -1};
  Compute(y);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  // A non-depolarising isotropic sample is exactly a Jones matrix.
  EXPECT_NEAR(y[0], 0.0, 1e-9);
  EXPECT_EQ(y[1], y[0]);
}

TEST_F(QjPointTest, WithoutTheConversionThePointFails) {
  double y[2] = {-1, -1};
  Compute(y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(FloatErrorFlag.load(), 1);
}

TEST(QjHook, TheInstalledRoutineGivesTheConversionsQuality) {
  // Half depolarised: no Jones matrix matches, so the quality is positive.
  RMat4 m{};
  m.m[0] = 1.0;
  m.m[5] = m.m[10] = m.m[15] = 0.5;
  SetMuellerToJonesHook(&MuellerToJonesQualityFigure);
  double q = -1.0;
  ASSERT_TRUE(MuellerToJonesQuality(TheCalcContext, 9, m, &q));
  EXPECT_GT(q, 0.1);
  EXPECT_DOUBLE_EQ(q, MuellerToJonesQualityFigure(9, m));
  CalcHooks_ResetForTests();
}

}  // namespace
