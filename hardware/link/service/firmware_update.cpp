/*
 * Puts new firmware or a new program on the controller and brings the link back afterwards.
 * UpdateImageLoad checks files of the update folder against a SHA-256 manifest before a copy
 * starts. FirmwareUpdateRun settles the controller type, tries the zip archive and falls back to
 * the loose images; both ways end in ReprogramAndReopen. RemoteExeUpdate settles the type in the
 * same way, but hands a program to RemoteExecute, which restarts the controller instead of
 * reprogramming it. The remote commands ask for confirmation before either update, and
 * HardwareService offers the same functions through the HardwareTop interface.
 */
#include "hardware/link/service/firmware_update.h"

#include <cctype>
#include <cstdio>
#include <map>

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
#include "hardware/link/command_link.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/service/delta_offsets.h"
#include "hardware/link/service/file_transfer.h"
#include "hardware/link/service/network_ping.h"
#include "hardware/link/service/port_dump.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/versions.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/sha256.h"
#include "remote/dde_args.h"

namespace {

// Each command code is used twice, for CommandStart and as the first word of the message itself.
constexpr int kReprogram = 0x6102;
constexpr int kRestart = 0xFFFF;
constexpr int kCopyFailed = 0xA5AF;
constexpr int kFirmwareWaitMs = 60000;
constexpr int kProgramWaitMs = 15000;

// The connect time-out is off while the controller reprograms or restarts
// itself (its link comes back when it comes back) and on again however the
// update ends.
class ConnectTimeoutOff {
 public:
  ConnectTimeoutOff() { ConnectTimeoutEnabled = 0; }
  // Sets the flag to 1 rather than to its earlier value, so these objects must not be nested: the
  // inner one would switch the time-out on while the outer one still needs it off.
  ~ConnectTimeoutOff() { ConnectTimeoutEnabled = 1; }
  // A copy would switch the time-out on again at its own end, while the first object is still in
  // force.
  ConnectTimeoutOff(const ConnectTimeoutOff&) = delete;
  ConnectTimeoutOff& operator=(const ConnectTimeoutOff&) = delete;
};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // plain char can hold for letters beyond ASCII.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name is appended to the update folder's path, so separators, the colon and the dot names are
// refused: they could lead out of that folder.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\' || c == ':' || c == 127) return false;
  return true;
}

// name -> SHA-256 of the manifest; false when it cannot be read.
bool ManifestRead(std::map<std::string, std::string>* out) {
  std::FILE* f = std::fopen((platform::ProgramFolder() + kUpdateManifest).c_str(), "rb");
  if (!f) return false;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A usable line is 64 hash digits, a space and a name, hence at least 66 characters. Other
    // lines are skipped and do not fail the read.
    if (text.size() < 66 || text[64] != ' ') continue;
    std::string hash = Lower(text.substr(0, 64));
    std::string name = text.substr(65);
    // Drops the second mark that sha256sum puts before a name, a space or a star: after the hash,
    // " *a.dsk" yields a.dsk.
    if (!name.empty() && (name[0] == ' ' || name[0] == '*')) name = name.substr(1);
    // The hash was lower-cased above, so capital digits are accepted too. For a name listed twice
    // the later line wins.
    if (hash.find_first_not_of("0123456789abcdef") == std::string::npos) (*out)[name] = hash;
  }
  std::fclose(f);
  return true;
}

bool FileExists(const std::string& path) {
  // Presence is judged by opening for reading, so a file that exists but cannot be opened counts
  // as absent.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return true;
  }
  return false;
}

// Sends a listed image as remote_name; false (logged why) when it is not
// usable or the copy fails.
bool SendImage(const std::string& name, const std::string& remote_name, int quiet) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!UpdateImageLoad(name, &bytes, &why)) {
    CommLogWrite(why, 0);
    return false;
  }
  return SendFileBytes(bytes, remote_name, 5120, quiet) != 0;
}

