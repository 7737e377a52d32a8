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
