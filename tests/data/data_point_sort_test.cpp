// The data-point sort keys: the comparator's key rules, a shuffled set in
// Python's order of the same tuples, and sorts that stay whole with NaN
// ties.
#include "data/data_point_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "data/data_set.h"
#include "tests/support/test_paths.h"

namespace {

// Fields not given are zero, so two such points tie on every key the case does not set.
DataPoint Point(float wvl, float angle = 0.0f, int type = 0) {
  DataPoint p{};
  p.wvl = wvl;
  p.angle = angle;
  p.type = type;
  return p;
}

// One comparison: the keys in order of priority, two points, and the sign expected for a against
// b.
struct KeyCase {
  const char* what;
  std::vector<int> keys;
  DataPoint a, b;
  int expected;
};

TEST(DataPointSort, KeyRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The code and the sub-class point in opposite directions, 1 before 2 but 9 after 1, so the
  // result shows which is compared first. The two file stamps below are opposed in the same way.
  DataPoint code1 = Point(0), code2 = Point(0);
  code1.type = 1;
  code1.ellipsometerType = 9;
  code2.type = 2;
  code2.ellipsometerType = 1;
  DataPoint cls1 = Point(0), cls2 = Point(0);
  cls1.fileStamp1 = 5;
  cls1.fileStamp2 = 0;
  cls2.fileStamp1 = 4;
  cls2.fileStamp2 = 200;
  DataPoint on = Point(0), off = Point(0), big = Point(0);
  on.selected = 1;
  // As a signed byte 200 would be -56 and sort before 1; the last case expects it after.
  big.selected = 200;
  const std::vector<KeyCase> cases = {
      {"all keys 0", {}, Point(1), Point(2), 0},
      {"first key 0 passes on", {0, 1}, Point(1), Point(2), -1},
      {"zero second key ends", {1, 0, 2}, Point(1, 10), Point(1, 20), 0},
      {"13 passed over", {1, 13, 2}, Point(1, 10), Point(1, 20), -1},
      {"99 passed over", {1, 99, 2}, Point(1, 30), Point(1, 20), 1},
      {"-2 descending", {-2}, Point(1, 30), Point(1, 20), -1},
      {"code before sub-class", {5}, code1, code2, -1},
      {"class chain", {7}, cls1, cls2, 1},
      {"NaN ties, next key decides", {1, 2}, Point(nan, 1), Point(5, 2), -1},
      {"NaN ties descending", {-1, -2}, Point(5, 1), Point(nan, 2), 1},
      {"signed code", {8}, Point(0, 0, -1), Point(0, 0, 1), -1},
      {"signed code descending", {-8}, Point(0, 0, -1), Point(0, 0, 1), 1},
      {"enabled first", {-10}, on, off, -1},
      {"unsigned bytes", {10}, big, on, 1},
  };
  for (const KeyCase& c : cases) {
    std::vector<int> keys = c.keys;
    // Filling up with zeros overwrites the whole global key array, so no key of the previous case
    // stays behind.
    keys.resize(kDataPointSortKeyCount, 0);
    std::copy(keys.begin(), keys.end(), DataPointSortKeys);
    EXPECT_EQ(DataPointCompareByKey(&c.a, &c.b), c.expected) << c.what;
    // Swapping the points must turn the sign round, and a tie must stay a tie.
    EXPECT_EQ(DataPointCompareByKey(&c.b, &c.a), -c.expected) << c.what;
  }
}

TEST(DataPointSort, ShuffledSetInPythonsOrder) {
  std::ifstream in(zt::SourceDir() + "/tests/data/fixtures/data_point_sort.txt");
  ASSERT_TRUE(in);
  std::vector<DataPoint> points;
  std::string word;
  // Each record is started by reading a word, because the next item may be a number or the word
  // "order" that ends the points.
  while (in >> word && word != "order") {
    DataPoint p{};
    p.wvl = std::stof(word);
    int subclass = 0;
    in >> p.time >> p.stamp >> p.angle >> p.type >> subclass;
    // Read through an int, since the stream would take a one-byte field as a character rather than
    // a number.
    p.ellipsometerType = static_cast<std::uint8_t>(subclass);
    p.value1 = static_cast<float>(points.size());  // its original position
    points.push_back(p);
  }
  std::vector<int> order;
  for (int i; in >> i;) order.push_back(i);
  ASSERT_EQ(order.size(), points.size());
  DataPointSetSortKeys({1, 3, 4, 2, 5});
  std::vector<DataPoint> sorted = points;
  ASSERT_TRUE(DataPointSortByKey(sorted.data(), static_cast<int>(sorted.size())));
  std::vector<int> idx(points.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
  // The index sort moves only the indices and looks the points up through this global, so it must
  // be set to the unsorted points first. It is cleared afterwards because it points into a local
  // vector.
  DataPointSortBase = points.data();
  ASSERT_TRUE(DataPointIndexSortByKey(idx.data(), static_cast<int>(idx.size())));
  DataPointSortBase = nullptr;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // value1 carries the original position along, so the sorted points and the sorted indices can
    // be checked against the same list.
    EXPECT_EQ(static_cast<int>(sorted[i].value1), order[i]) << i;
    EXPECT_EQ(idx[i], order[i]) << i;
  }
}

// NaN ties make no strict weak ordering; the sort still keeps every point
// once and orders the points around which the NaNs do not lie.
TEST(DataPointSort, NanTiesKeepEveryPoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<DataPoint> points;
  for (int i = 0; i < 1000; ++i) {
    // Every seventh point is NaN. The others get distinct values in mixed order, since 7919 and
    // 1000 have no common factor.
    DataPoint p = Point(i % 7 == 0 ? nan : static_cast<float>((i * 7919) % 1000));
    p.value1 = static_cast<float>(i);
    points.push_back(p);
  }
  DataPointSetSortKeys({1});
  ASSERT_TRUE(DataPointSortByKey(points.data(), static_cast<int>(points.size())));
  std::vector<int> seen;
  for (const DataPoint& p : points) seen.push_back(static_cast<int>(p.value1));
  std::sort(seen.begin(), seen.end());
  // Sorted again, the original positions must be exactly 0 to 999; a lost or doubled point would
  // break the sequence.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
  DataPointSetSortKeys({});
}

}  // namespace
