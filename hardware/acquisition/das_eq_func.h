// The DAS channel equalisation function groups: for each A/D channel and
// each detector element, a list of equalisation functions (one per knot
// frequency) from which the correction of a harmonic is interpolated. The
// generator holds two sets, the hardware set and the simulator's.
//
// This version builds the sets empty: their configuration sizes the groups
// and reads no functions, so every group corrects nothing.
#pragma once

#include <string>
#include <vector>

#include "core/complex.h"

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
  std::vector<double> magKnots, phaseKnots, magValues, phaseValues;
  std::vector<DasEqFuncModel> functions;
};

struct DasEqFuncGroupSet {
  int enabled = 1;     // 0: every correction is magnitude 1, phase 0
  int configured = 0;  // 1 after the configuration
  std::vector<std::vector<DasEqFuncGroup>> detectors;  // by group, then element
  std::vector<DasEqFuncGroup> adChannels;              // "vdasDEFG"
  std::vector<Complex> unitA, unitB;                   // entries (1, 0)
};

// Sizes the set: adChannels default A/D groups, detGroups lists of
// elementsPerGroup default detector groups, and the two unit-factor lists
// of sizeA and sizeB entries (1, 0); marks it configured; 0. No functions
// are read (prefix names the set's sections for when they are).
int DasEqFuncGroupSet_Config(DasEqFuncGroupSet& set, const std::string& prefix, int adChannels,
                             int detGroups, int elementsPerGroup, int sizeA, int sizeB);
