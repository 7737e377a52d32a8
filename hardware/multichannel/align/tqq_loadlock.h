// The goniometer multichannel instrument's sample-chamber load lock: a lid
// held by an electrically operated door latch. Loading and unloading park
// the goniometer and the translator at their load positions, open the
// latch, ask the operator to open the lid and change the sample, and
// finish only once the lid was seen open and then closed again; the latch
// is locked again and the stages are homed; from the menu, a motorised tilt
// stage then levels the new sample and its height is aligned. On the
// multiple-angle base loading and unloading are the base's own
// preparations and the chamber stays shut. The lid is also checked at the
// initialisation and at program exit.
//
// A remote client may unlock the chamber ("loadlockload", "loadlockunload")
// only when the command port's policy admits it (a client on this machine
// of the program's user); every remote unlock is logged.
//
// Threads: the caller's (the UI thread for the menus, the command runner
// for a remote command).
#pragma once
#include <string>

class TqqLoadLock_Class {
 public:
  // Section "tqqloadlock" of hardware.cnf.
  void Config();
  // 1 when the lid is closed (or no door input is configured).
  int DoorClosed();
  // 1 when the latch reports open (or the load lock is not enabled); 0
  // after the error box.
  int LatchOpen();
  int LatchClose();
  void Park();
  // 0 when the initialisation must stop (the lid left open).
  int InitDoorCheck(const char* caption, const char* text);
  // At program exit: parks, or offers to unload a loaded sample.
  void ExitCheck();
  // 1 success or nothing to do, 0 failure or interruption. UnLoadSample's
  // mode: 1 menu and remote command, 2 program exit (no question).
  int LoadSample();
  int UnLoadSample(int mode);

  std::string report;
  double parkAngle = 90.0;  // -999999 or less: no goniometer move
  int latchBit = -1, latchLevel = -1;
  int latchStateBit = -1, latchStateLevel = -1;
  int doorBit1 = -1, doorLevel1 = -1, doorBit2 = -1, doorLevel2 = -1;
  int loaded = 0, mode = 0, enabled = 0, softLoadBit = 0;
  int homeAoi = 1, homeTilter = 1, homeZStage = 1, homeTranslator = 1;
  int closeShutter = 0;

 private:
  // The lid read as open (a reading that fails counts as neither).
  int DoorSeenOpen();
  int Interrupt(bool loading);
  int ShutDown(bool loading);
  void AppendLast();
};
extern TqqLoadLock_Class TqqLoadLock;

// "loadlockload" and "loadlockunload" for the family.
void DDE_TqqLoadLockLoad();
void DDE_TqqLoadLockUnload();

// Back to the start (tests).
void ResetTqqLoadLock();
