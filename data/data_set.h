// The store of measured and generated data: 50 experimental and 50
// generated data sets, each a header plus an array of 52-byte points whose
// capacity is the program-wide data-point capacity. Experimental set k and
// generated set k form slot k; the fit compares them point by point.
#pragma once
#include <cstdint>

constexpr int kDataSlots = 50;          // 10 x the maximum number of pages
constexpr int kFileSlots = 128;         // appended files one set can hold
constexpr int kMaxSelGroups = 100;

// One point. Its bytes are stored as they are in environment files, so the
// layout is fixed: 52 bytes, little-endian fields at the offsets noted.
struct DataPoint {
  std::uint8_t selected;          // 0: 1 = takes part
  std::uint8_t fileSlot;          // 1: appended-file slot it came from
  std::uint8_t fileMode;          // 2: mode of that file
  std::uint8_t fileStamp1;        // 3: stamp1Kind of that file
  std::uint8_t ellipsometerType;  // 4: 255 when the file had no method line
  std::uint8_t fileStamp2;        // 5: stamp2Kind of that file
  std::uint8_t unused[2];         // 6
  std::int32_t type;              // 8: data-type code 0..199
  float wvl;                      // 12: Angstrom
  float angle;                    // 16: degrees
  float value1;                   // 20
  float value2;                   // 24
  float sigma1;                   // 28
  float sigma2;                   // 32
  float stamp;                    // 36
  float time;                     // 40
  float extra1;                   // 44
  float extra2;                   // 48
};
static_assert(sizeof(DataPoint) == 52, "DataPoint is a fixed 52-byte record");

// Measurement modes (the mode names of the data files).
enum DataMode : std::int32_t {
  kModeSpectroscopic = 0,
  kModeDynamic = 1,
  kModeRTScan = 2,
  kModeXYScan = 3,
  kModeAnisoSpecial = 4,
  kModeUserScan = 5,
  kModeDruxDynamic = 6,
};

// The header of one data set; the same record serves as the header of an
// appended-file slot (its own points and slot table then carry no meaning).
struct DataSet {
  DataPoint* points;           // capacity = data-point capacity; null: not allocated
  std::int32_t mode;
  std::int32_t savedMode;
  std::int32_t stamp1Kind;
  std::int32_t stamp2Kind;
  std::int32_t modeExtra;
  char comment[128];
  char fileName[128];
  char methodLine[499];
  char rtMethodLine[499];
  char fileExt[10];
  std::int32_t numPoints;
  std::int32_t firstVisibleLine;
  std::int32_t passCount;
  std::int32_t numSelGroups;
  std::int32_t advDynMode;
  float selGroups[kMaxSelGroups];
  DataSet* slotHeaders[kFileSlots];
  std::int32_t curSlot;
  std::int32_t slotNumber;
  std::int32_t isGenerated;
};

extern DataSet ExpData[kDataSlots];
extern DataSet GenData[kDataSlots];
// The slot that windows, files, remote commands and the fit work on; the
// same index selects the current model.
extern int& CurrentDataSlot;  // the current slot (core/current_slot.h)
// Set whenever point arrays are freed or a set is deleted or read; cleared
// by the type counting.
extern int DataChanged;
// Relative tolerance of WvlMatches.
extern double WvlTolerance;

void DataSet_Allocate(DataSet* set, int slot, int generated);
DataSet* DataSet_Construct(DataSet* header);
void DataSet_StoreSlotHeader(DataSet* set, const DataSet* source, int keepNewName);
void DataSet_LoadSlotHeader(DataSet* set, int slot);
void DataSet_NextSlot(DataSet* set);
void DataSet_ClearSlots(DataSet* set);
void DataSet_ClearKeepFirstSlot(DataSet* set);
void DataSet_Delete(DataSet* set);
// Sets the enabled byte of every point of the current experimental data set
// (the scans enable all their points when they end).
void SetAllPointsEnabled(std::uint8_t value);
void DataSets_FreeAll();
bool WvlMatches(double wavelength, float pointWavelength);

// Lets capacity growth and memory reallocation reach the point arrays and
// the data-set steps of a reallocation (start-up, and tests).
void DataSets_RegisterCapacityHooks();

// Frees every slot header and point array and zeroes every header (tests,
// and the end of the program).
void DataSets_ResetForTests();
