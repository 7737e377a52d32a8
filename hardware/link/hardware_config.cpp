#include "hardware/link/hardware_config.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "core/profile_files.h"
#include "core/str_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/sys_init.h"

std::atomic<int> InternalIoBoardOffset{-1};

namespace {

constexpr int kPioSetupStart = 0x6004, kPioBoard = 0x6002;
constexpr int kBoardSlot[6] = {0, 32, 56, 80, 104, 104};

void SendWords(std::initializer_list<int> words) {
  const int code = *words.begin();
  CommandStart(code, 0);
  for (int w : words) SendShort(w);
  SendCmd(500, 2);
  CommandEnd();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The board's address and byte: the hex key wins ("%x %d"), else the
// decimal key ("%i %i") over the default; a short text keeps what it lacks.
void BoardKeys(int n, int* address, int* byte) {
  const std::string hexKey = n == 1 ? "PIO24hex" : StrPrintf("PIO24#%dhex", n);
  const std::string hex = Lower(HardwareCnfGetS("Hardware", hexKey, ""));
  if (!hex.empty()) {
    std::sscanf(hex.c_str(), "%x %d", reinterpret_cast<unsigned*>(address), byte);
    return;
  }
  if (n == 1) {
    std::sscanf(HardwareCnfGet("Hardware", "PIO24", "784 136").c_str(), "%i %i", address, byte);
    std::sscanf(HardwareCnfGet("Hardware", "PIO24#1", "").c_str(), "%i %i", address, byte);
  } else {
    std::sscanf(HardwareCnfGetS("Hardware", StrPrintf("PIO24#%d", n), "0 0").c_str(), "%i %i",
                address, byte);
  }
}

}  // namespace

int Pio24Config(int) {
  SysInitFlagRmv(0xF0);
  SendWords({kPioSetupStart});
  for (int n = 1; n <= 6; ++n) {
    int address = 0, byte = 0;
    BoardKeys(n, &address, &byte);
    if (address == 664) InternalIoBoardOffset = kBoardSlot[n - 1];
    if (n > 1 && address == 0) continue;
    PioBoards()[n - 1].base = address;
    PioBoards()[n - 1].cnf = byte;
    SendWords({kPioBoard, n, address, byte});
  }
  SysInitFlagAdd(0x60);
  SysInitFlagAdd(0x90);
  return 0;
}

void IoCardRegistersRead(int flag) {
  if (flag == 0) {
    for (DasCardEntry& c : DasCards()) c = DasCardEntry{};
    for (PioBoardEntry& b : PioBoards()) b = PioBoardEntry{};
    return;
  }
  if (notinitall() != 0) return;
  for (DasCardEntry& c : DasCards()) {
    c.cnf = 0;
    if (c.base >= 0) c.cnf = ReadPioByte(c.base + 9);
  }
  for (PioBoardEntry& b : PioBoards()) {
    b.cnf = 0;
    if (b.base >= 0) b.cnf = ReadPioByte(b.base + 3);
  }
}
