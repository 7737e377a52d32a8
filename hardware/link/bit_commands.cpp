/*
 * Carries out remote requests to set, read and list digital bits. Each handler tests the
 * initialisation flags first and answers through DDE_Return, with an error text or the result; a
 * successful set leaves DDE_Return as it was. Setting goes through the ordinary output path or,
 * with the word realtimemode, as one command sent directly over the link.
 */
#include "hardware/link/bit_commands.h"

#include <initializer_list>
#include <string>

#include "core/hardware_state.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/shell_port.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/soft_switches.h"
#include "remote/dde_args.h"

namespace {

constexpr std::uint32_t kBitsNeed = 0xFF;
constexpr int kRealTimeBit = 81;
constexpr const char* kNotInitializedA = "Error:  Hardware is NOT Initialized.";
constexpr const char* kNotInitializedB = "Error:  Hardware is NOT Initialized!";
constexpr const char* kIncorrectF = "Error: Incorrect Parameters.";

bool ReadBitNumber(int* bit) { return DDE_GetInt(*bit, "bitnum=") || DDE_GetInt(*bit, "bit="); }

// A bit number is a 16-bit word on the link: one beyond it would wrap into
// another bit.
constexpr long long kBitNumberMax = 0x7FFF;

// The value of the first of the keys present: 1 read, 0 absent, -1 not a
// whole number.
int ReadWhole(long long* out, std::initializer_list<const char*> keys) {
  // The first key present ends the search even if its value is malformed, so a bad "bitnum=" is
  // not rescued by a good "bit=".
  for (const char* key : keys) {
    bool wellFormed = true;
    if (DDE_GetWholeNumber(*out, key, &wellFormed)) return wellFormed ? 1 : -1;
  }
  return 0;
}

}  // namespace

void DDE_SetBit() {
  if (SysInitFlagsHave(kBitsNeed) == 0) {
    DDE_Return = kNotInitializedB;
    return;
  }
  // Read as long long so that the range is checked before narrowing; 65539 would otherwise reach
  // the link as bit 3.
  long long bitRead = 0, valueRead = 0;
  const int haveBit = ReadWhole(&bitRead, {"bitnum=", "bit="});
  const int haveValue = ReadWhole(&valueRead, {"value=", "val=", "state="});
  if (haveBit != 1 || haveValue != 1) {
    DDE_Return = kIncorrectF;
    return;
  }
  if (bitRead < 0 || bitRead > kBitNumberMax) {
    DDE_Return = StrPrintf("Error: Invalid value for bitnum. A bit number lies in 0 to %lld.",
                           kBitNumberMax);
    return;
  }
  if (valueRead != 0 && valueRead != 1) {
    DDE_Return = "Error: Invalid value. A bit is set to 0 or 1.";
    return;
  }
  const int bit = static_cast<int>(bitRead), value = static_cast<int>(valueRead);
  // Instrument family 1 does not accept bits 0 to 7 here.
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
  // Offline, a real-time set ends without an error text.
  if (OfflineMode.load() != 0) return;
  int deadTime = 200;
  DDE_GetInt(deadTime, "rtdeadtime=");
  CommandStart(kRealTimeBit, 0);
  // The order of these words is the command's layout, and they must stay between CommandStart and
  // CommandEnd.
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
    // Bit 7 is followed by a space and bit 15 by a line end, so each row shows two groups of
    // eight.
    if (bit % 16 == 15)
      text += "\r\n";
    else if (bit % 8 == 7)
      text += ' ';
  }
  // Appended, so text already in DDE_Return stays in front.
  DDE_Return += text;
}
