/*
 * Checks accumulators that take one sample at a time and keep mean, spread and extremes up to
 * date, in a weighted mode (0) and a timed mode (1) that fits a line through the samples. Angles
 * are unwrapped by whole turns before they are added. The Fourier bundles derive moduli and phases
 * from the coefficients and feed one accumulator per quantity. Expected values come from a fixture
 * file or are worked out by hand. The table tests write records as tab-separated names and values,
 * then read a bundle back.
 */
#include "core/running_stats.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/tab_stream.h"

namespace {

// fixtures/running_stats.txt, printed by running_stats.py from numpy.
struct RunningStatsReference {
  // Parallel arrays: index i in each belongs to the same sample.
  std::vector<double> t, x, w;
  std::map<std::string, std::vector<double>> results;
};

// Each line is a word followed by numbers. Lines marked "sample" extend the three arrays; another
// word becomes the key of its list of results, and a repeated word would replace the earlier list.
// A file that does not open gives an empty reference, and a sample line with fewer than three
// numbers throws from at().
RunningStatsReference RunningStatsReadReference() {
  std::ifstream in(zt::SourceDir() + "/tests/core/fixtures/running_stats.txt");
  RunningStatsReference r;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    std::vector<double> values;
    double v = 0.0;
    while (fields >> v) values.push_back(v);
    if (kind == "sample") {
      r.t.push_back(values.at(0));
      r.x.push_back(values.at(1));
      r.w.push_back(values.at(2));
    } else {
      r.results[kind] = values;
    }
  }
  return r;
}

TEST(RunningStats, WeightedModeMatchesNumpy) {
  const RunningStatsReference ref = RunningStatsReadReference();
  // Stops here if the fixture was not read, before its values are used.
  ASSERT_EQ(ref.x.size(), 40u);
  RunningStats_Class s;
  for (std::size_t i = 0; i < ref.x.size(); ++i) RunningStats_AddWeighted(s, ref.x[i], ref.w[i]);
  // Order in the fixture: mean, then variance.
  const auto& expected = ref.results.at("weighted");
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.num, 40);
  EXPECT_NEAR(s.xave, expected[0], 1e-12);
  EXPECT_NEAR(s.varx, expected[1], 1e-11);
  EXPECT_NEAR(s.sigx, std::sqrt(expected[1]), 1e-11);
  EXPECT_EQ(s.last, ref.x.back());
}

TEST(RunningStats, UnitWeightsGiveMeanAndPopulationStd) {
  const RunningStatsReference ref = RunningStatsReadReference();
  RunningStats_Class s;
  for (double x : ref.x) RunningStats_AddWeighted(s, x, 1.0);
  // Here the second number is the standard deviation, not the variance as in the weighted line;
  // minimum and maximum follow.
  const auto& expected = ref.results.at("unit");
  EXPECT_NEAR(s.xave, expected[0], 1e-12);
  EXPECT_NEAR(s.sigx, expected[1], 1e-12);
  EXPECT_EQ(s.xmin, expected[2]);
  EXPECT_EQ(s.xmax, expected[3]);
  EXPECT_EQ(s.x0, ref.x.front());
}

TEST(RunningStats, TimedModeMatchesNumpyLineFit) {
  const RunningStatsReference ref = RunningStatsReadReference();
  RunningStats_Class s;
  for (std::size_t i = 0; i < ref.x.size(); ++i) RunningStats_AddTimed(s, ref.t[i], ref.x[i]);
  // Order: slope, value of the line at time 0, value at the mean time, variance about the line. In
  // timed mode xave is therefore the intercept, and the plain mean of the samples is xave_tc.
  const auto& expected = ref.results.at("timed");
  EXPECT_EQ(s.mode, 1);
  EXPECT_NEAR(s.slope, expected[0], 1e-10);
  EXPECT_NEAR(s.xave, expected[1], 1e-10);
  EXPECT_NEAR(s.xave_tc, expected[2], 1e-12);
  EXPECT_NEAR(s.varx, expected[3], 1e-10);
  EXPECT_NEAR(s.sigx, std::sqrt(expected[3]), 1e-10);
}

