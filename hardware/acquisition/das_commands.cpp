#include "hardware/acquisition/das_commands.h"

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/str_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"

std::atomic<int> AcqReplyHeaderBytes{68};
std::atomic<int> AcqReplyPointFactor{1};
std::atomic<int> AcqStartReplyBytes{0};
std::atomic<int> AcqErrorSuppress{0}, AcqErrorCount{0}, AcqErrorReport{0};
std::atomic<int> AcqOverflowCount{0}, AcqOverflowReport{0};
std::atomic<int> AcqChopCount{0}, AcqMinimumCount{0};

namespace {

constexpr int kDmaListCode = 0xB032;

struct LastDmaList {
  int code = -1;
  std::array<int, 4> list = {-1, -1, -1, -1};
};
LastDmaList& Last() {
  static LastDmaList last;
  return last;
}

}  // namespace

void AcqReplyLayoutSet() {
  if (HardVer6257.load() != 0) {
    AcqReplyHeaderBytes = 402;
    AcqReplyPointFactor = 2;
  } else if (HardVer6252.load() != 0) {
    AcqReplyHeaderBytes = 166;
    AcqReplyPointFactor = 1;
  } else {
    AcqReplyHeaderBytes = 68;
    AcqReplyPointFactor = 1;
  }
}

int DmaListConfig(int code, std::array<int, 4>& list, int force) {
  if (list[0] < 0 || list[0] > 3) list[0] = list[0] < 0 ? 0 : 3;
  LastDmaList& last = Last();
  if (force == 0 && code == last.code && list == last.list) return kStatusAccepted;
  if (OfflineMode.load() != 0) return -999;
  CommandStart(kDmaListCode, 0);
  SendShort(kDmaListCode);
  for (int v : list) SendShort(v);
  SendCmd(5000, 10);
  const int result = RecvShort() & 0xFFFF;
  for (int& v : list) v = RecvShort();
  CommandEnd();
  if (DL_Acquire.load() != 0)
    LogDiagnoseS(StrPrintf("DMA_LIST_CONFIG: irtn=%d, last=%d,%d,%d,%d", result, list[0], list[1],
                           list[2], list[3]));
  const bool changed = code != last.code;
  last.code = code;
  last.list = list;
  if (force != 0 || changed) DmaListModeSet(code);
  return result;
}

void DmaListModeSet(int) {}

void DasKeepAlive(int) {}

void ResetDasCommands() {
  AcqReplyHeaderBytes = 68;
  AcqReplyPointFactor = 1;
  AcqStartReplyBytes = 0;
  for (std::atomic<int>* w : {&AcqErrorSuppress, &AcqErrorCount, &AcqErrorReport, &AcqOverflowCount,
                              &AcqOverflowReport, &AcqChopCount, &AcqMinimumCount})
    *w = 0;
  Last() = LastDmaList{};
}
