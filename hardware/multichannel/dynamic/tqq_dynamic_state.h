// What the start, the worker and the time point of the dynamic acquisition
// share inside this folder: the run state, the open files, the status-line
// lock and the data lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/command_lock.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"

inline constexpr float kTqqNoMark = 9e30f;
inline constexpr int kTqqNoCtlMark = 0x7FFFFFFF;

struct TqqDynRunState {
  std::atomic<int> running{0};
  std::atomic<int> workerThread{0};
  std::atomic<int> endRequest{0};
  std::atomic<int> remoteAtStart{0};
  std::atomic<int> acqSet{0};
  std::atomic<double> timeOffset{0.0};      // minutes added to every time
  std::atomic<std::uint32_t> startTick{0};  // when the controller started acquiring
  std::atomic<float> realTimeMark{kTqqNoMark};
  std::atomic<int> ctlMark{kTqqNoCtlMark};  // ms after the start, sent with each measurement
  std::atomic<int> graphCounter{0};
  std::atomic<int> timePoints{0};
  std::atomic<int> skipped{0};
  // A dark-offset correction asked for during the run: run by the loop
  // between two time points, then done is set (result 1 corrected, 0 not).
  std::atomic<int> dcRequest{0};
  std::atomic<int> dcRevs{3};
  std::atomic<int> dcDone{0};
  std::atomic<int> dcResult{0};
  // A command that holds the command lock while it waits for the loop
  // ("end"): the loop serves its hold instead of waiting for the lock.
  std::atomic<CommandLockToken> waitingHold{0};
  // The hardware action of the run: its level, 0 when none is open.
  std::atomic<int> actionLevel{0};
  std::atomic<int> firstPoint{1};
};
TqqDynRunState& TqqDynRun();

// The files of the run, opened at its start and kept open: the worker
// appends and flushes after each time point; the end closes them.
struct TqqDynFiles {
  std::FILE* bdt = nullptr;
  std::FILE* pwdata = nullptr;
  std::FILE* alignLog = nullptr;
};
TqqDynFiles& TqqDynFilesOpen();
void TqqDynFilesClose();

// The settings' copy the running loop works with (refreshed by the worker
// once per time point).
const TqqDynSettings& TqqDynCycleSettings();
void TqqDynCycleSettingsRefresh();
const TqqDynChannelList& TqqDynCycleChannels();

// The fit of every time point off for the rest of the run (it failed).
void TqqDynFitOff();

// Writes the text as the published status line and publishes it, under
// the status-line lock (a writer on the UI thread pumps while it waits).
void TqqDynPublish(const std::string& text);

// The permission to change the data set: the command lock, or the hold of
// a command that waits for the loop. While it lives the set may be
// written; held() false when the lock did not come within the bound (or at
// once, with giveUpOnCancel, when the run is being ended).
class TqqDynDataLock {
 public:
  explicit TqqDynDataLock(bool giveUpOnCancel);
  ~TqqDynDataLock();
  TqqDynDataLock(const TqqDynDataLock&) = delete;
  TqqDynDataLock& operator=(const TqqDynDataLock&) = delete;
  bool held() const { return taken_ || served_ != nullptr; }

 private:
  bool taken_ = false;
  CommandLockService* served_ = nullptr;
};

// The header of "temp.bdt" (little-endian, field by field).
struct DataSet;
void TqqDynWriteBdtHeader(std::FILE* f, const DataSet& set, const TqqDynSettings& s,
                          const TqqDynChannelList& list);

// What the measurement of a time point gives its storing: the time
// (minutes), the alignment signal and intensity, and whether the two
// polarizer positions of high accuracy were measured.
struct TqqDynMeasured {
  double time = 0, x = 0, y = 0, intensity = 0;
  int twoZone = 0;
  bool anisotropic = false;  // its points are in the set already
};
// The program's part of a time point once the controller's coefficients
// are in the generator: the reduction, the points into the set under the
// data lock, "temp.bdt", the optional fit, the logs, the status and report
// lines and the throttled graph refresh.
void TqqDynStoreTimePoint(const TqqDynSettings& s, const TqqDynChannelList& list,
                          const TqqDynMeasured& m);

// Refreshes the graph on the UI thread when the command lock is free there
// (the worker draws nothing itself).
void TqqDynGraphRefresh();

// The run's end text ("" when ended by "end").
void TqqDynEndTextSet(const std::string& text);
// Minutes of run time now.
double TqqDynNowMinutes();
