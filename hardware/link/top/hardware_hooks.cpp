/*
 * Sends short controller commands: CommandStart opens one, SendShort adds its words, SendCmd sends
 * it and CommandEnd closes it. Offline, the gain goes to the simulator's buffer instead.
 */
#include "hardware/link/top/hardware_hooks.h"

#include "core/hardware_state.h"
#include "hardware/acquisition/sim/sim_instrument.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"

namespace {
constexpr int kGainSet = 0xB003;
}

int SendBareCommand(int code, int timeout_ms) {
  CommandStart(code, 0);
  SendShort(code);
  const int r = SendCmd(timeout_ms, 2);
  CommandEnd();
  return r;
}

int SetGainIndex(int index) {
  if (index < 0) return 1;
  // Offline the simulated cards take the generator's gain table and the
  // index (100: automatic gain).
  if (OfflineMode.load() != 0) {
    SimBuffer_InstrumentGain(simbuffer, index);
    return 1;
  }
  CommandStart(kGainSet, 0);
  SendShort(kGainSet);
  // For family 0, index 100 goes out as 0xB003, 0, 100; otherwise as 0xB003, 100.
  if (InstrumentFamily.load() == 0) SendShort(0);
  SendShort(index);
  SendCmd(50000, 2);
  CommandEnd();
  return 1;
}

void MotorFileRestore() {
  if (MotorFileState[0].load() == 0) DruxGetCal(0);
}
