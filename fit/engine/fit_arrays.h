// The fit work arrays: the program-wide arrays the main regression works on,
// sized from the capacities (fit parameters, wavelengths, data points) and
// grown when a capacity grows. The fit-parameter expansion fills one record
// per expanded parameter, the merit and the Marquardt iteration the vectors
// of the free parameters and the two triangular matrices, the wavelength
// list its own arrays. The point-by-point store is the application's: the
// engine reaches it only through the store's hook (SetPtByPtStoreHook).
//
// The records (each problem's own, FitParmSet) are a vector; every other
// block is a tracked block
// (core/tracked_memory.h). A resize keeps the smaller of the old and new
// contents, new memory reads as zero.
#pragma once
#include <cstdint>
#include <vector>

#include "core/complex.h"

// ---- Expanded parameters ----
inline constexpr int kFitParmNameSize = 20;  // 19 characters and the terminator

// One expanded parameter: what the expansion fills from the fit-parameter
// list, what the merit and the iteration read of it, and the values the fit
// drivers keep per parameter. A fresh record reads as zero, selected as 1.
struct FitParmRecord {
  double* value = nullptr;  // the quantity the fit moves; null: unknown
  char name[kFitParmNameSize] = {};
  float lower = 0.0f;
  float upper = 0.0f;
  float mid = 0.0f;           // (lower + upper) / 2: derivative steps point towards it
  float quarterRange = 0.0f;  // |upper - lower| / 4: the largest derivative step
  // Negative: absolute step abs(step); zero or positive: floor of the
  // relative step.
  float step = 0.0f;
  // -1 free; 0..19999 ratio coupling to expanded index c; 20000 + c offset
  // coupling; -2 not fitted; -3 driven by its function of time; -4 skipped.
  int coupling = 0;
  float factor = 0.0f;
  int guesses = 0;    // values the global search tries
  int listIndex = 0;  // the fit-parameter list entry it came from
  int ftLink = 0;     // its function of time in the store, -1 none
  // Angstrom of a per-wavelength n or k (above 300); the group code of a group
  // copy (in (0, 300]); 0 otherwise.
  float wvl = 0.0f;
  int hasDependents = 0;  // some other parameter is coupled to it
  std::uint8_t selected = 1;
  int suspectSingular = 0;        // flagged by the last alternative inversion
  float boundsBackup[5] = {};     // the wavelength-by-wavelength fit's backups
  double startValue = 0.0;        // value when the fit started
  double globalBest = 0.0;        // best of the global search
  double agitationBase = 0.0;     // base of the perturbing search
  double globalSavedStart = 0.0;  // start of the global search
  double savedValue = 0.0;        // the iteration's accepted value
  double trialValue = 0.0;        // the iteration's trial value
};
// The expanded parameters of one fit problem (FitProblem::parms): one
// record per expanded parameter and their counts. Every set alive is sized
// by the capacity growth with the other fit arrays (and emptied when the
// matrices shrink below its counts); one made after a growth starts at that
// growth's size, so two problems never share their records.
struct FitParmSet {
  FitParmSet();
  ~FitParmSet();
  // A move takes the records and counts; the moved-from set is left empty.
  FitParmSet(FitParmSet&& other) noexcept;
  FitParmSet& operator=(FitParmSet&& other) noexcept;
  FitParmSet(const FitParmSet&) = delete;
  FitParmSet& operator=(const FitParmSet&) = delete;

  // Indexed by expanded parameter; at least FitParmCapacity and the matrix
  // capacity records. A growth may move them: hold indices, not references,
  // across anything that can grow a capacity.
  std::vector<FitParmRecord> records;
  int nfit = 0;   // expanded fit parameters
  int nfit2 = 0;  // free (varied) expanded parameters
};

// The suspected-singular flags of the alternative inversion, one int per
// expanded parameter as the inversion writes them, and their way back into
// the records.
class FitSingularFlags final {
 public:
  explicit FitSingularFlags(const FitParmSet& parms);
  int* Flags() { return flags_.data(); }
  void Store(FitParmSet& parms) const;  // into each record's suspectSingular

 private:
  std::vector<int> flags_;  // nfit entries (at least one)
};

// ---- The free parameters' normal equations ----
// What the merit and the Marquardt iteration work on, by free index j (the
// j-th varied expanded parameter): the vectors hold FitParmCapacity entries,
// the lower triangles row i with i + 1 doubles. Tracked blocks, moved by a
// capacity growth: hold indices across it, not pointers.
//
// Each fit problem owns one (FitProblem::system). Every system alive is
// sized by the capacity growth with the other fit arrays, and one made
// after a growth starts at that growth's sizes, so two problems never share
// their matrices. Its blocks go with it, or with a whole-memory reset.
struct FitNormalSystem {
  FitNormalSystem();
  ~FitNormalSystem();
  // A move takes the blocks; the moved-from system is left empty.
  FitNormalSystem(FitNormalSystem&& other) noexcept;
  FitNormalSystem& operator=(FitNormalSystem&& other) noexcept;
  FitNormalSystem(const FitNormalSystem&) = delete;
  FitNormalSystem& operator=(const FitNormalSystem&) = delete;

