#include "hardware/link/bit_commands.h"

#include <string>

#include "core/hardware_state.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/soft_switches.h"
#include "shell/cmd/dde_args.h"

namespace {

constexpr std::uint32_t kBitsNeed = 0xFF;
constexpr int kRealTimeBit = 81;
constexpr const char* kNotInitializedA = "Error:  Hardware is NOT Initialized.";
constexpr const char* kNotInitializedB = "Error:  Hardware is NOT Initialized!";
constexpr const char* kIncorrectF = "Error: Incorrect Parameters.";

bool ReadBitNumber(int* bit) { return DDE_GetInt(*bit, "bitnum=") || DDE_GetInt(*bit, "bit="); }

}  // namespace

void DDE_SetBit() {
  if (SysInitFlagsHave(kBitsNeed) == 0) {
    DDE_Return = kNotInitializedB;
    return;
  }
  int bit = 0, value = 0;
  const bool haveBit = ReadBitNumber(&bit);
  const bool haveValue =
      DDE_GetInt(value, "value=") || DDE_GetInt(value, "val=") || DDE_GetInt(value, "state=");
  if (!haveBit || !haveValue) {
    DDE_Return = kIncorrectF;
    return;
  }
  if (InstrumentFamily.load() == 1 && bit < 8) {
    DDE_Return = "Error: Invalid value for bitnum.";
    return;
  }
  if (!DDE_HasWord("realtimemode")) {
    if (IsLocalIoBit(bit) != 0)
      OutputBitChangeCheck(bit, value, 0);
    else
      WriteOutputBit(bit, value);
    ports::Shell().RebuildMenus();
    return;
  }
  if (OfflineMode.load() != 0) return;
  int deadTime = 200;
  DDE_GetInt(deadTime, "rtdeadtime=");
  CommandStart(kRealTimeBit, 0);
  SendShort(kRealTimeBit);
  SendShort(bit);
  SendShort(value & 1);
  SendShort(1);
  SendShort(deadTime);
  SendCmd(5000, 2);
  CommandEnd();
  // (The multichannel acquisition's pending real-time mark is cleared here
  // once that family is built.)
}

void DDE_GetBit() {
  if (SysInitFlagsHave(kBitsNeed) == 0) {
    DDE_Return = kNotInitializedA;
    return;
  }
  int bit = 0;
  if (!ReadBitNumber(&bit)) {
    DDE_Return = kIncorrectF;
    return;
  }
  if (bit < 0) {
    DDE_Return = "Error: Invalid value for bitnum!";
    return;
  }
  DDE_Return = ReadInputBit(bit) != 0 ? "1" : "0";
}

void DDE_PortDump() {
  if (SysInitFlagsHave(kBitsNeed) == 0 || OfflineMode.load() != 0) {
    DDE_Return = kNotInitializedB;
    return;
  }
  std::string text = "\r\n";
  for (int bit = 0; bit < 80; ++bit) {
    text += ReadInputBit(bit) != 0 ? '1' : '0';
    if (bit % 16 == 15)
      text += "\r\n";
    else if (bit % 8 == 7)
      text += ' ';
  }
  DDE_Return += text;
}
