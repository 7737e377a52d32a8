/*
 * Carries out service commands for a remote client and leaves replies in DDE_Return. The handlers
 * that use the link directly send the command number and its arguments, read the status and any
 * values in a fixed order, call CommandEnd, and only then let Answered decide whether the result
 * counts. DDE_DmaList leaves its exchange to DmaListConfig. The time correction is the one setting
 * kept here between calls.
 */
#include "hardware/link/service/service_commands.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>

#include "core/hardware_state.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/service/file_transfer.h"
#include "hardware/link/sys_init.h"
#include "platform/clipboard.h"
#include "remote/dde_args.h"

namespace {

constexpr const char* kNotInitialized = "Error:  Hardware is NOT Initialized.";            // A
constexpr const char* kCouldNotInitialize = "Error:  Hardware COULD NOT be Initialized!";  // D
constexpr const char* kNoAnswer = "Error: The controller did not answer.";

// The time correction "cmostime" keeps for later commands: 0 none, 1 the
// controller's, 2 Windows'.
std::atomic<int> g_time_correction{0};

// The status of the reply, or an error reply when the command was not
// answered.
bool Answered(int send_result, int status) {
  // Both are tested, so a status word that looks accepted does not count after a failed send.
  if (send_result != 0 || status != kStatusAccepted) {
    DDE_Return = kNoAnswer;
    return false;
  }
  return true;
}

// The steady clock is not moved by changes to the system time, so they cannot distort a measured
// duration.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void DDE_DmaList() {
  if (SysInitFlagsHave(0x90B) == 0) {
    DDE_Return = kNotInitialized;
    return;
  }
  std::array<int, 4> list = {0, 0, 0, 0};
  static const char* kKeys[4] = {"ch0=", "ch1=", "ch2=", "ch3="};
  for (int i = 0; i < 4; ++i) {
    int v = 0;
    // A missing or out-of-range value leaves the entry at 0: "ch1=7" gives 0 for channel 1, not an
    // error.
    if (DDE_GetInt(v, kKeys[i]) && v >= 0 && v <= 3) list[static_cast<std::size_t>(i)] = v;
  }
  // Configuration code 4: the list as the initialisation sets it.
  if (DmaListConfig(4, list, 1) != kStatusAccepted)
    DDE_Return = "Error: Remote Computer could not configure DMA List!";
}

void DDE_MultiPacketTest() {
  int mode = 0, size = 500, count = 4;
  DDE_GetInt(mode, "modeflag=");
  DDE_GetInt(size, "pktsize=");
  DDE_GetInt(count, "numints=");
  // Both limits keep the numbers within a signed 16-bit word; count also sets the length of the
  // reply, up to 10002 bytes.
  size = std::clamp(size, 10, 32000);
  count = std::clamp(count, 1, 5000);
  bool opened = false;
  if (!ServiceEstablish(&opened)) return;
  CommandStart(0x6021, 0);
  SendShort(0x6021);
  SendShort(mode);
  SendShort(size);
  SendShort(count);
  const int r = SendCmd(2000, 2 * count + 2);
  const int status = RecvShort() & 0xFFFF;
  std::string text;
  // The values are read before the status is judged, so the reply is taken in full before
  // CommandEnd.
  for (int i = 0; i < count; ++i) text += StrPrintf("%6i\r\n", RecvShort());
  CommandEnd();
  if (Answered(r, status)) {
    platform::SetClipboardText(text);
    DDE_Return = StrPrintf("ModeFlag=%i PktSize=%i NumInts=%i", mode, size, count);
  }
  // The link is closed only if this command opened it and the system is not initialised; otherwise
  // it would be taken away from its other users.
  if (opened && SysInitFlagsHave(0x3FFF) == 0) CommandLinkClose(1);
}

