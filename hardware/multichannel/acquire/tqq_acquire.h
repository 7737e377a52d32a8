// One measurement of every detector channel of the multichannel instrument
// from the controller: the channel selection and its mask, the start, the
// discarded revolutions, the data with the dark-offset and stray-light
// correction and the normalisation to the DC, and the stop. Two paths, by
// TqqIntrNum: the controller's own Fourier sums (any value but -1 and -2),
// or the multi-revolution block sums that the program converts itself
// (-1). The results land in the generator's per-channel tables
// (TqqPSG(): DC, intensity, a2 .. b4, coefErr) with the phase, gain and
// alignment signals here.
//
// A channel that could not be measured (the acquisition failed, or its DC
// and amplitude leave nothing to normalise by) is marked: TqqChanMeasured 0,
// its coefficients 0 and its error 99; the reduction and the stored points
// leave it out.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int kTqqAcqValid = 16394;  // 0x400A
inline constexpr int kTqqModeMeasure = 0xB00A;
inline constexpr int kTqqModeRaw = 0xB009;
inline constexpr int kTqqMaskWords = 85;
// A status other than valid, time-out and phase failure ends the asking
// after this many replies.
inline constexpr int kTqqAcqTries = 3;

struct TqqAcqState {
  double revRate = 25.0;  // revolutions per second
  std::array<std::uint32_t, kTqqMaskWords> mask{};
  int selected = 0;
  int single = -1;
  int mode = 0;
  int third = 0;
  int timeout = 0;    // ms
  int replySize = 0;  // bytes of 0xB00D
  std::uint32_t startTick = 0;
  int motorsRamped = 0;
  int phaseSensorMask = 0;
  int rtMark = 0x7FFFFFFF;
  int noPhaseCorr = 0;
  int elapsed = 0;
  float phase = 0.0f;
  std::array<float, 9> align{};
  std::array<float, 5> statusFloats{};
  int gainSetting = 0;
  int gain = 1;
  std::vector<float> rawSignal;
  double avgAmp = 0.0;
  double quadSum = 0.0, quadX = 0.0, quadY = 0.0;
  double quad2Sum = 0.0, quad2X = 0.0, quad2Y = 0.0;
  int overflow = 0;
  // Settings of the initialisation.
  int kills = 3;
  // [Hardware] DynamicShutterClose: a dynamic run with a period closes the
  // shutters between its time points.
  int dynamicShutterClose = 0;
  int intensityAlign = 0;
  int quadSwap = 0;
  double quadScale[2] = {1.0, 1.0};
  // The status of the last GetData (kTqqAcqValid: the data are in).
  int lastStatus = 0;
};
extern TqqAcqState TqqAcq;

// "revs=" and "acqtime=" of a running remote command; at least 1.
void TqqRevsFromArgs(int* revs);
// -1 all measurement channels, -3 the enabled ones, -2 none, n >= 0 channel
// n alone; other negative values select nothing and give -4.
int TqqSelectChannels(int selection);
int TqqAcqStart(int mode, int revs, int third);
int TqqDiscardRevs(int n);
void TqqAcqStop();
// The acquisition status: kTqqAcqValid when the data are in. A lost link
// returns the reply's first word; time-outs, phase-sensor failures and other
// statuses end after three replies with a message, the selected channels
// marked not measured.
int GetData(int mode, int revs);
// One complete measurement: 1 when its data are in, 0 when not (the
// message was shown, the channels are marked not measured).
int TqqMeasure(int revs, int allChannels);
// The correction and normalisation of the delivered channels: with the
// controller's sums (fromController) the dark offsets of the gain row are
// subtracted and the results divided by the gain.
void TqqCorrectNormalise(bool fromController);
// Marks every delivered measurement channel not measured.
void TqqMarkSelectedNotMeasured();
// Whether measurement channel k is delivered by the current selection.
bool TqqChannelDelivered(int k);

// Back to the start (tests).
void ResetTqqAcquire();
