// The scan's list from the live settings: the order of measurement with its
// scan groups, the ranges put in order, the principal-angle window, the
// fixed-polarizer sweep, the dynamic scan's shown wavelengths and the
// messages of lists with invalid points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/measurement/procedures/drux_scan_list.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

class DruxScanListTest : public ProceduresTest {
 protected:
  void SetUp() override {
    ProceduresTest::SetUp();
    WvlStart = 4000, WvlEnd = 6000, WvlBy = 1000;
    AngStart = 65, AngEnd = 75, AngBy = 10;
  }
  void TearDown() override {
    GlobalScanList.ScanList_Reset();
    ProceduresTest::TearDown();
  }
  // (wavelength, angle, scan group) of every point of one pass.
  struct Visit {
    double wvl, ang;
    int scan;
    bool operator==(const Visit&) const = default;
  };
  std::vector<Visit> Pass() {
    std::vector<Visit> seen;
    ScanList& l = GlobalScanList;
    while (l.Scan_SplitScanNext() == 1) {
      Visit v{};
      l.ScanList_GetWvl(nullptr, &v.wvl, nullptr);
      l.ScanList_GetAng(&v.ang);
      v.scan = l.ScanPtList[static_cast<std::size_t>(l.Cursor)].scan;
      seen.push_back(v);
    }
    return seen;
  }
};

TEST_F(DruxScanListTest, AScanGroupIsOneAngleWithItsWavelengthsInOrder) {
  ASSERT_EQ(DruxScanList(0), 0);
  const std::vector<Visit> want = {{4000, 65, 0}, {5000, 65, 0}, {6000, 65, 0},
                                   {4000, 75, 1}, {5000, 75, 1}, {6000, 75, 1}};
  EXPECT_EQ(Pass(), want);
  // A reversed wavelength range is put in order; a zero angle step measures
  // the start alone.
  WvlStart = 6000, WvlEnd = 4000, AngBy = 0;
  ASSERT_EQ(DruxScanList(0), 0);
  EXPECT_EQ(Pass().size(), 3u);
  EXPECT_EQ(AngEnd, 65);
}

TEST_F(DruxScanListTest, SplitByGratingMakesAGroupOfEachGrating) {
  WvlStart = 7000, WvlEnd = 9000;
  mono_->SplitByGrating = 1;
  AngBy = 0;
  ASSERT_EQ(DruxScanList(0), 0);
  // 8000 lies in both ranges: the monochromator takes the second grating.
  const std::vector<Visit> want = {{7000, 65, 0}, {8000, 65, 1}, {9000, 65, 1}};
  EXPECT_EQ(Pass(), want);
}

TEST_F(DruxScanListTest, ThePrincipalAngleScanMeasuresTheMiddleOfItsWindow) {
  PSG_Class& psg = *CurrentPsg();
  psg.PrincipalAngleScan = 1;
  AngStart = 60, AngEnd = 80, AngBy = 5;
  ASSERT_EQ(DruxScanList(0), 0);
  EXPECT_EQ(GlobalScanList.AngCount, 1);
  EXPECT_EQ(GlobalScanList.ScanAngList[0], 70);
  EXPECT_EQ(psg.PrincipalAngleMin, 60);
  EXPECT_EQ(psg.PrincipalAngleMax, 80);
  EXPECT_EQ(psg.PrincipalAngleStep, 5);
}

TEST_F(DruxScanListTest, TheFixedPolarizerSweepAndTheDynamicScansShownWavelengths) {
  PSG_Class& psg = *CurrentPsg();
  psg.SampleType = 6;
  psg.SAPolStart = 0, psg.SAPolEnd = 90, psg.SAPolStep = 45;
  ASSERT_EQ(DruxScanList(0), 0);
  EXPECT_EQ(GlobalScanList.PolCount, 3);
  EXPECT_EQ(GlobalScanList.PtCount, 18);
  // A dynamic scan measures the type as isotropic, one polarizer angle.
  WvlStart = 3000, WvlEnd = 5400, WvlBy = 100;
  ASSERT_EQ(DruxScanList(2), 0);
  EXPECT_EQ(psg.SampleType, 0);
  EXPECT_EQ(GlobalScanList.PolCount, 1);
  ASSERT_EQ(GlobalScanList.WvlCount, 25);
  std::vector<int> shown;
  for (int i = 0; i < 25; ++i)
    if (GlobalScanList.ScanWvlList[static_cast<std::size_t>(i)].wvlsel == 1) shown.push_back(i);
  EXPECT_EQ(shown, (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}));
}

TEST_F(DruxScanListTest, InvalidPointsAreSkippedRemotelyAndAListOfNoneIsRefused) {
  WvlStart = 1000, WvlEnd = 3000;
  Remote("x");
  ASSERT_EQ(DruxScanList(0), 0);
  EXPECT_EQ(DDE_Return, "OK");
  EXPECT_EQ(GlobalScanList.ActiveCount, 4);
  EXPECT_EQ(Pass().size(), 4u);
  WvlStart = 500, WvlEnd = 1500, WvlBy = 500;
  EXPECT_EQ(DruxScanList(0), -1);
  EXPECT_EQ(DDE_Return.rfind("Error: No valid measurement points found in list.\n\n6 of the 6 "
                             "requested measurement points will not be measured.",
                             0),
            0u)
      << DDE_Return;
}

}  // namespace
}  // namespace zt
