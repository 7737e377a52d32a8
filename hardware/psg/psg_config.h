// What the generator's configuration fills beside the generator itself:
// the gain-state guard of the procedures that measure with other gains,
// the alignment and lamp-monitor settings, the real-time measurement's
// interleave and automatic-slit pairs and the two user channels.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "hardware/psg/psg_records.h"

class PSG_Class;

// Sends a table while it lives and the table loaded before it afterwards;
// each sending is skipped when the controller holds that table already.
class GainStateGuard {
 public:
  GainStateGuard(PSG_Class& psg, const std::vector<GainEntry>& table);
  ~GainStateGuard();
  GainStateGuard(const GainStateGuard&) = delete;
  GainStateGuard& operator=(const GainStateGuard&) = delete;

 private:
  PSG_Class& psg_;
  std::vector<GainEntry> kept_;
};

// An alignment or lamp-monitor setting: its switch, a value and up to
// three pairs.
struct AlignEntry {
  int enabled = 0;
  double value = -999;
  double pairs[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
};

// [Hardware] "AlignPolarizer", "AlignSlitWidth", "Align-Z", "Align-Focus",
// "LampMonitorXe" and "LampMonitorD2" as the last configuration read them.
struct AlignSettingsRec {
  double polarizer = 30.0;
  double slitWidth = 2000.0;
  AlignEntry z, focus, lampXe, lampD2;
  int lampXeOn = 0, lampD2On = 0;  // the lamp monitors are enabled
};
AlignSettingsRec& AlignSettings();
// Reads them (the configuration's step).
void AlignSettingsRead();

// The interleave and automatic-slit pairs of the real-time measurement.
extern std::atomic<int> RealTimeInterleave;
extern std::atomic<double> RealTimeInterleaveValue;
extern std::atomic<int> RealTimeAutoSlit;
extern std::atomic<double> RealTimeAutoSlitValue;

// A user channel: an auxiliary quantity recorded beside the data.
struct UserChan {
  UserChan();  // named "user%d" from a running count
  // The channel's keys: [User] N, N + "Cal", the switch configuration
  // under [N] and then [User], and [User] N + "GraphName".
  void UserChan_Config();
  std::string name, graphName;
  int calmode = 1, measmode = 0, mux = 0, revs = 1;
  int switchBit1 = -1, switchBit2 = -1, switchState1 = 1, switchState2 = 1;
  int enable = 0, available = 0, off = 0;
  double rawValue = 0, value = 0, lastValue = 0;
  double cal[10] = {};
};
// The two channels, "user1" and "user2".
UserChan& UserChannel1();
UserChan& UserChannel2();

// The old xa equalisation text in the new form: the first token, then the
// remaining tokens in pairs, each pair followed by a 0.
std::string XaEqMigrated(const std::string& old);
