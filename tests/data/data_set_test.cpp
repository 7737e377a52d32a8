/*
 * Tests the store of experimental and generated sets: allocation, slot headers, deletion, counting
 * by type and growth of the point arrays. The sets, the capacity, the type table and the list of
 * tracked blocks are globals, so the fixture resets the store and the tracking around each test. A
 * test allocates a set before adding points to it, then runs one operation and looks at the set
 * and those globals. The growth tests also compare the tracked block size, because the capacity
 * number alone does not show that an array has grown.
 */
#include "data/data_set.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/capacity_hooks.h"
#include "core/tracked_memory.h"
#include "data/data_types.h"

namespace {

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataSets_ResetForTests();
    ResetTrackedMemory();
    DataPointCapacity = 1000;
  }
  void TearDown() override {
    DataSets_ResetForTests();
    ResetTrackedMemory();
    // Hooks registered by one test must not last into the next, or the test of a process that
    // registered nothing would prove nothing.
    ResetCapacityHooks();
  }
};

// Writes straight into the array with no check against the capacity and without setting
// DataChanged. The set must be allocated and have room for n more points.
void AddPoints(DataSet& s, int n, int type) {
  for (int i = 0; i < n; ++i) {
    DataPoint& p = s.points[s.numPoints++];
    std::memset(&p, 0, sizeof p);
    p.type = type;
  }
}

}  // namespace

TEST_F(DataSetTest, AllocationClampsTheCapacityOnlyWhenTheRangeIsNotEmpty) {
  // The capacity of 100 lies below the range 2000 to 5000 and is raised to 2000. With the minimum
  // at 9000 further down, no value fits the range.
  DataPointLimits.abs_min = 2000;
  DataPointLimits.abs_max = 5000;
  DataPointCapacity = 100;
  DataSet_Allocate(&ExpData[0], 0, 0);
  EXPECT_EQ(DataPointCapacity.load(), 2000);
  ASSERT_NE(ExpData[0].points, nullptr);
  DataPointLimits.abs_min = 9000;  // an empty range leaves the capacity as it is
  DataPointCapacity = 100;
  DataSet_Allocate(&GenData[0], 0, 1);
  EXPECT_EQ(DataPointCapacity.load(), 100);
  EXPECT_EQ(GenData[0].isGenerated, 1);
  EXPECT_EQ(GenData[0].slotNumber, 0);
}

TEST_F(DataSetTest, SlotHeaderKeepsItsNameUnlessAskedToTakeTheNewOne) {
  DataSet_Allocate(&ExpData[1], 1, 0);
  DataSet& s = ExpData[1];
  std::strcpy(s.fileName, "first");
  DataSet_StoreSlotHeader(&s, &s, 1);
  DataSet src;
  // A local DataSet starts with undefined bytes, and the header is taken from it, so it is cleared
  // first.
  std::memset(static_cast<void*>(&src), 0, sizeof src);
  std::strcpy(src.fileName, "second");
  std::strcpy(src.comment, "new comment");
  // The last argument decides about the name alone: with 0 the comment is replaced while the name
  // stays "first".
  DataSet_StoreSlotHeader(&s, &src, 0);
  EXPECT_STREQ(s.slotHeaders[0]->fileName, "first");
  EXPECT_STREQ(s.slotHeaders[0]->comment, "new comment");
  DataSet_StoreSlotHeader(&s, &src, 1);
  EXPECT_STREQ(s.slotHeaders[0]->fileName, "second");
}

TEST_F(DataSetTest, NextSlotMovesOnlyWithPointsAndStopsAt127) {
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet& s = ExpData[0];
  // The set has no points, so there is nothing to keep apart and the slot stays at 0. Later it has
  // a point but is already in the last slot.
  DataSet_NextSlot(&s);
  EXPECT_EQ(s.curSlot, 0);
  AddPoints(s, 1, 0);
  s.curSlot = 127;
  DataSet_NextSlot(&s);
  EXPECT_EQ(s.curSlot, 127);
}

TEST_F(DataSetTest, DeleteEmptiesTheSetButKeepsCommentAndArray) {
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet& s = ExpData[0];
  AddPoints(s, 10, 0);
  std::strcpy(s.comment, "keep me");
  s.advDynMode = 1;
  DataSet_StoreSlotHeader(&s, &s, 1);
  // Kept to show that deleting empties the set in place and does not free or replace its array.
  DataPoint* array = s.points;
  DataSet_Delete(&s);
  for (DataSet* h : s.slotHeaders) EXPECT_EQ(h, nullptr);
  EXPECT_EQ(s.numPoints, 0);
  EXPECT_EQ(s.advDynMode, 0);
  EXPECT_STREQ(s.comment, "keep me");
  EXPECT_EQ(s.points, array);
  EXPECT_EQ(DataChanged, 1);
}

