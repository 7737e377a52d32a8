// The range-selection settings: which wavelengths, angles, scan ranges,
// data-type groups and channels take part in the fit. One record for the
// whole run; the selection itself is built with the data windows.
#pragma once
#include <cstdint>

constexpr int kDataTypeGroups = 22;
constexpr int kChannelTableSize = 1504;
// Entries of the channel tables that allocation resets.
constexpr int kChannelTableUsed = 1500;

struct RangeSettingsRecord {
  double wvlStart = 1240, wvlEnd = 5e9;  // Angstrom
  double angStart = -90, angEnd = 90;    // degrees
  double xStart = -500, xEnd = 500;      // on a point's time field
  double yStart = -500, yEnd = 500;      // on a point's stamp value
  double user1Start = -9e99, user1End = 9e99;
  double user2Start = -9e99, user2End = 9e99;
  double timeStart = 0, timeEnd = 9999;  // minutes
  double wvlZeroLow = 1240, wvlZeroHigh = 5e9;
  int skip = 0;
  int global = 1;
  int generatedAlso = 0;
  int addMode = 0, removeMode = 0, allData = 0;
  int useGeneralDialog = 0;
  std::uint8_t groupSelected[kDataTypeGroups];
  std::uint8_t groupPresent[kDataTypeGroups] = {};
  std::uint8_t channelsFit[kChannelTableSize] = {};
  std::uint8_t channelsGraph[kChannelTableSize] = {};
  double rtWavelength = 0, rtAngle = 0;
  int busy = 0;

  RangeSettingsRecord() {
    for (auto& g : groupSelected) g = 1;
  }
};

extern RangeSettingsRecord RangeSettings;

// Channel tables as a new data set leaves them: every channel fitted, every
// twentieth graphed.
void RangeSettings_ResetChannels();
