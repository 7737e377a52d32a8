/*
 * Holds the experimental and generated data sets and manages the memory behind them.
 * DataSet_Allocate sizes a set's point array by the shared DataPointCapacity and must run before
 * points are stored; deleting or clearing a set afterwards resets counts and texts while the array
 * stays. Headers of appended files are separate heap copies in slotHeaders, stored at curSlot.
 * Capacity growth reaches the arrays through callbacks registered here, and DataChanged marks the
 * per-type point counts as out of date.
 */
#include "data/data_set.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/capacity_hooks.h"
#include "core/current_slot.h"
#include "core/graph_port.h"
#include "core/tracked_memory.h"
#include "data/data_types.h"
#include "data/range_settings.h"

DataSet ExpData[kDataSlots];
DataSet GenData[kDataSlots];
int& CurrentDataSlot = CurrentSlotIndex;
int DataChanged = 0;
double WvlTolerance = 1e-6;

namespace {

void ClearModeWords(DataSet* s) {
  s->mode = 0;
  s->savedMode = 0;
  s->stamp1Kind = 0;
  s->stamp2Kind = 0;
  s->modeExtra = 0;
}

// Starting at first lets a caller keep the lower headers; nulling each pointer makes a second pass
// harmless.
void FreeSlotHeaders(DataSet* s, int first) {
  for (int i = first; i < kFileSlots; ++i) {
    std::free(s->slotHeaders[i]);
    s->slotHeaders[i] = nullptr;
  }
}

// Copies at most room - 1 bytes and always ends the text, even when the source has no terminator
// within that length; room must be at least 1.
void CopyText(char* dst, const char* src, std::size_t room) {
  const std::size_t n = strnlen(src, room - 1);
  std::memmove(dst, src, n);
  dst[n] = '\0';
}

// The capacity growth's access to the point arrays of every slot.
void RegisterDataSlotAccess() {
  DataSlotAccess& ds = GetCapacityHooks().data_slots;
  ds.slot_count = kDataSlots;
  ds.point_size = sizeof(DataPoint);
  ds.points = [](int slot, bool generated) -> void* {
    return (generated ? GenData : ExpData)[slot].points;
  };
  ds.count = [](int slot, bool generated) {
    return (generated ? GenData : ExpData)[slot].numPoints;
  };
  ds.attach = [](int slot, bool generated, void* points, int count) {
    DataSet& s = (generated ? GenData : ExpData)[slot];
    s.points = static_cast<DataPoint*>(points);
    s.numPoints = count;
  };
}

}  // namespace

// Gives the set an empty point array of the current capacity and resets its header. slotHeaders
// must hold null or heap pointers on entry, because the last step frees them. When no memory can
// be had, points stays null, which the loops over points test for.
void DataSet_Allocate(DataSet* set, int slot, int generated) {
  // A whole-memory reset (tests) takes the point arrays back: the sets go too.
  OnTrackedMemoryReset(&DataSets_ResetForTests);
  // A capacity growth must reach every point array: without the slot access
  // it would record a capacity that no array has, and the next point stored
  // past the old end would overrun it.
  if (GetCapacityHooks().data_slots.points == nullptr) RegisterDataSlotAccess();
  const CapacityLimits& lim = DataPointLimits;
  if (lim.abs_min <= lim.abs_max)
    DataPointCapacity = ClampCapacity(DataPointCapacity.load(), lim.abs_min, lim.abs_max);
  const std::size_t bytes = static_cast<std::size_t>(DataPointCapacity.load()) * sizeof(DataPoint);
  // A set allocated again gets a fresh array; the old one must not leak.
  if (set->points != nullptr) {
    VirtualFreeTracked(set->points);
    set->points = nullptr;
    set->numPoints = 0;
  }
  AllocProgressMarker = 1001.01;
  void* block = VirtualAllocTracked(bytes);
  AllocProgressMarker = 1001.02;
  if (block == nullptr) block = VirtualAllocRetry(bytes);
  AllocProgressMarker = 1001.03;
  set->points = static_cast<DataPoint*>(block);
  set->slotNumber = slot;
  set->isGenerated = generated;
  set->firstVisibleLine = 0;
  set->numPoints = 0;
  set->passCount = 0;
  set->comment[0] = '\0';
  set->fileName[0] = '\0';
  set->rtMethodLine[0] = '\0';
  set->methodLine[0] = '\0';
  set->numSelGroups = 0;
  set->fileExt[0] = '\0';
  ClearModeWords(set);
  set->advDynMode = 0;
  RangeSettings_ResetChannels();
  set->curSlot = 0;
  // numPoints is already 0 here, so this does not touch the new array; it frees headers left from
  // earlier files.
  DataSet_ClearSlots(set);
}

// Zeroes the header but carries the slot pointers across the wipe, so the headers they own can
// still be found and freed.
DataSet* DataSet_Construct(DataSet* header) {
  DataSet* const* keep = header->slotHeaders;
  DataSet* saved[kFileSlots];
  std::memcpy(saved, keep, sizeof saved);
  std::memset(static_cast<void*>(header), 0, sizeof(DataSet));
  std::memcpy(header->slotHeaders, saved, sizeof saved);
  return header;
}

