/*
 * Fills one process-wide record with the DMA bookkeeping block of an open reply and formats that
 * record as two diagnostic texts. DasBufInfo_Read takes the values from the link strictly in wire
 * order, so the reply must be open and positioned at the start of the block. The read leaves the
 * addresses and the allocation as they were, yet the measurement dump depends on the allocation:
 * using_ and coaddAlloc serve there as the block lengths that turn positions into linear indices.
 */
#include "hardware/acquisition/das_buf_info.h"

#include "core/str_utils.h"
#include "hardware/link/command_link.h"

namespace {

// Two separate statements keep the wire order, block before sample; as arguments of one call their
// order would be unspecified.
void ReadPos(DasBufPos& p) {
  p.block = RecvLong();
  p.sample = RecvLong();
}

// block.sample (linear index from the origin, blocks of length len).
std::string Pos(const DasBufPos& p, const DasBufPos& origin, int len) {
  // With len 1000, origin 2.100 and position 4.50 this gives (4 - 2) * 1000 + 50 - 100 = 1950. A
  // position before the origin comes out negative.
  const int linear = (p.block - origin.block) * len + p.sample - origin.sample;
  return StrPrintf("%d.%d (%d)", p.block, p.sample, linear);
}

std::string AllocLine(const DasBufInfo& b) {
  return StrPrintf(
      "\nv6258: DMA_alloc tot=%d, using=%d, Coadd_alloc=%d, StartPulse_Alloc=%d, PhWh1_Alloc=%d, "
      "PhWh2_Alloc=%d",
      b.dmaAllocTot, b.using_, b.coaddAlloc, b.startPulseAlloc, b.phWh1Alloc, b.phWh2Alloc);
}

}  // namespace

DasBufInfo& DasBufInfoCurrent() {
  static DasBufInfo info;
  return info;
}

void DasBufInfo_Read(DasBufInfo& b) {
  // With 2-byte shorts, 4-byte longs and 8-byte doubles the reads add up to 4 + 28 + 8 + 112 + 2 +
  // 56 + 40 + 40 + 4 = 294, which is kDasBufInfoBytes; a field added or dropped here must change
  // that constant too.
  b.dmaTcPolling = RecvShort();
  b.chunkingDo = RecvShort();
  // The list spells the wire order, which differs from the declaration order: druxTcCnt is
  // declared before the start-pulse statuses but arrives after the enables.
  for (int32_t* v : {&b.size, &b.underloadSize, &b.gainSize, &b.startPulseDivStatus,
                     &b.startPulseDoStatus, &b.phWh1Enable, &b.phWh2Enable})
    *v = RecvLong();
  b.druxTcCnt = RecvDouble();
  for (DasBufPos* p :
       {&b.now, &b.nextstart, &b.lastused, &b.accumfirst, &b.first, &b.last, &b.chunkfirst,
        &b.chunkdone, &b.chunknext, &b.underload, &b.gain, &b.coNow, &b.coFirst, &b.coLast})
    ReadPos(*p);
  b.modulus = RecvShort();
  for (int32_t& v : b.errCount) v = RecvLong();
  for (int32_t& v : b.errTotal) v = RecvLong();
  for (int32_t* v :
       {&b.lastrtn, &b.offsetTot, &b.chunks, &b.restartErrMax, &b.restartErr, &b.restartGainMax,
        &b.restartGain, &b.tickFirst, &b.tickAccumfirst, &b.tickLast})
    *v = RecvLong();
  for (int32_t& v : b.accumfirstModes) v = RecvLong();
  for (int32_t& v : b.restartModes) v = RecvLong();
  b.timoutNext = RecvShort();
  b.timoutData = RecvShort();
}

