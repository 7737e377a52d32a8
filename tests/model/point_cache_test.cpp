// The point-result cache: a result is reused only for the model, wavelength,
// angle, time, stamp and preparation it was computed for.
#include <cmath>

#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kPointCacheSi{3.875, 0.016};
constexpr Complex kPointCacheOxide{1.457, 0.0};
constexpr Complex kGlass{1.5, 0.0};

class PointCacheTest : public GenCalcTest {
 protected:
  // The value of point 0 for model m with the cache spoiled first.
  void Uncached(Model& m, double* y) {
    InvalidateCalcCache(CalcCx());
    CalcGenPoint(y, &m, &set_, 0, 0);
  }
};

// Two models after one preparation, alternately at the same wavelength,
// angle, time and stamp (a multi-model fit): each keeps its own result.
TEST_F(PointCacheTest, TwoModelsAtTheSamePointNeverShareAResult) {
  ModelsInUseCount = 2;
  Model& oxide = Build(0, {Layer(kPointCacheSi, 0), Layer(kPointCacheOxide, 1000.0)});
  Model& glass = Build(1, {Layer(kGlass, 0)});
  Point(0, 0, 6328.0f, 70.0f);  // Psi, Delta
  double wantOxide[2], wantGlass[2];
  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  Uncached(oxide, wantOxide);
  Uncached(glass, wantGlass);
  ASSERT_EQ(FloatErrorFlag.load(), 0);
  ASSERT_GT(std::fabs(wantOxide[0] - wantGlass[0]), 1.0);  // the models differ

  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  for (int round = 0; round < 3; ++round) {
    double y[2];
    CalcGenPoint(y, &oxide, &set_, 0, 0);
    EXPECT_EQ(y[0], wantOxide[0]) << round;
    EXPECT_EQ(y[1], wantOxide[1]) << round;
    CalcGenPoint(y, &glass, &set_, 0, 0);
    EXPECT_EQ(y[0], wantGlass[0]) << round;
    EXPECT_EQ(y[1], wantGlass[1]) << round;
  }
}

// The same model at the same point again is served from the cache, with the
// value of the full calculation.
TEST_F(PointCacheTest, RepeatedPointOfOneModelIsServedFromTheCache) {
  Model& m = Build(0, {Layer(kPointCacheSi, 0), Layer(kPointCacheOxide, 1000.0)});
  Point(0, 0, 6328.0f, 70.0f);
  double want[2], y[2];
  PrepareModelsAndInvalidate(CalcCx(), &m);
  Uncached(m, want);
  CalcGenPoint(y, &m, &set_, 0, 0);
  EXPECT_EQ(CalcCx().ResultIsCached, 1);
  EXPECT_EQ(y[0], want[0]);
  EXPECT_EQ(y[1], want[1]);
}

}  // namespace
