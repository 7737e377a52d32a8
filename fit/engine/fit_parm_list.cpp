#include "fit/engine/fit_parm_list.h"

#include <cstddef>

#include "core/tracked_memory.h"

FitParmListRecord FitParmList;

bool FitParmList_Allocate(int capacity) {
  // Reading a file may make the list before the fit's arrays are; a
  // whole-memory reset (tests) must forget it either way.
  OnTrackedMemoryReset(&FitParmList_ResetForTests);
  if (capacity < 1) capacity = 1;
  void* entries = VirtualReallocTracked(FitParmList.entries,
                                        sizeof(FitParm) * static_cast<std::size_t>(capacity), 1);
  if (entries == nullptr) return false;
  FitParmList.entries = static_cast<FitParm*>(entries);
  void* links = VirtualReallocTracked(FitParmList.ftLink,
                                      sizeof(int) * static_cast<std::size_t>(capacity), 1);
  if (links == nullptr) return false;
  FitParmList.ftLink = static_cast<int*>(links);
  // A shrink below the count keeps the first entries.
  if (FitParmList.count > capacity) FitParmList.count = capacity;
  FitParmList.capacity = capacity;
  return true;
}

void FitParmList_ResetForTests() {
  if (FitParmList.entries != nullptr) VirtualFreeTracked(FitParmList.entries);
  if (FitParmList.ftLink != nullptr) VirtualFreeTracked(FitParmList.ftLink);
  FitParmList = FitParmListRecord{};
}
