// One measurement point of the prism refractometer: the monochromator,
// polarizer and goniometer settings of one intensity reading and its
// result. Copied as a whole.
#pragma once
#include <cstdint>

struct SweepPoint {
  double wvl = 5000;                    // Angstrom
  double ang = 50;                      // sample-stage angle, degrees
  double dev = 50;                      // deviation angle of the detector arm, degrees
  double sig = -1;                      // -1: not measured
  double pol = 0;                       // relative to the generator's polarizer offset
  double slit1 = -9999, slit2 = -9999;  // at most -2000: not given
  std::int32_t grating = 1;             // negative: keep the current one
  std::int32_t overload = 0;
  std::int32_t status = 0;
  std::int32_t revs = 5;
  std::int32_t premeasure = 0;
  std::int32_t overloadrecovery = 0;
};
