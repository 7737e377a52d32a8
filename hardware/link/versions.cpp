/*
 * Finds out whether the program and the control box agree on hardware, interface and motor
 * versions, and leads the operator through a firmware update when they do not. Versions are
 * integers in thousandths, so 17036 stands for 17.036. cnfread sets the program's own ranges,
 * VersionGet fills in the box's side over the link, VersionCheck compares the two, and
 * FirmwareUpdate turns the outcome into messages, a result code and a start-up flag. They work on
 * the one record from VersionInfoGlobal, and CtrlBoxType must be set by VersionGet before a
 * message can name the box. Because cnfread zeroes the box's side, it has to run before an
 * exchange, not after it.
 */
#include "hardware/link/versions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "core/ui_handles.h"
#include "core/version.h"
#include "hardware/link/command_link.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/link_state.h"
#include "hardware/link/sys_init.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/windows_version.h"

// Stays -1 until VersionGet has asked the box, and ResetVersions puts it back; CtrlBoxName shows
// -1 as "UNKNOWN HardCtrl".
int CtrlBoxType = -1;

// The record is built on the first call from the built-in ranges, without reading the file, so the
// instrument family set at that moment picks the numbers. VersionGet and VersionInfoOffline run
// cnfread again and pick up a later change.
VersionInfo& VersionInfoGlobal() {
  static VersionInfo info = [] {
    VersionInfo v;
    cnfread(v, 0);
    return v;
  }();
  return info;
}

namespace {

bool Multichannel() { return InstrumentFamily.load() == 1; }

// One software's range from a "%lf %lf" key (in units), into thousandths.
void ReadRange(const char* section, const char* key, const char* log_name, int* min, int* max) {
  // A missing key or one without a number leaves the caller's defaults in place. A single number
  // leaves hi at -1, and the swap below raises it to lo, so "1.01" means 1010 to 1010.
  const std::string text = HardwareCnfGet(section, key, "");
  double lo = -1, hi = -1;
  if (text.empty() || std::sscanf(text.c_str(), "%lf %lf", &lo, &hi) < 1) return;
  if (DL_Acquire != 0) LogDiagnoseS(StrPrintf("cnfread: %s %.4f - %.4f", log_name, lo, hi));
  if (hi < lo) hi = lo;
  // Adding 0.1 before truncating absorbs binary rounding: a product that lands a hair under 6256
  // would otherwise be stored as 6255.
  if (lo >= 0) *min = static_cast<int>(std::trunc(lo * 1000 + 0.1));
  if (hi >= 0) *max = static_cast<int>(std::trunc(hi * 1000 + 0.1));
}

std::string RangeText(int min, int max) {
  return min == max ? StrPrintf("version %5.3f", min * 0.001)
                    : StrPrintf("versions %5.3f-%5.3f", min * 0.001, max * 0.001);
}

// Tests bits 0 and 3 of the start-up flags. Both version commands and FirmwareUpdate give up
// before sending anything when this fails.
bool LinkBits03() { return SysInitFlagsHave(0x0009) != 0; }

}  // namespace

