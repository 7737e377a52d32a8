#include "data/data_set.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/tracked_memory.h"
#include "data/range_settings.h"

DataSet ExpData[kDataSlots];
DataSet GenData[kDataSlots];
int CurrentDataSlot = 0;
int DataChanged = 0;
double WvlTolerance = 1e-6;

namespace {

DataGraphRefreshFn g_graph_refresh = nullptr;

void ClearModeWords(DataSet* s) {
  s->mode = 0;
  s->savedMode = 0;
  s->stamp1Kind = 0;
  s->stamp2Kind = 0;
  s->modeExtra = 0;
}

void FreeSlotHeaders(DataSet* s, int first) {
  for (int i = first; i < kFileSlots; ++i) {
    std::free(s->slotHeaders[i]);
    s->slotHeaders[i] = nullptr;
  }
}

void CopyText(char* dst, const char* src, std::size_t room) {
  std::strncpy(dst, src, room - 1);
  dst[room - 1] = '\0';
}

}  // namespace

void DataSet_SetGraphRefresh(DataGraphRefreshFn fn) { g_graph_refresh = fn; }

void DataSet_Allocate(DataSet* set, int slot, int generated) {
  MemCapacity& cap = DataPointCapacity();
  if (cap.absMin <= cap.absMax) {
    if (cap.current < cap.absMin) cap.current = cap.absMin;
    if (cap.current > cap.absMax) cap.current = cap.absMax;
  }
  const std::size_t bytes = static_cast<std::size_t>(cap.current) * sizeof(DataPoint);
  SetAllocFineCode(1001.01);
  void* block = VirtualAllocTracked(bytes);
  SetAllocFineCode(1001.02);
  if (block == nullptr) block = VirtualAllocRetry(bytes);
  SetAllocFineCode(1001.03);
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
  DataSet_ClearSlots(set);
}

DataSet* DataSet_Construct(DataSet* header) {
  DataSet* const* keep = header->slotHeaders;
  DataSet* saved[kFileSlots];
  std::memcpy(saved, keep, sizeof saved);
  std::memset(static_cast<void*>(header), 0, sizeof(DataSet));
  std::memcpy(header->slotHeaders, saved, sizeof saved);
  return header;
}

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
  std::memcpy(static_cast<void*>(h), source, sizeof(DataSet));
  // A header copy carries no points and no slot table of its own.
  h->points = nullptr;
  std::memset(h->slotHeaders, 0, sizeof h->slotHeaders);
  if (keepNewName == 0 && oldName[0] != '\0') {
    std::memcpy(h->fileName, oldName, sizeof oldName);
    std::memcpy(h->fileExt, oldExt, sizeof oldExt);
  }
}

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

void DataSet_NextSlot(DataSet* set) {
  if (set->numPoints > 0 && set->curSlot < kFileSlots - 1) ++set->curSlot;
}

void DataSet_ClearSlots(DataSet* set) {
  set->curSlot = 0;
  if (set->points != nullptr)
    for (int i = 0; i < set->numPoints; ++i) set->points[i].fileSlot = 0;
  FreeSlotHeaders(set, 0);
  set->numPoints = 0;
}

void DataSet_ClearKeepFirstSlot(DataSet* set) {
  set->curSlot = 0;
  if (set->points != nullptr)
    for (int i = 0; i < set->numPoints; ++i) set->points[i].fileSlot = 0;
  FreeSlotHeaders(set, 1);
  set->numPoints = 0;
}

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
  if (g_graph_refresh != nullptr) g_graph_refresh();
}

void DataSets_FreeAll() {
  SetAllocFineCode(1002.01);
  double secondary = 0;
  for (int i = 0; i < kDataSlots; ++i) {
    secondary += 0.01;
    SetAllocStepCode(secondary);
    if (ExpData[i].points != nullptr) {
      VirtualFreeTracked(ExpData[i].points);
      VirtualFreeTracked(GenData[i].points);
      ExpData[i].points = nullptr;
      GenData[i].points = nullptr;
      ExpData[i].numPoints = 0;
      GenData[i].numPoints = 0;
    }
  }
  SetAllocFineCode(1002.02);
  DataChanged = 1;
}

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
