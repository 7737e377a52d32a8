// The DAS equalisation compensation: for each detector, one coefficient
// entry for the A/D channel's gain-dependent magnitude and phase error
// (which depends on how far the DC level lies below the gain's full scale)
// and one for the detector's non-linearity (which depends on the level
// itself). The acquisition passes every measured coefficient pair of the
// main detector group through the object of the detector element. The
// entries are read from and written to hardware.cnf ([Hardware] "DasEq",
// "Das%dEq", "Det%dnl"; the older "DasEq%d" is moved on reading).
//
// The gain points of the DAS calibration, one list shared by the objects,
// with their ordering, group references, a synthetic list from the gain
// table and the gain log, are the data the calibration's fits run over; the
// fits themselves are not part of this version.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fit/srfit.h"

// One coefficient entry; an entry whose four coefficients are all 0 is
// empty and changes nothing.
struct DasEqEntry {
  int mode = 1;                          // 1: in use
  double reference = 297.6190476190476;  // 1e6 / 3360, carried, never read here
  double As1 = 0, Mag1 = 0, As2 = 0, Mag2 = 0;
  double PowerMag = 1.5, PowerAs = 1.5;
  double reserved[3][2] = {};
  bool Empty() const { return Mag1 == 0 && Mag2 == 0 && As1 == 0 && As2 == 0; }
};

constexpr int kDasEqGainCount = 32;
constexpr int kDasEqCompCount = 8;

// Also the fitter of the calibration's fits: its points are the gain
// points, two channels each (magnitude and phase residuals, driven to 0).
struct DasEqComp : SRFit {
  DasEqComp();
  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;
  int curgain = 0;     // gain index of the last correction (0..31)
  int detectorId = 0;  // the number in the keys "DasEq%d" and "Det%dnl"
  int dasCard = 0;     // 0: key "DasEq", n: "Das%dEq"
  // By gain index: the nominal gain, the DC level at full scale (100 /
  // gain) and the level floor (0.01 / gain).
  std::array<double, kDasEqGainCount> gain{}, fullScale{}, levelFloor{};
  double As0 = 0, Mag0 = 1.0;  // reference phase (degrees) and magnitude
  double residualMag = 0, residualPhase = 0;
  std::string gainLog;
  DasEqEntry ad, adSaved, det, detSaved;
  int busy = 0;
};

// The eight objects: 0 to 3 belong to detectors 0 to 3, 4 to 7 only take
// gain tables.
std::array<DasEqComp, kDasEqCompCount>& DasEqComps();

// The coefficients (and the reserved pairs) of both entries to 0 and the
// exponents to 1.5; mode and reference stay.
void DasEqComp_Reset(DasEqComp& c);
// Both current entries to the saved ones.
void DasEqComp_SaveEntries(DasEqComp& c);
// The gain tables at their defaults: 99999 (full scale 100 / 99999, floor
// 0.01 / 99999) for every index, then the gains 1, 10, 100, 500 and 99999
// for indices 0 to 4 with the full scale and floor left as they are.
void DasEqComp_GainsDefault(DasEqComp& c);
// Corrects a magnitude and a phase (degrees) in place for the gain index
// (clamped to 0..31, kept in curgain) and the DC level.
void DasEqComp_Model(DasEqComp& c, int gainIndex, double level, double* mag, double* phase);
// The model applied to a coefficient pair through its magnitude and phase;
// with both entries empty the pair is left exactly as it is.
void DasEqComp_CorrectPair(DasEqComp& c, int gainIndex, double level, double* re, double* im);

// The coefficients and reserved pairs of the A/D entry, or of the detector
// entry, to 0 and its exponents to 1.5.
void DasEqComp_ResetAD(DasEqComp& c);
void DasEqComp_ResetDet(DasEqComp& c);
// The saved entries back to the current ones.
void DasEqComp_RestoreEntries(DasEqComp& c);
// "%.5f %.6f %.6f %.5f %.5f %.5f" of PowerMag Mag1 Mag2 PowerAs As1 As2;
// empty for mode 0 or an empty entry.
std::string DasEqEntry_Format(const DasEqEntry& e);
// Reads the entries of detector id from [Hardware]; an older "DasEq%d" key
// is moved to the A/D entry's own key. 0.
int DasEqComp_Config(DasEqComp& c, int id);
// Writes both entries to [Hardware] (an empty entry deletes its key). 0.
int DasEq_ConfigWrite(DasEqComp& c);

// ---- gain points ----

struct DasEqGainPoint {
  int key = 0;  // consecutive points of one key form a group
  float gain = 0, level = 0, magnitude = 0, phase = 0;
  float refMagnitude = 0, refPhase = 0;
  float magSigma = 0, phaseSigma = 0;
  int gainIndex = 0;
  int flag = 0;
  int further[2] = {18, 20};
  double furtherF = 14.88;
};

// The one list of the calibration, shared by the eight objects.
std::vector<DasEqGainPoint>& DasEqGainPoints();
// Appends a point (its phase unwrapped once into (-180, 180] and then to
// within 180 of the first point's); sorts and groups when asked. 0, or -1
// when the list cannot grow (the point is dropped).
int DasEqComp_AddGainPoint(DasEqComp& c, int key, int gainIndex, double level, double magnitude,
                           double phase, double magSigma, double phaseSigma, int flag,
                           bool sortAndGroup);
// Gain index descending, then level ascending.
void DasEqGainPoints_Sort();
// Every point's references: the weighted means of its group.
void DasEqGainPoints_GroupRef();
// Empties the list and frees its storage.
void DasEqGainPoints_Clear(DasEqComp& c);
// Evaluates the model at gain point i: its references and the residual
// work values; the two channel values (magnitude and phase residuals).
void DasEqComp_PointEval(DasEqComp& c, std::size_t i, double* magResidual, double* phaseResidual);
// The list rebuilt from the gain table: 49 points (2 % to 50 % of full
// scale) per gain between 1 and 99999, at Mag0 and As0, evaluated, sorted.
void DasEqComp_SynthGainTable(DasEqComp& c);
// The gain log: the table of the points with their model references (or,
// with middle, the middle point's values) to current.log, the diagnostic
// log at a nonzero calibration level, and the object's gainLog text.
void DasEq_GainLog(DasEqComp& c, bool middle);
