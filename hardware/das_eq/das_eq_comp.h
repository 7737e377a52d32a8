// The DAS equalisation compensation: for each detector, one coefficient
// entry for the A/D channel's gain-dependent magnitude and phase error
// (which depends on how far the DC level lies below the gain's full scale)
// and one for the detector's non-linearity (which depends on the level
// itself). The acquisition passes every measured coefficient pair of the
// main detector group through the object of the detector element.
//
// Only reset entries are held in this version: nothing reads calibrated
// coefficients from hardware.cnf yet, so every pair passes unchanged. The
// calibration's fits over gain points are not part of it either.
#pragma once

#include <array>
#include <string>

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

struct DasEqComp {
  DasEqComp();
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