// With read_file 0 only the built-in ranges are set; otherwise keys of hardware.cnf override them.
// The counters update_prompts_accepted and updates_done are left alone, so they survive the second
// VersionGet after an update. The negotiation threshold comes from the family and not from the
// file.
void cnfread(VersionInfo& info, int read_file) {
  if (Multichannel()) {
    info.hardware_min = 17034, info.hardware_max = 17036, info.negotiation_threshold = 17036;
  } else {
    // The threshold lies above the built-in maximum here, so a box that reports 6256 is not asked
    // to negotiate; VersionGet fills in its ranges itself.
    info.hardware_min = 6256, info.hardware_max = 6256, info.negotiation_threshold = 6258;
  }
  if (read_file) {
    // Both keys read into the same pair: remotehardware wins.
    int lo = info.hardware_min, hi = info.hardware_max;
    const std::string a = HardwareCnfGet("hardware", "hardwareversion", "");
    const std::string b = HardwareCnfGet("version", "remotehardware", "");
    double dlo = -1, dhi = -1;
    bool found = false;
    // The later key replaces the whole pair, not just the numbers it gives. With hardwareversion
    // "6.250 6.260" and remotehardware "6.256", the pair becomes 6.256 and -1, and then 6256 to
    // 6256.
    for (const std::string* t : {&a, &b}) {
      double x = -1, y = -1;
      if (!t->empty() && std::sscanf(t->c_str(), "%lf %lf", &x, &y) >= 1)
        dlo = x, dhi = y, found = true;
    }
    if (found) {
      if (DL_Acquire != 0)
        LogDiagnoseS(StrPrintf("cnfread: version_hardware %.4f - %.4f", dlo, dhi));
      if (dhi < dlo) dhi = dlo;
      if (dlo >= 0) lo = static_cast<int>(std::trunc(dlo * 1000 + 0.1));
      if (dhi >= 0) hi = static_cast<int>(std::trunc(dhi * 1000 + 0.1));
    }
    info.hardware_min = lo, info.hardware_max = hi;
  }
  // Both start at the low end of the own range. An exchange may raise the use value later, while
  // the need value stays as the floor that VersionCheck applies.
  info.hardware_use = info.hardware_need = info.hardware_min;
  info.remote_hardware_min = info.remote_hardware_max = info.remote_hardware_use = 0;
  info.common_min = 1000, info.common_max = 1020;
  if (read_file)
    ReadRange("version", "remotecommon", "version_common", &info.common_min, &info.common_max);
  info.common_use = info.common_need = info.common_min;
  info.remote_common_min = info.remote_common_max = info.remote_common_use = 0;
  info.motor_min = 1000, info.motor_max = 1000;
  if (read_file)
    ReadRange("version", "remotemotor", "version_motor", &info.motor_min, &info.motor_max);
  info.motor_use = info.motor_need = info.motor_min;
  info.remote_motor_min = info.remote_motor_max = info.remote_motor_use = 0;
  if (read_file) {
    // Reset first, so that a missing or unreadable key means no request; only a value above 0
    // makes VersionCheck return 256.
    info.configuration_code = -1;
    const std::string code = HardwareCnfGet("version", "firmwareupdate", "");
    if (!code.empty()) std::sscanf(code.c_str(), "%d", &info.configuration_code);
    if (DL_Acquire != 0) VersionLog(info, "getVERSION_reset: ");
  }
}

const char* CtrlBoxName(int code) {
  static const char* const kNames[] = {"DLL", "KT105", "KT210", "PL210", "KT220", "KT221", "PL221"};
  return code >= 0 && code <= 6 ? kNames[code] : "UNKNOWN HardCtrl";
}

// Asks the box for its type, an index into the names of CtrlBoxName. Offline the type comes from
// the configuration, with -1 when it is not given, and the link is not touched.
int GCBT(int multichannel_family, int verbose) {
  if (OfflineMode.load() != 0) {
    int type = -1;
    std::sscanf(HardwareCnfGet("Simulation", "ControlBoxType", "-1").c_str(), "%d", &type);
    return type;
  }
  // The local shared pointer keeps the library object alive across the whole command, so both
  // DLLMode calls reach the same one.
  std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
  CommandStart(0x0054, 0);
  if (library) library->DLLMode(2, 0, 0);
  SendShort(0x0054);
  SendCmd(500, 4);
  const int status = RecvShort() & 0xFFFF;
  // The type word is read only after an accepted status; a refusal goes on to the family defaults
  // below.
  const int type = status == kStatusAccepted ? RecvShort() : -1;
  if (library) library->DLLMode(1, 0, 0);
  CommandEnd();
  if (status == kStatusAccepted) return type;
  // Without an answer the family decides: 0 gives type 3 (PL210) and 1 gives type 1 (KT105).
  // VersionGet passes verbose 0, so there the default is taken without a message.
  if (multichannel_family == 0) {
    if (verbose) LogMessage("Could not obtain control box type.  Defaulting to PL210. (GCBT)");
    return 3;
  }
  if (multichannel_family == 1) {
    if (verbose) LogMessage("Could not obtain control box type.  Defaulting to KT105. (GCBT)");
    return 1;
  }
  if (verbose) ShowErrorBoxLogged("Invalid HARDWARE type. (GCBT)");
  return -1;
}

// Returns 0 when accepted, -2 when the status is anything else and -1 when the link flags are
// missing. In the last case the outputs are not written, so callers must preset them. After an
// exchange both are written, even on a refusal.
int Command_VERSION_GET(int mode, int* status_out, int* version_out) {
  if (!LinkBits03()) return -1;
  CommandStart(0x600A, mode);
  SendShort(0x600A);
  SendCmd(1000, 4);
  HardwareActionEnd();
  const int status = RecvShort() & 0xFFFF;
  const int version = RecvShort() & 0xFFFF;
  CommandEnd();
  if (status_out) *status_out = status;
  if (version_out) *version_out = version;
  return status == kStatusAccepted ? 0 : -2;
}

