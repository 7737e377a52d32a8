// A detector channel: the measurement control of one use of the detector
// (revolutions to co-add, fighting an overload by closing the
// monochromator's slit or an underload by opening it, asking the user,
// extending the measurement to a target noise) and the values the last
// acquisition left in it. Seven channels exist for the run; the
// measurement operations on them belong to the generator, which owns the
// acquisition.
#pragma once
#include <array>
#include <cstdint>
#include <string>

struct DetChannel {
  DetChannel();
  // Every default of the reset (the acquisition's values kept).
  void Reset();

  int result = 0;  // of the last acquisition: nonzero overload or error status
  int revsAsked = 0;
  int probeRevs = 0;
  int skipAfterOverload = 0;
  int noDialog = 0;
  int underloaded = 0;
  int underloadCheck = 1;
  int snapToCycle = 0;
  int openCount = 0, closeCount = 0, cycleCount = 0;
  int loopLimit = 3;
  int revsUsed = -1;
  double targetNoise = 0.001;
  double noise1rv = 0;
  double actScale = 0;
  double actNoise = 0;
  double dynoLevel = 1.0;
  double underloadLevel = 0.001;
  double revsFactor = 0;
  int dynamicMode = 0;
  int maxRevs = 1;
  int targetedMode = 0;
  int settleCount = 2;  // units of 67.2 ms
  std::string closeText, openText;
  int showStatus = 0;
  int enabled = 1;
  int allowClose = 1;
  int allowOpen = 1;
  // The acquisition's values (the constructor's defaults).
  double M1 = 0, MDCDC = 0, MQ = 0;
  double DCphase = 9.0;  // degrees
  double dcA = 0, dcB = 0;
  double DC = 0, DCraw = 0;
  double chop2A = 0;
  double noiseA = 0.001, noiseB = 0.001;
  int slotStep = 1;
  double A2 = 0, B2 = 0, A2raw = 0, B2raw = 0;
  double auxA2 = 0, auxB2 = 0, auxDC = 0;
  double aux3 = 0, aux4 = 0, auxDC2 = 0, aux5 = 0, aux6 = 0;
  double auxGain = 0;
  double auxA2raw = 0, auxB2raw = 0, auxDCraw = 0;
  double auxNoise = 0;
};

// The seven channels of the run: 0 scans' waits and measurements, 1 signal
// display and signal commands, 2 system calibration, 3 baselines, 4 the
// generator's one-point measurement, 5 unused, 6 card and lamp monitoring.
std::array<DetChannel, 7>& DetChannels();
inline constexpr int kPsgDetChannel = 4;
// Resets each and gives it its settings; 0.
int DetChannelsResetAll();