// The samples lie on x = 1 + 2t with mean time 1, so xave is 1, the value at t = 0, and xave_tc is
// 3, the value at t = 1.
TEST(RunningStats, TimedExactLine) {
  RunningStats_Class s;
  RunningStats_AddTimed(s, 0.0, 1.0);
  RunningStats_AddTimed(s, 1.0, 3.0);
  RunningStats_AddTimed(s, 2.0, 5.0);
  EXPECT_NEAR(s.slope, 2.0, 1e-14);
  EXPECT_NEAR(s.xave, 1.0, 1e-14);
  EXPECT_NEAR(s.xave_tc, 3.0, 1e-14);
  EXPECT_NEAR(s.varx, 0.0, 1e-14);
  // The tolerance above would let a tiny negative variance through, and sigx is its square root.
  EXPECT_GE(s.varx, 0.0);
}

// With no spread in time a slope cannot be determined, so it is 0 and the line is flat at the
// mean, 15 / 3 = 5. The deviations -3, -1 and 4 give the squares below.
TEST(RunningStats, TimedSamplesAtOneTimeGivePlainStatistics) {
  RunningStats_Class s;
  for (double x : {2.0, 4.0, 9.0}) RunningStats_AddTimed(s, 7.0, x);
  EXPECT_EQ(s.slope, 0.0);
  EXPECT_NEAR(s.xave, 5.0, 1e-14);
  EXPECT_NEAR(s.varx, (9.0 + 1.0 + 16.0) / 3.0, 1e-13);
}

// Mean (1 * 1 + 3 * 3) / 4 = 2.5; variance (1 * 2.25 + 3 * 0.25) / 4 = 0.75.
TEST(RunningStats, WeightedTwoSamples) {
  RunningStats_Class s;
  RunningStats_AddWeighted(s, 1.0, 1.0);
  RunningStats_AddWeighted(s, 3.0, 3.0);
  EXPECT_NEAR(s.xave, 2.5, 1e-15);
  EXPECT_NEAR(s.varx, 0.75, 1e-15);
  EXPECT_NEAR(s.sigx, 0.8660254037844386, 1e-15);
}

TEST(RunningStats, CountZeroStartsAfresh) {
  RunningStats_Class s;
  for (double x : {5.0, -3.0, 8.0}) RunningStats_AddWeighted(s, x, 2.0);
  // Clearing the count is enough to restart: the next sample replaces the old extremes, sums and
  // first value, and may also switch the mode, as the timed sample further down does.
  s.num = 0;
  RunningStats_AddWeighted(s, 4.5, 1.0);
  EXPECT_EQ(s.num, 1);
  EXPECT_EQ(s.varx, 0.0);
  EXPECT_EQ(s.xmin, 4.5);
  EXPECT_EQ(s.xmax, 4.5);
  EXPECT_EQ(s.xave, 4.5);
  s.num = 0;
  RunningStats_AddTimed(s, 3.0, -1.0);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.num, 1);
  EXPECT_EQ(s.varx, 0.0);
  EXPECT_EQ(s.xmin, -1.0);
  EXPECT_EQ(s.xmax, -1.0);
}

TEST(RunningStats, WeightedAnglesUnwrapAroundTheFirst) {
  RunningStats_Class s;
  RunningStats_AddWeightedAngle(s, 179.0, 1.0);
  RunningStats_AddWeightedAngle(s, -179.0, 1.0);
  // -179 is moved up one turn to 181, the equivalent nearest the first angle, 179. A plain mean of
  // the raw angles would give 0 instead of 180.
  EXPECT_EQ(s.last, 181.0);
  EXPECT_NEAR(s.xave, 180.0, 1e-13);

  RunningStats_Class first;
  first.x0 = 500.0;  // stale from an earlier use; the first angle ignores it
  RunningStats_AddWeightedAngle(first, 350.0, 1.0);
  // The first angle is brought near zero, 350 - 360 = -10, and becomes the reference for later
  // ones.
  EXPECT_EQ(first.x0, -10.0);
  // At most two turns: a far-off angle is not pulled all the way in.
  RunningStats_AddWeightedAngle(first, 1000.0, 1.0);
  // 1000 - 2 * 360 = 280, although a third turn would bring it to -80, closer to the reference
  // -10.
  EXPECT_EQ(first.last, 280.0);
}

