// Tick rounding, axis set-up and tick auto-scaling of the graphs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/float_error.h"
#include "graphs/graph_axis.h"
#include "graphs/graph_view.h"
#include "graphs/tick_auto_scale.h"

namespace {

// One row of the rounding table: the raw range, then the range, division count and label format
// expected back. The source text is only traced, so a failure names its row.
struct TickCase {
  double min, max;
  double wantMin, wantMax;
  int divisions;
  const char* format;
  const char* source;
};

// The range is passed by reference and rounded in place, and the division count comes back twice,
// as the return value and through div. For 0 to 101 with step 20, five steps reach only 100, so a
// sixth is added and the maximum becomes 120.
TEST(GraphAxisTickFormat, RoundsToTidySteps) {
  const TickCase cases[] = {
      {0, 100, 0, 100, 5, "%.0f", "step 20"},
      {0, 101, 0, 120, 6, "%.0f", "step 20, one more division"},
      {0, 0.37, 0, 0.4, 4, "%.2f", "normalised 6.17 takes mantissa 10, step 0.1"},
      {2.5, 2.6, 2.5, 2.6, 5, "%.2f", "step 0.02"},
      {0, 1e7, 0, 1e7, 5, "%.1E", "n = -6 gives the exponent form"},
      {5, 1, 0, 1, 5, "%.1f", "a reversed range becomes 0 to 1 (step 0.2)"},
  };
  for (const TickCase& c : cases) {
    SCOPED_TRACE(c.source);
    // A flag left set would make the function keep the raw range with one division, as the next
    // test shows.
    GraphFloatError = 0;
    double lo = c.min, hi = c.max;
    int div = 0;
    char fmt[20] = {};
    EXPECT_EQ(GraphAxis_TickFormat(lo, hi, div, fmt), c.divisions);
    // The tolerance has an absolute and a relative part: 1e-9 for a bound of 0, but about 0.01 for
    // 1e7.
    EXPECT_NEAR(lo, c.wantMin, 1e-9 * (1 + std::abs(c.wantMin)));
    EXPECT_NEAR(hi, c.wantMax, 1e-9 * (1 + std::abs(c.wantMax)));
    EXPECT_EQ(div, c.divisions);
    EXPECT_STREQ(fmt, c.format);
  }
}

TEST(GraphAxisTickFormat, AFlaggedErrorOrAnEmptyRangeKeepsTheRangeWithOneDivision) {
  for (bool flagged : {true, false}) {
    GraphFloatError = flagged ? 1 : 0;
    // The flagged case uses the valid range 3 to 7, so only the flag can stop the rounding; the
    // other case uses the empty range 3 to 3.
    double lo = 3, hi = flagged ? 7 : 3;
    int div = 0;
    char fmt[20] = {};
    GraphAxis_TickFormat(lo, hi, div, fmt);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, flagged ? 7 : 3);
    EXPECT_EQ(div, 1);
    EXPECT_STREQ(fmt, "%.0f");
  }
  // The flag is global and would leak into the tests that follow.
  GraphFloatError = 0;
}

class GraphAxisSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphFloatError = 0;
    GraphView_ResetFirstConstruction();
    GraphView_Init(&v);
    // Dimension decides which data range feeds which Y axis, so each test that initialises the
    // view again also sets it again before the set-up.
    v.Dimension = 2;
  }
  GraphView v{};
};

TEST_F(GraphAxisSetupTest, AFixedRangeSurvivesAnyDataOnlyItsToleranceFollows) {
  v.AutoScaleX = 0;
  v.XRangeSet = 1;
  v.XMin = 10;
  v.XMax = 30;
  v.XDivisions = 4;
  std::strcpy(v.XPrecision, "%.3f");
  // The data range of -500 to 9000 lies far outside 10 to 30, so any influence of the data would
  // show in the limits.
  GraphAxis_Setup(&v, 0, -500, 9000, 0, 1, 0, 1);
  EXPECT_EQ(v.XMin, 10);
  EXPECT_EQ(v.XMax, 30);
  EXPECT_EQ(v.XDivisions, 4);
  EXPECT_STREQ(v.XPrecision, "%.3f");
  // The tolerance is a thousandth of the span: 20 / 1000.
  EXPECT_DOUBLE_EQ(v.XEps, 0.02);
  EXPECT_DOUBLE_EQ(v.XSpan, 20);
}

TEST_F(GraphAxisSetupTest, CollapsedRangesAreRepaired) {
  v.AutoScaleX = v.AutoScaleY1 = 0;
  v.XRangeSet = v.Y1RangeSet = 1;
  v.XMin = v.XMax = 4;
  v.Y1Min = v.Y1Max = 2;
  v.XDivisions = 0;
  GraphAxis_Setup(&v, 0, 0, 1, 0, 1, 0, 1);
  // The two axes are opened by different amounts: X goes from 4 to 5, Y1 only from 2 to 2.1.
  EXPECT_EQ(v.XMax, 5);
  EXPECT_DOUBLE_EQ(v.Y1Max, 2.1);
  EXPECT_EQ(v.XDivisions, 1);
}

