// The local polynomial derivative against scipy's savgol_filter (uniform,
// centred windows) and numpy.polyfit (off-centre points, uneven x); the
// table and its script are in fixtures/.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphs/graph_derivative.h"
#include "tests/support/test_paths.h"

namespace {

// Checks GraphWindowDerivative, which fits a polynomial to a small window of points and returns a
// derivative or the smoothed value at one of them. Run loads the window and the fit settings into
// globals, then makes the call, so the settings of one test would leak into the next if TearDown
// did not restore them. Reference rows come from a tab-separated fixture whose x and y fields are
// split at semicolons; the other tests use windows whose answer can be worked out by hand.
std::vector<double> Numbers(const std::string& field) {
  std::vector<double> v;
  std::stringstream ss(field);
  std::string item;
  while (std::getline(ss, item, ';')) v.push_back(std::stod(item));
  return v;
}

class DerivativeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    derivpts = 5;
    derivpolydegree = 2;
    derivorder = 1;
  }
  // The window size is taken from x, so y needs at least as many values. s is the zero-based index
  // of the point to evaluate; flag 0 asks for the derivative, 1 for the fitted value.
  double Run(const std::vector<double>& x, const std::vector<double>& y, int deg, int order, int s, int flag) {
    derivpts = static_cast<int>(x.size());
    derivpolydegree = deg;
    derivorder = order;
    for (std::size_t i = 0; i < x.size(); ++i) {
      GraphDerivX[i] = x[i];
      GraphDerivY[i] = y[i];
    }
    return static_cast<double>(GraphWindowDerivative(s, flag));
  }
};

TEST_F(DerivativeTest, MatchesSavitzkyGolayAndPolyfitReferences) {
  std::ifstream in(zt::SourceDir() + "/tests/graphs/fixtures/local_derivative.txt");
  ASSERT_TRUE(in.good());
  std::string row;
  int rows = 0;
  while (std::getline(in, row)) {
    std::stringstream ss(row);
    std::string c, deg, order, s, xs, ys, want;
    std::getline(ss, c, '\t');
    std::getline(ss, deg, '\t');
    std::getline(ss, order, '\t');
    std::getline(ss, s, '\t');
    std::getline(ss, xs, '\t');
    std::getline(ss, ys, '\t');
    std::getline(ss, want, '\t');
    const double expected = std::stod(want);
    SCOPED_TRACE(row.substr(0, 40));
    const double got = Run(Numbers(xs), Numbers(ys), std::stoi(deg), std::stoi(order), std::stoi(s), 0);
    // The tolerance is absolute near zero and relative for large values: an expected 1000 allows
    // about 1e-4.
    EXPECT_NEAR(got, expected, 1e-7 * (1 + std::fabs(expected)));
    ++rows;
  }
  // Without the count, an empty or shortened fixture would pass with few or no comparisons made.
  EXPECT_EQ(rows, 15);
}

TEST_F(DerivativeTest, ALineHasItsSlopeEverywhereAndItsValueWhenSmoothed) {
  const std::vector<double> x = {0, 1, 2, 3, 4};
  std::vector<double> y;
  for (double v : x) y.push_back(2 * v + 1);
  for (int s = 0; s < 5; ++s) {
    EXPECT_NEAR(Run(x, y, 1, 1, s, 0), 2, 1e-12);
    // With y = 2x + 1 the fit is exact, so s = 3 must give 7, at the window's edges as well as its
    // centre.
    EXPECT_NEAR(Run(x, y, 1, 1, s, 1), 2 * s + 1, 1e-12);
  }
}

TEST_F(DerivativeTest, TheSecondDerivativeOfASquareIsTwo) {
  // For the squares 0, 1, 4 the second difference is 4 - 2*1 + 0 = 2.
  EXPECT_NEAR(Run({0, 1, 2}, {0, 1, 4}, 2, 2, 1, 0), 2, 1e-12);
}

TEST_F(DerivativeTest, TheWindowIsLeftNormalisedSoASecondCallDiffers) {
  const double first = Run({1, 2, 3, 4}, {3, 5, 9, 12}, 1, 1, 1, 0);
  // Called directly, not through Run, so the window is not reloaded and the call works on what the
  // first one left behind. Callers must fill the arrays again before each call.
  const double again = static_cast<double>(GraphWindowDerivative(1, 0));
  EXPECT_NE(first, again);
}

TEST_F(DerivativeTest, ASingularWindowGivesANonFiniteResult) {
  // All three x values are equal, so no slope is defined; the result has to show this as infinity
  // or NaN.
  EXPECT_FALSE(std::isfinite(Run({2, 2, 2}, {1, 2, 3}, 1, 1, 0, 0)));
}

}  // namespace
