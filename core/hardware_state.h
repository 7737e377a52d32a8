// Instrument state that the shell reads at start-up and shutdown. The
// instrument services own and write it; it lives here so the shell and the
// core services can read it before those services exist.
#pragma once
#include <atomic>

#include "platform/win_types.h"

// One bit per kind of hardware procedure while it runs; the shell tests the
// whole word and the bit of value 2.
extern std::atomic<int> HardwareBusyBits;
// 0 the spectroscopic family, 1 the multichannel family.
extern std::atomic<int> InstrumentFamily;
// Non-zero: no controller command is sent (cleared at start-up).
extern std::atomic<int> OfflineMode;
// The main window, handed to the hardware side at start-up.
extern std::atomic<HWND> HardwareMainWindow;
// The hardware child window (window kind 6), handed over when it is created.
extern std::atomic<HWND> HardwareWindowHandle;
// 1 when [hardware] "EllipsometerClass" names an instrument class: its
// object then owns the hardware commands, menu and status text. Set by the
// hardware menu build.
extern std::atomic<int> InstrumentClassInUse;

// What the device set-ups found fitted; the hardware menu offers and greys
// its items by these flags. Each set-up writes its own flags; a device that
// is not set up leaves its flags 0.
struct HardwarePresenceFlags {
  std::atomic<int> focusingProbes{0}, focusingSet2{0}, focusingSet3{0};
  std::atomic<int> zAlignAvailable{0};
  std::atomic<int> zStage{0}, tiltStage{0}, translator{0}, translationScan{0};
  std::atomic<int> monoSourceMotor{0}, beamSplitterMotor{0}, quadMotor{0};
  std::atomic<int> autoRetarder{0};
  std::atomic<int> loadLock{0}, purgeMonitor{0}, plainLoad{0}, focusedLoad{0};
  std::atomic<int> xenonMonitor{0}, d2Monitor{0};
  std::atomic<int> prism{0};
};
extern HardwarePresenceFlags HardwarePresence;

// What other programs' window messages steer: the keyboard jog of the Z
// stage, the sample tilt stage and the translator (speeds -3..3 per axis, a
// stop request), and the user channels' scales and offsets. The positioners'
// keyboard moves and the user channels read them.
struct KeyboardJog {
  std::atomic<int> firstAxis{0}, secondAxis{0}, stopRequest{0};
};
extern KeyboardJog ZStageJog, TiltJog, TranslatorJog;
extern std::atomic<double> user1x, user2x;
extern std::atomic<int> user1off, user2off;

// Clears the state (tests).
void ResetHardwareState();
