// The record of one raw acquisition: its Fourier coefficients and how the
// point was taken (revolutions, gains, card, monochromator, polarizer and
// retarder positions, times). The calibration points of the polarization
// state generator begin with a whole one. So far the record and its
// defaults; the acquisition fills it.
#pragma once

#include <cstdint>
#include <vector>

// One Fourier-coefficient entry.
struct FcEntry {
  int32_t harmonic = 0;
  double A = 0.0;      // raw cosine term
  double B = 0.0;      // raw sine term
  double alpha = 0.0;  // normalised, first component
  double beta = 0.0;   // normalised, second component
};

// The gain state of one acquisition card.
struct RawGainRec {
  int32_t oload = 0;
  double gain = 1.0;
  double gain_s1 = 1.0;
  double gain_s2 = 1.0;
  int32_t gainindex = 0;
  int32_t gain_is1 = 0;
  int32_t gain_is2 = 0;
};

// The card and detector state of one buffer slot.
struct RawCardRec {
  int32_t card = 0;
  int32_t detgrp = 0;
  int32_t detelem = 0;
  int32_t mux = 0;
  int32_t oload = 0;
  double minval = 0.0;
  double maxval = 0.0;
  double meanval = 0.0;
  double gain = 1.0;
  double percent_det = 0.0;
  double percent_das = 0.0;
};

struct RawPoint {
  std::vector<FcEntry> fcRaw = std::vector<FcEntry>(2);   // as acquired
  std::vector<FcEntry> fcWork = std::vector<FcEntry>(2);  // working copy
  std::vector<FcEntry> fcCor = std::vector<FcEntry>(2);   // corrected
  FcEntry main1;
  FcEntry main2;
  double extra = 0.0;
  double DCDC = 0.0;
  double M1_1 = 0.0;
  double M1_2 = 0.0;
  double time1 = 0.0;  // ms since the program's time origin
  double time2 = 0.0;
  int32_t hnorm = 18;
  double fbuf = 51.02040816326531;  // revolution frequency, Hz
  int32_t revs = 0;
  int32_t slot = 0;
  int32_t slotstep = 1;
  int32_t startpos = 0;
  int32_t reserved = 0;
  RawCardRec card;
  RawGainRec gains;
  double pw1 = 0.0;
  double pw2 = 0.0;
  double wvl = 5000.0;  // Angstrom
  double slit1 = 2000.0;
  double slit2 = 2000.0;
  int32_t grating = 0;
  int32_t shutter = 0;
  double filter = 0.0;
  double monoaux = 200.0;
  double pol = 45.0;  // polarizer, degrees
  double az = 0.0;    // retarder axis 1, degrees
  double el = 0.0;    // retarder axis 2, degrees
  double ang = 70.0;  // angle of incidence, degrees
  double scatter1 = 0.0;
  double scatter2 = 0.0;
  double noiseA = 0.001;
  double noiseB = 0.001;
  double sigma = 0.001;
};
