// The soft switches: ten software bits, 1000 to 1009 in the digital bit
// space, kept in hardware.cnf ("softswitch%4d" = inMenu state name) and
// toggled from the hardware menu; and the switch connections, ten rules
// "when input bit b reads s, write v to output bit o" ("switchconnection%d").
#pragma once
#include <string>

struct SoftSwitch {
  int id = 1000;
  int state = 0;
  int inMenu = 0;
  std::string name = "GBit?";
};
struct SwitchConnection {
  int kind = 0;  // 1: an active rule
  int inputBit = -1;
  int inputState = 0;
  int outputBit = -1;
  int outputValue = 0;
};
inline constexpr int kSoftSwitchCount = 10;
inline constexpr int kSwitchConnectionCount = 10;

// Copies of the records (index 0..9; a default record outside).
SoftSwitch SoftSwitchAt(int index);
SwitchConnection SwitchConnectionAt(int index);

// Defaults, then the keys of [Hardware].
void SoftSwitchesConfig();
// Writes the switches that are in the menu.
void SoftSwitchesSave();
// 0 outside 0..9.
int SoftSwitchGet(int index);
// Sets the state (saved when it changed); returns it; 0 outside 0..9.
int SoftSwitchSet(int index, int state);
void SwitchConnectionsConfig();
// Applies the rules that input bit triggers (negative: every rule); 0.
int SoftSwitchApply(int bit, int rules);
// Writes a bit (negative: none), applies the rules it triggers, finds the
// attachment in force again and (with report) shows what changed; 0.
int OutputBitChangeCheck(int bit, int value, int report);

// Back to the start-up records (tests).
void ResetSoftSwitches();
