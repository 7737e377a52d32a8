// The settings of the dynamic acquisition, which its settings dialog edits
// and the acquisition runs with, and the estimate of the longest run they
// allow.
#pragma once

#include <cstdint>
#include <vector>

// The settings of the dynamic acquisition; they keep their values between
// runs.
struct TqqDynSettings {
  int revs = 10;          // revolutions per measurement
  double revRate = 25.0;  // revolutions per second
  int kills = 3;          // revolutions discarded before each measurement
  double period = 0.0;    // seconds from one time point's start to the next; <= 0 back to back
  int highAccuracy = 1;
  double polSetting = 0.0;  // degrees from Az1
  double angle = 75.0;      // angle of incidence recorded with every point
  int dataTypeChoice = 0;   // 0 ellipsometric, 1 with depolarization, 2 anisotropic
  int modeChoice = 0;       // 0 reflection, 1 with backside, 2 transmission, 3 reverse
  int typeCode[3] = {0, 56, 0};
  int pointsPerChannel = 1;
  // Acquire and raw-data report flags: one per detector channel. Fit and
  // graph flags: one per acquired channel, in channel order.
  std::vector<std::uint8_t> acquire, rawdata, fit, graph;
  int report = 0;
  int rawReport = 0;
  int graphUpdate = 0;
  int updateInterval = 3;
  int saveIncr = 0;
  int logPwData = 0;
  int logAlign = 0;
  int noPhaseCorr = 0;
  int fitRealTime = 0;
  int vibeTest = 0;
};

// The longest run the data set can hold with these settings, in minutes
// (0 when no channel is acquired).
double TqqAcqTimeEstimateOf(const TqqDynSettings& s);