// Expects to be called right after an accepted status, with 18 values still to be read. They form
// three groups of six, for hardware, interface and motor; the last three of each group are the
// box's minimum, maximum and version in use. The first three are read only to reach the rest. The
// version the box settled on becomes the program's own as well.
void VersionNegotiateReply(VersionInfo& info) {
  std::int32_t v[18];
  for (auto& x : v) x = RecvLong();
  info.remote_hardware_min = v[3], info.remote_hardware_max = v[4], info.remote_hardware_use = v[5];
  info.remote_common_min = v[9], info.remote_common_max = v[10], info.remote_common_use = v[11];
  info.remote_motor_min = v[15], info.remote_motor_max = v[16], info.remote_motor_use = v[17];
  info.hardware_use = info.remote_hardware_use;
  info.common_use = info.remote_common_use;
  info.motor_use = info.remote_motor_use;
}

int Command_VERSION_NEGOTIATE(int mode, int* status_out, VersionInfo& info) {
  if (!LinkBits03()) return -1;
  VersionLog(info, "Command_VERSION_NEGOTIATE A: ");
  CommandStart(0x6022, mode);
  SendShort(0x6022);
  // The order of these six values is part of the command and must match what the box expects.
  for (int x : {info.hardware_min, info.hardware_max, info.common_min, info.common_max,
                info.motor_min, info.motor_max}) {
    SendLong(x);
  }
  // The 74 matches the reply as it is read: a two-byte status plus eighteen four-byte values, 2 +
  // 72.
  SendCmd(1000, 74);
  HardwareActionEnd();
  const int status = RecvShort() & 0xFFFF;
  // On a refusal the record keeps the values it had, and the caller learns of it from the -2.
  if (status == kStatusAccepted) VersionNegotiateReply(info);
  CommandEnd();
  VersionLog(info, "Command_VERSION_NEGOTIATE B: ");
  if (status_out) *status_out = status;
  return status == kStatusAccepted ? 0 : -2;
}

// Returns 0, -16 when the version request fails, or -64 when the negotiation fails. On a failure
// the box's ranges are still the zeros from cnfread, so the record must not be compared then.
int VersionGet() {
  VersionInfo& info = VersionInfoGlobal();
  CtrlBoxType = GCBT(InstrumentFamily.load(), 0);
  cnfread(info, 1);
  int status = 0, v = 0;
  if (Command_VERSION_GET(0, &status, &v) != 0) return -16;
  // A box below the threshold is taken to support exactly the version it reported. Its interface
  // and motor versions are assumed equal to the program's minimum, since it gives none.
  if (v < info.negotiation_threshold) {
    info.hardware_use = info.remote_hardware_min = info.remote_hardware_max =
        info.remote_hardware_use = v;
    info.remote_common_min = info.remote_common_max = info.remote_common_use = info.common_use;
    info.remote_motor_min = info.remote_motor_max = info.remote_motor_use = info.motor_use;
  } else if (Command_VERSION_NEGOTIATE(0, &status, info) != 0) {
    return -64;
  }
  // Runs last so that the fixed ranges of a known version override both the assumed and the
  // negotiated ones.
  VersionKnownRemote(info, v);
  return 0;
}

// Gives certain versions their fixed ranges and leaves the record untouched for others. For v =
// 17035 with built-in ranges, the box gets hardware 17034 to 17035 and interface 1010; the
// versions in use become min(17036, 17035) = 17035 and min(1020, 1010) = 1010.
void VersionKnownRemote(VersionInfo& info, int v) {
  const bool multi = Multichannel();
  if (!multi && v == 6256) {
    info.remote_hardware_min = info.remote_hardware_max = 6256;
    info.remote_common_min = info.remote_common_max = 1000;
  } else if (multi && v == 17034) {
    info.remote_hardware_min = info.remote_hardware_max = 17034;
    info.remote_common_min = info.remote_common_max = 1000;
  } else if (multi && v == 17035) {
    info.remote_hardware_min = 17034, info.remote_hardware_max = 17035;
    info.remote_common_min = info.remote_common_max = 1010;
  } else {
    return;
  }
  info.remote_motor_min = info.remote_motor_max = 1000;
  info.hardware_use = info.remote_hardware_use =
      std::min(info.hardware_max, info.remote_hardware_max);
  info.common_use = info.remote_common_use = std::min(info.common_max, info.remote_common_max);
  info.motor_use = info.remote_motor_use = std::min(info.motor_max, 1000);
}

