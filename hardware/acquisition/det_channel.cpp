/*
 * Keeps one shared table of detector channels. Construction and the full reset both go through the
 * same defaults, and the full reset then adds each channel's own settings.
 */
#include "hardware/acquisition/det_channel.h"

DetChannel::DetChannel() { Reset(); }

void DetChannel::Reset() {
  result = revsAsked = probeRevs = skipAfterOverload = noDialog = underloaded = 0;
  underloadCheck = 1;
  snapToCycle = 0;
  openCount = closeCount = cycleCount = 0;
  loopLimit = 3;
  revsUsed = -1;
  targetNoise = 0.001;
  noise1rv = actScale = actNoise = 0;
  dynoLevel = 1.0;
  underloadLevel = 0.001;
  revsFactor = 0;
  dynamicMode = 0;
  maxRevs = 1;
  targetedMode = 0;
  settleCount = 2;
  closeText = "Working to clear detector overload ...";
  openText = "Working to increasing signal ...";
  showStatus = 0;
  enabled = allowClose = allowOpen = 1;
}

std::array<DetChannel, 7>& DetChannels() {
  // Built on the first call; callers get a reference, so their changes are seen everywhere.
  static std::array<DetChannel, 7> channels;
  return channels;
}

int DetChannelsResetAll() {
  std::array<DetChannel, 7>& c = DetChannels();
  // Must come before the settings below, which write only what differs from the defaults.
  for (DetChannel& ch : c) ch.Reset();
  c[0].allowOpen = 0, c[0].showStatus = 1, c[0].skipAfterOverload = 1;
  c[1].enabled = 0, c[1].skipAfterOverload = 1;
  for (int i : {2, 3, 4}) c[i].skipAfterOverload = 1, c[i].snapToCycle = 1;
  for (int i : {5, 6}) c[i].enabled = 0, c[i].noDialog = 1;
  return 0;
}
