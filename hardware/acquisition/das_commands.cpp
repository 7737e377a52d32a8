/*
 * Runs the command exchanges with the acquisition cards and keeps the reply sizes, counters and
 * tables that go with them. An exchange opens a command, sends its words, waits in SendCmd for a
 * reply of an announced size, takes the fields in wire order and closes the command. DmaListConfig
 * leads through DasConfigure to DasAdvance, which carries configuration as negative counts. The
 * firmware flags select layouts and commands, so AcqReplyLayoutSet has to run once those flags are
 * known.
 */
#include "hardware/acquisition/das_commands.h"

#include <algorithm>
#include <cmath>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/acquisition/das_buf_info.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/sys_init.h"

std::atomic<int> AcqReplyHeaderBytes{68};
std::atomic<int> AcqReplyPointFactor{1};
std::atomic<int> AcqStartReplyBytes{0};
std::atomic<int> AcqErrorSuppress{0}, AcqErrorCount{0}, AcqErrorReport{0};
std::atomic<int> AcqOverflowCount{0}, AcqOverflowReport{0};
std::atomic<int> AcqChopCount{0}, AcqMinimumCount{0};
std::atomic<int> ExtraSpinsFactor{1};
std::atomic<double> DasRevPeriodMs{67.2};

namespace {

constexpr double kDasCommandsPi = 3.14159265358979323846;

// An entry of -1 cannot equal a list clamped to 0..3, so the first DmaListConfig call after the
// start or a reset sees a change even without force.
struct LastDmaList {
  int word = -1;
  std::array<int, 4> list = {-1, -1, -1, -1};
};
LastDmaList& Last() {
  static LastDmaList last;
  return last;
}

bool Ready() { return OfflineMode.load() == 0 && SysInitFlagsHave(0x0F0F) != 0; }

}  // namespace

void DasTestPatternSend() {
  for (int i = 0; i < 4; ++i) {
    SendShort(-1);
    SendFloat(-1.0f);
  }
  for (int i = 0; i < 4; ++i)
    for (double v : {87.8, 99.5, 85.3, 68.3, 0.0, 0.0}) SendDouble(v);
}

