// The DAS channel equalisation function groups: for each A/D channel and
// each detector element, a list of equalisation functions (one per knot
// frequency) from which the correction of a harmonic is interpolated. The
// generator holds two sets, the hardware set and the simulator's, both
// configured from hardware.cnf.
//
// A function's value at its knot is 1 + f^PowerMag (Mag1 + Mag2 t²) for the
// magnitude and -f^PowerAs (As1 + As2 t²) degrees for the phase, f a decade
// term of the DC level and t a level ratio; between knots the magnitude and
// phase are interpolated by Neville's scheme over a window of consecutive
// knots (Numerical Recipes, 2nd ed., 3.1 "polint", with the bracket search
// of 3.4 "hunt"), the phase through an extra knot of phase 0.
//
// Evaluation keeps a cache in each group and scratch arrays in each set, so
// one set is evaluated by one thread at a time, and two sets may be
// evaluated by two threads at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/complex.h"

// What Neville's scheme takes from the knots alone for one abscissa: the
// window and its anchor. Applied to any values over the same knots it gives
// what PolyInterpTable gives, to the bit.
struct PolyInterpPlan {
  double x = 0;
  int order = -1, minOrder = -1;  // the orders asked for
  int status = -2;                // -2: no knots
  int m = 0, start = 0, anchor = 0, centre = 0, lo = 0, hi = 0;
};

// The magnitude's and the phase's plans at one frequency.
struct PolyInterpPlanPair {
  bool used = false;
  PolyInterpPlan mag, phase;
  int first = 0, last = -1;  // the functions whose knots the two plans read
  std::uint64_t filled = 0;  // the group's stamp when those knots were filled
};

// One equalisation function at its knot frequency.
struct DasEqFuncModel {
  int kind = 1;                           // 1: active
  double frequency = 297.61904761904765;  // 20 F (Hz)
  double As1 = 0, Mag1 = 0, As2 = 0, Mag2 = 0;
  double PowerMag = 1.5, PowerAs = 1.5;
  double further[6] = {};
};

// The function group of one A/D channel or one detector element.
struct DasEqFuncGroup {
  int adChannel = 0;
  int detGroup = 0, element = 0;
  int harmonic = 18;
  double fundamental = 14.880952380952381;        // F = 312.5 / 21 Hz
  double zeroPhaseFrequency = 267.8571428571429;  // 18 F
  int magOrder = 1, magMinOrder = 1, phaseOrder = 2, phaseMinOrder = 1;
  // The last evaluation: its frequency, DC level and full scale, and result.
  double cacheFrequency = -1, cacheLevel = -1, cacheFullScale = -1;
  double cacheMag = 1, cachePhase = 0;
  // The knot tables of the cached level: n magnitude knots, n + 1 phase
  // knots (the zero-phase knot among them).
  std::vector<double> magKnots, phaseKnots, magValues, phaseValues;
  std::size_t zeroPhaseSlot = 0;  // the zero-phase knot's place in phaseKnots
  // The cached level's terms (decade term, level ratio; false where no
  // function acts) and its powers of the decade term by exponent. A knot's
  // values are those of the cached level where its stamp is the group's:
  // a new level computes only the knots an interpolation reaches (every
  // knot when the cache is off).
  double levelDecade = 1, levelRatio = 0.0001;
  bool levelActs = false;
  double powExponent[2] = {}, powValue[2] = {};
  int powNext = 0;
  std::uint64_t stamp = 1;
  std::vector<std::uint64_t> knotStamp;   // by function
  std::vector<DasEqFuncModel> functions;  // ascending frequency
  // The windows of the last frequencies evaluated: they depend on the knots
  // alone, so a new DC level reuses them (cleared when the knots change).
  static constexpr int kPlanCount = 8;
  PolyInterpPlanPair plans[kPlanCount];
  int nextPlan = 0;
};

// The two work columns of Neville's scheme, kept so that an evaluation does
// not allocate once they have grown.
struct PolyInterpScratch {
  std::vector<double> C, D;
};

struct DasEqFuncGroupSet {
  int enabled = 1;     // 0: every correction is magnitude 1, phase 0
  int configured = 0;  // 1 after the configuration; allows the group cache
  std::vector<std::vector<DasEqFuncGroup>> detectors;  // by group, then element
  std::vector<DasEqFuncGroup> adChannels;              // "vdasDEFG"
  std::vector<Complex> unitA, unitB;                   // entries (1, 0)
  PolyInterpScratch scratch;                           // this set's alone
};

