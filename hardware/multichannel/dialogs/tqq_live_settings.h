// What the multichannel live signal display shows: every channel's spectrum
// or one channel's waveform, the total intensity, AC and DC, auto-scale, the
// revolutions per displayed block and the polarizer. Its settings dialog
// edits them and the display reads them.
#pragma once

struct TqqLiveSettings {
  int allChannels = 1;
  int channel = 0;
  int totalIntensity = 0;
  int acDc = 0;
  int autoScale = 1;
  int revs = 1;
  double polarizer = 45.0;  // degrees from Az1
};