std::string DasBufInfoInitText(const DasBufInfo& b, const std::string& tag, int opmode) {
  std::string t = StrPrintf("w4417 buffer info init (%s)", tag.c_str());
  t += StrPrintf("\nv6258: pui=0x%x, 0x%x, 0x%x, dma=0x%x, 0x%x, 0x%xd, free.core=%d, .farcore=%d",
                 b.pui1, b.pui2, b.pui3, b.dma1, b.dma2, b.dma3, b.freeCore, b.farCore);
  t += AllocLine(b);
  t += StrPrintf(
      "\nv6258: DMA_TC_polling=%d, chunking do=%d, size=%d, underload_size=%d, gain_size=%d",
      b.dmaTcPolling, b.chunkingDo, b.size, b.underloadSize, b.gainSize);
  t += StrPrintf("\nv6258: StartPulse: do_status=%d, div_status=%d, opmode=%d",
                 b.startPulseDoStatus, b.startPulseDivStatus, opmode);
  return t + "\n";
}

std::string DasBufferInfoLog(const DasBufInfo& b, const std::string& tag) {
  // DMA positions are shown relative to accumfirst in blocks of len, co-add positions relative to
  // coFirst in blocks of co, so both origins print as (0).
  const int len = b.using_, co = b.coaddAlloc;
  const DasBufPos& a = b.accumfirst;
  std::string t = StrPrintf("w4417 buffer info meas (%s)", tag.c_str()) + AllocLine(b);
  t += StrPrintf(
      "\nv6258: DMA accumfirst mode cnts=%d, %d,%d, %d, %d,  CoAdd TC restart mode cnts=%d, %d, "
      "%d, %d, %d,",
      b.accumfirstModes[0], b.accumfirstModes[1], b.accumfirstModes[2], b.accumfirstModes[3],
      b.accumfirstModes[4], b.restartModes[0], b.restartModes[1], b.restartModes[2],
      b.restartModes[3], b.restartModes[4]);
  t += "\nv6258: DMA nextstart=" + Pos(b.nextstart, a, len) +
       ", lastused=" + Pos(b.lastused, a, len) + StrPrintf(", DRUX_TC_cnt=%.0f", b.druxTcCnt);
  t += "\nv6258: DMA accumfirst=" + Pos(a, a, len) + ", underload=" + Pos(b.underload, a, len) +
       ", gain=" + Pos(b.gain, a, len);
  t += "\nv6258: DMA first=" + Pos(b.first, a, len) + ", last=" + Pos(b.last, a, len) +
       ", now=" + Pos(b.now, a, len);
  t += "\nv6258: DMA chunkdone=" + Pos(b.chunkdone, a, len) +
       ", chunkfirst=" + Pos(b.chunkfirst, a, len) + ", chunknext=" + Pos(b.chunknext, a, len);
  t += StrPrintf("\nv6258: tick.first=%d, .accumfirst=%d, .last=%d", b.tickFirst, b.tickAccumfirst,
                 b.tickLast);
  t += "\nv6258: CoAdd first=" + Pos(b.coFirst, b.coFirst, co) +
       ", last=" + Pos(b.coLast, b.coFirst, co) + ", now=" + Pos(b.coNow, b.coFirst, co) +
       StrPrintf(", modulus=%d", b.modulus);
  t += StrPrintf(
      "\nv6258: CoAdd lastrtn=%d, offset_tot=%d, chunks=%d,  restart err=%d max=%d, restart "
      "gain=%d, max=%d, timout.next=%d, .data=%d",
      b.lastrtn, b.offsetTot, b.chunks, b.restartErr, b.restartErrMax, b.restartGain,
      b.restartGainMax, b.timoutNext, b.timoutData);
  // Totals then second values, in the wire order of the counts.
  const int* c = b.errCount;
  const int* s = b.errTotal;
  // Overrun is printed first although its index is 1, and too_low second with index 0; from index
  // 2 on the text follows the wire order.
  t += StrPrintf(
      "\nv6258: warning TC_overrun=%d (%d), err TC_too_low=%d (%d), err TC_too_large=%d (%d), err "
      "TC_reenter=%d (%d), err TC_chunksynchloss=%d (%d), err TC_coadd_slow=%d (%d), err "
      "TC_waitbegin_slow=%d (%d)",
      s[1], c[1], s[0], c[0], s[2], c[2], s[3], c[3], s[4], c[4], s[5], c[5], s[6], c[6]);
  return t;
}

// Assigning over the record keeps references to it valid. The allocation goes back to zero as
// well.
void ResetDasBufInfo() { DasBufInfoCurrent() = DasBufInfo{}; }
