// The bookkeeping of the acquisition cards' DMA buffers that firmware 6258
// appends to every advance and acquisition reply: the allocation (filled at
// initialisation), the modes and enables that size the replies' arrays, the
// error counts, the DMA and co-add positions and the ticks. One record keeps
// the latest block; two text dumps show it for diagnosis.
#pragma once
#include <cstdint>
#include <string>

// A position in a buffer: block and sample.
struct DasBufPos {
  int32_t block = 0;
  int32_t sample = 0;
};

struct DasBufInfo {
  // Addresses.
  int32_t dma1 = 0, dma2 = 0, dma3 = 0, pui1 = 0, pui2 = 0, pui3 = 0;
  int32_t freeCore = 0, farCore = 0;
  // Allocation.
  int32_t dmaAllocTot = 0, using_ = 0, coaddAlloc = 0;
  int32_t startPulseAlloc = 0, phWh1Alloc = 0, phWh2Alloc = 0;
  // Modes.
  int32_t dmaTcPolling = 0, chunkingDo = 0, size = 0, underloadSize = 0, gainSize = 0;
  double druxTcCnt = 0;
  int32_t startPulseDivStatus = 0, startPulseDoStatus = 0, phWh1Enable = 0, phWh2Enable = 0;
  // Error counts (second values) and totals: too_low, overrun, too_large,
  // reenter, chunksynchloss, coadd_slow, waitbegin_slow.
  int32_t errCount[7] = {};
  int32_t errTotal[7] = {};
  // DMA positions.
  DasBufPos now, nextstart, lastused, accumfirst, first, last, chunkfirst, chunkdone, chunknext,
      underload, gain;
  // Co-add positions.
  DasBufPos coNow, coFirst, coLast;
  int32_t modulus = 0;
  // Co-add.
  int32_t lastrtn = 0, offsetTot = 0, chunks = 0, restartErrMax = 0, restartErr = 0,
          restartGainMax = 0, restartGain = 0;
  // Ticks.
  int32_t tickFirst = 0, tickAccumfirst = 0, tickLast = 0;
  // Mode counts.
  int32_t accumfirstModes[5] = {};
  int32_t restartModes[5] = {};
  // Time-outs.
  int32_t timoutNext = 0, timoutData = 0;
};

// The size of the block in a reply.
inline constexpr int kDasBufInfoBytes = 294;

// The latest block.
DasBufInfo& DasBufInfoCurrent();
// Reads the block from the open reply into the record.
void DasBufInfo_Read(DasBufInfo& info);
// The initialisation dump (opmode: the generator's start-pulse mode) and
// the measurement dump.
std::string DasBufInfoInitText(const DasBufInfo& info, const std::string& tag, int opmode);
std::string DasBufferInfoLog(const DasBufInfo& info, const std::string& tag);
// Back to zeros (tests).
void ResetDasBufInfo();