// After the copy: the controller reprograms itself, the link goes and comes
// back. refused_code when the controller refuses.
int ReprogramAndReopen(int initialise_after, int refused_code, bool refusal_box) {
  RemoteDisplayText("Copying new FIRMWARE\n  to Remote System");
  // Declared before the command is sent and alive until the return, so it covers the command, the
  // wait and the reopening of the link.
  ConnectTimeoutOff off;
  CommandStart(kReprogram, 0);
  SendShort(kReprogram);
  SendCmd(60000, 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  // Done before the status is looked at: even after a refusal the link is closed and these flags
  // are cleared.
  SysInitFlagRmv(0x3FF0);
  CommandLinkClose(1);
  if (status != kStatusAccepted) {
    const char* text = "Could not update the firmware.  Contact Brindel Co. for assistance.";
    if (refusal_box)
      CommErrorLogBox(text);
    else
      CommErrorLog(text);
    return refused_code;
  }
  HardwareStatusText("\nReprogramming System Please Wait...             ");
  // The wait has to come before both branches below, since each of them talks to the controller
  // again.
  PingWait(ControllerIpText().c_str(), kFirmwareWaitMs);
  if (initialise_after != 0) {
    HardwareInit(0);
    ShowInfoBox("Firmware update successful!");
  } else if (CommandLinkStart(1) != 0) {
    ShowErrorBoxLogged("Firmware update copied, but communication initialization failed.");
  } else {
    ShowInfoBox("Firmware update successful!");
  }
  // Also 0 when the link did not open again; the box has reported that and the controller had
  // accepted the firmware. A nonzero result from the zip way would make FirmwareUpdateRun start a
  // second update from the loose images.
  return 0;
}

// A client that names an image (a file of its choice) is refused.
bool ClientNamesImage(std::string* why) {
  // The refusals concern remote commands only; a local update may use file mode.
  if (DDE_mode.load() == 0) return false;
  std::string value;
  if (DDE_HasKey("filename=")) {
    *why =
        "Error: A remote command cannot name the firmware file (filename=): the images come "
        "from the program's update folder.";
    return true;
  }
  // Searches for the word anywhere in the value, just as FirmwareUpdateCtrlType does, so no
  // spelling that would select file mode there slips past here.
  if (DDE_GetString(value, "overridectrlbox=") && value.find("filemode") != std::string::npos) {
    *why =
        "Error: A remote command cannot select file mode (overridectrlbox=filemode): the "
        "images come from the program's update folder.";
    return true;
  }
  return false;
}

}  // namespace

bool UpdateImageLoad(const std::string& name, std::vector<std::uint8_t>* bytes, std::string* why) {
  if (!PlainName(name)) {
    *why = StrPrintf("\"%s\" is not a file of the update folder.", name.c_str());
    return false;
  }
  // Read afresh on every call, so a replaced manifest counts without restarting the program.
  std::map<std::string, std::string> manifest;
  if (!ManifestRead(&manifest)) {
    *why = StrPrintf("The update manifest \"%s\" cannot be read.", kUpdateManifest);
    return false;
  }
  auto it = manifest.find(name);
  if (it == manifest.end()) {
    *why = StrPrintf("\"%s\" is not listed in the update manifest.", name.c_str());
    return false;
  }
  if (!ReadWholeFile(platform::ProgramFolder() + kUpdateFolder + name, bytes)) {
    *why = StrPrintf("\"%s%s\" cannot be read.", kUpdateFolder, name.c_str());
    return false;
  }
  // Hashed over the very bytes handed to the caller, not over a second reading of the file.
  const std::string hash = platform::Sha256Hex(bytes->data(), bytes->size());
  if (hash != it->second) {
    *why = StrPrintf("\"%s%s\" does not match the update manifest (SHA-256 %s, listed %s).",
                     kUpdateFolder, name.c_str(), hash.c_str(), it->second.c_str());
    // A mismatch leaves the caller with no bytes, only with the reason in why.
    bytes->clear();
    return false;
  }
  return true;
}