TEST_F(DataSetTest, WavelengthMatchesWithinTheRelativeTolerance) {
  // The relative tolerance of 1e-6 allows about 0.005 at 5000, so a difference of 0.004 matches
  // and 0.01 does not.
  EXPECT_TRUE(WvlMatches(5000.0, 5000.004f));
  EXPECT_FALSE(WvlMatches(5000.0, 5000.01f));
}

TEST_F(DataSetTest, CountingSkipsUnknownTypesAndRecountsOnlyWhenAsked) {
  DataTypes_Init(1);
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  AddPoints(ExpData[0], 3, 0);
  AddPoints(GenData[0], 2, 10);
  // Type 250 is not in the type table; it must be passed over rather than counted outside the
  // table.
  AddPoints(ExpData[0], 1, 250);
  DataTypes_CountPoints(0);
  EXPECT_EQ(DataTypes[0].pointCount, 3);
  EXPECT_EQ(DataTypes[10].pointCount, 2);
  EXPECT_EQ(DataChanged, 0);
  // Same total, nothing marked changed: the counts are left alone.
  ExpData[0].points[0].type = 10;
  DataTypes_CountPoints(1);
  EXPECT_EQ(DataTypes[0].pointCount, 3);
  DataTypes_CountPoints(0);
  EXPECT_EQ(DataTypes[0].pointCount, 2);
}

TEST_F(DataSetTest, FreeAllReleasesEveryAllocatedPair) {
  DataSet_Allocate(&ExpData[3], 3, 0);
  DataSet_Allocate(&GenData[3], 3, 1);
  DataSets_FreeAll();
  EXPECT_EQ(ExpData[3].points, nullptr);
  EXPECT_EQ(GenData[3].points, nullptr);
  EXPECT_EQ(DataChanged, 1);
}

TEST_F(DataSetTest, AllocatingAgainReplacesTheArrayWithoutLeavingTheOldOneTracked) {
  DataSet_Allocate(&ExpData[2], 2, 0);
  // If the old array stayed tracked after the second allocation, the list would be longer by one
  // entry.
  const std::size_t blocks = VGAList.entries.size();
  DataSet_Allocate(&ExpData[2], 2, 0);
  EXPECT_EQ(VGAList.entries.size(), blocks);
  EXPECT_EQ(ExpData[2].numPoints, 0);
}

// A process that allocates point arrays without the program's start-up
// (a test, a tool) must still have them grown with the capacity: before,
// the growth raised the recorded capacity alone, and storing the next point
// overran the array.
TEST_F(DataSetTest, AGrowthReachesTheArraysOfAProcessThatRegisteredNothing) {
  DataSet_Allocate(&ExpData[1], 1, 0);
  AddPoints(ExpData[1], 4, 23);
  ASSERT_EQ(GrowDataPointCapacity(3000), 1);
  EXPECT_EQ(VGAListBlockSize(ExpData[1].points), 3000 * sizeof(DataPoint));
  EXPECT_EQ(ExpData[1].numPoints, 4);
  EXPECT_EQ(ExpData[1].points[3].type, 23);
  // 4 and 2995 make 2999 points, so index 2998 is the last one. It lies far beyond the first 1000
  // places and just inside the new 3000.
  AddPoints(ExpData[1], 2995, 5);
  EXPECT_EQ(ExpData[1].points[2998].type, 5);
}

TEST_F(DataSetTest, CapacityGrowthKeepsThePointsOfEverySet) {
  DataSets_RegisterCapacityHooks();
  DataSet_Allocate(&ExpData[0], 0, 0);
  // A generated set in another slot is included, so the growth has to reach both kinds of set and
  // more than the first slot.
  DataSet_Allocate(&GenData[4], 4, 1);
  AddPoints(ExpData[0], 5, 17);
  AddPoints(GenData[4], 3, 10);
  ASSERT_EQ(GrowDataPointCapacity(5000), 1);
  EXPECT_EQ(DataPointCapacity.load(), 5000);
  EXPECT_EQ(VGAListBlockSize(ExpData[0].points), 5000 * sizeof(DataPoint));
  EXPECT_EQ(VGAListBlockSize(GenData[4].points), 5000 * sizeof(DataPoint));
  EXPECT_EQ(ExpData[0].numPoints, 5);
  EXPECT_EQ(ExpData[0].points[4].type, 17);
  EXPECT_EQ(GenData[4].points[2].type, 10);
}
