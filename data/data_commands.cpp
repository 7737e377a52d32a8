#include "data/data_commands.h"

#include <algorithm>

#include "data/data_file.h"

namespace {

DataSet* CurrentSet(DataSet* sets) {
  const int slot = CurrentDataSlot >= 0 && CurrentDataSlot < kDataSlots ? CurrentDataSlot : 0;
  return &sets[slot];
}

int PointCount(const DataSet* set) { return set->points != nullptr ? set->numPoints : 0; }

}  // namespace

void DDE_ExpOpen() { ExpFileOpen(CurrentSet(ExpData), 0, 0, nullptr); }

void DDE_ExpAppend() {
  DataSet* set = CurrentSet(ExpData);
  ExpFileOpen(set, PointCount(set), 0, nullptr);
}

void DDE_ExpMerge() {
  DataSet* set = CurrentSet(ExpData);
  ExpFileMerge(set, PointCount(set), 1, nullptr);
}

void DDE_ExpSave() { DataFileSave(CurrentSet(ExpData), 0, 0); }

void DDE_ExpSaveSelected() { DataFileSave(CurrentSet(ExpData), 0, 1); }

void DDE_GenOpen() { DataFileOpen(CurrentSet(GenData), 0, 0, nullptr); }

void DDE_GenAppend() {
  DataSet* set = CurrentSet(GenData);
  DataFileOpen(set, PointCount(set), 0, nullptr);
}

void DDE_GenMerge() {
  DataSet* set = CurrentSet(GenData);
  DataFileOpen(set, PointCount(set), 1, nullptr);
  if (set->points == nullptr) return;
  std::stable_sort(set->points, set->points + set->numPoints, DataPointOrderLess);
}

void DDE_GenSave() { DataFileSave(CurrentSet(GenData), 0, 0); }