// Returns 0 with the type settled, 1 when only versions were reported and a negative number on
// refusal; callers go on only after 0. The context is changed too: hardtype= replaces the family
// the caller filled in.
int FirmwareUpdateCtrlType(FirmwareContext& context, int* type_out, std::string* image_out,
                           std::string* exe_out) {
  const bool remote = DDE_mode.load() != 0;
  if (remote && (DDE_HasWord("versionget") || DDE_HasWord("getversion"))) {
    int status = 0, version = 0;
    if (Command_VERSION_GET(2, &status, &version) != 0) {
      DDE_Return = "hardver=NA, boxtype=NA (NA)";
      return -1;
    }
    CtrlBoxType = GCBT(context.family, 0);
    *type_out = CtrlBoxType;
    // The version counts thousandths: 2150 is reported as hardver=2.150.
    DDE_Return = StrPrintf("hardver=%4.3f, boxtype=%i (%s)", version * 0.001, CtrlBoxType,
                           CtrlBoxName(CtrlBoxType));
    return 1;  // reported; nothing is to be updated
  }
  std::string value;
  // Affects this one update only, since the callers pass a context of their own and
  // InstrumentFamily is left alone.
  if (remote && DDE_GetString(value, "hardtype=")) {
    if (value == "rae") {
      context.family = 0;
    } else if (value == "insitu") {
      context.family = 1;
    } else {
      DDE_Return = "Error: FirmwareUpdateCtrlType() has an invalid HARDWARE Type.";
      return -2;
    }
  }
  std::string why;
  // Comes before overridectrlbox= is read below, so that through this key a client can pick a type
  // by its name but not file mode.
  if (ClientNamesImage(&why)) {
    DDE_Return = why;
    return -8;
  }
  std::string box;
  // The client's key takes precedence over the entry in hardware.cnf. Only the entry is
  // lower-cased here, to match the lower-case names in the table.
  if (!(remote && DDE_GetString(box, "overridectrlbox=")))
    box = Lower(HardwareCnfGet("firmware", "overridectrlbox", ""));
  // The position in the table is the type: "dll" is 0, "kt105" is 1 and "pl221" is 6. Reordering
  // it would change which images are chosen. File mode is 7, just past the end.
  static const char* kNames[] = {"dll", "kt105", "kt210", "pl210", "kt220", "kt221", "pl221"};
  if (box.empty()) {
    *type_out = GCBT(context.family, 0);
    return 0;
  }
  for (int i = 0; i < 7; ++i) {
    if (box == kNames[i]) {
      *type_out = i;
      return 0;
    }
  }
  // File mode brings its own names: the image serves the firmware update, the exe the program
  // update. Either may be empty, and the callers then refuse it by its extension.
  if (box.find("filemode") != std::string::npos) {
    *type_out = 7;
    *image_out = HardwareCnfGet("firmware", "overrideimage", "");
    *exe_out = HardwareCnfGet("firmware", "overrideexe", "");
    return 0;
  }
  // An unknown name stops the update instead of falling back to GCBT, so a misspelt entry cannot
  // lead to another type's image.
  ShowErrorBoxLoggedS(StrPrintf(
      "Unknown hardware control box type \"%s\" in FirmwareUpdateCtrlType().", box.c_str()));
  *type_out = -1;
  return -4;
}

int FirmwareUpdateRun(int initialise_after) {
  FirmwareContext context;
  // Folds any nonzero family to 1, the two values that the choice of images knows.
  context.family = InstrumentFamily.load() != 0 ? 1 : 0;
  int type = CtrlBoxType;
  std::string image, exe;
  if (int r = FirmwareUpdateCtrlType(context, &type, &image, &exe); r != 0) return r;
  // The box type and the override image count only for this first way; the fallback below picks
  // its files by family alone.
  if (ZipFirmWareUpDate(initialise_after, context.family, type, image) == 0) return 0;
  const int r = FirmWareUpDate(initialise_after, context.family);
  if (r == 0) LogMessage("FirmWareUpdate reverted to mode=1");
  return r;
}