  int* freeIndex = nullptr;      // the expanded index of each free parameter
  double* beta = nullptr;        // the gradient
  double* da = nullptr;          // the step; after the error bars, each one's 90 % bar
  double** alpha = nullptr;      // curvature, after a fit the covariance
  double** alphaWork = nullptr;  // the damped working copy
  // The alternative inversion's vector (capacity + 1) and square matrix
  // ((capacity + 1)^2 with row pointers).
  double* altVector = nullptr;
  double** altMatrix = nullptr;
  // The blocks under the three row tables, and the sizes they were made for:
  // the triangles' rows (the matrix capacity) and the vectors' entries.
  double* alphaBlock = nullptr;
  double* alphaWorkBlock = nullptr;
  double* altMatrixBlock = nullptr;
  int capacity = 0;
  int vectorCapacity = 0;
};

// ---- The fit wavelengths, angles and point list ----
inline constexpr int kFitMaxAngles = 5;

// One fit problem's wavelength list (FitProblem::wvls): the sorted fit
// wavelengths and their selection, the distinct angles of incidence with the
// values the calculation uses for them, the range of the points' times, and
// the point list of a point-by-point fit. Its arrays are tracked blocks sized
// by the capacity growth like every parameter set's records: every list
// alive follows it, one made after a growth starts at that growth's sizes,
// so two problems never share their wavelengths. A growth may move the
// arrays: hold indices, not pointers, across anything that can grow a
// capacity.
struct FitWvlList {
  FitWvlList();
  ~FitWvlList();
  // A move takes the arrays and values; the moved-from list is left empty.
  FitWvlList(FitWvlList&& other) noexcept;
  FitWvlList& operator=(FitWvlList&& other) noexcept;
  FitWvlList(const FitWvlList&) = delete;
  FitWvlList& operator=(const FitWvlList&) = delete;

  int nwvl = 0;                // fit wavelengths
  float* wvl = nullptr;        // sorted fit wavelengths, Angstrom
  float* wvlPrev = nullptr;    // the list before the last rebuild
  float* selWvl = nullptr;     // the selected wavelengths in order
  int* selWvlIndex = nullptr;  // each one's index in wvl
  int nselWvl = 0;
  std::uint8_t* wvlSelected = nullptr;  // per list wavelength
  Complex* wvlScratch = nullptr;
  // The wavelengths the six arrays above hold: WvlCapacity can move on
  // without them (a growth whose hook is not set, a failed resize), and the
  // list builder must never index past them.
  int wvlCapacity = 0;
  // The selected index range of the list.
  int wvlFirst = 0;
  int wvlLast = 0;
  int nangles = 0;                         // distinct angles, at most 5
  float angleNominal[kFitMaxAngles] = {};  // degrees, ascending
  double angleValue[kFitMaxAngles] = {};   // the fit parameters "Angle%d"
  double timeMin = 0.0;
  double timeMax = 1.0;
  // The list length reached after the last point of a dynamic set.
  int dynSpectrumPoints = 0;
  // Indices of the data points of a point-by-point fit (DataPointCapacity).
  int* pointList = nullptr;
  // Set by the data windows and sorting before they rebuild the list: the
  // next RangeCheck of the list does nothing (and clears it).
  int rangeCheckSuppressOnce = 0;
};

// ---- The point-by-point store's hook ----
// The application keeps the results of its point-by-point fits in a store
// of its own that grows with the data points, is emptied with the fit state
// and freed with the whole memory. The engine reaches it only here: `size`
// at every FitArraysAllocate (the data-point capacity), `forget` in
// FitStateInvalidate, `reset` in FitArrays_ResetForTests. Unset (or a
// member null), that step touches no store. The reset keeps the hook: it is
// the program's registration, not a fit's state.
struct PtByPtStoreHook {
  void (*size)(int points) = nullptr;
  void (*forget)() = nullptr;
  void (*reset)() = nullptr;
};
void SetPtByPtStoreHook(const PtByPtStoreHook& hook);

// (Re)allocates everything above, every wavelength list's arrays included,
// at the current capacities, keeping the contents, and has the store's hook
// size the point-by-point store. Registered as the capacity growth's fit
// arrays.
void FitArraysAllocate();
// The records of every parameter set (at least that many) and both
// matrices of every normal system for `capacity` parameters (clamped in place to "AbsMin/AbsMax Fit
// Parms").
void FitMatrixArraysAllocate(int& capacity);

// The transformed merit's per-point arrays are allocated by their owner as
// the last step of FitArraysAllocate (points, parameters; the points per
// group are the owner's problem's); false on failure. Unset, the step is
// skipped.
using FitXformAllocateFn = bool (*)(int points, int parms);
void SetFitXformAllocate(FitXformAllocateFn fn);

// The recorded capacity of the matrices (of every normal system).
int FitMatrixCapacity();

// Forgets the fit results: the point-by-point store's results dropped
// through its hook, the fit window's part done, the message sink told that the fit's menus changed.
void FitStateInvalidate();
// The fit window's part of FitStateInvalidate: its state, "&Stats" and
// "&Reset", its repaint (its owner registers it).
void SetFitStateInvalidateHook(void (*fn)());

// Makes the capacity growth reach FitArraysAllocate (start-up).
void FitArrays_RegisterCapacityHooks();
// Frees every block, the parameter list, every normal system's, every
// parameter set's and every wavelength list's included, and the
// point-by-point store through its hook, zeroes every count and forgets the
// invalidation hook and the transformed merit's allocation (tests).
void FitArrays_ResetForTests();