// Pretends that the box supports just the program's highest versions, so no exchange is needed.
// The last call can still lower them: with the built-in 6256 the interface in use drops from 1020
// to 1000.
void VersionInfoOffline(VersionInfo& info) {
  cnfread(info, 1);
  info.hardware_use = info.remote_hardware_min = info.remote_hardware_max =
      info.remote_hardware_use = info.hardware_max;
  info.common_use = info.remote_common_min = info.remote_common_max = info.remote_common_use =
      info.common_max;
  info.motor_use = info.remote_motor_min = info.remote_motor_max = info.remote_motor_use =
      info.motor_max;
  VersionKnownRemote(info, info.hardware_max);
}

// For each part the higher of need and use must lie in both ranges. The first failure wins: 1, 4
// and 16 mean outside the program's range, 2, 8 and 32 outside the box's. A requested update (256)
// is reported only when all ranges agree. Straight after cnfread the box's range is 0 to 0, so a
// record with built-in values gives 2.
int VersionCheck(const VersionInfo& info) {
  const int h = std::max(info.hardware_need, info.hardware_use);
  const int c = std::max(info.common_need, info.common_use);
  const int m = std::max(info.motor_need, info.motor_use);
  auto outside = [](int v, int lo, int hi) { return v < lo || v > hi; };
  if (outside(h, info.hardware_min, info.hardware_max)) return 1;
  if (outside(h, info.remote_hardware_min, info.remote_hardware_max)) return 2;
  if (outside(c, info.common_min, info.common_max)) return 4;
  if (outside(c, info.remote_common_min, info.remote_common_max)) return 8;
  if (outside(m, info.motor_min, info.motor_max)) return 16;
  if (outside(m, info.remote_motor_min, info.remote_motor_max)) return 32;
  if (info.configuration_code > 0) return 256;
  return 0;
}

// Tells whether the box is behind although it may be compatible. Interface and motor differences
// count only when the program's highest hardware version reaches the negotiation threshold. With
// the built-in 6256 against 6258 it does not, so interface 1000 below 1020 still gives 0.
int VersionRemoteBelow(const VersionInfo& info) {
  const bool negotiates = info.hardware_max >= info.negotiation_threshold;
  if (info.remote_hardware_max < info.hardware_max) return 2;
  if (info.remote_common_max < info.common_max) return negotiates ? 8 : 0;
  if (info.remote_motor_max < info.motor_max && negotiates) return 32;
  return 0;
}

// In these lines "high" is the program's side and "low" the control box's.
void VersionLog(const VersionInfo& i, const char* prefix) {
  LogDiagnoseFlagS(
      StrPrintf("%sversion_hardware high.min,max,use,need=%d,%d,%d,%d, low.min,max,use=%d,%d,%d",
                prefix, i.hardware_min, i.hardware_max, i.hardware_use, i.hardware_need,
                i.remote_hardware_min, i.remote_hardware_max, i.remote_hardware_use),
      1);
  LogDiagnoseFlagS(
      StrPrintf("%sversion_common high.min,max,use,need=%d,%d,%d,%d, low.min,max,use=%d,%d,%d",
                prefix, i.common_min, i.common_max, i.common_use, i.common_need,
                i.remote_common_min, i.remote_common_max, i.remote_common_use),
      1);
  LogDiagnoseFlagS(
      StrPrintf("%sversion_motor high.min,max,use,need=%d,%d,%d,%d, low.min,max,use=%d,%d,%d",
                prefix, i.motor_min, i.motor_max, i.motor_use, i.motor_need, i.remote_motor_min,
                i.remote_motor_max, i.remote_motor_use),
      1);
}