int ZipFirmWareUpDate(int initialise_after, int family, int box_type,
                      const std::string& override_image) {
  if (OfflineMode.load() != 0) return 0;
  const std::string archive_name = "firmware.dsk";
  if (box_type == -1) {
    LogMessage(
        "ZipFirmWareUpDate() has unknown hardware control box type, reverting to "
        "FirmWareUpDate().");
    return -1;
  }
  bool sent = false;
  if (box_type == 7) {
    std::string remote;
    // The extension decides the remote name and drive. The search is case-sensitive, so "A.DSK" is
    // refused, and a name without either extension is refused before anything is loaded.
    if (override_image.find(".dsk") != std::string::npos) {
      remote = "d:\\tqqflash.exe";
    } else if (override_image.find(".s0") != std::string::npos) {
      remote = "c:\\tqqflash.s0";
    } else {
      CommErrorLog(StrPrintf("Invalid override firmware file type \"%s\" for ZipFirmWareUpDate()",
                             override_image.c_str()));
      return -4;
    }
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!UpdateImageLoad(override_image, &bytes, &why)) {
      CommErrorLog(StrPrintf("Could not access \"%s\" for sending in ZipFirmWareUpDate()\n%s",
                             override_image.c_str(), why.c_str()));
      return -8;
    }
    sent = SendFileBytes(bytes, remote, 5120, 0) != 0;
  } else {
    // The archive is checked whole before any item of it is unpacked.
    std::vector<std::uint8_t> bytes;
    std::string why;
    const std::string archive = platform::ProgramFolder() + kUpdateFolder + archive_name;
    if (!UpdateImageLoad(archive_name, &bytes, &why)) {
      LogMessageS(
          StrPrintf("ZipFirmWareUpDate() could not find \"%s\" for firmware update, reverting to "
                    "FirmWareUpDate().  %s",
                    archive.c_str(), why.c_str()));
      return -2;
    }
    if (family == 0) {
      HardwareStatusText("\nCopying new DRUX FIRMWARE to Remote System ...           ");
    } else if (family == 1) {
      HardwareStatusText("\nCopying new Tqq FIRMWARE to Remote System ...           ");
    } else {
      CommErrorLog("ZipFirmWareUpDate has Invalid HARDWARE Type!");
      return -16;
    }
    if (box_type == 0) {
      // The local controller library runs inside a Windows process only:
      // there is none here to unpack.
      LogMessage("ZipFirmWareUpDate(): there is no local controller library to update here.");
      return -1;
    }
    // Type 6 takes the item ending in b in both families, type 5 only in family 1. Family 0 with
    // type 5 gives "druxflsh.dsk", family 1 with type 5 gives "tqqflashb.dsk".
    const std::string item =
        family == 0 ? (box_type == 6 ? "druxflshb.dsk" : "druxflsh.dsk")
                    : (box_type == 5 || box_type == 6 ? "tqqflashb.dsk" : "tqqflash.dsk");
    const std::string item_s0 = family == 0 ? "druxflsh.s0" : "tqqflash.s0";
    // The second send runs only if the first fails, which is why the first is quiet about a failed
    // block: it merely leads on to the .s0 item for drive c:.
    sent = SendZipFile(archive, "", item, "d:\\tqqflash.exe", 5120, 1) != 0 ||
           SendZipFile(archive, "", item_s0, "c:\\tqqflash.s0", 5120, 0) != 0;
    if (!sent)
      CommErrorLog(family == 0
                       ? "ZipFirmWareUpDate could not send the RAE FIRMWARE to the remote system."
                       : "ZipFirmWareUpDate could not send the insitu FIRMWARE to the remote "
                         "system.");
  }
  if (!sent) {
    RemoteDisplayText("Copying new FIRMWARE\n  to Remote System");
    CommErrorLog(
        "Could not copy updated FIRMWARE.  Your system may not operate properly; contact Brindel "
        "Co. for assistance.");
    return -64;
  }
  // A refusal is logged without a box here, whereas FirmWareUpDate asks for the box.
  return ReprogramAndReopen(initialise_after, -32, false);
}

int FirmWareUpDate(int initialise_after, int family) {
  if (OfflineMode.load() != 0) return 0;
  if (family != 0 && family != 1) {
    ShowErrorBox("Invalid HARDWARE Type!");
    return -1;
  }
  const std::string base = family == 1 ? "tqqflash" : "druxflsh";
  HardwareStatusText(family == 1 ? "\nCopying new Tqq FIRMWARE to Remote System ...           "
                                 : "\nCopying new DRUX FIRMWARE to Remote System ...           ");
  // Looked for first, so that an absent .dsk is passed over without SendImage logging a reason for
  // it.
  const bool have_dsk = FileExists(platform::ProgramFolder() + kUpdateFolder + base + ".dsk");
  // Quiet, because a failed block here only leads to the .s0 image; that one reports its failures.
  bool sent = have_dsk && SendImage(base + ".dsk", "d:\\tqqflash.exe", 1);
  if (!sent) {
    sent = SendImage(base + ".s0", "c:\\tqqflash.s0", 0);
    if (!sent) {
      if (family == 1)
        CommErrorLogBox("FirmWareUpDate could not send the insitu FIRMWARE to the remote system.");
      else
        ShowErrorBox("FirmWareUpDate could not send the RAE FIRMWARE to the remote system.");
    }
  }
  if (!sent) {
    RemoteDisplayText("Copying new FIRMWARE\n  to Remote System");
    CommErrorLogBox(
        "Could not copy updated FIRMWARE.  Your system may not operate properly; contact Brindel "
        "Co. for assistance.");
    return -4;
  }
  return ReprogramAndReopen(initialise_after, -2, true);
}

