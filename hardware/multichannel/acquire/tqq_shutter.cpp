/*
 * Drives three beam shutters through controller output bits and warns when the lamp inputs do not
 * show the expected levels. TqqShuttersConfig reads the settings, writing default lines first if
 * there are none, and hands them to Shutter_Config, which also moves each enabled shutter to its
 * start position. Opening, closing and toggling all end in Change, which waits out the delay,
 * sends the level and records the new state only once the controller accepts it. The lamp check is
 * separate and relies on TqqLamp_Config having been called, since the lamp starts out disabled.
 */
#include "hardware/multichannel/acquire/tqq_shutter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "hardware/link/command_link.h"
#include "hardware/link/digital_io.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/clock.h"
#include "platform/message_box.h"

// The class default would name all three Shutter 0, so each gets its own number here.
std::array<Shutter_Class, 3> TqqShutters = [] {
  std::array<Shutter_Class, 3> s{};
  for (int i = 0; i < 3; ++i)
    std::snprintf(s[static_cast<std::size_t>(i)].name, 128, "Shutter %d", i);
  return s;
}();
TqqLamp_Class TqqLamp;

// The level fields must be set before the start move, because Change derives the output level from
// openLevel. The new delays are stored after it, so the start move still waits by the delays held
// before the call, which are 0 in a fresh object.
int Shutter_Class::Shutter_Config(const char* n, int b, int en, int defaultState, int start,
                                  int openMs, int closeMs) {
  std::snprintf(name, sizeof name, "%s", n);
  bit = b;
  enabled = en;
  openLevel = defaultState;
  state = defaultState;
  startState = start;
  lastChange = static_cast<int>(TickMs());
  if (startState == 1)
    Shutter_Open();
  else
    Shutter_Close();
  openDelay = openMs;
  closeDelay = closeMs;
  return 1;
}

// A disabled shutter reports success without sending anything, so a result of 1 does not prove
// that a beam was blocked.
int Shutter_Class::Change(int open) {
  if (enabled == 0) return 1;
  const int delay = open != 0 ? openDelay : closeDelay;
  // The wait runs from the last attempted change: with a delay of 2000 ms and a change 500 ms ago,
  // about 1500 ms remain, checked in steps of 100 ms. It blocks the calling thread.
  if (delay != 0 && lastChange != 0)
    while (static_cast<int>(TickMs() - static_cast<std::uint32_t>(lastChange)) < delay)
      platform::SleepMs(100);
  // Stamped before the command is sent, so a refused move also starts a new delay.
  lastChange = static_cast<int>(TickMs());
  previousState = state;
  // With openLevel 1, open sends 1 and close sends 0; with another openLevel the two are swapped.
  const int level = open != 0 ? (openLevel == 1 ? 1 : 0) : (openLevel == 1 ? 0 : 1);
  CommandStart(0x0050, open != 0 ? 11 : 10);
  SendShort(0x0050);
  SendShort(bit);
  SendShort(level);
  SendShort(0);
  SendCmd(5000, 2);
  const int reply = RecvShort() & 0xFFFF;
  CommandEnd();
  // Without confirmation state keeps its old value, and a later toggle starts from there.
  if (reply != kStatusAccepted) return 0;
  state = open != 0 ? 1 : 0;
  return 1;
}

int Shutter_Class::Shutter_Open() { return Change(1); }
int Shutter_Class::Shutter_Close() { return Change(0); }

int Shutter_Class::Shutter_Toggle() {
  if (enabled == 0) return 1;
  return state == 1 ? Shutter_Close() : Shutter_Open();
}

const char* Shutter_Class::Shutter_Status() {
  // The text keeps what fits of a long name.
  const std::string text = std::string(name) + (enabled == 0 ? " is DISABLED"
                                                : state == 1 ? " is OPEN"
                                                             : " is CLOSED");
  std::snprintf(status, sizeof status, "%s", text.c_str());
  return status;
}

// A key that is absent or unreadable leaves its fields as they were. Only a mode above 0 enables
// the check, and a later call with mode 0 does not disable it again.
int TqqLamp_Class::TqqLamp_Config() {
  auto pair = [](const char* key, int* a, int* b) {
    const std::string v = HardwareCnfGet("tqqlamp", key, "");
    if (!v.empty()) std::sscanf(v.c_str(), "%d %d", a, b);
  };
  const std::string m = HardwareCnfGet("tqqlamp", "mode", "");
  if (!m.empty() && std::sscanf(m.c_str(), "%d", &mode) == 1 && mode > 0) enabled = 1;
  pair("power", &powerBit, &powerState);
  pair("interlock", &interlockBit, &interlockState);
  pair("Lamp1", &lamp1Bit, &lamp1State);
  pair("Lamp2", &lamp2Bit, &lamp2State);
  std::snprintf(name1, sizeof name1, "%s", HardwareCnfGet("tqqlamp", "Name1", "Lamp 1").c_str());
  std::snprintf(name2, sizeof name2, "%s", HardwareCnfGet("tqqlamp", "Name2", "Lamp 2").c_str());
  return 1;
}

