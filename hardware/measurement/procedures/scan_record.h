// Recording measured points into the current experimental data set: the
// points of one ellipsometric measurement chosen by the generator's sample
// type, the set's method line refreshed from the live settings, and the
// periodic save of the growing set during a scan.
#pragma once
#include <cstdint>

struct DataPoint;
struct DataSet;

// The results of the last point reduction that recording reads (degrees).
struct MeasPointResults {
  double psi = -999.0, delta = -999.0, psiSigma = -999.0, deltaSigma = -999.0;
  double depol = -999.0, depolSigma = -999.0;
  // The reduction's further (Psi, Delta) pairs 1 to 4, each as Psi, Delta
  // and their error bars.
  double sub[4][4] = {{-999.0, -999.0, -999.0, -999.0},
                      {-999.0, -999.0, -999.0, -999.0},
                      {-999.0, -999.0, -999.0, -999.0},
                      {-999.0, -999.0, -999.0, -999.0}};
  // How well a Jones matrix describes the point's Mueller matrix, and the
  // same of its error bars.
  double jonesQuality = -999.0, jonesQualitySigma = -999.0;
};

// Appends one point at the set's count. Refused (false, nothing written)
// when the set has no point array or holds as many points as the
// data-point capacity: no caller can write beyond the array.
bool ScanAppendPoint(DataSet& set, const DataPoint& point);

// The points of one measurement with the given results, by the current
// generator's sample type: type 0 one "E" point ("Et" in transmission),
// type 5 that point and its depolarisation "dpolE" ("dpolEt"), type 2
// (anisotropic, no regression) four points: Psi and Delta, then the further
// pairs 3, 2 and 1; type 1 (slightly anisotropic) four points: "AnE" (Psi
// and Delta), the Jones quality (always disabled), "Aps" (pair 2) and "Asp"
// (pair 1), each its transmission type in transmission. The angle is stored
// as given for types 0 and 5, times the generator's angle factor for types
// 1 and 2. Returns the points appended (fewer when the set is
// full, none for the sample types this version does not record).
int ScanRecordResults(const MeasPointResults& results, double wvl, double angle, double time,
                      double stamp, int enabled, double extra1, double extra2);

// The points of the generator's last measured point (its PsgPointResult),
// as ScanRecordResults; nothing when that point was not measured.
int ScanRecordPoint(double wvl, double angle, double time, double stamp, int enabled, double extra1,
                    double extra2);

// The point of a scan that records the retarder's pairs ("recordveltrin="):
// the generator's last point as sample type 1 with the retarder's two
// further pairs as pairs 2 and 1, each Psi negated; the sample type is put
// back. Without the pairs (no reduction of this version gives them) the
// point is recorded by its own sample type, and the diagnose log says so
// once.
int ScanRecordRetarderPairs(double wvl, double angle);

// The generator's retarder mode in use: the configured mode while a
// retarder is fitted and the sample type is neither 2 nor 6, else 0.
int RetarderModeInUse();

// The Mueller matrix the sample model predicts at wvl (Angstrom; below 1000
// taken as 5000) and the angle (times the generator's angle factor), as a
// transmission point when transmission is nonzero, at the time of the
// dynamic time base once one exists: into the generator's MuellerMatrix
// (the identity without model layers or when the calculation fails).
// Experimental set 0 is not written.
void ModelMuellerToPSG(double wvl, double angle, int transmission);

// The current set's method line refreshed from the live settings.
void DruxStoreMethod();
// Saves the current set to AutoSaveFile when the auto-save period has
// passed since AutoSaveTick (or at once when force is nonzero).
void ScanAutoSave(int force);

// ---- the R&T scan's recording ----
// Moves the polarizer to its offset plus the nominal azimuth of an
// intensity data type (0 p-, 90 s-polarised, userAzimuth, userAzimuth + 90
// crossed) and returns that azimuth; any other type moves nothing: 0.
double RTPolarizerForType(int typeCode, double userAzimuth);
// That azimuth without the move; *known false (and 0) for another type.
double RTPolarizerAzimuth(int typeCode, double userAzimuth, bool* known = nullptr);
// The angle base to the scan's first angle in the geometry of the type's
// class, then the sample into the beam: 1, or 0 when the base refused.
int RTSampleIntoBeam(int typeCode);
// One intensity measurement (the current raw point) recorded as its ratio
// to baseline point baseIndex (numeratorOnly: the DC itself), an analyzer
// pair type as its co- and cross-polarised pair: the points appended (0,
// 1 or 2). The caller keeps room for two.
int RTRecordPoint(int typeCode, int baseIndex, int numeratorOnly, double sigmaScale, int reserved,
                  double wvl, double angle, double time, double stamp, int enabled);
// The current set's R&T method line refreshed from the live settings.
void RTStoreMethod();
// As ScanAutoSave, with the R&T method line.
void RTScanAutoSave(int force);
