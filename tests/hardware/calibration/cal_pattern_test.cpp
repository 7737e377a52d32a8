// The system calibration's point pattern built from its settings: the
// sweeps of each range with their fit markers, the coarse calibration's
// single sweep, the multi-wavelength window pattern, the retarder
// calibration's sub-patterns, the pattern split of a retarder tilt, and the
// rule that ends a run on too many dark points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hardware/calibration/cal_pattern.h"
#include "hardware/calibration/cal_system.h"

namespace {

// Two ranges at 5000 and 12000 Angstrom; below 9000 Angstrom is range 0.
CalPatternInput CalPatTwoRanges(int type, int pts) {
  CalPatternInput in;
  in.type = type;
  in.pts = pts;
  in.span = 90;
  in.detMask = 3;
  in.rangeOf = [](double wvl) { return wvl < 9000 ? 0 : 1; };
  in.tilt = [](double, double) { return 10.0; };
  return in;
}

std::vector<int> CalPatMarkers(const CalPattern& p) {
  std::vector<int> m;
  for (std::size_t i = 0; i < p.points.size(); ++i)
    if (p.points[i].marker != 0) m.push_back(static_cast<int>(i)), m.push_back(p.points[i].marker);
  return m;
}

TEST(CalPatternTest, AFineCalibrationSweepsEachRangeAndMarksItsFits) {
  const CalPattern p = CalPatternBuild(CalPatTwoRanges(1, 60));
  ASSERT_EQ(p.points.size(), 120u);
  // Index and marker of every marked point: the first sweep fitted alone,
  // the second with all data.
  EXPECT_EQ(CalPatMarkers(p), (std::vector<int>{59, 1, 119, 10}));
  for (int i = 0; i < 60; ++i) {
    const CalSetupRec& up = p.points[static_cast<std::size_t>(i)];
    const CalSetupRec& down = p.points[static_cast<std::size_t>(60 + i)];
    EXPECT_DOUBLE_EQ(up.pol, -45 + i * 90.0 / 59) << i;
    EXPECT_DOUBLE_EQ(down.pol, 45 - i * 90.0 / 59) << i;
    EXPECT_EQ(up.wvl, 5000);
    EXPECT_EQ(down.wvl, 12000);
    EXPECT_EQ(up.range, 0);
    EXPECT_EQ(down.range, 1);
    EXPECT_EQ(down.npsidel, 1);
    EXPECT_EQ(down.detBit, 2);
  }
}

TEST(CalPatternTest, TheCoarseCalibrationHasOnlyTheFirstSweep) {
  CalPatternInput in = CalPatTwoRanges(0, 60);
  in.span = 180;
  const CalPattern p = CalPatternBuild(in);
  ASSERT_EQ(p.points.size(), 60u);
  EXPECT_EQ(CalPatMarkers(p), (std::vector<int>{59, 1}));
  EXPECT_DOUBLE_EQ(p.points.front().pol, -90);
  EXPECT_DOUBLE_EQ(p.points.back().pol, 90);
}

// Level 102: two wavelengths at the ends of the energy interval of the
// first two ranges, both already swept; the last point fits them together.
// Level 103 adds a third between them, swept in its own slot 4 (its range
// took the middle wavelength as its calibration wavelength).
TEST(CalPatternTest, TheWindowLevelSetsTheMultiWavelengthPattern) {
  CalPatternInput in = CalPatTwoRanges(0, 20);
  in.level = 102;
  CalPattern p = CalPatternBuild(in);
  EXPECT_EQ(p.type, 1);
  ASSERT_EQ(p.points.size(), 40u);
  EXPECT_EQ(CalPatMarkers(p), (std::vector<int>{19, 1, 39, 102}));
  in.level = 103;
  p = CalPatternBuild(in);
  ASSERT_EQ(p.points.size(), 60u);
  const double middle = 12400 / ((12400 / 12000.0 + 12400 / 5000.0) / 2);
  EXPECT_NEAR(p.points.front().wvl, middle, 1e-9);
  EXPECT_EQ(p.points.back().npsidel, 4);
  EXPECT_DOUBLE_EQ(p.points.back().wvl, 5000);
  EXPECT_EQ(CalPatMarkers(p), (std::vector<int>{19, 1, 59, 102}));
}

// The retarder calibration's last sub-pattern has the azimuths -60, 30, 30,
// 60 (30 twice); at tilt 10 and step 1.6 each azimuth holds 2 x 10 tilted
// records (k = -6 .. 6 without -1, 0, 1) and one without tilt.
TEST(CalPatternTest, TheRetarderCalibrationsLastSubPatternRepeatsThirty) {
  CalPatternInput in = CalPatTwoRanges(18, 20);
  in.comppresent = 1;
  in.wvl3 = 4000;
  in.wvl4 = 6000;
  const CalPattern p = CalPatternBuild(in);
  std::vector<double> azimuths;
  int count = 0, straight = 0;
  for (const CalSetupRec& r : p.points) {
    if (r.npsidel != 10) continue;
    ++count;
    if (r.arIn == 0) ++straight;
    if (azimuths.empty() || count % 21 == 1) azimuths.push_back(r.pol);
    EXPECT_EQ(r.angle, 90);
  }
  EXPECT_EQ(azimuths, (std::vector<double>{-60, 30, 30, 60}));
  EXPECT_EQ(count, 84);
  EXPECT_EQ(straight, 4);
  EXPECT_EQ(p.points.back().marker, 2);
  EXPECT_TRUE(p.slot2Straight);
}

TEST(CalPatternTest, TheSplitGivesOneAxisAwayFromTheAxesAndBothNearThem) {
  struct Case {
    int s;
    double a, first, second;
  } cases[] = {{0, 5, 0.707 * 6, 0.707 * 6},
               {1, 5, 0.707 * 6, -0.707 * 6},
               {0, 45, 6, 0},
               {1, 45, 0, 6},
               {0, 90, 0.707 * 6, 0.707 * 6}};
  for (const Case& c : cases) {
    double first = 0, second = 0;
    CalPatternSplit(c.s, c.a, 2, 3, &first, &second);
    EXPECT_NEAR(first, c.first, 1e-12) << c.s << " " << c.a;
    EXPECT_NEAR(second, c.second, 1e-12) << c.s << " " << c.a;
  }
}

TEST(CalPatternTest, FourDarkPointsEndTheRunUpToIndexSevenAtTenItTakesSix) {
  struct Case {
    int low, index;
    bool ends;
  } cases[] = {{3, 0, false}, {4, 3, true},   {4, 7, true},
               {4, 8, false}, {5, 10, false}, {6, 10, true}};
  for (const Case& c : cases)
    EXPECT_EQ(CalLowIntensityEnds(c.low, c.index), c.ends) << c.low << " " << c.index;
}

}  // namespace