std::string VersionMismatchText(const VersionInfo& info, int code) {
  // With this code the ranges agree, so the text quotes the configuration code instead of listing
  // versions.
  if (code == 256) {
    return StrPrintf(
        "The hardware [%s] control software version needs to be updated.  \nHardware configuration "
        "file "
        "code=%d.  ",
        CtrlBoxName(CtrlBoxType), info.configuration_code);
  }
  std::string text = StrPrintf(
      "The hardware [%s] control software version %4.3f and ZOLTA32 version %s are "
      "incompatible.  \n",
      CtrlBoxName(CtrlBoxType), info.remote_hardware_max * 0.001, ProgramVersion);
  auto pair = [&](const char* what, int lo, int hi, int rlo, int rhi) {
    text += StrPrintf("ZOLTA32 supports %s%s.  ", what, RangeText(lo, hi).c_str());
    text +=
        StrPrintf("Hardware control software supports %s%s.  ", what, RangeText(rlo, rhi).c_str());
  };
  if (code == 1 || code == 2) {
    pair("hardware ", info.hardware_min, info.hardware_max, info.remote_hardware_min,
         info.remote_hardware_max);
  } else if (code == 4 || code == 8) {
    pair("interface ", info.common_min, info.common_max, info.remote_common_min,
         info.remote_common_max);
  } else if (code == 16 || code == 32) {
    pair("motor ", info.motor_min, info.motor_max, info.remote_motor_min, info.remote_motor_max);
  } else {
    text += StrPrintf("Error code %d.  ", code);
  }
  return text;
}

// Returns 0 to go ahead, 256 to carry on without the update and -256 to stop. No is offered only
// for code 256; a real mismatch has just OK and Cancel, so it cannot be skipped. After an earlier
// update that did not cure the mismatch the text asks for another try, and the second button,
// Cancel, becomes the default.
int VersionPromptUpdate(const VersionInfo& info, int code) {
  std::string text;
  unsigned flags = platform::kMbSystemModal | platform::kMbIconWarning;
  const bool again = code != 256 && info.update_prompts_accepted > 0 && info.updates_done > 0;
  text = again
             ? "The Firmware for the remote computer still needs to be updated.  \nTry again?  \n\n"
             : "The Firmware for the remote computer needs to be updated.  \n\n";
  text += VersionMismatchText(info, code);
  if (code == 256) {
    text += "\n\nYES: Proceed with firmware update.  This may take 1-2 minutes.";
    text += "\n\nNO: Do not update firmware now.  Continue with initialization.";
    flags |= platform::kMbYesNoCancel;
  } else {
    text += "\n\nOK: Proceed with firmware update.  This may take 1-2 minutes.";
    flags |= platform::kMbOkCancel | (again ? platform::kMbDefButton2 : 0u);
  }
  text += "\n\nCANCEL: Stop initialization.\n\n";
  const int answer = platform::MessageBox(MainWindowHandle.load(), text, "Firmware Update", flags,
                                          DDE_mode.load() != 0);
  WaitWithMessages(5);
  if (answer == IDCANCEL) return -256;
  if (answer == IDNO) return 256;
  return 0;
}

int VersionFailureLocal(const VersionInfo& info, int code) {
  std::string text = "Unable to initialize the hardware.  \n\n" + VersionMismatchText(info, code);
  // Logged before the advice is added, so the log holds the diagnosis alone and the box shows
  // both.
  LogMessageS(text);
  text +=
      "\n\nTry re-installing ZOLTA32 or contact a representative of Brindel Company for "
      "assistance.";
  ShowErrorBoxS(text);
  return -32;
}

// The -32 becomes the result of FirmwareUpdate, so the start-up flag is not set.
int VersionFailureAfterUpdate(const VersionInfo& info, int code) {
  std::string text = "Unable to initialize the hardware after Firmware update.  \n\n" +
                     VersionMismatchText(info, code);
  LogMessageS(text);
  text +=
      "\n\nTry shutting down ZOLTA32 and the hardware control box, then restart the system and try "
      "initializing "
      "again.";
  text +=
      "\n\nTry re-installing ZOLTA32 or contact a representative of Brindel Company for "
      "assistance.";
  ShowErrorBoxS(text);
  return -32;
}

// Only informs: the positive 32 lets the initialization go on, unlike the -32 of the failure
// functions.
int VersionUnexpectedAfterUpdate(const VersionInfo& i) {
  ShowInfoBoxS(
      StrPrintf("Found an unexpected hardware [%s] control version after Firmware update.  \n",
                CtrlBoxName(CtrlBoxType)) +
      StrPrintf("\nZOLTA32 expected versions: hardware %5.3f, interface %5.3f, motor %5.3f.",
                i.hardware_max * 0.001, i.common_max * 0.001, i.motor_max * 0.001) +
      StrPrintf("\nFound control versions: hardware %5.3f, interface %5.3f, motor %5.3f.",
                i.remote_hardware_max * 0.001, i.remote_common_max * 0.001,
                i.remote_motor_max * 0.001) +
      "\n\nContinuing with initialization.\n");
  return 32;
}

