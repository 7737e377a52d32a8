// The dynamic acquisition of the multichannel instrument: the same spectrum
// measured again and again, each measurement (a time point) stored with its
// time into the experimental data set, saved as it grows ("temp.bdt") and
// reported on the status line. The loop runs on a worker thread of its own
// (or, when no thread can be started, from a window timer on the UI thread);
// the command that started it returns at once, and later "dynoscan" commands
// change the running loop's settings, correct the dark offsets between two
// time points or end it.
//
// Threads: the settings live behind one mutex, and the worker takes a copy
// of them once per time point; the run state is atomic. The worker appends
// to the data set only while it holds the command lock, which it waits for
// a bounded time (a time point that cannot get it is skipped and logged).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/multichannel/dialogs/tqq_dyn_settings.h"
#include "platform/win_types.h"

// A copy of the settings as they are now (the worker takes one per time
// point; the dialogs and tests read them).
TqqDynSettings TqqDynSettingsGet();
// Replaces the settings (the dialog's OK).
void TqqDynSettingsPut(const TqqDynSettings& s);

// The wavelength list of the run: the acquired channels in channel order.
struct TqqDynChannelList {
  std::vector<int> channel;
  std::vector<float> wvl;
};
TqqDynChannelList TqqDynChannels();

// "dynoscan" of the multichannel family, the hardware window's "Ellipsometric
// Data" and the instrument object's dynamic scan: starts a run, or changes
// or ends the running one.
void TqqAcquireData();
// The worker: time points until the hardware cancel flag is set.
void TqqAcqThread(int unused);
// The fallback's window-timer procedure.
void TqqAcqTimerProc(HWND window, UINT message, std::uintptr_t id, DWORD time);
// Stops the controller and finishes the data set; nothing when no run is on.
void TqqAcqEnd();
// The real-time mark in minutes of run time: published as "Realtime=%.3f"
// when the run's clock reaches it.
void TqqSetRealTimeMark(float minutes);
void TqqRealTimeMarkCallback();
// The longest run the data set can hold, in minutes.
double TqqAcqTimeEstimate();
// One time point of the running loop.
void TqqAcquirePoint();
// One spectrum of every channel into the current data set.
int TqqSingleMeasurement(double polSetting);

// Whether a run is on (the worker's loop has not ended).
bool TqqAcqRunning();
// Time points stored since the run started, and those skipped.
int TqqAcqTimePoints();
int TqqAcqSkippedPoints();
// How the last run ended: "" by "end", else its error text.
std::string TqqAcqEndText();
// Waits (pumping) until the worker thread has ended and is joined; false
// after the deadline.
bool TqqAcqJoin(int timeoutMs);
// Tests: make the thread start fail, so that the timer fallback runs.
void TqqAcqForceTimerFallback(bool on);
// Back to the start (tests): a run is ended and joined first.
void ResetTqqDynamic();