int RemoteExeUpdate(int no_initialise) {
  // Without a remote link there is nothing to update, and that counts as success.
  if (RemoteLink.load() == 0) return 0;
  FirmwareContext context;
  context.family = InstrumentFamily.load() != 0 ? 1 : 0;
  int type = CtrlBoxType;
  std::string image, exe;
  // Each nonzero result becomes -1, a mere version report included; any detail is in DDE_Return or
  // the log.
  if (FirmwareUpdateCtrlType(context, &type, &image, &exe) != 0) return -1;
  LogDiagnoseFlagS(StrPrintf("RemoteExeUpdate HardType = %i CtrlBoxType = %i ImageFile = \"%s\" "
                             "ExeFile = \"%s\"",
                             context.family, type, image.c_str(), exe.c_str()),
                   1);
  // For type 7 the exe name from hardware.cnf stands. Otherwise the name follows family and type:
  // family 1 with type 5 gives "tqqpc200.exe", family 0 with type 5 gives "drxpc104.exe".
  if (type != 7) {
    if (context.family == 0) {
      exe = type == 6 ? "druxpc200.exe" : "drxpc104.exe";
    } else if (context.family == 1) {
      exe = type == 5 || type == 6 ? "tqqpc200.exe" : "tqqpc104.exe";
    } else {
      ShowErrorBox("Error: RemoteExeUpdate() has an Invalid HARDWARE Type.");
      return -2;
    }
  }
  LogMessageS(StrPrintf("RemoteExeUpdate calling RemoteExecute(\"%s\",\"tqqremt.exe\",%i);",
                        exe.c_str(), no_initialise));
  if (exe.find(".exe") == std::string::npos) {
    CommErrorLog(StrPrintf("Invalid override exeupdate file type \"%s\" for RemoteExeUpdate()",
                           exe.c_str()));
    return -4;
  }
  std::vector<std::uint8_t> bytes;
  std::string why;
  // Loaded here so that an unusable image is reported with -8 before any action starts;
  // RemoteExecute loads and checks it again for the copy it sends.
  if (!UpdateImageLoad(exe, &bytes, &why)) {
    CommErrorLog(StrPrintf("Could not access \"%s\" for RemoteExecute in RemoteExeUpdate()\n%s",
                           exe.c_str(), why.c_str()));
    return -8;
  }
  RemoteExecute(exe, "tqqremt.exe", no_initialise);
  return 0;
}

// Returns 1 on success and offline, 0 on failure, the reverse of the firmware functions, where 0
// is success. remote_name comes without a drive, which is put in front of it here. Each path after
// HardwareActionStart must reach HardwareActionEnd.
int RemoteExecute(const std::string& local_exe, const std::string& remote_name, int no_initialise) {
  if (OfflineMode.load() != 0) return 1;
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!UpdateImageLoad(local_exe, &bytes, &why)) {
    CommErrorLogBox("Copy EXECUTABLE Error\n" + why);
    return 0;
  }
  HardwareActionStart("Development Mode ... ", 1, 1);
  HardwareStatusText("\nCopying executable to Remote System ...    ");
  RemoteDisplayText("    Copying new \n     Executable");
  // Drive c: is tried only when d: fails, so the first attempt is quiet about a failed block.
  const bool sent = SendFileBytes(bytes, "d:\\" + remote_name, 5120, 1) != 0 ||
                    SendFileBytes(bytes, "c:\\" + remote_name, 5120, 0) != 0;
  if (!sent) {
    HardwareActionEnd();
    CommErrorLogBox("Copy EXECUTABLE Error");
    // Tells the controller that the copy failed. The reply is not looked at, since the result is 0
    // either way.
    CommandStart(kCopyFailed, 0);
    SendShort(kCopyFailed);
    SendCmd(1000, 2);
    CommandEnd();
    return 0;
  }
  ConnectTimeoutOff off;
  CommandStart(kRestart, 0);
  SendShort(kRestart);
  SendCmd(10000, 2);
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  WaitWithMessages(500);
  // As with the firmware, the flags are cleared and the link is closed whether or not the
  // controller accepted the restart.
  SysInitFlagRmv(0x3FF0);
  CommandLinkClose(1);
  if (status != kStatusAccepted) {
    CommErrorLogBox("Development Mode Error!");
    HardwareActionEnd();
    return 0;
  }
  WaitWithMessages(500);
  PingWait(ControllerIpText().c_str(), kProgramWaitMs);
  HardwareActionEnd();
  // With no_initialise set the link stays closed on return; opening it again is up to the caller.
  if (no_initialise == 0) HardwareInit(0);
  return 1;
}

