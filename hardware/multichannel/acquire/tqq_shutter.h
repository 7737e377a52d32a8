// The multichannel instrument's beam shutters (three, each on a controller
// output bit) and its lamp check (power and two indicator inputs).
#pragma once

#include <array>

class Shutter_Class {
 public:
  char status[80] = {};  // the last text of Shutter_Status
  char name[128] = "Shutter 0";
  int bit = 0;
  int state = 0;      // 1 open, 0 closed
  int openLevel = 1;  // 1: open drives the bit to 1; else inverted
  int enabled = 0;
  int previousState = 0;
  int startState = 0;
  int lastChange = 0;  // TickMs of the last attempted change
  int openDelay = 0;   // ms between the last change and an open
  int closeDelay = 0;

  // 1.
  int Shutter_Config(const char* name, int bit, int enabled, int defaultState, int startState,
                     int openDelay, int closeDelay);
  // 1 done or disabled, 0 when the controller did not confirm.
  int Shutter_Open();
  int Shutter_Close();
  int Shutter_Toggle();
  const char* Shutter_Status();

 private:
  int Change(int open);
};

// Shutters 0, 1 and 2.
extern std::array<Shutter_Class, 3> TqqShutters;

class TqqLamp_Class {
 public:
  int enabled = 0;
  int powerBit = 0, powerState = 0;
  int interlockBit = 0, interlockState = 0;
  int lamp1Bit = 0, lamp1State = 0;
  int lamp2Bit = 0, lamp2State = 0;
  int mode = 0;
  char name1[128] = "Lamp 1";
  char name2[128] = "Lamp 2";

  // [tqqlamp] of hardware.cnf; 1.
  int TqqLamp_Config();
  // mode 1 (initialisation) or 2 (before loading and alignment): 1 when
  // nothing is to be said, else the warning box's answer.
  int TqqLamp_Check(int mode);
};
extern TqqLamp_Class TqqLamp;

// Reads [Shutter] (writing the three default lines when the section is
// empty) and configures the three shutters.
void TqqShuttersConfig();

// Back to the start (tests).
void ResetTqqShutters();