// The two Y sources end at 10 and 1000, so each maximum tells which source the axis was given.
TEST_F(GraphAxisSetupTest, TheSourcesOfTheYAxesFollowTheDimension) {
  GraphAxis_Setup(&v, 1, 0, 100, 0, 10, 0, 1000);  // 2D with a second axis: y1 from a, y2 from b
  EXPECT_EQ(v.Y1Max, 10);
  EXPECT_EQ(v.Y2Max, 1000);
  GraphView_Init(&v);
  v.Dimension = 2;
  GraphAxis_Setup(&v, 0, 0, 100, 0, 10, 0, 1000);  // without: both from b
  EXPECT_EQ(v.Y1Max, 1000);
  EXPECT_EQ(v.Y2Max, 1000);
  GraphView_Init(&v);
  v.Dimension = 3;
  GraphAxis_Setup(&v, 0, 0, 100, 0, 10, 0, 1000);  // 3D: value from b, depth from a
  EXPECT_EQ(v.Y1Max, 1000);
  EXPECT_EQ(v.Y2Max, 10);
}

TEST_F(GraphAxisSetupTest, TicksWalkTheRangeInTheAxisDirection) {
  double t[10];
  // Five divisions give six ticks, as both ends count; the last argument is the room in the array.
  ASSERT_EQ(GraphAxis_Ticks(0, 100, 100, 0.1, 1, 5, t, 10), 6);
  EXPECT_EQ(t[5], 100);
  // reversed: Min and Max swapped, Dir -1
  ASSERT_EQ(GraphAxis_Ticks(100, 0, 100, 0.1, -1, 5, t, 10), 6);
  EXPECT_EQ(t[0], 100);
  EXPECT_EQ(t[5], 0);
}

// The outer ticks enclose the range and the inner ones are the first and last strictly inside it.
// The count covers the inner ticks only: 0 to 7 with step 2 has 2, 4 and 6, so three.
struct AutoCase {
  double min, max;
  double outerMin, innerMin, innerMax, outerMax;
  int count;
  const char* format;  // nullptr: not checked
};

TEST(TickAutoScale, ChoosesTicksJustInsideAndOutsideTheRange) {
  const AutoCase cases[] = {
      {0, 100, 0, 20, 80, 100, 4, ".0f"},
      {3000, 8000, 3000, 4000, 7000, 8000, 4, nullptr},
      {8000, 3000, 3000, 4000, 7000, 8000, 4, nullptr},
      {1000, 1001, 1000, 1000.2, 1000.8, 1001, 4, nullptr},
      {0, 1, 0, 0.2, 0.8, 1, 4, ".2f"},
      {0, 0.5, 0, 0.1, 0.4, 0.5, 4, ".2f"},
      {0, 7, 0, 2, 6, 8, 3, ".1f"},
      {-5, 5, -6, -4, 4, 6, 5, nullptr},
  };
  for (const AutoCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
    GraphFloatError = 0;
    double o0 = 0, i0 = 0, o1 = 0, i1 = 0;
    int n = 0;
    char fmt[16] = {};
    // The limits may come in either order: 8000 to 3000 must give the same ascending ticks as 3000
    // to 8000.
    TickAutoScale(c.min, c.max, &o0, &i0, &o1, &i1, &n, fmt);
    EXPECT_NEAR(o0, c.outerMin, 1e-9);
    EXPECT_NEAR(i0, c.innerMin, 1e-9);
    EXPECT_NEAR(i1, c.innerMax, 1e-9);
    EXPECT_NEAR(o1, c.outerMax, 1e-9);
    EXPECT_EQ(n, c.count);
    if (c.format) {
      EXPECT_STREQ(fmt, c.format);
    }
  }
}

TEST(TickAutoScale, AnEmptyRangeIsWidenedFirst) {
  // 5..5 becomes 4.95..5.05 and 0..0 becomes -0.01..0.01: the ticks lie
  // within those, one step outside at most
  for (double at : {5.0, 0.0}) {
    // Half the widened range: one percent of the value, or a fixed 0.01 at zero, where a
    // percentage would leave the range empty.
    const double d = at == 0 ? 0.01 : 0.05;
    double o0 = 0, i0 = 0, o1 = 0, i1 = 0;
    int n = 0;
    char fmt[16] = {};
    TickAutoScale(at, at, &o0, &i0, &o1, &i1, &n, fmt);
    EXPECT_LE(o0, at - d + 1e-12);
    EXPECT_GE(i0, at - d);
    EXPECT_GE(o1, at + d - 1e-12);
    EXPECT_LE(i1, at + d);
    EXPECT_GE(n, 2);
  }
}

TEST(TickAutoScale, ANonFiniteRangeOrAFlaggedErrorGivesTheDefaults) {
  for (int flagged : {0, 1}) {
    GraphFloatError = flagged;
    // Starting from 9 proves that all four ticks are written, not just left alone.
    double o0 = 9, i0 = 9, o1 = 9, i1 = 9;
    int n = 0;
    char fmt[16] = {};
    // 1e308 * 10 overflows to infinity. The flagged pass uses the finite range 0 to 1, so there
    // only the flag can bring the defaults.
    TickAutoScale(0, flagged ? 1.0 : 1e308 * 10, &o0, &i0, &o1, &i1, &n, fmt);
    EXPECT_EQ(o0, 0);
    EXPECT_EQ(i0, 0);
    EXPECT_EQ(o1, 1.0);
    EXPECT_EQ(i1, 1.0);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(fmt, ".1f");
  }
  GraphFloatError = 0;
}

}  // namespace