// The second argument is ignored; the function only frames FirmwareUpdateRun with the action
// display.
int FirmwareUpdateAction(int initialise_after, int) {
  HardwareActionStart("Updating FIRMWARE ... ", 0, 1);
  const int r = FirmwareUpdateRun(initialise_after);
  HardwareActionEnd();
  return r;
}

namespace {

// "firmwareupdate" (program false) and "exeupdate".
void UpdateCommand(bool program) {
  bool opened = false;
  if (!ServiceEstablish(&opened)) return;
  std::string why;
  if (DDE_HasWord("getversion") || DDE_HasWord("versionget")) {
    // Only the versions are reported; nothing is updated.
    FirmwareContext context;
    context.family = InstrumentFamily.load() != 0 ? 1 : 0;
    int type = -1;
    std::string image, exe;
    // Called for the reply it writes into DDE_Return; the result adds nothing to that, and type,
    // image and exe are dropped.
    FirmwareUpdateCtrlType(context, &type, &image, &exe);
  } else if (ClientNamesImage(&why)) {
    DDE_Return = why;
  } else {
    // Always asked at this computer, whatever the client sends: a box the
    // on-screen view shows to its user (headless: No).
    const char* question = program ? "Are you sure you want to Start Developement Mode?"
                                   : "Are you sure you want to update the FIRMWARE?";
    const int answer = platform::MessageBox(
        MainWindowHandle.load(), question, "D.R.U.X",
        platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbDefButton2, false);
    if (answer != IDYES) {
      DDE_Return = program ? "Error: The program update was not confirmed."
                           : "Error: The firmware update was not confirmed.";
    } else {
      // Set beforehand as a marker: if the update fails and the reply is still "OK", the general
      // error replaces it, while a more exact text written on the way is kept.
      DDE_Return = "OK";
      // The word "init" is turned round, because RemoteExeUpdate takes a flag against
      // initialising. For the firmware, any nonzero first argument asks for the whole
      // initialisation afterwards.
      const int r =
          program ? RemoteExeUpdate(DDE_HasWord("init") ? 0 : 1) : FirmwareUpdateAction(6, 0);
      if (r != 0 && DDE_Return == "OK")
        DDE_Return =
            StrPrintf("Error: The %s update failed (%d).", program ? "program" : "firmware", r);
    }
  }
  // A link this command opened is closed again, unless the update ended in
  // a whole initialisation.
  ServiceHandBack(opened && SysInitFlagsHave(0x3FFF) == 0);
}

// Adapter without state of its own: each override passes its arguments to a free function.
class HardwareService final : public HardwareTop {
 public:
  int FirmwareUpdateRun(int initialise_after) override {
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end.
    return ::FirmwareUpdateRun(initialise_after);
  }
  int ControllerProgramUpdateRun(int no_initialise) override {
    return RemoteExeUpdate(no_initialise);
  }
  int IoPortDump(std::string& text, int switch_count, int group) override {
    return ::IoPortDump(text, switch_count, group);
  }
  bool SaveDeltaOffsetsAsSystem(const WindowEffects_Class& options) override {
    // Turns the 0 or -1 of DeltaOffsetsSave into true or false.
    return DeltaOffsetsSave(options) == 0;
  }
};

}  // namespace

void DDE_FirmwareUpdate() { UpdateCommand(false); }
void DDE_ExeUpdate() { UpdateCommand(true); }

// The one instance is built on the first call and lives until the program ends, so callers may
// keep the reference but must not delete the object.
HardwarePort& HardwareServiceOwner() {
  static HardwareService owner;
  return owner;
}