void AcqReplyLayoutSet() {
  // Version 6257 is tested first and wins where several flags are set. What 6258 adds is not in
  // this base; DasReplyBookkeepingBytes supplies it separately.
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

int DasTimeoutMs(int revs, double period_ms) {
  // For 10 revolutions of 50 ms this is 2 * 20 * 50 = 2000, so the time-out is 12000 ms at factor
  // 1. The negative counts of configuration sub-codes give a negative product, which the clamp
  // turns into the bare 10000 ms.
  const int r = static_cast<int>(2.0 * (revs + 10) * period_ms);
  return (std::max(0, r) + 10000) * ExtraSpinsFactor.load();
}

int DasReplyBookkeepingBytes() {
  if (HardVer6258.load() == 0) return 0;
  const DasBufInfo& b = DasBufInfoCurrent();
  int size = kDasBufInfoBytes;
  const int enables[3] = {b.startPulseDoStatus, b.phWh1Enable, b.phWh2Enable};
  const int allocs[3] = {b.startPulseAlloc, b.phWh1Alloc, b.phWh2Alloc};
  // An array counts when it is both enabled and allocated: an allocation of 100 adds 2 * 100 + 8 =
  // 208 bytes, making 502 with the block itself.
  for (int i = 0; i < 3; ++i)
    if (enables[i] != 0 && allocs[i] >= 1) size += 2 * allocs[i] + 8;
  return size;
}

int DasAdvance(int n) {
  // The simulator moves before the readiness test, so simulated time advances even when nothing is
  // sent.
  if (n > 0 && BufferSimulatorActive()) ports::Hardware().SimulatorUpdate(n);
  if (!Ready()) return 0;
  const int timeout = DasTimeoutMs(n, DasRevPeriodMs.load());
  CommandStart(kAcqCode, 0);
  SendShort(kAcqCode);
  SendShort(n);
  SendShort(0);
  if (HardVer6257.load() != 0) DasTestPatternSend();
  // The expected size rests on the enables of the previously read block, because this reply's own
  // block is read only afterwards.
  const int sent = SendCmd(timeout, AcqReplyHeaderBytes.load() + DasReplyBookkeepingBytes());
  const int status = RecvShort() & 0xFFFF;
  int s1 = 0, s2 = 0;
  // After a remote reset the remaining fields are not read, and s1 stays 0 as the result.
  if (status != kAcqRemoteReset) {
    s1 = RecvShort();
    s2 = RecvShort();
    // These two words are taken and dropped so that the bookkeeping block is read from its first
    // byte.
    RecvShort();
    RecvShort();
    if (HardVer6258.load() != 0) DasBufInfo_Read(DasBufInfoCurrent());
  }
  CommandEnd();
  RemoteLostCheck(sent, status, 0);
  // Only real revolutions (n > 0) raise the error boxes; a configuration sub-code still returns
  // its status word. The flag 0x800 taken away here lies within the mask that Ready tests.
  if (n > 0 && s1 == kAcqStorageMissing) {
    ShowErrorBoxLogged(
        "Low-level acquisition storage is not properly allocated.\nContact Brindel Co. or a "
        "representative.");
    SysInitFlagRmv(0x800);
  }
  // The counter rises even when reporting is off; the report switch governs just the box and the
  // flag. A nonzero suppress word skips both.
  if (AcqErrorSuppress.load() == 0 && n > 0 && s2 == kAcqTimedOut) {
    ++AcqErrorCount;
    if (AcqErrorReport.load() != 0) {
      ShowErrorBoxLogged(
          "Low-level data acquisition timed out. #1\nTry re-initializing hardware.\n If problem "
          "returns, contact Brindel Co. or a representative.");
      SysInitFlagRmv(0x800);
    }
  }
  return s1;
}

void DasConfigure(int word) {
  if (OfflineMode.load() != 0 || HardVer6258.load() != 0) return;
  if (HardVer6257.load() != 0) {
    DasAdvance(-6000);
  } else if (HardVer6252.load() != 0) {
    // The mask keeps bits 0-6 and 8-9 and drops bit 7. The word 0x105 is sent as -6000 - 261 =
    // -6261.
    DasAdvance(-6000 - (word & 0x37F));
  } else {
    // Older firmware takes the three fields in separate calls, told apart by their base. The word
    // 0x105 has card 1, step 1 and offset 1 and is sent as -3001, -5001 and -1001. A step of 0
    // goes out as 1, a step of 31 as 30.
    DasAdvance(-3000 - std::clamp((word >> 8) & 3, 0, 3));
    DasAdvance(-5000 - std::clamp(word & 3, 0, 3));
    DasAdvance(-1000 - std::clamp((word >> 2) & 0x1F, 1, 30));
  }
}

int DmaListConfig(int word, std::array<int, 4>& list, int force) {
  for (int& v : list) v = std::clamp(v, 0, 3);
  LastDmaList& last = Last();
  int result = -999;
  // The remembered list is the one the controller returned, so a request that the controller
  // altered counts as changed when it is repeated.
  const bool sameList = list == last.list;
  if (force != 0 || !sameList) {
    if (OfflineMode.load() == 0) {
      CommandStart(kDmaListCode, 0);
      SendShort(kDmaListCode);
      for (int v : list) SendShort(v);
      SendCmd(5000, 10);
      result = RecvShort() & 0xFFFF;
      for (int& v : list) v = RecvShort();
      CommandEnd();
    }
    // The list is remembered offline as well, so an unchanged list is not sent after going online
    // unless force is set.
    last.list = list;
    if (DL_Acquire.load() != 0)
      LogDiagnoseS(StrPrintf("DMA_LIST_CONFIG: irtn=%d, last=%d,%d,%d,%d", result, list[0], list[1],
                             list[2], list[3]));
  } else if (word == last.word) {
    return kStatusAccepted;
  }
  // The word follows the list. When just the word is new, DasConfigure runs and the result stays
  // -999.
  if (force != 0 || word != last.word) {
    DasConfigure(word);
    last.word = word;
  }
  return result;
}

int DasKeepAlive(int n) {
  // The simulator's clock runs on while the instrument waits.
  if (BufferSimulatorActive()) ports::Hardware().SimulatorUpdate(n);
  if (Ready()) DasAdvance(n);
  return 0;
}

RawHarmonicsTable& RawHarmonics() {
  static RawHarmonicsTable t;
  return t;
}

ExtraHarmonicsTable& ExtraHarmonics() {
  static ExtraHarmonicsTable t;
  return t;
}

int GetRawHarmonics() {
  if (OfflineMode.load() != 0 || HardVer6257.load() != 0) return 0;
  RawHarmonicsTable& t = RawHarmonics();
  CommandStart(kRawHarmonicsCode, 0);
  SendShort(kRawHarmonicsCode);
  SendShort(12);
  // 2 + 4 + 8 bytes of header and 12 rows of 4 + 8 + 8 bytes make 254.
  const int sent = SendCmd(50000, 254);
  const int status = RecvShort() & 0xFFFF;
  const int count = RecvLong();
  // The factor 0.01 turns the later division into a percentage: a received scale of 200 and an A
  // of 50 give 50 / 2 = 25.
  const double scale = RecvDouble() * 0.01;
  // The reply goes into a local table, so a failed exchange leaves the previously published one
  // intact.
  RawHarmonicsTable read;
  read.count = count;
  read.scale = scale;
  for (RawHarmonicRow& r : read.rows) {
    r.harmonic = RecvLong();
    r.A = RecvDouble();
    r.B = RecvDouble();
  }
  CommandEnd();
  if (RemoteLostCheck(sent, status, 0) == 0) return status;
  // A scale of 0 or below would divide the table into infinities.
  if (!(scale > 0)) {
    // The negated comparison also brings a NaN scale here.
    LogMessageS(StrPrintf("GetRawHarmonics: bad reply, scale %g", scale));
    return -1;
  }
  for (RawHarmonicRow& r : read.rows) {
    r.A /= scale;
    r.B /= scale;
    r.M = std::hypot(r.A, r.B);
  }
  // Each row is divided, as a complex number A + iB, by row 0, which turns row 0's phase to zero.
  // Harmonics other than 0 are doubled: a row equal to row 0 = (3, 4) gives Am = 2 * 25 / 25 = 2
  // and Bm = 0. The floor of 1e-10 prevents a division by zero.
  const double A0 = read.rows[0].A, B0 = read.rows[0].B;
  const double d = std::max(A0 * A0 + B0 * B0, 1e-10);
  for (RawHarmonicRow& r : read.rows) {
    const double f = r.harmonic == 0 ? 1.0 : 2.0;
    r.Am = f * (A0 * r.A + B0 * r.B) / d;
    r.Bm = f * (A0 * r.B - B0 * r.A) / d;
    r.Mm = std::hypot(r.Am, r.Bm);
  }
  t = read;
  return status;
}

void GetExtraHarmonics(DetChannel& c) {
  if (OfflineMode.load() != 0) return;
  ExtraHarmonicsTable& t = ExtraHarmonics();
  // The status word is dropped here; with the 12 pairs of longs the block comes to 2 + 96 = 98
  // bytes.
  RecvShort();
  for (int i = 0; i < 12; ++i) {
    const double f = i == 0 || i == 1 || i == 2 || i == 7 ? 1e-6 : 1e-8;
    t.pairs[i][0] = RecvLong() * f;
    t.pairs[i][1] = RecvLong() * f;
  }
  // The table keeps this value with its sign turned, and MDCDC turns it back: 500000 received is
  // -0.5 in the table and 0.5 in the channel.
  t.pairs[2][0] = -t.pairs[2][0];
  c.DCphase = std::atan2(t.pairs[7][1], t.pairs[7][0]) * 180.0 / kDasCommandsPi;
  c.M1 = std::hypot(t.pairs[8][0], t.pairs[8][1]);
  c.MDCDC = -t.pairs[2][0];
  c.MQ = std::hypot(t.pairs[1][0], t.pairs[1][1]);
}

void ExtraHarmonicsExchange(DetChannel& c) {
  if (OfflineMode.load() != 0 || HardVer6252.load() != 0) return;
  CommandStart(kExtraHarmonicsCode, 0);
  SendShort(kExtraHarmonicsCode);
  SendShort(12);
  const int sent = SendCmd(50000, 98);
  // The block begins with the status word: peek it by reading the block.
  GetExtraHarmonics(c);
  CommandEnd();
  // GetExtraHarmonics has already consumed the status word, so the check gets a value derived from
  // sent alone.
  RemoteLostCheck(sent, sent == 0 ? kStatusAccepted : 0, 0);
}

void GetRawAndExtraHarmonics(DetChannel& c, int revs) {
  const bool log = DL_Acquire.load() > 0;
  std::string text;
  if (log) {
    text = "\n" + StrPrintf(
                      "preGetRawHarmonics: revs=%d, oldA2=%.6f, oldB2=%.6f, oldDC=%.6f, "
                      "oldDCphase=%.6f, oldChop2A=%.6f",
                      revs, c.A2, c.B2, c.DC, c.DCphase, c.chop2A);
  }
  GetRawHarmonics();
  const RawHarmonicsTable& t = RawHarmonics();
  if (log) {
    text += "\n" + StrPrintf(
                       "   GetRawHarmonics: revs=%d, oldA2=%.6f, oldB2=%.6f, oldDC=%.6f, "
                       "nFC=%d, scale=%g",
                       revs, c.A2, c.B2, c.DC, t.count, t.scale);
    text +=
        "\n\tF     \tA           \tB           \tM           \tAm           \tBm           \tMm"
        "           ";
    for (const RawHarmonicRow& r : t.rows)
      text += "\n" + StrPrintf("\t%d \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f \t%.6f", r.harmonic, r.A,
                               r.B, r.M, r.Am, r.Bm, r.Mm);
    text += "\n" + StrPrintf(
                       "   GetExtraHarmonics: revs=%d, oldDCphase=%.6f, oldM1=%.6f, "
                       "oldMDCDC=%.6f, oldMQ=%.6f",
                       revs, c.DCphase, c.M1, c.MDCDC, c.MQ);
  }
  // The exchange overwrites the channel's values, so the lines with the old ones have to be
  // formatted before it.
  ExtraHarmonicsExchange(c);
  if (log) {
    text += "\n\tF     \tA           \tB           \tM           ";
    const ExtraHarmonicsTable& e = ExtraHarmonics();
    for (int i = 0; i < 12; ++i)
      text += "\n" + StrPrintf("\t%d \t%.6f \t%.6f \t%.6f", t.rows[i].harmonic, e.pairs[i][0],
                               e.pairs[i][1], std::hypot(e.pairs[i][0], e.pairs[i][1]));
    LogMessageS(text + "\n");
  }
}

void ResetDasCommands() {
  AcqReplyHeaderBytes = 68;
  AcqReplyPointFactor = 1;
  AcqStartReplyBytes = 0;
  for (std::atomic<int>* w : {&AcqErrorSuppress, &AcqErrorCount, &AcqErrorReport, &AcqOverflowCount,
                              &AcqOverflowReport, &AcqChopCount, &AcqMinimumCount})
    *w = 0;
  ExtraSpinsFactor = 1;
  DasRevPeriodMs = 67.2;
  // Forgetting the last list and word makes the next DmaListConfig act again.
  Last() = LastDmaList{};
  RawHarmonics() = RawHarmonicsTable{};
  ExtraHarmonics() = ExtraHarmonicsTable{};
  ResetDasBufInfo();
}