// Clears the request in the file as well as in the record. It must run before the next VersionGet,
// because cnfread reads the key again and VersionCheck would otherwise return 256 once more.
int VersionUpdateRequestClear(VersionInfo& info) {
  if (info.configuration_code > 0) {
    HardwareCnfPut("version", "firmwareupdate", "0");
    info.configuration_code = 0;
  }
  return 0;
}

std::string VersionExchangeFailedText(int result) {
  return StrPrintf(
      "Reading the controller's firmware versions failed (%s, code %d): the link "
      "did not answer as expected.\n\nHardware NOT Initialized.",
      result == -64 ? "version negotiation" : "version request", result);
}

// A negative result stops the initialization; 0, 32 (updated, but not to the expected versions)
// and 256 (update declined) let it continue. The failures are -512 for missing link flags, -16 or
// -64 for the first exchange, -32 for incompatible versions, -128 for an update that did not run
// or failed, and -256 for a cancel.
int FirmwareUpdate() {
  if (!LinkBits03()) return -512;
  VersionInfo& info = VersionInfoGlobal();
  int result = VersionGet();
  if (result < 0) {
    // Unknown versions are no mismatch: the exchange itself failed, and the
    // user is told so rather than offered an update.
    ShowErrorBoxS(VersionExchangeFailedText(result));
    HardwareStatusText("Hardware NOT Initialized... ");
    return result;
  }
  const int code = VersionCheck(info);
  if (code != 0) {
    // Without a remote link no update is offered; a mismatch and a requested update both end here
    // with -32.
    if (RemoteLink.load() == 0) {
      VersionFailureLocal(info, code);
      HardwareStatusText("Hardware NOT Initialized... ");
      result = -32;
    } else {
      result = VersionPromptUpdate(info, code);
      if (result == -256) {
        ShowInfoBox("\nFirmware update cancelled.\n\nHardware initialization cancelled.\n");
      } else if (result == 0) {
        // Counted before the run, while updates_done is counted only after a successful one; the
        // retry wording of the prompt needs both.
        ++info.update_prompts_accepted;
        if (code == 256)
          LogMessageS(StrPrintf("FirmwareUpdate: Hardware configuration file code=%d",
                                info.configuration_code));
        LogMessageS(
            StrPrintf("FirmwareUpdate: ZOLTA32: hardware=[%5.3f-%5.3f], interface=[%5.3f-%5.3f], "
                      "motor=[%5.3f-%5.3f]",
                      info.hardware_min * 0.001, info.hardware_max * 0.001, info.common_min * 0.001,
                      info.common_max * 0.001, info.motor_min * 0.001, info.motor_max * 0.001));
        LogMessageS(
            StrPrintf("FirmwareUpdate: %s: hardware=[%5.3f-%5.3f], interface=[%5.3f-%5.3f], "
                      "motor=[%5.3f-%5.3f], before update",
                      CtrlBoxName(CtrlBoxType), info.remote_hardware_min * 0.001,
                      info.remote_hardware_max * 0.001, info.remote_common_min * 0.001,
                      info.remote_common_max * 0.001, info.remote_motor_min * 0.001,
                      info.remote_motor_max * 0.001));
        // These values have to be logged now, because the VersionGet after the update overwrites
        // them.
        LogMessageS(StrPrintf(
            "FirmwareUpdate: versions need,use: hardware=%5.3f,%5.3f, interface=%5.3f,%5.3f, "
            "motor=%5.3f,%5.3f",
            info.hardware_need * 0.001, info.hardware_use * 0.001, info.common_need * 0.001,
            info.common_use * 0.001, info.motor_need * 0.001, info.motor_use * 0.001));
        // The update is the link service's (images checked against the
        // manifest shipped with the program); a build without it says so.
        if (ports::HardwareIsDefault()) {
          ShowErrorBoxS(kFirmwareUpdateUnavailable);
          result = -128;
        } else if (ports::Hardware().FirmwareUpdateRun(0) != 0) {
          // A failed run leaves the request in hardware.cnf, so the next start asks again.
          result = -128;
        } else {
          ++info.updates_done;
          VersionUpdateRequestClear(info);
          result = VersionGet();
          if (result < 0) {
            // Lowers the code by one so that a failure after the update can be told from one
            // before it: -16 becomes -17 and -64 becomes -65.
            --result;
          } else {
            LogMessageS(
                StrPrintf("FirmwareUpdate: %s: hardware=[%5.3f-%5.3f], interface=[%5.3f-%5.3f], "
                          "motor=[%5.3f-%5.3f], after update",
                          CtrlBoxName(CtrlBoxType), info.remote_hardware_min * 0.001,
                          info.remote_hardware_max * 0.001, info.remote_common_min * 0.001,
                          info.remote_common_max * 0.001, info.remote_motor_min * 0.001,
                          info.remote_motor_max * 0.001));
            // Three outcomes: still incompatible gives -32, compatible but behind the program
            // gives 32, and otherwise 0.
            const int after = VersionCheck(info);
            if (after != 0) {
              result = VersionFailureAfterUpdate(info, after);
            } else if (VersionRemoteBelow(info) != 0) {
              result = VersionUnexpectedAfterUpdate(info);
            } else {
              result = 0;
            }
          }
        }
      }
    }
  }
  if (DL_Acquire != 0) VersionLog(info, "HardDLLInit_indirect_hardwareversioncheck: ");
  if (result >= 0) SysInitFlagAdd(0x0002);
  return result;
}

