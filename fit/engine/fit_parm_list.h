// The fit-parameter list's records and storage: the 40-byte entry the
// environment file keeps, its kinds, and the list of entries with their
// functions of time, sized from the fit-parameter capacity. Kept apart from
// the list's operations (fit/engine/fit_parms.h) so that the work arrays,
// which size the list with everything else, need nothing of the expansion.
#pragma once
#include <cstdint>

inline constexpr int NoLayer = -5000;

enum class FitParmKind : std::int32_t {
  LayerParm = 1,
  ModelOption = 2,
  Thickness = 3,
  OptConstN = 4,
  OptConstK = 5,
  AngleOffset = 6,
  Rate = 7,
  FtStoreParm = 8,
};

// One list entry: ten 32-bit fields in this order (40 bytes, as the
// environment file keeps it).
struct FitParm {
  std::int32_t layerIndex;  // NoLayer for options, angles and function-store entries
  std::int32_t modelIndex;
  std::int32_t parmIndex;
  // -1 none; 0..19999 ratio coupling to list entry c; 20000 + c offset
  // coupling.
  std::int32_t coupling;
  std::int32_t globalGuesses;
  float lowerBound;
  float upperBound;
  float couplingFactor;
  float step;
  std::int32_t kind;  // FitParmKind
};
static_assert(sizeof(FitParm) == 40, "FitParm is a fixed 40-byte record");

// A list: entries and their functions of time (index in the store, -1
// none), FitParmCapacity each. The program's list is the fit application's
// (FitParmList, fit/regression/program_fit_parms.h); the engine reads a
// list only through the fit problem that names it (FitProblem::list).
struct FitParmListRecord {
  FitParm* entries = nullptr;
  int* ftLink = nullptr;
  int count = 0;
  int capacity = 0;
  // Where an expanded entry whose quantity no longer exists points, so that
  // the fit engine can still read and write it.
  double unknownValue = -999.0;
};

// Grows the list's arrays to the capacity, keeping the entries; false when a
// block could not be had. A shrink below the count keeps the first entries.
bool FitParmList_Allocate(FitParmListRecord& list, int capacity);
// Frees the list's blocks and empties it.
void FitParmList_Free(FitParmListRecord& list);
// Has every FitArraysAllocate size the list to the fit-parameter capacity
// and FitArrays_ResetForTests (or a whole-memory reset) free it; the list
// must outlive the program (its owner registers it once).
void FitParmList_Register(FitParmListRecord* list);
// Sizes every registered list to the capacity (part of FitArraysAllocate);
// false when a block could not be had.
bool FitParmList_AllocateRegistered(int capacity);
// Frees every registered list, keeping the registrations (tests).
void FitParmList_FreeRegistered();
