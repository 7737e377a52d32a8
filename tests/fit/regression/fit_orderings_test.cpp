// Data-point orderings by the configurable key list and the fixed orders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/fit/regression/fit_fixture.h"

namespace {

// Checks the sign the comparers return and the order the sorts give on small hand-made points. P
// zeroes a point and sets the five fields that the cases vary, and Keys turns a short list into
// the fixed-size key array that the comparer and the index sort share.
DataPoint P(float wvl, float angle, int type = 0, int ellipsometer = 0, float time = 0.0f) {
  DataPoint p{};
  p.wvl = wvl;
  p.angle = angle;
  p.type = type;
  p.ellipsometerType = static_cast<std::uint8_t>(ellipsometer);
  p.time = time;
  return p;
}

class FitOrderings : public FitFixture {
 protected:
  static DataPointKeys Keys(std::vector<int> k) {
    DataPointKeys keys{};
    // Places past the end of the list are filled with 0, and keys beyond kDataPointKeys are
    // dropped.
    for (int i = 0; i < kDataPointKeys; ++i)
      keys[i] = i < static_cast<int>(k.size()) ? k[static_cast<std::size_t>(i)] : 0;
    return keys;
  }
};

TEST_F(FitOrderings, KeyListCases) {
  struct Case {
    std::vector<int> keys;
    DataPoint a, b;
    int expected;
  };
  // Key 1 compares the wavelength and -2 the angle from high to low, so 75 sorts before 70 and a
  // tie passes to the next key. A NaN wavelength counts as equal. In the last case the points
  // differ only in time, so the leading 0 does not end the list.
  const Case cases[] = {
      {{1}, P(5000, 70, 3), P(5000, 75, 1), 0},
      {{1}, P(4000, 75), P(5000, 70), -1},
      {{-2, 1}, P(5000, 75), P(4000, 70), -1},
      {{-2, 1}, P(5000, 70), P(4000, 70), 1},
      {{5}, P(5000, 70, 3, 9), P(5000, 70, 4, 0), -1},
      {{5}, P(5000, 70, 3, 9), P(5000, 70, 3, 2), 1},
      {{8}, P(5000, 70, 3, 9), P(5000, 70, 3, 2), 0},
      {{1}, P(std::nanf(""), 70), P(5000, 70), 0},
      {{0, 12, 17, 3}, P(5000, 70, 0, 0, 2), P(5000, 70, 0, 0, 1), 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const DataPointKeys keys = Keys(cases[i].keys);
    EXPECT_EQ(DataPointKeyCompare(keys, cases[i].a, cases[i].b), cases[i].expected) << "case " << i;
    // Swapping the points must flip the sign, or a sort could not rely on the comparer.
    EXPECT_EQ(DataPointKeyCompare(keys, cases[i].b, cases[i].a), -cases[i].expected)
        << "case " << i;
  }
}

TEST_F(FitOrderings, SortingIndicesAndTheFixedOrders) {
  std::vector<DataPoint> pts = {P(5000, 75), P(4000, 70), P(4000, 75), P(5000, 70)};
  std::vector<int> index = {0, 1, 2, 3};
  DataPointIndexSort(index.data(), 4, pts.data(), Keys({-2, 1}));
  // Angle 75 comes first, then 70, each by rising wavelength. Only index is reordered, so pts
  // serves the next sorts unchanged.
  EXPECT_EQ(index, (std::vector<int>{2, 0, 1, 3}));
  // Points equal under the keys keep their order, whichever it was: the
  // merit's groups and sums follow it.
  index = {3, 0, 1, 2};
  DataPointIndexSort(index.data(), 4, pts.data(), Keys({1}));
  EXPECT_EQ(index, (std::vector<int>{1, 2, 3, 0}));
  index = {2, 1, 0, 3};
  DataPointIndexSort(index.data(), 4, pts.data(), Keys({1}));
  EXPECT_EQ(index, (std::vector<int>{2, 1, 0, 3}));
  std::qsort(pts.data(), pts.size(), sizeof(DataPoint), DataPointCompare);
  EXPECT_EQ(pts[0].wvl, 4000.0f);
  EXPECT_EQ(pts[0].angle, 70.0f);
  // The angle leads here: 4000 and 5000 at angle 70 come before both points at 75.
  EXPECT_EQ(pts[1].wvl, 5000.0f);
  EXPECT_EQ(pts[3].angle, 75.0f);
  DataPoint a = P(5000, 75), b = P(4000, 70);
  EXPECT_EQ(DataPointCompareNoAngle(&a, &b), 1);
  const double x = 1.0, y = 2.0;
  EXPECT_EQ(CompareDoubleAsc(&x, &y), -1);
}

}  // namespace
