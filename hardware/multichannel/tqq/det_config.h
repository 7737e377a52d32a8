// The detector-array channel model of the multichannel family: which pixels
// of one or two detector arrays behind the spectrograph are measurement
// channels, the wavelength of every channel from the pixel polynomial, the
// counts of measurement, alignment and correction channels, the controller's
// timing words, and the stray-light or dark correction window. Read from the
// [RCE] section of "hardware.cnf" by TqqDetConfig; every other routine of the
// family reads the results here.
//
// Channel order, followed by every per-channel table of the family: the
// measurement channels of array 1 (shortest wavelength first), those of
// array 2, then the alignment channels, then the correction pixels.
#pragma once

#include <array>

// Room of every per-channel table of the family.
inline constexpr int kTqqMaxChannels = 1400;
// The controller's channel mask has 85 words of 16 channels: channels
// 0 to 1359 can be selected, so no configuration may measure more.
inline constexpr int kTqqMaskChannels = 85 * 16;

struct RceDetConfig_Record {
  int rceFlag = 0;                     // 1 [Hardware] "type" RCE, 2 RPE, 0 another instrument
  int nDet = 1;                        // detector arrays, 1 or 2
  int pixCount1 = 0, pixCount2 = 0;    // pixels used of each array
  int pixOffset1 = 0, pixOffset2 = 0;  // controller number of each array's first used pixel
  double pixScale1 = 0.0, pixScale2 = 0.0;
  double wvlRange1[2] = {0.0, 0.0};  // Angstrom, low and high end
  double wvlRange2[2] = {0.0, 0.0};
  int firstPix1 = 0, lastPix1 = 0;  // measurement pixels, controller numbers
  int firstPix2 = 0, lastPix2 = 0;
  int corrCount = 0;  // pixels of the correction window, never negative
  long ctr0 = 0, ctr1 = 0, ctr2 = 0;
  int firstCorrPix = 0, lastCorrPix = 0;  // controller numbers
  int firstCorrChan = 0;
  float corrFactor = 0.0f;  // stray-light factor; -1 dark correction
  double wvlCal1[5] = {};   // c0..c4, nm polynomial in the pixel number
  double wvlCor1[6] = {};   // d0..d5
  double wvlCal2[5] = {};
  double wvlCor2[6] = {};
};
extern RceDetConfig_Record RceDetConfig;

// The channel counts and wavelengths TqqDetConfig sets.
struct TqqChannelModel {
  int count = 100;  // measurement channels of both arrays
  int align = 4;    // alignment channels ([RCE] "AlignChannels")
  int total = 100;  // count + align
  int count1 = 0, count2 = 0;
  int actchannels = 261;  // pixels the controller reads per sample
  int ptsperrev = 13;     // samples per revolution
  // Angstrom; entry 0 unused, channel i's wavelength at i + 1.
  std::array<float, kTqqMaxChannels + 2> wvl{};
};
extern TqqChannelModel TqqChannels;

// The wavelength (Angstrom) of channel i (0-based) of the channel order.
inline double TqqChannelWvl(int i) {
  return (i >= 0 && i <= kTqqMaxChannels) ? TqqChannels.wvl[static_cast<std::size_t>(i) + 1] : 0.0;
}

// Pixel wavelength in Angstrom of pixel index i (from 0) of array 1 and 2.
long double TqqPixelWvl(int i);
long double TqqPixelWvl2(int i);

// Reads the [RCE] section: 1 when complete or when the instrument is not of
// the rotating-compensator kind, 0 after a message for an invalid detector
// type, a wavelength range that no pixel reaches, or more channels than the
// controller's mask and the tables hold.
int TqqDetConfig();

// Both records back to their static values (tests).
void ResetTqqDetConfig();