// The calibration's diagnostic level (the system calibration's "clog="):
// above 0 the configurations and the compensation write their traces to
// diagnose.log.
std::atomic<int>& CalibDiagLevel();

// ---- values and interpolation ----

// (magnitude, phase in degrees) of one function at its own knot for an
// A/D channel (DC level, full-scale level) or a detector element. A level
// at or above 0.9999 of full scale gives (1, 0), as at full scale.
void DasEqFuncModel_ValueAD(const DasEqFuncModel& f, double dcLevel, double fullScale, double* mag,
                            double* phase);
void DasEqFuncModel_ValueDET(const DasEqFuncModel& f, double dcLevel, double* mag, double* phase);
// The trace text of a function; empty for kind 0 or no coefficients.
std::string DasEqFuncModel_Text(const DasEqFuncModel& f);

// Brackets x in a sorted (ascending or descending) vector, hunting from the
// bracket given: -2 empty; -1 below the first value, 1 above the last, 0
// inside with vector[lo] and vector[hi] around x.
int SortedVecHunt(double x, const std::vector<double>& v, int* lo, int* hi);
// Neville's interpolation of order `order` (at least minOrder where the
// window must shrink or leave the table) from the bracket lo, hi: 0 inside,
// -1 below or window moved to the start, 1 above or moved to the end, -2 no
// knots, -3 two window knots at the same frequency (y is the estimate
// reached). dy is the last correction. A null scratch uses local columns.
int PolyInterpTable(double x, const std::vector<double>& knots, const std::vector<double>& values,
                    int order, int minOrder, int* lo, int* hi, double* y, double* dy,
                    PolyInterpScratch* scratch = nullptr);
// PolyInterpTable from a fresh bracket (0 and the table size).
int PolyInterpVec(double x, const std::vector<double>& knots, const std::vector<double>& values,
                  int order, int minOrder, double* y, double* dy,
                  PolyInterpScratch* scratch = nullptr);

// ---- evaluation ----

// The correction of one group at a frequency, DC level and full-scale
// level; useCache is the set's configured flag.
void DasEqFuncGroup_Eval(DasEqFuncGroup& g, bool useCache, bool detector, double frequency,
                         double dcLevel, double fullScale, double* mag, double* phase,
                         PolyInterpScratch* scratch = nullptr);
// The A/D channel's correction (full scale 100 x scale) and the detector
// element's; (1, 0) when the set is disabled, an index is out of range or
// the group has no functions.
void DasEqFuncGroupSet_CorrAD(DasEqFuncGroupSet& set, int channel, double frequency, double dcLevel,
                              double scale, double* mag, double* phase);
void DasEqFuncGroupSet_CorrDET(DasEqFuncGroupSet& set, int group, int element, double frequency,
                               double dcLevel, double* mag, double* phase);
// The product of both corrections as a complex factor.
Complex DasEqTotal(DasEqFuncGroupSet& set, int card, int detGroup, int detElement, double frequency,
                   double dcLevel, double scale);

// ---- configuration from hardware.cnf ----

// Builds the groups of the set from hardware.cnf: adChannels A/D groups,
// detGroups lists of elementsPerGroup detector groups, two lists of sizeA
// and sizeB unit factors; prefix "" for the hardware set, "sim" for the
// simulator's (falling back to the hardware keys where its sections are
// absent). Removes the one-time keys [Hardware] "DasEq%d", each logged
// with its value first. 0.
int DasEqFuncGroupSet_Config(DasEqFuncGroupSet& set, const std::string& prefix, int adChannels,
                             int detGroups, int elementsPerGroup, int sizeA, int sizeB);
int DasEqFuncGroup_ConfigAD(DasEqFuncGroup& g, const std::string& prefix, int channel,
                            const std::string& olderDefault);
int DasEqFuncGroup_ConfigDET(DasEqFuncGroup& g, const std::string& prefix, int detGroup,
                             int element);
// 0, or -1 when the list cannot take n functions; new ones are defaults.
int DasEqFuncGroup_ResizeModels(DasEqFuncGroup& g, int n);
void DasEqFuncGroup_SortModels(DasEqFuncGroup& g);
