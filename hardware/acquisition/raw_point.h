// The record of one raw acquisition: its Fourier coefficients and how the
// point was taken (revolutions, gains, card, monochromator, polarizer and
// retarder positions, times). The calibration points of the polarization
// state generator begin with a whole one. The acquisition fills it through
// the setters; the calibration tables write it as tab-separated columns or
// as named fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TabStream_Class;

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

// The setters; each returns 0.
int RawPoint_SetMainHarmonic(RawPoint& p, int h1, double A1, double B1, double alpha1, double beta1,
                             int h2, double A2, double B2, double alpha2, double beta2);
int RawPoint_SetRefs(RawPoint& p, double extra, double DCDC, double M1_1, double M1_2);
int RawPoint_SetTime1(RawPoint& p, double t);
int RawPoint_SetTime2(RawPoint& p, double t);
int RawPoint_SetBuffer(RawPoint& p, int hnorm, double fbuf, int revs, int slot, int slotstep,
                       int startpos);
int RawPoint_SetPw(RawPoint& p, double pw1, double pw2);
int RawPoint_SetGains(RawPoint& p, const RawGainRec& gains);
int RawPoint_SetCard(RawPoint& p, const RawCardRec& card);
int RawPoint_SetMono(RawPoint& p, double wvl, double slit1, double slit2, double filter,
                     int grating, int shutter, double monoaux);
int RawPoint_SetPositions(RawPoint& p, double pol, double az, double el, double ang,
                          double scatter1, double scatter2);
int RawPoint_SetExtra(RawPoint& p, double noiseA, double noiseB);
int RawPoint_SetSigma(RawPoint& p, double sigma);
// Grows the three vectors to n + 1 entries at least (new ones zero), writes
// entry n of fcRaw and copies it into fcWork and fcCor.
int RawPoint_SetFc(RawPoint& p, int n, int harmonic, double A, double B, double alpha, double beta);
// Entry n of fcCor alone (grown as needed).
int RawPoint_SetFcCor(RawPoint& p, int n, int harmonic, double A, double B, double alpha,
                      double beta);

// The tab-separated column header and value line. With a non-empty prefix
// and suffix the line and its gain and card groups are each wrapped as
// prefix, tab, text, tab, suffix.
std::string RawPoint_ColumnHeader(const std::string& prefix, const std::string& suffix);
std::string RawPoint_ColumnValues(const RawPoint& p, const std::string& prefix,
                                  const std::string& suffix);
// The named-field form: the labels, and the values in the stream's
// direction. The stream's result of the last exchange that failed, else 0.
int RawPoint_TabNames(TabStream_Class& s);
int RawPoint_TabFields(RawPoint& p, TabStream_Class& s);

// percent_das and percent_det from minval, maxval and gain (a gain of 0
// becomes 1 first). Lo limits negative, hi limits positive.
void RawCardRec_PercentFullScale(RawCardRec& c, double dasLo, double dasHi, double detLo,
                                 double detHi);

// The two raw points of the run: the main detector's and the second buffer
// slot's.
RawPoint& CurrentRawPoint();
RawPoint& SecondRawPoint();
// Both back to the constructor's defaults (tests).
void ResetRawPoints();
