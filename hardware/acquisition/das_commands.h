// The acquisition's state that the hardware initialisation sets and the
// low-level acquisition reads (the reply layout of the acquisition command,
// the error-counting words, the chopper count), the DMA list of the
// acquisition cards (controller command 0xB032) and the keep-alive of the
// acquisition.
#pragma once
#include <array>
#include <atomic>

// Reply size of an acquisition = AcqReplyHeaderBytes + 8 x
// AcqReplyPointFactor x points (plus the buffer block when present).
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

// The reply layout of the firmware in use (the link's version flags).
void AcqReplyLayoutSet();

// code, list (first number limited to 0..3), force -> the controller's
// result word (0x400A accepted); -999 offline. Unless forced, 0x400A at once
// when code and list equal the last ones. The list comes back as the
// controller took it.
int DmaListConfig(int code, std::array<int, 4>& list, int force);
// The DMA list mode of a code (the advance commands come with the
// acquisition; nothing is sent in this version).
void DmaListModeSet(int code);
// Lets the acquisition advance (code -1 or 1 at initialisation); the
// acquisition's advance is not in this version, so nothing is sent.
void DasKeepAlive(int code);

// Back to the start (tests).
void ResetDasCommands();
