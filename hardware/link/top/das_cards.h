// Start-up of the acquisition cards and the ramp motors: the cards'
// addresses and DMA list, the acquisition timing record built from
// hardware.cnf (and the remote options of "hardinit"), one controller
// command that starts the cards and ramps the motors up, and the check that
// the cards answer in the right order. Offline only the timing record and
// the reply layout are set.
#pragma once
#include <array>
#include <atomic>

// [Hardware] buscounter and buscontrol, and the parity bit that flips on
// every read of the counter.
extern std::atomic<int> BusCounter, BusControl, BusCounterParity;
// Ramp 1 to 4 ([Hardware] and the generator's sections, key ctrramp).
std::array<int, 4>& RampValues();
// [Hardware] analyzerfrequency (1..100; after the timing record is built,
// its derived scan frequency) and the clock in MHz.
extern std::atomic<double> AnalyzerFrequency, ClockMHz;
// ctr0, ctr2a, ctr2b as configured and as the run works with them.
std::array<int, 3>& CountersConfigured();
std::array<int, 3>& CountersWorking();
// [Hardware] DebugMode as sent with the start of the acquisition.
extern std::atomic<int> ControllerDebugMode;

// [Hardware] analyzerfrequency (default 14.88) limited to 1..100.
double AnalyzerFrequencyConfig();
// [Hardware] DMA_AllocSize (default 16) limited to 13..20.
int DmaAllocSizeConfig();

// mode 1: warm. 0.
int DasCardsConfig(int mode);
// The reply layout by firmware version, without any command. 0.
int AcqReplyLayoutOffline(int mode);
// Builds the timing record, copies it into the current generator and
// returns its counters. 0.
int DasTimingConfig(int rcae, int* ctr0, int* ctr2a, int* ctr2b);
// 0; -1 when the controller could not allocate its acquisition buffers or
// the start could not be sent (the action is then ended, the status says
// "Hardware NOT Initialized" and the link is closed).
int DruxInitHardRampMotors(int mode, int rcae);
// The card order check. 0.
int GET_START_INFO();

// Back to the start (tests).
void ResetDasCards();
