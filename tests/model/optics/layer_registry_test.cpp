/*
 * Checks the process-wide table of live layers, and the state a single layer starts with, links,
 * caches and copies. Constructing a layer enters it in the table and destroying it takes it out,
 * so the tests steer the table through the lifetimes of their own layers and compare pointers.
 * Because the table is shared by the whole process, the fixture resets it before each test body;
 * exact counts, capacities and positions hold only from that start.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"
#include "tests/model/test_layers.h"

namespace {

// The registry as a list, without the program's two global layers.
std::vector<LayerBase*> Entries() {
  // The pointers are copied, so a list taken earlier does not follow later changes to the table. A
  // count of 0 gives an empty range.
  return std::vector<LayerBase*>(LiveLayerRegistry.entries,
                                 LiveLayerRegistry.entries + LiveLayerRegistry.count);
}

class LayerRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerBase_ResetForTests();
    LayerEvalState_ResetForTests();
  }
  // Runs after the test body has returned, when its local layers have already been destroyed and
  // have left the table.
  void TearDown() override { LayerBase_ResetForTests(); }
};

// Removal does not keep the order of construction: with a, b, c at 0, 1, 2, deleting a puts c at 0
// and leaves b at 1. Code that walks the table by index must not delete layers on the way.
TEST_F(LayerRegistryTest, ConstructionRegistersAndDestructionMovesTheLastIntoTheGap) {
  auto* a = new FixedEpsLayer();
  auto* b = new FixedEpsLayer();
  auto* c = new FixedEpsLayer();
  EXPECT_EQ(Entries(), (std::vector<LayerBase*>{a, b, c}));
  delete a;  // the third takes the first's place
  EXPECT_EQ(Entries(), (std::vector<LayerBase*>{c, b}));
  // The slot given up at the end is cleared, so no second pointer to c stays beyond the count.
  EXPECT_EQ(LiveLayerRegistry.entries[2], nullptr);
  delete b;
  EXPECT_EQ(Entries(), (std::vector<LayerBase*>{c}));
  delete c;
  EXPECT_EQ(LiveLayerRegistry.count, 0);
}

TEST_F(LayerRegistryTest, GrowsInStepsOfOneHundredKeepingEveryEntry) {
  std::vector<std::unique_ptr<FixedEpsLayer>> layers;
  for (int i = 0; i < 100; ++i) layers.push_back(std::make_unique<FixedEpsLayer>());
  // A table that is exactly full has not grown yet; the 101st entry takes it from 100 to 200.
  EXPECT_EQ(LiveLayerRegistry.capacity, 100);
  layers.push_back(std::make_unique<FixedEpsLayer>());
  EXPECT_EQ(LiveLayerRegistry.capacity, 200);
  // Stops the test on a wrong count, since the loop below reads 101 entries. The vector may move
  // its unique_ptrs as it grows, but the layers stay at the addresses they registered.
  ASSERT_EQ(LiveLayerRegistry.count, 101);
  for (int i = 0; i < 101; ++i) EXPECT_EQ(LiveLayerRegistry.entries[i], layers[i].get());
}

TEST_F(LayerRegistryTest, RemovingAnUnknownLayerChangesNothing) {
  FixedEpsLayer a;
  FixedEpsLayer b;
  LiveLayerRegistry_Remove(&b);
  LiveLayerRegistry_Remove(&b);  // no longer there
  EXPECT_EQ(Entries(), (std::vector<LayerBase*>{&a}));
}

TEST_F(LayerRegistryTest, InvalidateAllReachesEveryLiveLayer) {
  FixedEpsLayer a;
  FixedEpsLayer b;
  const double w = 5000.0;
  Complex v{1.0, 0.0};
  a.StoreEpsCache(TheCalcContext, &w, &v);
  b.StoreEpsCache(TheCalcContext, &w, &v);
  Complex out;
  // Shows that the stored value can be found at this wavelength; without this hit, the miss after
  // the invalidation would prove nothing.
  ASSERT_EQ(a.LookupEpsCache(TheCalcContext, &w, &out), 1);
  InvalidateAllLayerCaches();
  EXPECT_EQ(a.LookupEpsCache(TheCalcContext, &w, &out), 0);
  EXPECT_EQ(b.LookupEpsCache(TheCalcContext, &w, &out), 0);
}

TEST_F(LayerRegistryTest, ConstructorDefaults) {
  FixedEpsLayer l;
  EXPECT_EQ(l.convertible, 1);
  EXPECT_EQ(l.canSave, 1);
  EXPECT_EQ(l.hasConstantsView, 1);
  EXPECT_EQ(l.growthRate, 1.0);
  EXPECT_EQ(l.blockVersion, 1.0);
  EXPECT_EQ(l.linkValue, 1.0);
  EXPECT_EQ(l.profileWvl, 5000.0);
  EXPECT_EQ(l.cacheOn, 1);
  EXPECT_EQ(l.tableOn, 1);
  EXPECT_EQ(l.gridTable, nullptr);
  EXPECT_EQ(l.epsTable, nullptr);
  // Get only looks: the record comes into being with GetOrCreate, so a new layer has none.
  EXPECT_EQ(l.orientation.Get(), nullptr);
  double range[2];
  l.GetWvlRange(range);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 1e8);
}

TEST_F(LayerRegistryTest, LinkLayerStoresNeighboursAndValue) {
  FixedEpsLayer below, self, above;
  EXPECT_EQ(self.LinkLayer(&below, &above, 2.5), &below);
  EXPECT_EQ(self.nearNeighbour, &below);
  EXPECT_EQ(self.farNeighbour, &above);
  EXPECT_EQ(self.linkValue, 2.5);
  EXPECT_EQ(self.linkMode, 1);
  self.SetLinkMode(3);
  EXPECT_EQ(self.linkMode, 3);
}

// The comparison has no tolerance and is not a test for "zero or less": both 1e-300 and -5.0 count
// as real thicknesses.
TEST_F(LayerRegistryTest, OnlyAnExactZeroThicknessIsSkipped) {
  FixedEpsLayer l;
  const double zero = 0.0, tiny = 1e-300, negative = -5.0;
  EXPECT_EQ(l.IsZeroThickness(&zero), 1);
  EXPECT_EQ(l.IsZeroThickness(&tiny), 0);
  EXPECT_EQ(l.IsZeroThickness(&negative), 0);
}

TEST_F(LayerRegistryTest, CollectSubLayersWithoutConstituentsGivesNone) {
  HolderLayer h;
  LayerBase* list[8];
  // Starts at a wrong value to show that the call itself writes the 0.
  int count = 5;
  EXPECT_EQ(h.CollectSubLayers(nullptr, list, &count, 8), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(h.CollectSubLayers(nullptr, nullptr, &count, 8), 0);
}

TEST_F(LayerRegistryTest, CollectSubLayersListsDepthFirstWithoutRepeatsAndUnwrapsCoupled) {
  FixedEpsLayer a, b, held;
  HolderLayer inner;
  inner.slots[0] = &b;
  HolderLayer coupled(6);  // a coupled wrapper is not listed, what it holds is
  coupled.slots[0] = &held;
  HolderLayer top;
  top.slots[0] = &a;
  top.slots[1] = &a;  // the same constituent twice is listed once
  top.slots[2] = &inner;
  top.slots[5] = &coupled;
  LayerBase* list[8] = {};
  int count = 0;
  // Slot 0 gives a, slot 1 repeats it, slot 2 gives inner and then its b, and slot 5 gives held in
  // place of coupled. That makes four; top itself is not listed and empty slots are passed over.
  EXPECT_EQ(top.CollectSubLayers(nullptr, list, &count, 8), 4);
  EXPECT_EQ(std::vector<LayerBase*>(list, list + count),
            (std::vector<LayerBase*>{&a, &inner, &b, &held}));
}

TEST_F(LayerRegistryTest, CollectSubLayersNeverExceedsMax) {
  std::vector<std::unique_ptr<FixedEpsLayer>> parts;
  HolderLayer top;
  for (int i = 0; i < 20; ++i) {
    parts.push_back(std::make_unique<FixedEpsLayer>());
    top.slots[i] = parts.back().get();
  }
  LayerBase* list[21] = {};
  int count = 0;
  EXPECT_EQ(top.CollectSubLayers(nullptr, list, &count, 3), 3);
  // The array starts out all null, so a write past the limit of 3 would show here.
  EXPECT_EQ(list[3], nullptr);
  count = 0;
  EXPECT_EQ(top.CollectSubLayers(nullptr, list, &count, 21), 20);
}

TEST_F(LayerRegistryTest, GridTableResizeKeepsCommonEntries) {
  FixedEpsLayer l;
  ASSERT_EQ(LayerGridTableAlloc(&l, 3), 1);
  for (int i = 0; i < 3; ++i) l.gridTable[i] = {double(i), 1.0};
  // Growing from 3 to 5 keeps entries 0 to 2 and zeroes the new ones; shrinking to 2 afterwards
  // keeps entries 0 and 1.
  ResizeAllGridTables(5);
  ASSERT_EQ(l.gridCount, 5);
  EXPECT_EQ(l.gridTable[2].re, 2.0);
  EXPECT_EQ(l.gridTable[4].re, 0.0);
  ResizeAllGridTables(2);
  EXPECT_EQ(l.gridCount, 2);
  EXPECT_EQ(l.gridTable[1].re, 1.0);
}

TEST_F(LayerRegistryTest, AssignmentSharesScratchRecordsButNotCacheStorage) {
  FixedEpsLayer a, b;
  a.thickness = 123.0;
  ASSERT_EQ(LayerGridTableAlloc(&a, 2), 1);
  a.gridTable[1] = {7.0, 0.5};
  ASSERT_NE(a.tensorSet.GetOrCreate(), nullptr);
  CalcCx().BandwidthNodeCount = 3;
  // The source must really own a table, or the null epsTable in the copy would say nothing about
  // the assignment.
  ASSERT_EQ(a.AllocEpsTable(TheCalcContext), 1);
  b = a;
  EXPECT_EQ(b.thickness, 123.0);
  EXPECT_EQ(b.tensorSet.Get(), a.tensorSet.Get());
  // One reference each for a and b: the assignment shares the record instead of cloning it,
  // whereas the grid table is a separate array with equal contents.
  EXPECT_EQ(a.tensorSet.RefCount(), 2);
  ASSERT_NE(b.gridTable, nullptr);
  EXPECT_NE(b.gridTable, a.gridTable);
  EXPECT_EQ(b.gridTable[1].re, 7.0);
  EXPECT_EQ(b.epsTable, nullptr);
}

TEST_F(LayerRegistryTest, AssignmentCopiesEveryListedValue) {
  FixedEpsLayer a, b;
  LayerBase neighbour;
  // The values set here that have a tested default differ from it, such as 2.5 against 1.0 for
  // growthRate, so a field left out of the assignment shows up.
  a.kind = 7;
  a.readStatus = 2;
  a.gridHint = 1;
  a.growthRate = 2.5;
  a.blockVersion = 3.446;
  std::snprintf(a.comment, sizeof a.comment, "%s", "a comment");
  std::snprintf(a.name, sizeof a.name, "%s", "SiO2");
  a.nearNeighbour = &neighbour;
  a.linkMode = 3;
  a.linkValue = 0.25;
  a.profileWvl = 6328.0;
  a.cachedEps = {2.0, 0.1};
  a.tableOn = 0;
  std::snprintf(a.shownThickness, sizeof a.shownThickness, "%s", "100.0");
  a.calcE[1] = {0.5, -0.5};
  // Without a record in the source, both Get calls at the end would return null and compare equal.
  ASSERT_NE(a.orientation.GetOrCreate(), nullptr);
  b = a;
  EXPECT_EQ(b.kind, 7);
  EXPECT_EQ(b.readStatus, 2);
  EXPECT_EQ(b.gridHint, 1);
  EXPECT_EQ(b.growthRate, 2.5);
  EXPECT_EQ(b.blockVersion, 3.446);
  EXPECT_STREQ(b.comment, "a comment");
  EXPECT_STREQ(b.name, "SiO2");
  EXPECT_EQ(b.nearNeighbour, &neighbour);
  EXPECT_EQ(b.linkMode, 3);
  EXPECT_EQ(b.linkValue, 0.25);
  EXPECT_EQ(b.profileWvl, 6328.0);
  EXPECT_EQ(b.cachedEps.re, 2.0);
  EXPECT_EQ(b.tableOn, 0);
  EXPECT_STREQ(b.shownThickness, "100.0");
  EXPECT_EQ(b.calcE[1].im, -0.5);
  EXPECT_EQ(b.orientation.Get(), a.orientation.Get());
  // The epsilon table's marks start over in the copy.
  EXPECT_EQ(b.tableCheckWvl, -9999.0);
  EXPECT_EQ(b.tableStamp, kNoCalcSerial);
}

}  // namespace
