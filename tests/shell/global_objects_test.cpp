// Program-wide state set by the data and hardware sides: the hidden extra
// Mueller-matrix types and the enabling of every point after a scan.
#include <gtest/gtest.h>

#include "core/capacity_hooks.h"
#include "core/shell_state.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"

TEST(GlobalObjects, ExtraMuellerTypesHiddenStartsAtThreeAndTogglesBack) {
  shell_state::ResetShellState();
  EXPECT_EQ(ExtraMuellerTypesHidden.load(), 3);
  EXPECT_STREQ(ToggleExtraMuellerTypes(), "Extra Mueller matrix types available");
  EXPECT_EQ(ExtraMuellerTypesHidden.load(), 0);
  EXPECT_STREQ(ToggleExtraMuellerTypes(), "Extra Mueller matrix types NOT available");
  EXPECT_EQ(ExtraMuellerTypesHidden.load(), 3);
  const struct {
    int available, hidden;
  } cases[] = {{0, 3}, {1, 0}, {-1, 0}, {7, 0}};
  for (const auto& c : cases) {
    SetExtraMuellerTypes(c.available);
    EXPECT_EQ(ExtraMuellerTypesHidden.load(), c.hidden) << c.available;
  }
  shell_state::ResetShellState();
}

TEST(GlobalObjects, SetAllPointsEnabledTouchesOnlyTheCurrentSetsPoints) {
  DataSets_ResetForTests();
  ResetTrackedMemory();
  ResetCapacityHooks();
  DataTypes_Init(1);
  DataSets_RegisterCapacityHooks();
  DataPointCapacity = 10;
  CurrentDataSlot = 0;
  // An empty current set changes nothing (and reads no point).
  SetAllPointsEnabled(1);
  DataSet_Allocate(&ExpData[0], 0, 0);
  for (int i = 0; i < 10; ++i) ExpData[0].points[i].selected = 0;
  ExpData[0].numPoints = 4;
  SetAllPointsEnabled(1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ExpData[0].points[i].selected, i < 4 ? 1 : 0) << i;
  DataSets_ResetForTests();
  ResetCapacityHooks();
  ResetTrackedMemory();
}
