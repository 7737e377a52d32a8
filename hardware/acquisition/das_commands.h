// The acquisition cards' command family of the controller: letting the
// cards run revolutions or taking configuration sub-codes (0xB010,
// DasAdvance), the buffer order as sub-codes (DasConfigure), the DMA list
// (0xB032), the keep-alive of the acquisition, and the harmonics the
// controller computes itself (0xB020 raw, 0xB016 extra). Also the state
// the hardware initialisation sets and the acquisition reads: the reply
// layout of the firmware in use, the error-counting words, the chopper
// count and the time-out multiplier.
#pragma once
#include <array>
#include <atomic>

struct DetChannel;

inline constexpr int kAcqCode = 0xB010, kExtraHarmonicsCode = 0xB016, kRawHarmonicsCode = 0xB020,
                     kDmaListCode = 0xB032;
// Status words of an advance or acquisition reply.
inline constexpr int kAcqRemoteReset = 32, kAcqStorageMissing = 33, kAcqTimedOut = 34;

// Reply size of an acquisition = AcqReplyHeaderBytes (its base) + 8 x
// AcqReplyPointFactor (values per sample) x samples, plus the buffer
// bookkeeping and its arrays with firmware 6258.
extern std::atomic<int> AcqReplyHeaderBytes;
extern std::atomic<int> AcqReplyPointFactor;
// The reply size the card-order check (0xB028) expects.
extern std::atomic<int> AcqStartReplyBytes;
// The low-level acquisition's error-counting words: a suppress switch, a
// counter and a report switch.
extern std::atomic<int> AcqErrorSuppress, AcqErrorCount, AcqErrorReport;
// The overflow counter and its report switch.
extern std::atomic<int> AcqOverflowCount, AcqOverflowReport;
// The chopper count N of the running acquisition and the minimum count
// derived from it (max(2 x N, 20)).
extern std::atomic<int> AcqChopCount, AcqMinimumCount;
// [Hardware] extraspinsfactor: the multiplier of the acquisition time-outs.
extern std::atomic<int> ExtraSpinsFactor;
// The revolution period in ms of the current generator's timing (written
// where the timing is built).
extern std::atomic<double> DasRevPeriodMs;

// The reply layout of the firmware in use (the link's version flags).
void AcqReplyLayoutSet();
// (max(0, trunc(2 x (revs + 10) x P)) + 10000) x ExtraSpinsFactor ms.
int DasTimeoutMs(int revs, double period_ms);
// The advance reply's size: the base plus, with firmware 6258, the
// bookkeeping block and each enabled array.
int DasReplyBookkeepingBytes();

// The test-pattern block that firmware 6257 takes after the counts of an
// advance or acquisition.
void DasTestPatternSend();
// n > 0: the cards run n revolutions; n < 0: a configuration sub-code. The
// first status word of the reply (0 when nothing was sent).
int DasAdvance(int n);
// The buffer order word (bits 8-9 card, 2-6 step, 0-1 offset) as
// sub-codes; nothing offline or with firmware 6258.
void DasConfigure(int word);
// word, the list (each clamped to 0..3, written back as the controller
// took it), force: the controller's status; 0x400A at once when nothing
// changed; -999 when no command was sent.
int DmaListConfig(int word, std::array<int, 4>& list, int force);
// Keeps the acquisition advancing while other hardware works; 0.
int DasKeepAlive(int n = -1);

// The harmonics the controller computes itself.
struct RawHarmonicRow {
  int harmonic = 0;
  double A = 0, B = 0, M = 0, Am = 0, Bm = 0, Mm = 0;
};
struct RawHarmonicsTable {
  int count = 0;
  double scale = 0;
  std::array<RawHarmonicRow, 12> rows{};
};
struct ExtraHarmonicsTable {
  std::array<std::array<double, 2>, 12> pairs{};
};
RawHarmonicsTable& RawHarmonics();
ExtraHarmonicsTable& ExtraHarmonics();
// 0xB020: the raw table, normalised by its DC entry. The status (0 when
// nothing was sent); a scale of 0 or below is a bad reply (-1, reported).
int GetRawHarmonics();
// Reads the extra-harmonics block of the open reply into the table and the
// channel's M1, MDCDC, MQ and DCphase.
void GetExtraHarmonics(DetChannel& channel);
// 0xB016 with the block (firmware below 6252, online).
void ExtraHarmonicsExchange(DetChannel& channel);
// Both, with the diagnostic lines (revs: the scan's requested revolutions).
void GetRawAndExtraHarmonics(DetChannel& channel, int revs);

// Back to the start (tests).
void ResetDasCommands();
