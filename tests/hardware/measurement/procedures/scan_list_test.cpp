// The scan list: range lists, the capped product, the grating assignment
// and validation with its text, the sort keys, the walk with its change
// flags, passes restarted over the points not done, and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/measurement/procedures/scan_list.h"
#include "tests/hardware/measurement/procedures/procedures_fixture.h"

namespace zt {
namespace {

// Takes a ScanList through its life: axis lists are set, ScanList_Build multiplies them into
// points, ScanList_Validate drops the points that cannot be measured, a sort orders and numbers
// them, and ScanList_Rewind starts a walk with Scan_SplitScanNext. Points refer to their axis
// values by index, so a test looks up a wavelength through ScanPtList and then ScanWvlList. The
// walk keeps its place in Cursor, and done marks decide what a restarted pass still visits.
class ScanListTest : public ProceduresTest {
 protected:
  void SetUp() override {
    ProceduresTest::SetUp();
    // One polarizer value and one position, so the number of points in the tests is simply
    // wavelengths times angles.
    list_.ScanList_SetPolRange(0, 0, 0);
    list_.ScanList_AllocXYZList(1);
  }
  void TearDown() override {
    // A global that outlives the list; left at 1 it would reverse the wavelength lists of later
    // tests.
    WvlSortDescending = 0;
    ProceduresTest::TearDown();
  }
  // Walks one pass; the cursor of every point visited.
  std::vector<int> Pass() {
    // The walk goes on from where it stands, so the caller rewinds first. Cursor is an index into
    // ScanPtList.
    std::vector<int> seen;
    while (list_.Scan_SplitScanNext() == 1) seen.push_back(list_.Cursor);
    return seen;
  }
  ScanList list_;
};

TEST_F(ScanListTest, RangeListsCountTheirValuesWithTheTolerance) {
  struct Case {
    const char* name;
    float start, end, step;
    std::vector<float> values;
  };
  // The tolerance by example: from 0 by 0.1, the value 0.3 lies 0.00001 past an end of 0.29999 and
  // stays, but 0.0002 past an end of 0.2998 and is dropped.
  const std::vector<Case> cases = {
      {"step 0 gives the start alone", 65, 75, 0, {65}},
      {"a reversed range gives the start alone", 800, 400, 100, {800}},
      {"a negative step runs downward", 75, 65, -5, {75, 70, 65}},
      {"a value past the end by less than 0.0001 stays", 0, 0.29999f, 0.1f, {0, 0.1f, 0.2f, 0.3f}},
      {"a value past the end by more does not", 0, 0.2998f, 0.1f, {0, 0.1f, 0.2f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An assertion, since the loop below indexes the list by the expected count.
    ASSERT_EQ(list_.ScanList_SetAngRange(c.start, c.end, c.step),
              static_cast<int>(c.values.size()));
    for (std::size_t j = 0; j < c.values.size(); ++j)
      EXPECT_FLOAT_EQ(list_.ScanAngList[j], c.values[j]);
  }
  // The axis limit.
  EXPECT_EQ(list_.ScanList_SetPolRange(0, 1e6f, 1), kScanAxisMax);
}

TEST_F(ScanListTest, TheProductIsCappedAtAMillionPoints) {
  // Both ends count: 3000 to 3299 by 1 is 300 values. With 50000 angles the full product would be
  // 15,000,000 points.
  EXPECT_EQ(list_.ScanList_SetWvlRange(3000, 3299, 1), 300);
  EXPECT_EQ(list_.ScanList_SetAngRange(0, 49999, 1), 50000);
  EXPECT_EQ(list_.ScanList_Build(), kScanPointsMax);
  EXPECT_EQ(list_.ActiveCount, kScanPointsMax);
  // Wavelength innermost, then angle.
  const ScanPoint& last = list_.ScanPtList.back();
  // With a cap of a million the last index is 999,999: 999,999 % 300 = 99 for the wavelength and
  // 999,999 / 300 = 3333 for the angle. The cap therefore cuts off the later angles, not the
  // wavelengths.
  EXPECT_EQ(last.wvl, (kScanPointsMax - 1) % 300);
  EXPECT_EQ(last.ang, (kScanPointsMax - 1) / 300);
  // With the axis lists gone, a build reports -1 and not a count of 0.
  list_.ScanList_FreeAll();
  EXPECT_EQ(list_.ScanList_Build(), -1);
}

TEST_F(ScanListTest, ValidationExcludesWavelengthsTheMonochromatorCannotReach) {
  // Given out of order on purpose. By the ranges in the message below, 5000 belongs to the first
  // grating and 9000 to the second, while 1000 and 0 are below both.
  const double wvls[] = {9000, 1000, 5000, 0};
  list_.ScanList_SetWvlList(4, wvls);
  // Sorted by grating key, then wavelength; outside the range first (-3).
  EXPECT_EQ(list_.ScanWvlList[0].grat, -3);
  // 0 and 1000 share the key -3 and are ordered by wavelength, which puts 0 at index 0 and 1000 at
  // index 1.
  EXPECT_FLOAT_EQ(list_.ScanWvlList[1].WvlAngstrom, 1000);
  EXPECT_EQ(list_.ScanWvlList[2].grat, 0);
  EXPECT_EQ(list_.ScanWvlList[3].grat, 1);
  list_.ScanList_SetAngRange(65, 70, 5);
  ASSERT_EQ(list_.ScanList_Build(), 8);
  // 1000 Angstrom twice; 0 Angstrom counts as valid whatever its grating.
  EXPECT_EQ(list_.ScanList_Validate(), 2);
  EXPECT_EQ(list_.ActiveCount, 6);
  // The span starts at 0.0 because it covers the requested wavelengths, valid or not. \xC5 is the
  // Angstrom sign as a single Latin-1 byte, so the text is not UTF-8.
  EXPECT_EQ(list_.Message,
            "2 of the 8 requested measurement points will not be measured.\n\n"
            "For 2 points, the wavelength was outside the monochromator limits.\n"
            "The requested wavelength range spans 0.0 to 9000.0 \xC5.\n"
            "Allowed ranges for the monochromator gratings are:\n"
            "   1 2000.0 to 8000.0 \xC5\n   2 8000.0 to 20000.0 \xC5\n\n");
  // Key -6 puts the valid points first: the pass covers exactly them.
  const int keys[8] = {-6, 2, 1, 0, 0, 0, 0, 0};
  // The order of calls matters: the points are validated before the sort, because the sort uses
  // their validity, and the walk is rewound after it.
  ASSERT_EQ(list_.ScanList_SortNumberScans(keys), 0);
  ASSERT_EQ(list_.ScanList_Rewind(), 0);
  const std::vector<int> seen = Pass();
  ASSERT_EQ(seen.size(), 6u);
  for (int i : seen) {
    const ScanPoint& p = list_.ScanPtList[static_cast<std::size_t>(i)];
    EXPECT_EQ(p.valid, 1);
    EXPECT_NE(list_.ScanWvlList[static_cast<std::size_t>(p.wvl)].WvlAngstrom, 1000.0f);
  }
}

TEST_F(ScanListTest, SkippedWavelengthsCountOnlyWhenNothingIsLeft) {
  const double wvls[] = {5000, 9000};
  list_.ScanList_SetWvlList(2, wvls);
  list_.ScanList_SetAngRange(70, 70, 0);
  // The first skip covers 5000 alone and comes before the build; the point is inactive afterwards,
  // yet ScanList_Validate returns 0 and leaves the message empty.
  EXPECT_EQ(list_.ScanList_SkipWvlRange(4000, 6000), 0);
  list_.ScanList_Build();
  EXPECT_EQ(list_.ScanList_Validate(), 0);
  EXPECT_EQ(list_.ActiveCount, 1);
  EXPECT_EQ(list_.Message, "");
  // Now both wavelengths are skipped. No new build is needed: validating again picks up the added
  // range and reports both points.
  list_.ScanList_SkipWvlRange(0, 20000);
  EXPECT_EQ(list_.ScanList_Validate(), 2);
  EXPECT_EQ(list_.Message,
            "2 of the 2 requested measurement points will not be measured.\n\n"
            "2 points were skipped due to fiber stopband configuration.\n\n");
}

TEST_F(ScanListTest, TheWalkFlagsWhatChangedAndARestartVisitsOnlyThePointsNotDone) {
  list_.ScanList_SetWvlRange(4000, 6000, 1000);
  list_.ScanList_SetAngRange(65, 75, 10);
  ASSERT_EQ(list_.ScanList_Build(), 6);
  ASSERT_EQ(list_.ScanList_Validate(), 0);
  // These keys put the angle outside and the wavelength inside, so all three wavelengths are
  // walked at 65 before the angle moves to 75.
  const int keys[8] = {2, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(list_.ScanList_SortNumberScans(keys), 0);
  EXPECT_EQ(list_.ScanPtList[5].scan, 5);  // every point differs by its keys
  ASSERT_EQ(list_.ScanList_Rewind(), 0);
  struct Step {
    // The flags tell which axis differs from the point before. The first point has both set, and
    // the fourth too, where the wavelength returns to 4000 as the angle steps.
    int wvlChanged, angChanged;
    double wvl, ang;
  };
  const Step steps[] = {{1, 1, 4000, 65}, {1, 0, 5000, 65}, {1, 0, 6000, 65},
                        {1, 1, 4000, 75}, {1, 0, 5000, 75}, {1, 0, 6000, 75}};
  for (const Step& s : steps) {
    ASSERT_EQ(list_.Scan_SplitScanNext(), 1);
    double wvl = 0, angstrom = 0, ang = 0;
    int grat = -9;
    EXPECT_EQ(list_.ScanList_GetWvl(&wvl, &angstrom, &grat), s.wvlChanged);
    EXPECT_EQ(list_.ScanList_GetAng(&ang), s.angChanged);
    EXPECT_EQ(wvl, s.wvl);
    EXPECT_EQ(ang, s.ang);
    // With a single polarizer value only the first point counts as a change.
    EXPECT_EQ(list_.PolChanged, list_.Cursor == 0 ? 1 : 0);
    // The walk marks every other point measured.
    if (list_.Cursor % 2 == 0) {
      // Cursors 0, 2 and 4 are marked, which leaves 1, 3 and 5 for the restarted pass.
      EXPECT_EQ(list_.ScanList_MarkDone(), 1);
    }
  }
  EXPECT_EQ(list_.Scan_SplitScanNext(), 0);
  EXPECT_EQ(list_.ScanList_MarkDone(), 0);  // the cursor is past the end
  // A further pass: only the points not done, each after a skip with all
  // its change flags set.
  EXPECT_EQ(list_.ScanList_Restart(), 1);
  std::vector<int> seen;
  while (list_.Scan_SplitScanNext() == 1) {
    seen.push_back(list_.Cursor);
    EXPECT_EQ(list_.AngChanged + list_.WvlChanged + list_.PolChanged + list_.XYZChanged +
                  list_.ScanChanged + list_.GratingChanged,
              6);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 5}));
  // A rewind clears the marks.
  list_.ScanList_Rewind();
  EXPECT_EQ(Pass().size(), 6u);
}

TEST_F(ScanListTest, DescendingWavelengthsAndTheSortKeysOfTheWavelength) {
  // The flag acts when the list is set: 6000 lands at index 0, 5000 at 1 and 4000 at 2.
  WvlSortDescending = 1;
  list_.ScanList_SetWvlRange(4000, 6000, 1000);
  EXPECT_FLOAT_EQ(list_.ScanWvlList[0].WvlAngstrom, 6000);
  list_.ScanList_SetAngRange(70, 70, 0);
  list_.ScanList_Build();
  // Cleared before the sorts, so that the orders below come from the keys alone.
  WvlSortDescending = 0;
  const int up[8] = {12, 0, 0, 0, 0, 0, 0, 0};
  list_.ScanList_Sort(up);
  // Key 12 puts the smallest wavelength first, and 4000 sits at index 2 of the descending list.
  // Key 11 brings back 6000, index 0.
  EXPECT_EQ(list_.ScanPtList[0].wvl, 2);
  const int down[8] = {11, 0, 0, 0, 0, 0, 0, 0};  // larger first
  list_.ScanList_Sort(down);
  EXPECT_EQ(list_.ScanPtList[0].wvl, 0);
  EXPECT_EQ(list_.SortKeys[0], 11);
}

TEST_F(ScanListTest, TheDumpStopsAfter1001Points) {
  list_.ScanList_SetWvlRange(3000, 4199, 1);
  list_.ScanList_SetAngRange(70, 70, 0);
  ASSERT_EQ(list_.ScanList_Build(), 1200);
  list_.ScanList_DLog(0);
  const std::string log = ReadFileBytes(home_.file("diagnose.log"));
  EXPECT_NE(log.find("*********** ScanList_DLog ***************"), std::string::npos);
  // Index 1000 is the 1001st point, at 3000 + 1000 = 4000 Angstrom. The leading newline ties the
  // number to the start of a line, so the search for 1001 cannot match inside another value.
  EXPECT_NE(log.find("\n1000\t0\t1\t1\t4000.0000000(4000.0000000,0)\t0(0)\t1\t70.0000000\t"),
            std::string::npos);
  EXPECT_EQ(log.find("\n1001\t"), std::string::npos);
}

TEST_F(ScanListTest, TheRemotePositionListIsCapped) {
  DDE_ScanXYZList_Alloc(2000000);
  EXPECT_EQ(ScanListXYZmax, kScanPointsMax);
  DDE_ScanXYZList_Alloc(0);
  EXPECT_EQ(ScanListXYZmax, 0);
  const ScanXYZEntry grid[2] = {{1, 2, 3, 1, 2, 3, 1, 2, 3}, {4, 5, 6, 4, 5, 6, 4, 5, 6}};
  EXPECT_EQ(list_.ScanList_SetXYZList(2, grid), 2);
  // A count of 0 still returns 2, the count set by the call before.
  EXPECT_EQ(list_.ScanList_SetXYZList(0, grid), 2);
  // Start, end and step for x, y and z: 2 x values times 3 y values times 1 z value is 6. The last
  // entry is the far corner, x 1 and y 2.
  EXPECT_EQ(list_.ScanList_SetXYZGrid(0, 1, 1, 0, 2, 1, 0, 0, 0), 6);
  EXPECT_EQ(list_.GridCountY, 3);
  EXPECT_FLOAT_EQ(list_.ScanXYZList[5].xsave, 1);
  EXPECT_FLOAT_EQ(list_.ScanXYZList[5].ysave, 2);
}

}  // namespace
}  // namespace zt
