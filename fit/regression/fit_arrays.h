// The fit work arrays: the program-wide arrays the main regression works on,
// sized from the capacities (fit parameters, wavelengths, data points) and
// grown when a capacity grows. The fit-parameter expansion fills the
// expanded-parameter arrays, the merit and the Marquardt iteration the
// vectors and the two triangular matrices, the wavelength list its own
// arrays, the point-by-point fits the point-by-point store.
//
// Every block is a tracked block (core/tracked_memory.h): a resize keeps the
// smaller of the old and new contents, new memory reads as zero.
#pragma once
#include <cstdint>

#include "core/complex.h"

// ---- Counts ----
extern int nfit;         // expanded fit parameters
extern int nfit2;        // free (varied) expanded parameters
extern int ndata;        // data values of the last merit evaluation
extern int iter;         // iteration of the running fit
extern int FitNWvl;      // fit wavelengths
extern int FitNAngles;   // distinct angles, at most 5
extern int PtByPtCount;  // points held in the point-by-point store
extern double FitMSE;    // the current merit

// Parameters kept per point in the point-by-point store ("MaxPtByPt",
// clamped to 8..50) and points per group of the transformed merit (2..501).
extern int PtByPtCapacity;
extern int XFormPts;
// Previous point-by-point results used to predict starting values.
extern int PtByPtPredictPoints;

// ---- Expanded-parameter arrays (FitParmCapacity elements each) ----
inline constexpr int kFitParmNameSize = 20;  // 19 characters and the terminator
extern double** FitParmValuePtr;
extern char (*FitParmName)[kFitParmNameSize];
extern float* FitParmLower;
extern float* FitParmUpper;
extern float* FitParmMid;
extern float* FitParmQuarterRange;
// Negative: absolute step abs(step); zero or positive: floor of the relative
// step.
extern float* FitParmStep;
// -1 free; 0..19999 ratio coupling to expanded index c; 20000 + c offset
// coupling; -2 not fitted; -3 driven by its function of time; -4 skipped.
extern int* FitParmCoupling;
extern float* FitParmFactor;
extern int* FitParmGuesses;
extern int* FitParmListIndex;
extern int* FitParmFtLink;
// Angstrom of a per-wavelength n or k (above 300); the group code of a group
// copy (in (0, 300]); 0 otherwise.
extern float* FitParmWvl;
extern int* FitParmHasDependents;
extern std::uint8_t* FitParmSelected;  // new elements start at 1
extern int* FitFreeIndex;
extern int* FitSuspectSingular;
// The wavelength-by-wavelength fit's five backups of 4-byte values.
extern float* WvlFitBoundsBackup[5];
extern double* FitStartValues;
extern double* GlobalBestValues;
extern double* AgitationBaseValues;
extern double* GlobalSavedStart;

// ---- Per-parameter vectors (FitParmCapacity doubles) ----
extern double* FitBeta;
extern double* FitDa;
extern double* FitSavedValues;
extern double* FitTrialValues;
extern double* FitDeriv1;
extern double* FitDeriv2;

// ---- Lower-triangular matrices: row i holds i + 1 doubles ----
extern double** FitAlpha;      // curvature, after a fit the covariance
extern double** FitAlphaWork;  // the damped working copy
// The alternative inversion's vector (capacity + 1) and square matrix
// ((capacity + 1)^2 with row pointers).
extern double* FitAltVector;
extern double** FitAltMatrix;

// ---- Wavelength arrays (WvlCapacity elements each) ----
extern float* FitWvl;            // sorted fit wavelengths, Angstrom
extern float* FitWvlPrev;        // the list before the last rebuild
extern float* FitSelWvl;         // the selected wavelengths in order
extern int* FitSelWvlIndex;      // each one's index in FitWvl
extern int FitNSelWvl;
extern std::uint8_t* FitWvlSelected;  // per list wavelength
extern Complex* FitWvlScratch;

// Indices of the data points of a point-by-point fit (DataPointCapacity).
extern int* FitPointList;

// ---- Point-by-point store ----
extern int* PtByPtPointIndex;
extern char** PtByPtName;     // PtByPtCapacity + 1 names of 20 characters
extern float** PtByPtValue;   // [parameter row][point column]
extern float** PtByPtError;

// (Re)allocates everything above at the current capacities, keeping the
// contents. Registered as the capacity growth's fit arrays.
void FitArraysAllocate();
// Names, selection flags and both matrices for `capacity` parameters (clamped
// in place to "AbsMin/AbsMax Fit Parms").
void FitMatrixArraysAllocate(int& capacity);
// The point-by-point store for that many points and parameters.
void PtByPtArraysAllocate(int points, int parms);
// Sets every expanded parameter to its predicted starting value for point
// column col of a point-by-point fit.
void PtByPtPredictStart(int col);

// The transformed merit's per-point arrays are allocated by their owner as
// the last step of FitArraysAllocate (points, parameters, points per group);
// false on failure. Unset, the step is skipped.
using FitXformAllocateFn = bool (*)(int points, int parms, int xformPts);
void SetFitXformAllocate(FitXformAllocateFn fn);

// The recorded capacities of the matrices and of the point-by-point store.
int FitMatrixCapacity();
int PtByPtPointCapacity();
int PtByPtRowCapacity();

// Makes the capacity growth reach FitArraysAllocate (start-up).
void FitArrays_RegisterCapacityHooks();
// Frees every block and zeroes every count (tests).
void FitArrays_ResetForTests();