// Until all 14 low start-up bits are set, only the program version is given. After that a box that
// is not behind gets one hardware line, and one that is behind gets its parts listed. The path is
// returned separately, which lets ReportAbout leave it out.
void VersionInfoText(std::string& text, std::string& os_text, std::string& path_text) {
  const VersionInfo& i = VersionInfoGlobal();
  if ((SysInitFlags.load() & 0x3FFFu) != 0x3FFFu) {
    text = StrPrintf("\nZOLTA32 Version %s", ProgramVersion);
  } else if (VersionRemoteBelow(i) == 0) {
    text = StrPrintf("ZOLTA32 Version %s\nHardware Version %5.3f", ProgramVersion,
                     i.hardware_max * 0.001);
  } else {
    text = StrPrintf("ZOLTA32 Version %s\n", ProgramVersion);
    if (i.hardware_use == i.remote_hardware_max && i.hardware_max == i.remote_hardware_max) {
      text += StrPrintf("Hardware: v%5.3f  ", i.hardware_max * 0.001);
    } else {
      // The version in use comes first, the highest either side knows in brackets. For a box at
      // 17035 with built-in ranges this gives "v17.035 [17.036]", followed by "Comm: v1.010
      // [1.020]"; the motor part is left out because both sides have 1000.
      text += StrPrintf("Hardware: v%5.3f [%5.3f]  ", i.hardware_use * 0.001,
                        std::max(i.hardware_max, i.remote_hardware_max) * 0.001);
    }
    if (i.common_max != i.remote_common_max) {
      text += StrPrintf("Comm: v%5.3f [%5.3f]  ", i.common_use * 0.001,
                        std::max(i.common_max, i.remote_common_max) * 0.001);
    }
    if (i.motor_max != i.remote_motor_max) {
      text += StrPrintf("Motor: v%5.3f [%5.3f]  ", i.motor_use * 0.001,
                        std::max(i.motor_max, i.remote_motor_max) * 0.001);
    }
  }
  text += "\n\n";
  const platform::WindowsVersionRecord& w = platform::WindowsVersion;
  const char* os = w.platform == 0   ? "Win32s"
                   : w.platform == 1 ? "Win95"
                   : w.platform == 2 ? "WinNT"
                                     : "(unknown)";
  os_text =
      StrPrintf("%s  v %d.%d,  Build %d", (std::string("Current OS:  ") + os).c_str(),
                static_cast<int>(w.major), static_cast<int>(w.minor), static_cast<int>(w.build));
  path_text = "Path: " + platform::ProgramFolder();
}

// Assigns into the existing record rather than replacing it, so references taken from
// VersionInfoGlobal stay valid. The update counters are reset along with the ranges.
void ResetVersions() {
  VersionInfo fresh;
  cnfread(fresh, 0);
  VersionInfoGlobal() = fresh;
  CtrlBoxType = -1;
}
