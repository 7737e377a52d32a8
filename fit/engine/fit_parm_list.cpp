/*
 * Keeps a list's entries and function links in two tracked blocks of equal capacity, and a
 * registry of lists that are sized and freed together. The registry's lock covers the walk over
 * the registered lists; a direct call on a single list takes no lock.
 */
#include "fit/engine/fit_parm_list.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#include "core/tracked_memory.h"

namespace {

struct ListRegistry {
  std::mutex lock;
  std::vector<FitParmListRecord*> lists;
};

// Built on first use, so a list may register during static initialisation of another source.
ListRegistry& Registry() {
  static ListRegistry* registry = new ListRegistry;  // outlives every list
  return *registry;
}

}  // namespace

bool FitParmList_Allocate(FitParmListRecord& list, int capacity) {
  // Reading a file may make a list before the fit's arrays are; a
  // whole-memory reset (tests) must forget every list either way.
  OnTrackedMemoryReset(&FitParmList_FreeRegistered);
  if (capacity < 1) capacity = 1;
  void* entries =
      VirtualReallocTracked(list.entries, sizeof(FitParm) * static_cast<std::size_t>(capacity), 1);
  if (entries == nullptr) return false;
  // Stored before the second block is requested, because the reallocation may already have
  // released the old one.
  list.entries = static_cast<FitParm*>(entries);
  void* links =
      VirtualReallocTracked(list.ftLink, sizeof(int) * static_cast<std::size_t>(capacity), 1);
  if (links == nullptr) return false;
  list.ftLink = static_cast<int*>(links);
  // A shrink below the count keeps the first entries.
  if (list.count > capacity) list.count = capacity;
  list.capacity = capacity;
  return true;
}

void FitParmList_Free(FitParmListRecord& list) {
  if (list.entries != nullptr) VirtualFreeTracked(list.entries);
  if (list.ftLink != nullptr) VirtualFreeTracked(list.ftLink);
  // Also clears the count and capacity, so the list can be allocated again.
  list = FitParmListRecord{};
}

void FitParmList_Register(FitParmListRecord* list) {
  ListRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // A second registration of the same list changes nothing.
  if (std::find(registry.lists.begin(), registry.lists.end(), list) == registry.lists.end())
    registry.lists.push_back(list);
}

bool FitParmList_AllocateRegistered(int capacity) {
  ListRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  bool ok = true;
  // The allocation stands before ok, so a failure does not keep the remaining lists from being
  // tried.
  for (FitParmListRecord* list : registry.lists) ok = FitParmList_Allocate(*list, capacity) && ok;
  return ok;
}

void FitParmList_FreeRegistered() {
  ListRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (FitParmListRecord* list : registry.lists) FitParmList_Free(*list);
}