// Writes source into the slot at curSlot, creating a zeroed header on first use; a null source
// does only that. With keepNewName 0 a name already stored wins: a slot holding a.dat that is
// given b.dat stays a.dat, with its old extension.
void DataSet_StoreSlotHeader(DataSet* set, const DataSet* source, int keepNewName) {
  int slot = set->curSlot;
  if (slot < 0 || slot >= kFileSlots) return;
  DataSet*& h = set->slotHeaders[slot];
  if (h == nullptr) {
    h = static_cast<DataSet*>(std::calloc(1, sizeof(DataSet)));
    if (h == nullptr) return;
  }
  if (source == nullptr) return;
  char oldName[128];
  char oldExt[10];
  std::memcpy(oldName, h->fileName, sizeof oldName);
  std::memcpy(oldExt, h->fileExt, sizeof oldExt);
  if (h != source) std::memcpy(static_cast<void*>(h), source, sizeof(DataSet));
  // A header copy carries no points and no slot table of its own.
  h->points = nullptr;
  std::memset(h->slotHeaders, 0, sizeof h->slotHeaders);
  if (keepNewName == 0 && oldName[0] != '\0') {
    std::memcpy(h->fileName, oldName, sizeof oldName);
    std::memcpy(h->fileExt, oldExt, sizeof oldExt);
  }
}

// Brings back only the mode words and texts; the set's points, counts and curSlot are left alone.
void DataSet_LoadSlotHeader(DataSet* set, int slot) {
  if (slot < 0 || slot >= kFileSlots) return;
  const DataSet* h = set->slotHeaders[slot];
  if (h == nullptr) return;
  set->mode = h->mode;
  set->savedMode = h->savedMode;
  set->stamp1Kind = h->stamp1Kind;
  set->stamp2Kind = h->stamp2Kind;
  set->modeExtra = h->modeExtra;
  CopyText(set->comment, h->comment, sizeof set->comment);
  CopyText(set->fileName, h->fileName, sizeof set->fileName);
  CopyText(set->methodLine, h->methodLine, sizeof set->methodLine);
  CopyText(set->rtMethodLine, h->rtMethodLine, sizeof set->rtMethodLine);
  CopyText(set->fileExt, h->fileExt, sizeof set->fileExt);
}

// An empty set stays on its current slot, so no slot is passed over unused. At slot 127 the index
// stops, and further files share that slot.
void DataSet_NextSlot(DataSet* set) {
  if (set->numPoints > 0 && set->curSlot < kFileSlots - 1) ++set->curSlot;
}

// The slot tags must be reset while numPoints still gives the length, so the count is zeroed last.
void DataSet_ClearSlots(DataSet* set) {
  set->curSlot = 0;
  if (set->points != nullptr)
    for (int i = 0; i < set->numPoints; ++i) set->points[i].fileSlot = 0;
  FreeSlotHeaders(set, 0);
  set->numPoints = 0;
}

// Differs from DataSet_ClearSlots in that the header of slot 0 survives, and with it the first
// file's name and modes.
void DataSet_ClearKeepFirstSlot(DataSet* set) {
  set->curSlot = 0;
  if (set->points != nullptr)
    for (int i = 0; i < set->numPoints; ++i) set->points[i].fileSlot = 0;
  FreeSlotHeaders(set, 1);
  set->numPoints = 0;
}

void SetAllPointsEnabled(std::uint8_t value) {
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.points == nullptr) return;
  for (std::int32_t i = 0; i < set.numPoints; ++i) set.points[i].selected = value;
}

// Empties the set but keeps its point array, so new points can be stored without another
// DataSet_Allocate.
void DataSet_Delete(DataSet* set) {
  ClearModeWords(set);
  set->numPoints = 0;
  set->firstVisibleLine = 0;
  set->passCount = 0;
  set->numSelGroups = 0;
  set->advDynMode = 0;
  set->methodLine[0] = '\0';
  set->rtMethodLine[0] = '\0';
  set->fileName[0] = '\0';
  set->fileExt[0] = '\0';
  DataSet_ClearSlots(set);
  DataChanged = 1;
  ports::Graphs().Refresh();
}

void DataSets_FreeAll() {
  AllocProgressMarker = 1002.01;
  for (int i = 0; i < kDataSlots; ++i) {
    AllocStepCode = AllocStepCode.load() + 0.01;
    if (ExpData[i].points != nullptr) {
      VirtualFreeTracked(ExpData[i].points);
      VirtualFreeTracked(GenData[i].points);
      ExpData[i].points = nullptr;
      GenData[i].points = nullptr;
      ExpData[i].numPoints = 0;
      GenData[i].numPoints = 0;
    }
  }
  AllocProgressMarker = 1002.02;
  DataChanged = 1;
}

// The wavelength is narrowed to float first, so both sides carry the same rounding. At a tolerance
// of 1e-6, 5000 accepts points less than 0.005 away: 5000.004 matches, 5000.01 does not. A
// wavelength of 0 matches nothing, since no difference is below 0.
bool WvlMatches(double wavelength, float pointWavelength) {
  float w = static_cast<float>(wavelength);
  return std::fabs(static_cast<double>(w) - static_cast<double>(pointWavelength)) <
         std::fabs(wavelength * WvlTolerance);
}

void DataSets_ResetForTests() {
  for (DataSet* arr : {ExpData, GenData}) {
    for (int i = 0; i < kDataSlots; ++i) {
      FreeSlotHeaders(&arr[i], 0);
      if (arr[i].points != nullptr) VirtualFreeTracked(arr[i].points);
      std::memset(static_cast<void*>(&arr[i]), 0, sizeof(DataSet));
    }
  }
  CurrentDataSlot = 0;
  DataChanged = 0;
}

void DataSets_RegisterCapacityHooks() {
  RegisterDataSlotAccess();
  CapacityHooks& hooks = GetCapacityHooks();
  hooks.free_all_data_sets = [] { DataSets_FreeAll(); };
  hooks.allocate_exp_set0 = [] { DataSet_Allocate(&ExpData[0], 0, 0); };
  hooks.allocate_gen_set0 = [] { DataSet_Allocate(&GenData[0], 0, 1); };
  hooks.init_data_types = [] { DataTypes_Init(0); };
}
