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

#include "platform/win_types.h"

// The settings of the dynamic acquisition; they keep their values between
// runs.
struct TqqDynSettings {
  int revs = 10;          // revolutions per measurement
  double revRate = 25.0;  // revolutions per second
  int kills = 3;          // revolutions discarded before each measurement
  double period = 0.0;    // seconds from one time point's start to the next; <= 0 back to back
  int highAccuracy = 1;
  double polSetting = 0.0;  // degrees from Az1
  double angle = 75.0;      // angle of incidence recorded with every point
  int dataTypeChoice = 0;   // 0 ellipsometric, 1 with depolarization, 2 anisotropic
  int modeChoice = 0;       // 0 reflection, 1 with backside, 2 transmission, 3 reverse
  int typeCode[3] = {0, 56, 0};
  int pointsPerChannel = 1;
  // Acquire and raw-data report flags: one per detector channel. Fit and
  // graph flags: one per acquired channel, in channel order.
  std::vector<std::uint8_t> acquire, rawdata, fit, graph;
  int report = 0;
  int rawReport = 0;
  int graphUpdate = 0;
  int updateInterval = 3;
  int saveIncr = 0;
  int logPwData = 0;
  int logAlign = 0;
  int noPhaseCorr = 0;
  int fitRealTime = 0;
  int vibeTest = 0;
};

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
