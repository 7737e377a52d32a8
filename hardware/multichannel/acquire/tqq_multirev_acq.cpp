#include "hardware/multichannel/acquire/tqq_multirev_acq.h"

#include "core/message_boxes.h"
#include "core/time_utils.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"

namespace {
std::uint32_t g_multiRevStartTick = 0;
}  // namespace

int MultiRevSelectChannels(int, const std::uint8_t*) { return 0; }

void MultiRevMarkStart() { g_multiRevStartTick = TickMs(); }

void MultiRevSetupForAcquisition(int blocks, int acquired, int, int) {
  MultiRev.nacquired = acquired;
  MultiRev.gainCount = blocks;
}

int Tqq_GetData(int, int) {
  ShowErrorBox("The multi-revolution acquisition is not available yet");
  TqqMarkSelectedNotMeasured();
  return 0;
}
