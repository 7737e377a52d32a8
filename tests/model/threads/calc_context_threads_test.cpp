// Two threads, each with a calculation context of its own, compute the
// points of one model at the same time and get the pairs of one thread to
// the last bit: the point calculation writes only its context (under
// ThreadSanitizer any write to the shared model or data would be reported).
#include <cstring>
#include <thread>
#include <vector>

#include "tests/model/gen_calc_fixture.h"

namespace {

class CalcContextThreadsTest : public GenCalcTest {
 protected:
  // Model 1: a film on silicon under water (an ambient layer), averaged
  // over the bandwidth (the general route); model 2: two films in air (the
  // short route of Psi/Delta points). Points of Psi/Delta and reflectance
  // types, some with their own instrument types.
  void Sample() {
    Model& m = Build(0, {Layer({3.87, 0.02}, 0.0), Layer({1.46, 0.0}, 1000.0),
                         Layer({2.0, 0.1}, 30.0), Layer({1.33, 0.0}, 0.0)});
    m.options.AmbientOnTop = 1;
    m.options.NonIdealMode = 4;  // thickness non-uniformity, bandwidth and angle spread
    m.options.ThkUni = 3.0;
    m.options.BndWidth = 2.0;
    m.options.AngSprd = 0.5;
    ModelOptions_SetupAvgWindow(m.options);
    Build(1, {Layer({3.87, 0.02}, 0.0), Layer({1.46, 0.0}, 1000.0), Layer({2.0, 0.1}, 30.0)});
    int reflectance = -1;
    for (int t = 0; t < kDataTypeCount && reflectance < 0; ++t)
      if (DataTypes[t].typeClass == 3 && (DataTypes[t].sideMask & 15) == 1 &&
          !DataTypes[t].specialCalc)
        reflectance = t;
    EXPECT_GE(reflectance, 0);
    for (int k = 0; k < set_.numPoints; ++k) {
      DataPoint& p =
          Point(k, k % 3 == 2 ? reflectance : k % 3, 3000.0f + 300.0f * k, 55.0f + 1.5f * k);
      if (k % 4 == 1) p.ellipsometerType = 2;
    }
  }
  // The model of point k.
  static Model& ModelOf(int k) { return Models[k % 2]; }
};

TEST_F(CalcContextThreadsTest, TwoThreadsWithTheirOwnContextsGiveTheBitsOfOne) {
  Sample();
  PrepareModelsAndInvalidate(&Models[0]);
  PrepareModelsAndInvalidate(&Models[1]);
  const int n = set_.numPoints;
  std::vector<double> one(2 * static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    CalcGenPoint(&one[2 * static_cast<size_t>(k)], &ModelOf(k), &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
  }

  constexpr int kRounds = 20;
  std::vector<double> results[2];
  int failures[2] = {0, 0};
  auto work = [&](int t) {
    auto cx = std::make_unique<CalcContext>();
    CalcContext::MakePrivate(*cx);
    results[t].assign(one.size(), 0.0);
    for (int r = 0; r < kRounds; ++r)
      for (int i = 0; i < n; ++i) {
        // The threads walk the spectrum in opposite directions.
        const int k = t == 0 ? i : n - 1 - i;
        if (!CalcGenPoint(*cx, &results[t][2 * static_cast<size_t>(k)], &ModelOf(k), &set_, k, 0)
                 .ok())
          ++failures[t];
      }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(std::memcmp(results[t].data(), one.data(), one.size() * sizeof(double)), 0) << t;
  }
}

}  // namespace