// The line's value at t is intercept + slope * t. An angle drifting 20 degrees
// per unit of time crosses +-180 twice; every sample must be unwrapped onto
// the line, so the fit recovers it exactly.
TEST(RunningStats, TimedAnglesFollowTheFittedLine) {
  RunningStats_Class s;
  for (int i = 0; i <= 30; ++i) {
    const double t = i;
    // Adding 180 first keeps the argument positive, since fmod takes the sign of its argument. At
    // t = 18 the sum is 370, which leaves 10 and gives -170.
    double a = std::fmod(-170.0 + 20.0 * t + 180.0, 360.0) - 180.0;  // observed in [-180, 180)
    RunningStats_AddTimedAngle(s, t, a);
  }
  EXPECT_NEAR(s.slope, 20.0, 1e-9);
  EXPECT_NEAR(s.xave, -170.0, 1e-8);
  EXPECT_NEAR(s.varx, 0.0, 1e-8);
  EXPECT_NEAR(s.last, -170.0 + 600.0, 1e-9);
}

TEST(RunningStats, FourierStatsFeedsElevenAccumulators) {
  FourierStats_Class f;
  FourierStats_Add(f, 1.0, 170.0, 3.0, 4.0, 0.0, -2.0);
  FourierStats_Add(f, 3.0, -170.0, 6.0, 8.0, -1.0, -1e-9);
  EXPECT_EQ(f.num, 2);
  EXPECT_NEAR(f.dc.xave, 2.0, 1e-15);
  EXPECT_NEAR(f.mod1.xave, 7.5, 1e-15);
  EXPECT_NEAR(f.phase1.xave, std::atan2(4.0, 3.0) * 180.0 / std::numbers::pi, 1e-12);
  EXPECT_NEAR(f.phase.xave, 180.0, 1e-12);  // 170 and 190
  // Phase of coefficient 2: -90, then just above -180 is unwrapped near -90.
  EXPECT_NEAR(f.phase2.last, std::atan2(-1e-9, -1.0) * 180.0 / std::numbers::pi, 1e-12);
  // The product is real times imaginary part of coefficient 1: 3 * 4 = 12 and 6 * 8 = 48.
  EXPECT_NEAR(f.product.xave, (12.0 + 48.0) / 2.0, 1e-13);

  FourierStats_Class p;
  // Multiplies the latest samples of the two bundles, not their means: re1 gets 6 * 6 = 36, where
  // the mean 4.5 would give 20.25, and mod1 gets 10 * 10 = 100.
  FourierStats_AddProduct(p, f, f);
  EXPECT_EQ(p.num, 1);
  EXPECT_NEAR(p.re1.xave, 36.0, 1e-13);
  EXPECT_NEAR(p.mod1.xave, 100.0, 1e-13);
  EXPECT_EQ(p.phase.num, 0);  // only the first nine accumulators
}

TEST(RunningStats, FourierTimeStatsFeedsEightTimedAccumulators) {
  FourierTimeStats_Class f;
  // Both coefficients have modulus 1 and advance a quarter turn per unit of time, the second one
  // 90 degrees ahead.
  FourierTimeStats_Add(f, 0.0, 1.0, 0.0, 0.0, 1.0);
  FourierTimeStats_Add(f, 1.0, 0.0, 1.0, -1.0, 0.0);
  FourierTimeStats_Add(f, 2.0, -1.0, 0.0, 0.0, -1.0);
  EXPECT_EQ(f.num, 3);
  EXPECT_EQ(f.re1.mode, 1);
  // Phase of coefficient 1: 0, 90, 180 (on the line), slope 90.
  EXPECT_NEAR(f.phase1.slope, 90.0, 1e-12);
  EXPECT_NEAR(f.phase1.last, 180.0, 1e-12);
  // Phase of coefficient 2: 90, 180, 270.
  EXPECT_NEAR(f.phase2.last, 270.0, 1e-12);
  EXPECT_NEAR(f.mod2.xave_tc, 1.0, 1e-15);
}

}  // namespace

