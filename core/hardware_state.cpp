#include "core/hardware_state.h"

std::atomic<int> HardwareBusyBits{0};
std::atomic<int> InstrumentFamily{0};
std::atomic<int> OfflineMode{0};
std::atomic<HWND> HardwareMainWindow{nullptr};

void ResetHardwareState() {
  HardwareBusyBits = 0;
  InstrumentFamily = 0;
  OfflineMode = 0;
  HardwareMainWindow = nullptr;
}