int TqqLamp_Class::TqqLamp_Check(int checkMode) {
  std::string tail =
      "\n\nWithout both lamps functioning properly the system\nperformance will be degraded!";
  if (checkMode == 2) tail += "\n\nDo you want to continue?";
  if (enabled == 0) return 1;
  // Power is tested first, and without it the two lamp indicators are not read.
  if (InputBitMatches(powerBit, powerState) == 0) {
    ErrorBoxEx(
        StrPrintf("%s\n%s\n\n%s\n%s", "Lamp Power is not detected, but is required for normal",
                  "operation of the instrument.",
                  "Turn on the lamp power now, and wait for 'Lamp On' ",
                  "indicator lights before pressing 'OK'.")
            .c_str(),
        1, "Lamp Status");
    LogMessage("Lamp Power is not detected,");
    return 1;
  }
  const bool l1 = InputBitMatches(lamp1Bit, lamp1State) != 0;
  const bool l2 = InputBitMatches(lamp2Bit, lamp2State) != 0;
  if (l1 && l2) return 1;
  std::string msg;
  if (!l1 && !l2)
    msg = StrPrintf(
        "Lamp Power was detected, but both indicatiors for the %s \nand the %s lamps are not being "
        "detected. ",
        name1, name2);
  else
    msg = StrPrintf("The %s indicator is not being detected.  ", l1 ? name2 : name1);
  LogMessageS(msg);
  msg += tail;
  // Mode 2 offers Yes (6) and No (7), and other modes only OK (1), which is the same value as when
  // there is nothing to report.
  const int answer =
      platform::MessageBox(MainWindowHandle.load(), msg, "Lamp Status",
                           platform::kMbSystemModal | platform::kMbIconWarning |
                               (checkMode == 2 ? platform::kMbYesNo : platform::kMbOk));
  WaitWithMessages(5);
  WaitWithMessages(5);
  if (DDE_mode.load() != 0) {
    // For a remote caller the reply depends on the answer: No makes it an error, Yes passes the
    // warning on as plain text.
    if (answer == 7) DDE_Return = "Error: " + msg;
    if (answer == 6) DDE_Return = msg;
  }
  return answer;
}

void TqqShuttersConfig() {
  const bool arrays = RceDetConfig.rceFlag != 0;
  // Defaults are written only when both the section and the Shutter0 line are missing, so existing
  // settings are not overwritten.
  if (SettingsSectionExists("Shutter") == 0 && HardwareCnfGet("Shutter", "Shutter0", "").empty()) {
    // Stays 17 when the configured port cannot be read as a number.
    int port = 17;
    std::sscanf(HardwareCnfGet("Pol", "ShutterPort", "17").c_str(), "%d", &port);
    HardwareCnfPut(
        "Shutter", "Shutter0",
        StrPrintf(arrays ? "%i 0 1 1 0 0;bitnum, enabled, default state, & start state, open "
                           "delay, close delay"
                         : "%i 1 1 1 0 0;bitnum, enabled, default state, & start state, open "
                           "delay, close delay",
                  port)
            .c_str());
    HardwareCnfPut("Shutter", "Shutter1",
                   "42 0 0 1 2000 0;bitnum, enabled, default state, & start state, open delay, "
                   "close delay");
    HardwareCnfPut("Shutter", "Shutter2",
                   "43 0 1 1 2000 0;bitnum, enabled, default state, & start state, open delay, "
                   "close delay");
  }
  // These apply per shutter when its line is absent from an existing section.
  const char* defaults[3] = {"18 1 1 1 0 0", "42 0 0 0 2000 0", "43 0 1 0 2000 0"};
  for (int i = 0; i < 3; ++i) {
    int v[6] = {0, 0, 0, 0, 0, 0};
    const std::string key = StrPrintf("Shutter%d", i);
    // Reading stops at the text after the semicolon, and missing fields stay 0. "42 0 0 1 2000 0"
    // means bit 42, disabled, open level 0, start open, 2000 ms before an open and none before a
    // close.
    std::sscanf(HardwareCnfGet("Shutter", key.c_str(), defaults[i]).c_str(), "%d %d %d %d %d %d",
                &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    const std::string nameKey = StrPrintf("ShutterName%d", i);
    const std::string name =
        HardwareCnfGet("Shutter", nameKey.c_str(), StrPrintf("Shutter %d", i).c_str());
    TqqShutters[static_cast<std::size_t>(i)].Shutter_Config(name.c_str(), v[0], v[1], v[2], v[3],
                                                            v[4], v[5]);
  }
}

// Only the program's objects are reset; no command goes to the controller, so the real shutters
// stay where they are.
void ResetTqqShutters() {
  for (int i = 0; i < 3; ++i) {
    Shutter_Class s;
    std::snprintf(s.name, sizeof s.name, "Shutter %d", i);
    TqqShutters[static_cast<std::size_t>(i)] = s;
  }
  TqqLamp = TqqLamp_Class{};
}
