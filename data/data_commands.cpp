/*
 * Turns remote commands without parameters into calls of the file functions. An open passes
 * position 0, while an append or merge passes the set's present point count. The experimental
 * commands go through ExpFileOpen and ExpFileMerge, which also rebuild the wavelength list.
 */
#include "data/data_commands.h"

#include <algorithm>

#include "core/log.h"
#include "core/str_utils.h"
#include "data/data_file.h"

namespace {

DataSet* CurrentSet(DataSet* sets) {
  // A slot number out of range falls back to 0, so the index stays inside the array.
  const int slot = CurrentDataSlot >= 0 && CurrentDataSlot < kDataSlots ? CurrentDataSlot : 0;
  return &sets[slot];
}

int PointCount(const DataSet* set) { return set->points != nullptr ? set->numPoints : 0; }

void LogSaved(const DataSet* set) {
  // The slot is a pointer difference, so set must be an element of ExpData.
  const int slot = static_cast<int>(set - ExpData);
  LogMessageS(StrPrintf("File %s  %s", DataFilePath[slot].c_str(), set->comment));
}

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

void DDE_ExpSaveLog() {
  DDE_ExpSave();
  LogSaved(CurrentSet(ExpData));
}

void DDE_ExpSaveSelectedLog() {
  DDE_ExpSaveSelected();
  LogSaved(CurrentSet(ExpData));
}

void DDE_GenOpen() { DataFileOpen(CurrentSet(GenData), 0, 0, nullptr); }

void DDE_GenAppend() {
  DataSet* set = CurrentSet(GenData);
  DataFileOpen(set, PointCount(set), 0, nullptr);
}

void DDE_GenMerge() {
  DataSet* set = CurrentSet(GenData);
  DataFileOpen(set, PointCount(set), 1, nullptr);
  if (set->points == nullptr) return;
  // The sort is stable: points that compare equal keep their order.
  std::stable_sort(set->points, set->points + set->numPoints, DataPointOrderLess);
}

void DDE_GenSave() { DataFileSave(CurrentSet(GenData), 0, 0); }
