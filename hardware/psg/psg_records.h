// The small records the standard generator keeps: the simulator's
// modulation terms, gain table entries, the harmonic data set of an
// acquisition, the per-detector phase
// statistics, the named calibration values and the measurement defaults.
#pragma once

#include <array>
#include <string>
#include <vector>

// One harmonic of the modulation the generator hands to the simulator:
// signal(u) = sum c cos(2 pi h u) + s sin(2 pi h u).
struct PsgTerm {
  int harmonic = 0;
  double c = 0.0;
  double s = 0.0;
};

// One gain of the gain table.
struct GainEntry {
  int bits = 0;
  int bitsCopy = 0;
  double configured = 0.0;
  double inUse = 0.0;
  double inUseCopy = 0.0;
};

// The harmonic data of one acquisition (or one stored background set).
struct HarmonicAnalysis {
  double fbuf = 14.880952;  // buffers per second (1000 / 67.2)
  std::vector<int> signals;
  std::vector<double> channelScales;
  std::vector<double> values;
  int valueCount = 0;
  std::vector<double> list1, list2, list3;
  int flag1 = 0, flag2 = 0, flag3 = 0;
  double extra = 0.0;
};

// Running statistics of one value per detector; n 0 is empty.
struct SubMeasStats {
  int n = 0;
  double sum = 0.0, sum2 = 0.0, min = 0.0, max = 0.0;
};

// A named calibration value: name (up to 11 characters), the fit's MSE,
// the value and its error bar (-1: not fitted).
// The error bars of the calibration constants (-1: not fitted), by the
// names the fits give them.
struct PsgCalErrors {
  double wap = -1, wbp = -1, map = -1, mbp = -1, divergence = -1, divergence_b = -1;
  double K = -1, K1 = -1, K2 = -1, jc2 = -1, js2 = -1, jc4 = -1, js4 = -1;
  double inplane2 = -1, inplaneAz2 = -1, ardisp2 = -1;
  double thetax = -1, thetay = -1, exphi = -1, exdeln = -1;
  double wax = -1, wbx = -1, way = -1, wby = -1, g1 = -1, g2 = -1, g3 = -1, g4 = -1, tf = -1;
  double g0 = -1, inplane = -1, inplaneAz = -1;
  double AzOff = -1, ElOff = -1;
  // Per retarder state 1 to 4.
  double AzOffState[4] = {-1, -1, -1, -1}, ElOffState[4] = {-1, -1, -1, -1};
  double g0State[4] = {-1, -1, -1, -1}, inplaneState[4] = {-1, -1, -1, -1};
  double inplaneAzState[4] = {-1, -1, -1, -1};
  // Per detector: the equalisation pair and the two detector-fit terms.
  double Xc[8] = {-1, -1, -1, -1, -1, -1, -1, -1}, Xs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

struct NamedCalEntry {
  std::string name;
  double mse = 0.0;
  double value = 0.0;
  double error = -1.0;
};

// [DruxDefaults] and [RTDefaults]: what a configuration copies into the
// measurement settings in use.
// The generator's part of the header of measured data: the polarizer
// azimuth, the revolutions, the monochromator's slit, dynamic averaging and
// (-999 while it is off) its three settings.
struct MeasHeader {
  float polAzimuth = 0;
  int revs = 0;
  double slitWidth = 0;
  int dynamicAve = 0;
  float maxRevs = -999, threshold = -999, minUsable = -999;
};

struct MeasDefaults {
  int DynamicAve = 0;
  int DynamicMaxRevs = 100;
  double ThresholdIntensity = 0.4;
  double MinUsableIntensity = 0.005;
  int PolTracking = 1;
  int PolZoneAve = 0;
  int SampleType = 0;
  int VeltrinMode = 0;
  double PolSetting = 20.0;
  double PolTrackingTol = 5.0;
  int InterleaveFlag = 0;
  int AutoSlitFlag = 1;
  double Interleave = 30.0;
  double AutoSlitValue = 100.0;
};

// The defaults the measurement options dialog's reset takes.
extern MeasDefaults MeasDefaultsCopy;
