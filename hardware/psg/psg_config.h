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
  // The availability refreshed (enabled, both switch inputs in their
  // states, not switched off) and returned; without force, while a
  // hardware action runs, the stored one. Online with the link not usable
  // from this thread the stored one stays too.
  int UserChan_Avail(int force);
  // The channel's value: a reading's DCDC (measmode 1) or DC (2) through
  // its multiplexer input and revolutions, the largest retarder tilt of
  // the stored points (10000) or the value set from outside, through the
  // linear calibration when calmode is 1. 0 for a disabled channel; the
  // last value, without force, while a hardware action runs. A reading
  // that was not measured leaves the last value (and says so in the log).
  double UserChan_Measure(int force);
  // "USER:%s, graphname=%s, avail=%d, ..." after refreshing the
  // availability; the availability.
  int UserChan_Info(std::string& text, int force);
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
// The remote "usersetget": the raw values ("user1x=", "user2x="), off
// switches ("user1off=", "user2off=") and graph names of both channels
// set (every value checked first: a bad one changes nothing), then both
// measured; " user1now=%.6g, user2now=%.6g", the availabilities while the
// link is usable, and with "info" both channels' information texts.
void DDE_UserSetGet();

struct DasEqComp;
// The compensation object's gain tables: its defaults, then each entry of
// the generator's gain table by index (its nominal gain g, full scale
// 100 / g, level floor 0.01 / g).
void DasEqComp_SetGains(DasEqComp& comp, const std::vector<GainEntry>& table);

// The old xa equalisation text in the new form: the first token, then the
// remaining tokens in pairs, each pair followed by a 0.
std::string XaEqMigrated(const std::string& old);
