#include "hardware/link/digital_io.h"

#include <cstdint>
#include <string>

#include "core/hardware_state.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/soft_switches.h"
#include "remote/dde_args.h"

namespace {

constexpr int kReadBit = 0x0049, kWriteBit = 0x0050, kReadPort = 0x0052, kWritePort = 0x0053;
constexpr std::uint32_t kBitCommandsNeed = 0xFF, kPortCommandsNeed = 0x0B;
constexpr int kIoTimeoutMs = 5000;

bool SoftBit(int bit) { return IsLocalIoBit(bit) != 0; }
// Above 199 as an unsigned number: negative bits count as large.
bool Undefined(int bit) { return static_cast<unsigned>(bit) > 199u; }
bool BitLinkUp() { return SysInitFlagsHave(kBitCommandsNeed) != 0; }
bool PortLinkUp() { return SysInitFlagsHave(kPortCommandsNeed) != 0; }

// One 16-bit answer after the ignored status word.
int ReadWord(int code, int argument) {
  CommandStart(code, 1);
  SendShort(code);
  SendShort(argument);
  const int sent = SendCmd(kIoTimeoutMs, 4);
  RecvShort();
  const int value = RecvShort();
  CommandEnd();
  // A link lost here is reported as lost (and the link marked down), so
  // that the caller does not take the missing answer for the bit's state.
  if (sent == -1) RemoteLostCheck(sent, 0, 0);
  return value;
}

}  // namespace

std::array<DasCardEntry, 4>& DasCards() {
  static std::array<DasCardEntry, 4> cards;
  return cards;
}
std::array<PioBoardEntry, 6>& PioBoards() {
  static std::array<PioBoardEntry, 6> boards;
  return boards;
}

int IsLocalIoBit(int bit) { return bit >= 1000 && bit <= 1099 ? 1 : 0; }

int WriteOutputBit(int bit, int state) {
  if (SoftBit(bit)) {
    SoftSwitchSet(bit - 1000, state & 1);
    return 1;
  }
  if (Undefined(bit) || OfflineMode.load() != 0) return 1;
  if (BitLinkUp()) {
    CommandStart(kWriteBit, 0);
    SendShort(kWriteBit);
    SendShort(bit);
    SendShort(state & 1);
    SendShort(0);
    SendCmd(kIoTimeoutMs, 2);
    CommandEnd();
  }
  return 1;
}

int ReadInputBit(int bit) {
  if (SoftBit(bit)) return SoftSwitchGet(bit - 1000);
  if (Undefined(bit)) return 1;
  if (OfflineMode.load() != 0) return 0;
  if (!BitLinkUp()) return 1;
  return ReadWord(kReadBit, bit);
}

int InputBitMatches(int bit, int state) {
  int v = 1;
  if (SoftBit(bit)) {
    v = SoftSwitchGet(bit - 1000);
  } else if (Undefined(bit) || !BitLinkUp()) {
    return 1;
  } else {
    v = ReadInputBit(bit);
  }
  return (v == 0) == (state == 0) ? 1 : 0;
}

int InputBitMatchesStrict(int bit, int state) {
  if (!SoftBit(bit) && (Undefined(bit) || !BitLinkUp())) return 0;
  return InputBitMatches(bit, state);
}

int WritePioByte(int port, int byte) {
  if (!PortLinkUp()) return 1;
  CommandStart(kWritePort, 0);
  SendShort(kWritePort);
  SendShort(port);
  SendShort(byte);
  SendCmd(kIoTimeoutMs, 2);
  CommandEnd();
  return 1;
}

int ReadPioByte(int port) {
  if (!PortLinkUp()) return 0;
  return ReadWord(kReadPort, port);
}

