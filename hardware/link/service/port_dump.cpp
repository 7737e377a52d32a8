/*
 * Asks the controller for the state of its digital I/O bits and lays the answer out as text.
 * IoPortDump refuses when the hardware is not ready, then reads the whole reply and calls
 * CommandEnd before it judges the status. Errors go through Report, to the remote reply or a
 * message box, so DDE_PortDump2 adds its text only on success.
 */
#include "hardware/link/service/port_dump.h"

#include <algorithm>

#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_config.h"
#include "hardware/link/versions.h"
#include "remote/dde_args.h"

namespace {

constexpr int kPortDump = 0x6019;
constexpr int kBits = 200;
constexpr int kPl210 = 3, kPl221 = 6;

void Report(const char* text) {
  if (DDE_mode.load() != 0)
    DDE_Return = text;
  else
    ShowErrorBox(text);
}

}  // namespace

int IoPortDump(std::string& text, int switch_count, int group) {
  text.clear();
  bool marks[kBits] = {};
  const int reserved = InternalIoBoardOffset.load();
  if ((CtrlBoxType == kPl210 || CtrlBoxType == kPl221) && InstrumentFamily.load() == 0 &&
      reserved >= 0 && reserved + 2 < kBits) {
    // Two bits are marked and the one between is not: an offset of 16 marks 16 and 18. The range
    // test above keeps both inside the array.
    marks[reserved] = marks[reserved + 2] = true;
  }
  const bool remote = DDE_mode.load() != 0;
  const char* separator = remote ? "\r\n" : "\n";
  if (remote) DDE_GetInt(switch_count, "switchcount=");
  switch_count = std::clamp(switch_count, 0, 5);
  if (SysInitFlagsHave(0x3FFF) == 0 || OfflineMode.load() != 0) {
    Report("Error:  Hardware is NOT Initialized.");
    return -1;
  }
  CommandStart(kPortDump, 0);
  SendShort(kPortDump);
  SendShort(group);
  SendShort(switch_count);
  // The reply is one status word and one word for each bit, 402 bytes.
  SendCmd(5000, 2 + 2 * kBits);
  const int status = RecvShort() & 0xFFFF;
  int words[kBits];
  for (int& w : words) w = RecvShort();
  CommandEnd();
  // A dump that did not come is no dump of zeros.
  if (status != kStatusAccepted) {
    Report("Error: The controller did not answer the I/O dump.");
    return -1;
  }
  for (int i = 0; i < kBits; ++i)
    if (marks[i]) words[i] += 4;
  for (int g = 0; g < kBits / 8; ++g) {
    std::string eight;
    for (int b = 8 * g; b < 8 * g + 8; ++b) {
      if (words[b] & 4)
        eight += 'X';
      else if (words[b] & 2)
        eight += StrPrintf("%01i", words[b] & 1);
      else
        eight += '_';
    }
    // Even groups open a line and odd ones end it. There are 25 groups, so the last, at 192,
    // stands alone and the separator after the loop ends its line.
    if ((8 * g) % 16 == 0)
      text += StrPrintf("%03i.  %s  ", 8 * g, eight.c_str());
    else
      text += StrPrintf("  %03i.  %s%s", 8 * g, eight.c_str(), separator);
  }
  text += separator;
  return 0;
}

void DDE_PortDump2() {
  std::string text;
  if (IoPortDump(text, 3, 0) == 0) DDE_Return = "OK\r\n" + text;
}