void DDE_RemoteDelay() {
  if (SysInitFlagsHave(11) == 0) {
    DDE_Return = kNotInitialized;
    return;
  }
  int n = ArgToInt(DDE_Args.c_str());
  // The controller's word: a delay it can wait.
  n = std::clamp(n, 0, 32767);
  // Timing starts before the command is built, so the reported delay includes the exchange itself.
  const auto start = std::chrono::steady_clock::now();
  CommandStart(0x6020, 0);
  SendShort(0x6020);
  SendShort(n);
  // The time allowed grows with the delay, 6000 for a delay of 5000, so that a long delay is not
  // taken for a lost link.
  const int r = SendCmd(n + 1000, 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  if (Answered(r, status)) DDE_Return = StrPrintf("Delay Time -> %.4f ", SecondsSince(start));
}

void DDE_RemoteQuit() {
  // Without an initialised system the link is started just to deliver the quit, and a failed start
  // is closed again.
  if (SysInitFlagsHave(0x3FFF) == 0 && CommandLinkStart(0) != 0) {
    CommandLinkClose(1);
    DDE_Return = kCouldNotInitialize;
    return;
  }
  CommandStart(0xFFFF, 0);
  SendShort(0xFFFF);
  const int r = SendCmd(10000, 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  // The link is closed and the flags are cleared whatever the controller answered, so nothing
  // later relies on the old initialisation.
  CommandLinkClose(1);
  SysInitFlagRmv(0x3FFF);
  HardwareActionEnd();
  // Called for its error reply alone; the result is not needed because the clean-up is already
  // done.
  Answered(r, status);
}

void DDE_CalcComputerSpeed() {
  // This text stands only when offline; every later path replaces it.
  DDE_Return = "Simulation Mode";
  if (OfflineMode.load() != 0) return;
  if (SysInitFlagsHave(11) == 0) {
    DDE_Return = kNotInitialized;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  CommandStart(0x6007, 0);
  SendShort(0x6007);
  // Six bytes: the status word and a four-byte count.
  const int r = SendCmd(240000, 6);
  const int status = RecvShort() & 0xFFFF;
  const int count = RecvLong();
  CommandEnd();
  // The time is given in minutes, so 90 seconds prints as 1.500000.
  if (Answered(r, status)) DDE_Return = StrPrintf("%d  %f", count, SecondsSince(start) / 60.0);
}

void DDE_CmosTime() {
  if (OfflineMode.load() != 0) {
    DDE_Return = "Simulation Mode";
    return;
  }
  if (SysInitFlagsHave(11) == 0) {
    DDE_Return = kNotInitialized;
    return;
  }
  // The words are tested in turn and a later one wins, so "none" overrides both others. With none
  // of them present the earlier choice stays.
  if (DDE_HasWord("dos")) g_time_correction = 1;
  if (DDE_HasWord("win")) g_time_correction = 2;
  if (DDE_HasWord("none")) g_time_correction = 0;
  const int correction = g_time_correction.load();
  CommandStart(0x6010, 0);
  SendShort(0x6010);
  // The controller is told only of choice 1; choice 2 sends 0, and here it changes just the
  // heading of the reply.
  SendShort(correction == 1 ? 1 : 0);
  const int r = SendCmd(8000, 14);
  const int status = RecvShort() & 0xFFFF;
  int v[6];
  for (int& x : v) x = RecvShort();
  CommandEnd();
  if (!Answered(r, status)) return;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  DDE_Return = correction == 1   ? "  Low Level Time Correction\r\n"
               : correction == 2 ? "  Windows Time Correction\r\n"
                                 : "  No Time Correction\r\n";
  DDE_Return +=
      StrPrintf("CMOS %02i:%02i:%02i   %02i/%02i/%i\r\n", v[0], v[1], v[2], v[4], v[5], v[3]);
  // tm_mon counts from 0 and tm_year from 1900, so 0 and 124 print as 01 and 2024.
  DDE_Return += StrPrintf("Win %02i:%02i:%02i   %02i/%02i/%i", t.tm_hour, t.tm_min, t.tm_sec,
                          t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
}