void DasIoStatusLog() {
  CommandWaitIdle(-1);
  if (CommandAvailable() == 0) CommLogWrite("Unable to send command to check DAS/IO status.", 0);
  if (!PortLinkUp() && CommandLinkStart(0) != 0) {
    CommandLinkClose(1);
    CommLogWrite("Unable to connect to check DAS/IO status.", 0);
    return;
  }
  std::string text;
  int i = 0;
  for (const DasCardEntry& c : DasCards()) {
    ++i;
    if (c.base < 0) continue;
    text += StrPrintf("DAS#%d[0x%x]=0x%02x, was=0x%02x, cnf=0x%02x   ", i, c.base + 9,
                      ReadPioByte(c.base + 9), c.was, c.cnf);
  }
  int j = 0;
  for (const PioBoardEntry& b : PioBoards()) {
    ++j;
    if (b.base < 0) continue;
    text += StrPrintf("PIO#%d[0x%x]=0x%02x, was=0x%02x   ", j, b.base + 3, ReadPioByte(b.base + 3),
                      b.was);
  }
  if (!text.empty()) CommLogWrite(text, 0);
}

namespace {

// Opens the link when the hardware is not initialised; false (reply set)
// when that fails. *opened tells whether this command opened it.
bool Establish(bool* opened) {
  *opened = false;
  if (SysInitFlagsHave(11) != 0) return true;
  if (EstablishLink(0) != 0) {
    CommandLinkClose(1);
    DDE_Return = "Error:  Hardware COULD NOT be Initialized!";
    return false;
  }
  *opened = true;
  return true;
}

std::string PortReply(const char* verb, int address, int value) {
  const short a = static_cast<short>(address), v = static_cast<short>(value);
  return StrPrintf("%s addr=% 4hi (0x%04hX) -> % 4hi (0x%04hX)", verb, a,
                   static_cast<unsigned short>(a), v, static_cast<unsigned short>(v));
}

// The port address and the value are 16-bit words on the link (the value
// signed or not, as the reply shows it): one beyond would wrap into another
// port or value.
constexpr long long kPortAddressMax = 0xFFFF, kPortValueMin = -0x8000, kPortValueMax = 0xFFFF;

// The value of the first of the keys present: 1 read, 0 absent, -1 not a
// whole number.
int ReadWhole(long long* out, const char* key, const char* other) {
  bool wellFormed = true;
  if (!DDE_GetWholeNumber(*out, key, &wellFormed) && !DDE_GetWholeNumber(*out, other, &wellFormed))
    return 0;
  return wellFormed ? 1 : -1;
}

}  // namespace

namespace {

// The port commands: the keys checked, the link opened when the hardware is
// not initialised, the byte written (write) or read, the reply set. A
// command that opened the link closes it again: the link is left as the
// command found it.
void PortCommand(bool write) {
  long long address = 0, value = 0;
  const int haveAddress = ReadWhole(&address, "address=", "addr=");
  const int haveValue = write ? ReadWhole(&value, "value=", "val=") : 1;
  if (haveAddress != 1 || haveValue != 1) {
    DDE_Return = "Error: Incorrect Parameters!";
    return;
  }
  if (address < 0) {
    DDE_Return = write ? "Error: Invalid Address!" : "Error: Invalid Address";
    return;
  }
  if (address > kPortAddressMax) {
    DDE_Return = StrPrintf("Error: Invalid Address%s The address lies in 0 to %lld (0x%llX).",
                           write ? "!" : ".", kPortAddressMax, kPortAddressMax);
    return;
  }
  if (value < kPortValueMin || value > kPortValueMax) {
    DDE_Return = StrPrintf("Error: Invalid Value! The value lies in %lld to %lld (0x%llX).",
                           kPortValueMin, kPortValueMax, kPortValueMax);
    return;
  }
  bool opened = false;
  if (!Establish(&opened)) return;
  const int port = static_cast<int>(address);
  int byte = static_cast<int>(value);
  if (write) {
    WritePioByte(port, byte);
  } else {
    byte = ReadPioByte(port);
  }
  DDE_Return = PortReply(write ? "set" : "get", port, byte);
  if (opened) CommandLinkClose(1);
}

}  // namespace

void DDE_ByteSet() { PortCommand(true); }
void DDE_ByteGet() { PortCommand(false); }
