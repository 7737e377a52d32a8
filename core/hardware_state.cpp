/*
 * Holds the storage for the shared instrument state and one routine that puts it back to its
 * initial values. Each value is its own atomic, so several of them read together form no snapshot,
 * and another thread can see a reset half done.
 */
#include "core/hardware_state.h"

std::atomic<int> HardwareBusyBits{0};
std::atomic<int> InstrumentFamily{0};
std::atomic<int> OfflineMode{0};
std::atomic<HWND> HardwareMainWindow{nullptr};
std::atomic<HWND> HardwareWindowHandle{nullptr};
std::atomic<int> InstrumentClassInUse{0};
HardwarePresenceFlags HardwarePresence;
KeyboardJog ZStageJog, TiltJog, TranslatorJog;
std::atomic<double> user1x{0.0}, user2x{0.0};
std::atomic<int> user1off{0}, user2off{0};

namespace {
void ClearJog(KeyboardJog& j) { j.firstAxis = j.secondAxis = j.stopRequest = 0; }
}  // namespace

void ResetHardwareState() {
  HardwareBusyBits = 0;
  InstrumentFamily = 0;
  OfflineMode = 0;
  HardwareMainWindow = nullptr;
  HardwareWindowHandle = nullptr;
  InstrumentClassInUse = 0;
  HardwarePresenceFlags& p = HardwarePresence;
  // Listed by hand: a flag added to HardwarePresenceFlags must be added here too, or it survives a
  // reset.
  for (std::atomic<int>* f :
       {&p.focusingProbes, &p.focusingSet2, &p.focusingSet3, &p.zAlignAvailable, &p.zStage,
        &p.tiltStage, &p.translator, &p.translationScan, &p.monoSourceMotor, &p.beamSplitterMotor,
        &p.quadMotor, &p.autoRetarder, &p.loadLock, &p.purgeMonitor, &p.plainLoad, &p.focusedLoad,
        &p.xenonMonitor, &p.d2Monitor, &p.prism})
    *f = 0;
  for (KeyboardJog* j : {&ZStageJog, &TiltJog, &TranslatorJog}) ClearJog(*j);
  user1x = user2x = 0.0;
  user1off = user2off = 0;
}
