// The reflection/transmission (R&T) scan: intensity spectra of a sample as
// ratios of a numerator (the beam on the sample) to a baseline (the beam
// straight through, or on a reference), for one of forty R&T types that
// choose the polarizer states and the data types recorded. The baseline
// store outlives the scan, so a later run can measure data only against
// it until the calibrated state changes. Runs on the thread of the command
// that started it, inside one hardware action; "hardcancel" stops it
// between points.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

// One row of the R&T type table (its name is RTSampleTypeName's): the data
// types of polarizer states 1 to 4, the baseline types of states 1 and 2,
// whether the polarizer goes back to the user azimuth, records per
// measurement (2: the analyzer partner too), the polarizer states, the
// transmission flag, the baseline polarizations it holds (p, s, u, x) and
// the analyzer use (0 none, 1 analyzer types only, 2 plain and analyzer
// types).
struct RTTypeRow {
  int types[4];
  int baseTypes[2];
  int userPol, records, nPol, trans;
  int p, s, u, x;
  int analyzer;
};
inline constexpr int kRTTypeCount = 40;
extern const std::array<RTTypeRow, kRTTypeCount> RTTypeTable;

// One stored R&T measurement; baseline and numerator stores share it.
struct RTPoint {
  float Wvl;    // Angstrom
  float DC;     // DC intensity
  float Alpha;  // normalised coefficients of the measurement
  float Beta;
  float Slit1;                      // entrance slit after the measurement
  float Slit2;                      // middle slit after it
  float Pol;                        // polarizer azimuth relative to its offset
  float Ratio;                      // DC over the reference intensity
  float Angle;                      // degrees; -999 for a numerator beyond the safety limits
  float Time;                       // minutes since the scan's start
  float SetPos1, SetPos2, SetPos3;  // numerator: translator positions commanded
  float RecPos1, RecPos2, RecPos3;  // numerator: positions recorded
  std::int16_t Grating;             // grating to use, -1 no change
  std::int16_t PolState;            // polarizer state 0..3 of the type
  std::int16_t TransGeom;           // baseline: the angle is in transmission geometry
  std::int16_t Measured;            // baseline: holds a measurement
  std::int32_t BaseType;            // baseline: its data type
  std::int32_t BaseIndex;           // numerator: the baseline point it is divided by
  std::int32_t Overload;
  std::int32_t Skip;       // baseline: not used in the current pass
  std::int32_t Underload;  // baseline: the first measurement stayed too dark
};

// The stores and their state (kept between scans).
extern std::vector<RTPoint> RTBaselineStore, RTNumeratorStore;
extern int RTBaselineCount, RTNumeratorCount;
extern int RTBaselineType, RTBaselineGrating;
extern double RTRefIntensity, RefNumerator;
extern int RTSkippedBaselines, RTSkippedData;

// The scan's state (kept between scans).
extern int RTDataType;
extern double RTUserPol;
extern int RTBaselineOnly, RTSkipWvls;
extern double RTForceFilterBase, RTForceFilterData;
extern int RTInterleaveActive;
extern int RTBaselineUncal, RTBaselineVuvVerified;
extern double RTBaselineWvlMin, RTBaselineWvlMax;
extern int RTBaselineAuxDet, RTBaselineRefDet;
extern int RTSimScan;
extern double RTNoiseRecord;
// What the recording reads: the sample angle of the point, the analyzer
// use of the type, the reference detector's normalisation.
extern double RTSampleAngle, RTBasePosition;
extern int AnalyzerInUse, RefDetInUse, RTRefDetHeader;
// R&T scans started since the program started.
extern int RTScanCount;

// The detector channel of R&T measurements.
inline constexpr int kRTDetChannel = 3;

// One baseline measurement into baseline point ib (or, with replay, the
// last one again interpolated to targetTime): 0, 1 aborted (cancel, lost
// link, angle refused), 2 not initialised or the wavelength refused.
int baselinemeas(int ib, int* overload, float targetTime, int inum, int replay);
// One numerator measurement: 0 (also when its angle is beyond the safety
// limits: marked -999), 1 aborted, 2 not initialised or wavelength refused.
int numeratormeas(int inum, int* overload);

// The scan: style -1 keeps ScanStyle, else sets it (2 and 3 count as 0).
int RTScan(int style);
// The remote "r&tscan".
void DDE_RTScan();

// Everything above back to its start (tests).
void RTScan_ResetForTests();