namespace {

// Empty fields between tabs are kept, but a tab at the very end adds no further field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

TEST(RunningStatsTable, WeightedRecordHasElevenFieldsInOrder) {
  RunningStats_Class s;
  RunningStats_AddWeighted(s, 1.0, 1.0);
  // The last three columns are means per sample: xwave = (1 + 9) / 2 = 5 and wave = (1 + 3) / 2 =
  // 2. From them xave = 5 / 2 = 2.5 and varx = 6 / 2 - (2.5 - 1)^2 = 0.75.
  RunningStats_AddWeighted(s, 3.0, 3.0);
  TabStreamOut_Class out;
  ASSERT_EQ(RunningStats_WriteNames(s, out), 0);
  out.TabStream_LineEnd();
  ASSERT_EQ(RunningStats_Xchg(s, out), 0);
  out.TabStream_LineEnd();
  std::string text;
  ASSERT_EQ(out.TabStream_TakeText(text), 0);
  // x2wave = mean of w (x - x0)^2 = (0 + 3 * 4) / 2; sigx in six digits.
  EXPECT_EQ(text,
            "mode\tnum\txmax\txmin\txave\tsigx\tvarx\tx0\txwave\twave\tx2wave\n"
            "0\t2\t3\t1\t2.5\t0.866025\t0.75\t1\t5\t2\t6\n");
}

TEST(RunningStatsTable, TimedRecordHasFourteenFields) {
  RunningStats_Class s;
  RunningStats_AddTimed(s, 0.0, 1.0);
  RunningStats_AddTimed(s, 1.0, 3.0);
  RunningStats_AddTimed(s, 2.0, 5.0);
  TabStreamOut_Class out;
  RunningStats_WriteNames(s, out);
  out.TabStream_LineEnd();
  RunningStats_Xchg(s, out);
  std::string text;
  out.TabStream_TakeText(text);
  const std::string names = text.substr(0, text.find('\n'));
  const std::string values = text.substr(text.find('\n') + 1);
  // The first ten names are those of a weighted record; the tail after wave depends on the mode.
  EXPECT_EQ(Fields(names), (std::vector<std::string>{"mode", "num", "xmax", "xmin", "xave", "sigx",
                                                     "varx", "x0", "xwave", "wave", "slope",
                                                     "xave_tc", "x2ave", "w2ave"}));
  ASSERT_EQ(Fields(values).size(), 14u);
  EXPECT_EQ(Fields(values)[0], "1");
  EXPECT_EQ(Fields(values)[10], "2");  // slope
  EXPECT_EQ(Fields(values)[11], "3");  // xave_tc
}

TEST(RunningStatsTable, TimeBundleRoundTripsThroughTheTable) {
  FourierTimeStats_Class s;
  s.f = 12.5;
  s.hbuf = 3;
  FourierTimeStats_Add(s, 0.0, 1.0, 0.5, -2.0, 0.25);
  FourierTimeStats_Add(s, 2.0, 3.0, 1.5, -1.0, 0.75);
  TabStreamOut_Class out;
  ASSERT_EQ(FourierTimeStats_WriteNames(s, out), 0);
  out.TabStream_LineEnd();
  ASSERT_EQ(FourierTimeStats_Xchg(s, out), 0);
  out.TabStream_LineEnd();
  std::string text;
  out.TabStream_TakeText(text);
  const std::vector<std::string> names = Fields(text.substr(0, text.find('\n')));
  ASSERT_GE(names.size(), 20u);
  EXPECT_EQ(names[0], "f");
  EXPECT_EQ(names[2], "hbuf");
  EXPECT_EQ(names[3], "[ua");
  EXPECT_EQ(names[18], "]");  // after the fourteen labels of a timed record
  EXPECT_EQ(names[19], "[ub");
  EXPECT_EQ(names.back(), "]");
  // Three leading fields, then eight groups of an opening label, fourteen names and a closing
  // label.
  EXPECT_EQ(names.size(), 3u + 8u * 16u);

  TabStreamIn_Class in;
  ASSERT_EQ(in.TabStreamIn_OpenText(text), 0);
  FourierTimeStats_Class back;
  back.re1.mode = 0;  // the mode read decides which tail follows
  // The label row has to be consumed first, or the value reader would start on names.
  EXPECT_EQ(FourierTimeStats_WriteNames(s, in), 0);  // labels are skipped
  ASSERT_EQ(FourierTimeStats_Xchg(back, in), 0);
  // Exact comparison works because these values need few digits; the table rounds longer ones, as
  // with sigx above.
  EXPECT_EQ(back.f, 12.5);
  EXPECT_EQ(back.num, 2);
  EXPECT_EQ(back.hbuf, 3);
  EXPECT_EQ(back.re1.mode, 1);
  EXPECT_EQ(back.re1.slope, 1.0);
  EXPECT_EQ(back.im1.xave_tc, 1.0);
  EXPECT_EQ(back.re2.w2ave, 2.0);
  EXPECT_EQ(back.im2.xmax, 0.75);
  EXPECT_EQ(back.mod2.num, 2);
}

}  // namespace
