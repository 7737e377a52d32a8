// The DAS calibration's records and fits without the link: joining point
// lists, the two orders of the list, the ".bin" table read back, and the
// staged detector fit on gain points made from the documented detector
// model (the magnitude divided by 1 + L^1.5 Mag1, the phase raised by
// L^1.5 As1, L = log10(1000 x)).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/profile_files.h"
#include "core/tab_stream.h"
#include "hardware/calibration/das_eq/cal_data_set.h"
#include "hardware/calibration/das_eq/cal_data_sets_append.h"
#include "hardware/calibration/das_eq/das_cal_tables.h"
#include "hardware/calibration/das_eq/das_eq_fits.h"
#include "tests/support/test_home.h"

namespace {

std::vector<CalDataSet> RecordsOfGroups(const std::vector<int>& groups) {
  std::vector<CalDataSet> out(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) out[i].grp = groups[i];
  return out;
}

std::vector<int> GroupsOf(const std::vector<CalDataSet>& list) {
  std::vector<int> out;
  for (const CalDataSet& r : list) out.push_back(r.grp);
  return out;
}

TEST(DasCalRecords, AppendRenumbersBothSeries) {
  struct Case {
    std::vector<int> target, source, expected;
  };
  const Case cases[] = {
      {{7, 7, 3}, {5, 2, 5}, {0, 0, 1, 2, 3, 2}},
      {{}, {5, 2, 5}, {5, 2, 5}},  // an empty list takes the file's unchanged
      {{4, 1}, {}, {4, 1}},        // nothing to append: nothing changes
  };
  for (const Case& c : cases) {
    std::vector<CalDataSet> target = RecordsOfGroups(c.target);
    CalDataSets_Append(target, RecordsOfGroups(c.source));
    EXPECT_EQ(GroupsOf(target), c.expected);
  }
}

// A record with the DC mean, gain and first time given.
CalDataSet SortRecord(int grp, double dc, double gain, double time1) {
  CalDataSet r;
  r.grp = grp;
  FourierTimeStats_Add(r.dc, 0, dc, 0, 1, 0);
  r.raw.gains.gain = gain;
  r.time1 = time1;
  return r;
}

TEST(DasCalRecords, TheTwoOrders) {
  // DC within 1 %: the lower gain first (first order), else the earlier.
  std::vector<CalDataSet> list = {SortRecord(0, 1.000, 4, 1), SortRecord(0, 1.005, 2, 2)};
  DasCal_SortEq(list);
  EXPECT_EQ(list[0].raw.gains.gain, 2);
  list = {SortRecord(0, 1.000, 4, 1), SortRecord(0, 1.005, 2, 2)};
  DasCal_SortNoise(list);
  EXPECT_EQ(list[0].raw.gains.gain, 4);
  // A DC more than 1 % higher first; a lower group before everything.
  list = {SortRecord(0, 1.000, 4, 1), SortRecord(0, 1.02, 2, 2), SortRecord(-1, 0.1, 8, 3)};
  DasCal_SortEq(list);
  EXPECT_EQ(GroupsOf(list), (std::vector<int>{-1, 0, 0}));
  EXPECT_NEAR(list[1].dc.mod1.xave_tc, 1.02, 1e-12);
}

TEST(DasCalRecords, TheBinTableReadsBackTheList) {
  std::vector<CalDataSet> list(2);
  list[0].grp = 3;
  list[1].ok = 0;
  list[1].raw.wvl = 4321.5;
  list[1].harm.resize(3);
  FourierTimeStats_Add(list[1].harm[2], 1.5, 0.25, -0.5, 0.125, 2);
  FourierTimeStats_Add(list[1].coef, 1.5, 0.75, 0.5, 0.125, 2);
  TabStreamOut_Class out;
  ASSERT_EQ(DasEqCDE_XchgList(list, out), 0);
  std::string text;
  out.TabStream_TakeText(text);
  TabStreamIn_Class in;
  ASSERT_EQ(in.TabStreamIn_OpenText(text), 0);
  std::vector<CalDataSet> back;
  EXPECT_EQ(DasEqCDE_XchgList(back, in), 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].grp, 3);
  EXPECT_EQ(back[1].ok, 0);
  EXPECT_EQ(back[1].raw.wvl, 4321.5);
  ASSERT_EQ(back[1].harm.size(), 3u);
  EXPECT_EQ(back[1].harm[2].re1.xave_tc, 0.25);
  EXPECT_EQ(back[1].coef.num, 1);
  // The statistics' table keeps six significant digits.
  EXPECT_NEAR(back[1].coef.mod1.xave_tc, list[1].coef.mod1.xave_tc, 1e-6);

  // No elements: the count alone, read back as an empty list.
  std::vector<CalDataSet> none;
  TabStreamOut_Class out2;
  DasEqCDE_XchgList(none, out2);
  out2.TabStream_TakeText(text);
  TabStreamIn_Class in2;
  ASSERT_EQ(in2.TabStreamIn_OpenText(text), 0);
  back.assign(4, CalDataSet{});
  EXPECT_EQ(DasEqCDE_XchgList(back, in2), 0);
  EXPECT_TRUE(back.empty());
}

class DasEqFitTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProfileFilesState(); }
  void TearDown() override {
    ResetProfileFilesState();
    DasEqGainPoints().clear();
    comp.SRFit_Clear();
  }
  // Points of the true Mag1 and As1 between the levels 0.03 and 0.9 (gain
  // index 9), with a small deterministic scatter of 1e-4 and 0.005 degrees.
  void MakePoints(double mag1, double as1) {
    DasEqGainPoints().clear();
    for (int i = 0; i < 20; ++i) {
      const double x = 0.03 * std::pow(30.0, i / 19.0);
      const double L = std::log10(1000 * x);
      const double s = (i % 3 - 1);
      const double m = 0.95 / (1 + std::pow(L, 1.5) * mag1) + 1e-4 * s;
      const double ph = -131 + std::pow(L, 1.5) * as1 + 0.005 * s;
      DasEqComp_AddGainPoint(comp, 0, 9, x, m, ph, 1e-4, 0.005, 10, true);
    }
  }
  zt::TestHome home;
  DasEqComp comp;
};

TEST_F(DasEqFitTest, TheDetectorFitRecoversMag1AndAs1AndDropsWhatItCannotResolve) {
  MakePoints(0.01, 0.3);
  ASSERT_EQ(DasEqComp_FitDET(comp), 1);
  EXPECT_NEAR(comp.det.Mag1, 0.01, 2e-4);
  EXPECT_NEAR(comp.det.As1, 0.3, 0.01);
  // Mag2 and As2 act through (x / 100)^2 < 1e-4: their stages are undone.
  EXPECT_EQ(comp.det.Mag2, 0.0);
  EXPECT_EQ(comp.det.As2, 0.0);
  // The A/D entry is left as it was; the result is in hardware.cnf.
  EXPECT_TRUE(comp.ad.Empty());
  EXPECT_EQ(HardwareCnfGet("Hardware", "Det0nl", ""), DasEqEntry_Format(comp.det));
}

TEST_F(DasEqFitTest, FewerThanTwoPointsChangeNothing) {
  comp.det.Mag1 = 0.5;
  DasEqGainPoints().clear();
  DasEqComp_AddGainPoint(comp, 0, 9, 0.1, 1, 0, 1e-4, 0.01, 1, false);
  EXPECT_EQ(DasEqComp_FitDET(comp), -999);
  EXPECT_EQ(DasEqComp_FitAD(comp), -999);
  EXPECT_EQ(comp.det.Mag1, 0.5);
}

}  // namespace
