// The dynamic-data commands and the time markers.
#include <gtest/gtest.h>

#include <fstream>

#include "core/profile_files.h"
#include "data/dynamic_data.h"
#include "platform/clock.h"
#include "tests/data/data_services_env.h"

namespace {

using zt::AddPoint;
using zt::MakePoint;

class DynamicDataTest : public zt::DataServicesTest {};

TEST_F(DynamicDataTest, ConvertToDynamicStepsTimeOverTheSortedPoints) {
  // The points are stored in the reverse of the sorted order, so index 3 comes first in time and
  // index 0 last.
  DataSet& s = ExpData[0];
  // Two wavelengths at two stamps: four steps apart from the first point.
  for (float stamp : {2.0f, 1.0f})
    for (float w : {6000.0f, 5000.0f}) {
      DataPoint p = MakePoint(0, w, 70, 1, 1, 1, 1);
      p.stamp = stamp;
      AddPoint(s, p);
    }
  // Four points make three steps of (40 - 10) / 3 = 10, giving the times 10, 20, 30 and 40. The
  // points keep their places in the set; the sort only decides which time each one gets.
  Remote("timestart=10,timeend=40", [] { DDE_ConvertToDynamic(); });
  EXPECT_EQ(DDE_Return, "OK, npts=4, timestart=10.000, timeend=40.000");
  EXPECT_EQ(s.mode, kModeDruxDynamic);
  // Sorted by stamp, then wavelength: (1,5000) (1,6000) (2,5000) (2,6000).
  EXPECT_EQ(s.points[3].time, 10);
  EXPECT_EQ(s.points[2].time, 20);
  EXPECT_EQ(s.points[1].time, 30);
  EXPECT_EQ(s.points[0].time, 40);
  // extra1 holds the start time of the point's group: stamp 2 begins with the 5000 point at time
  // 30.
  EXPECT_EQ(s.points[0].extra1, 30) << "the group of stamp 2 starts at its first point";
  EXPECT_EQ(s.points[0].fileMode, 6);
}

TEST_F(DynamicDataTest, ConvertToDynamicEdgeCases) {
  Remote("", [] { DDE_ConvertToDynamic(); });
  EXPECT_EQ(DDE_Return, "Error: no points to convert");
  DataSet& s = ExpData[0];
  for (int i = 0; i < 3; ++i) AddPoint(s, MakePoint(0, 5000, 70, 1, 1, 1, 1));
  s.mode = kModeDynamic;
  Remote("", [] { DDE_ConvertToDynamic(); });
  EXPECT_EQ(DDE_Return, "Error: can not convert data file of type Dynamic");
  // A refused conversion must leave the mode alone.
  EXPECT_EQ(s.mode, kModeDynamic);
  s.mode = 0;
  // Points with the same stamp and wavelength leave no step to spread over, so all three get the
  // start time 5 and neither end value shows in the result.
  Remote("timestart=5,timestop=9,timeend=100", [] { DDE_ConvertToDynamic(); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.points[i].time, 5) << "identical points: c = 0";
}

TEST_F(DynamicDataTest, CreateDifferenceAgainstTheReferenceAndDropsUnmatchedPoints) {
  // The file holds the expected value pairs for kinds 1 and 2. Kind -998 must give the same pair
  // as kind 1.
  std::ifstream ref(zt::SourceDir() + "/tests/data/fixtures/rho_difference.txt");
  double k1a = 0, k1b = 0, k2a = 0, k2b = 0;
  ASSERT_TRUE(ref >> k1a >> k1b >> k2a >> k2b);
  struct Case {
    const char* kind;
    // Kind 0 is the plain difference of the points below: 40 - 30 = 10 and 100 - 80 = 20.
    double v1, v2;
  } cases[] = {{"1", k1a, k1b}, {"-998", k1a, k1b}, {"2", k2a, k2b}, {"0", 10, 20}};
  for (const Case& c : cases) {
    DataSet& e = ExpData[0];
    DataSet& g = GenData[0];
    // The command overwrites and drops experimental points, so both sets are filled again for each
    // kind.
    e.numPoints = g.numPoints = 0;
    AddPoint(e, MakePoint(0, 6000, 70, 1, 1, 1, 1));  // no generated counterpart
    AddPoint(e, MakePoint(0, 5000, 70, 40, 100, 0.3f, 0.4f));
    AddPoint(g, MakePoint(0, 5000, 65, 30, 80, 0.4f, 0.3f));  // the angle is not compared
    Remote(c.kind, [] { DDE_CreateDifference(); });
    ASSERT_EQ(e.numPoints, 1) << c.kind;
    EXPECT_NEAR(e.points[0].value1, c.v1, 1e-4) << c.kind;
    EXPECT_NEAR(e.points[0].value2, c.v2, 1e-4) << c.kind;
    // The error bars add in quadrature: the square root of 0.3² + 0.4² is 0.5, for either order of
    // the two.
    EXPECT_NEAR(e.points[0].sigma1, 0.5, 1e-6);
    EXPECT_NEAR(e.points[0].sigma2, 0.5, 1e-6);
  }
}

// Each number occurs once, so a wrong swap would show: 1, 2 with error bars 3, 4 becomes 3, 4 with
// error bars 1, 2, and the generated point changes in the same way.
TEST_F(DynamicDataTest, InterchangeSwapsValuesAndErrorBarsOfBothKinds) {
  AddPoint(ExpData[0], MakePoint(0, 5000, 70, 1, 2, 3, 4));
  AddPoint(GenData[0], MakePoint(0, 5000, 70, 5, 6, 7, 8));
  Remote("", [] { DDE_InterchangeDataAndErrorBars(); });
  EXPECT_EQ(ExpData[0].points[0].value1, 3);
  EXPECT_EQ(ExpData[0].points[0].sigma2, 2);
  EXPECT_EQ(GenData[0].points[0].value2, 8);
}

// Expected results for the series 1, 2, 4 (mean and std) and for the series with a trend in time
// (residualStd).
struct StatsReference {
  double mean = 0, std = 0, residualStd = 0;
};

StatsReference ReadStatsReference() {
  StatsReference r;
  std::ifstream in(zt::SourceDir() + "/tests/data/fixtures/convert_to_stats.txt");
  in >> r.mean >> r.std >> r.residualStd;
  return r;
}

// Type, angle and error bars are fixed, so the points of these tests differ only in wavelength,
// values and time.
DataPoint TimedPoint(float wvl, float psi, float del, float time) {
  DataPoint p = MakePoint(0, wvl, 70, psi, del, 0.01f, 0.02f);
  p.time = time;
  return p;
}

TEST_F(DynamicDataTest, ConvertToStatsAveragesOrSpreadsEachGroup) {
  const StatsReference ref = ReadStatsReference();
  DataSet& s = ExpData[0];
  s.mode = kModeDynamic;
  int t = 0;
  // Three points at 5000 form one group and the point at 6000 another, hence two points after the
  // conversion.
  for (float psi : {1.0f, 2.0f, 4.0f})
    AddPoint(s, TimedPoint(5000, psi, 100, static_cast<float>(t++)));
  AddPoint(s, TimedPoint(6000, 30, 90, 0));
  // A first argument of 1 replaces each group by its average, 0 by its spread.
  Remote("1", [] { DDE_ConvertToStats(); });
  EXPECT_EQ(DDE_Return, "OK");
  ASSERT_EQ(s.numPoints, 2);
  EXPECT_NEAR(s.points[0].value1, ref.mean, 1e-6);
  EXPECT_EQ(s.points[0].value2, 100);
  EXPECT_EQ(s.points[0].time, 0);
  // The averaged set is no longer a time series, so the dynamic mode set above is cleared.
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(std::string(s.comment).rfind("ave(1,1,1,1:fw=0,n=3,t=0.0-0.0,r=0.00)", 0), 0u)
      << s.comment;

  s.numPoints = 0;
  t = 0;
  for (float psi : {1.0f, 2.0f, 4.0f})
    AddPoint(s, TimedPoint(5000, psi, 100, static_cast<float>(t++)));
  // avedpsi=1 averages the first error bar, three times 0.01 giving 0.01. The second value is
  // constant, so its spread is 0, and sigma2 ends at 0 although the points carried 0.02.
  Remote("0,avedpsi=1", [] { DDE_ConvertToStats(); });
  ASSERT_EQ(s.numPoints, 1);
  EXPECT_NEAR(s.points[0].value1, ref.std, 1e-6);
  EXPECT_EQ(s.points[0].value2, 0);
  EXPECT_NEAR(s.points[0].sigma1, 0.01, 1e-7) << "averaged";
  EXPECT_NEAR(s.points[0].sigma2, 0, 1e-7);
}

TEST_F(DynamicDataTest, ConvertToStatsBringsPhasesNearTheFirstValueOfTheGroup) {
  DataSet& s = ExpData[0];
  int t = 0;
  for (float del : {179.0f, -179.0f, 178.0f})
    AddPoint(s, TimedPoint(5000, 10, del, static_cast<float>(t++)));
  // With phdel=1 a phase is moved by 360 degrees towards the first of its group, 179: -179 becomes
  // 181 and 178 stays, so the mean is 179.33. Without the switch the plain mean is 59.33.
  Remote("1,phdel=1", [] { DDE_ConvertToStats(); });
  ASSERT_EQ(s.numPoints, 1);
  EXPECT_NEAR(s.points[0].value2, (179.0 + 181.0 + 178.0) / 3, 1e-4);
  s.numPoints = 0;
  t = 0;
  for (float del : {179.0f, -179.0f, 178.0f})
    AddPoint(s, TimedPoint(5000, 10, del, static_cast<float>(t++)));
  Remote("1", [] { DDE_ConvertToStats(); });
  EXPECT_NEAR(s.points[0].value2, (179.0 - 179.0 + 178.0) / 3, 1e-4) << "no phase switch";
}

TEST_F(DynamicDataTest, ConvertToStatsEdgeCases) {
  const StatsReference ref = ReadStatsReference();
  DataSet& s = ExpData[0];
  // Every point at its own wavelength: one point each, spread 0.
  for (int i = 0; i < 4; ++i) AddPoint(s, TimedPoint(5000.0f + i, 10.0f + i, 90, 0));
  Remote("0", [] { DDE_ConvertToStats(); });
  ASSERT_EQ(s.numPoints, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.points[i].value1, 0);
  // The error-bar mode keeps the points and their values.
  s.numPoints = 0;
  int t = 0;
  for (float psi : {1.0f, 2.0f, 4.0f})
    AddPoint(s, TimedPoint(5000, psi, 100, static_cast<float>(t++)));
  s.points[1].sigma1 = 0.04f;
  // With errbarfix=1 each point of the group gets the group's mean error bar: (0.01 + 0.04 + 0.01)
  // / 3 = 0.02.
  Remote("0,errbarfix=1", [] { DDE_ConvertToStats(); });
  ASSERT_EQ(s.numPoints, 3);
  EXPECT_EQ(s.points[1].value1, 2);
  EXPECT_NEAR(s.points[0].sigma1, 0.02, 1e-7);
  EXPECT_NEAR(s.points[2].sigma1, 0.02, 1e-7);
  // A trend in time is taken out before the spread is formed.
  s.numPoints = 0;
  // The noise sums to 0, and so does its product with k: -0.1 - 0.2 + 0.3 = 0. A straight-line fit
  // therefore finds exactly 2 + 0.5k and leaves the noise as the residual.
  const float noise[4] = {0.1f, -0.1f, -0.1f, 0.1f};
  for (int k = 0; k < 4; ++k)
    AddPoint(s, TimedPoint(5000, 2 + 0.5f * k + noise[k], 100, static_cast<float>(k)));
  Remote("0,subtractorder=1", [] { DDE_ConvertToStats(); });
  ASSERT_EQ(s.numPoints, 1);
  EXPECT_NEAR(s.points[0].value1, ref.residualStd, 1e-5);
}

TEST_F(DynamicDataTest, TimeMarksAreKeptInTheConfigurationAndReportElapsedTime) {
  ResetProfileFilesState();
  // A fake clock moves only when told to, so the replies can be compared as exact texts.
  platform::FakeClock clock(133000000000000000ULL);
  platform::SetClock(&clock);
  Remote("", [] { DDE_TimeMark(); });
  // The first use of a mark sets it, so the elapsed time is 0.
  EXPECT_EQ(DDE_Return, "timemark0=0.00000");
  const std::string stored = HardwareCnfGet("TimeMarkers", "timemark0", "");
  EXPECT_EQ(stored.rfind("-", 0) == 0 || std::isdigit(static_cast<unsigned char>(stored[0])), true)
      << stored;
  // 90 seconds are 1.5 minutes, 0.025 hours, 0.00104 days and 90000 ticks of a millisecond.
  clock.AdvanceMs(90000);
  struct Case {
    const char* args;
    const char* reply;
  } cases[] = {
      {"", "timemark0=90.00000"},
      {"min", "timemark0=1.50000"},
      {"hr", "timemark0=0.02500"},
      {"day", "timemark0=0.00104"},
      {"tick", "timemark0=90000.00000"},
      {"index=2000", "timemark1000=0.00000"},
      {"index=0,reset", "timemark0=0.00000"},
  };
  // The order of the rows matters: reading a mark does not restart it, so the first five see the
  // same 90 seconds, and the reset comes last. Index 2000 is cut to 1000, a mark not used before,
  // which therefore reads 0.
  for (const Case& c : cases) {
    Remote(c.args, [] { DDE_TimeMark(); });
    EXPECT_EQ(DDE_Return, c.reply) << c.args;
  }
  EXPECT_NE(zt::ReadFileBytes(home.file("hardware.cnf")).find("[TimeMarkers]"), std::string::npos);
  // The clock is a local object, so it must be taken out before the test returns.
  platform::SetClock(nullptr);
  ResetProfileFilesState();
}

}  // namespace
