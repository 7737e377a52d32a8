// The data sets the graph benchmarks draw from: one experimental and one
// generated set of the given capacity in slot 0, and the graph set up anew.
#pragma once

#include "core/current_slot.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "graphs/graph_select.h"

inline void GraphBenchDataSets(int points) {
  DataSets_ResetForTests();
  DataTypes_Init(1);
  DataPointCapacity = points;
  CurrentDataSlot = 0;
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  GraphInit();
}
