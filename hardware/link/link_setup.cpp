/*
 * Brings the controller link up and down and keeps the communication log. CommandLinkStart chooses
 * the link specification and hands it to HardDLLInit, which loads and configures the library,
 * turns the specification into a connection string, opens it and then runs the version checks. The
 * library is held in one shared pointer, and its presence tells the other functions that a link
 * can be used. An earlier link has to be closed before a new one is loaded. Steps report failure
 * by negative codes, which the start functions pass on.
 */
#include "hardware/link/link_setup.h"

#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/version.h"
#include "hardware/link/comm_library.h"
#include "hardware/link/comm_transport.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/versions.h"
#include "platform/net/tcp_socket.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

std::atomic<int> LinkSetupBegun{0};
std::atomic<int> RemoteLink{0};
std::atomic<int> LinkType{0};
std::atomic<int> CommLibraryVersion{1001};
std::atomic<int> ConnectTimeoutEnabled{1};
std::atomic<int> ControllerLinkPort{0};
std::atomic<int> HardVer6252{0};
std::atomic<int> HardVer6257{0};
std::atomic<int> HardVer6258{0};

namespace {

std::mutex g_text_mutex;
std::string g_controller_ip;
// Guards the pointer only, not calls into the library.
std::mutex g_library_mutex;
std::shared_ptr<CommLibrary> g_library;
// One writer at a time; the file itself is opened for appending per line.
std::mutex g_comm_log_mutex;

constexpr const char* kNotInitialized = "Hardware NOT Initialized";

std::string LinkSetupLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(std::string text) {
  TrimSpaces(text);
  return text;
}

}  // namespace

// Hands out a shared copy, so a caller that took it before an unload can finish its call on a live
// object.
std::shared_ptr<CommLibrary> CommLibraryLoaded() {
  std::lock_guard<std::mutex> guard(g_library_mutex);
  return g_library;
}

void CommLibrarySet(std::shared_ptr<CommLibrary> library) {
  std::lock_guard<std::mutex> guard(g_library_mutex);
  g_library = std::move(library);
}

std::string ControllerIpText() {
  std::lock_guard<std::mutex> guard(g_text_mutex);
  return g_controller_ip;
}

void ControllerIpTextSet(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_text_mutex);
  // Keeps at most the first 40 characters.
  g_controller_ip = text.substr(0, 40);
}

void CommLogWrite(const std::string& text, int without_time_stamp) {
  std::string line;
  if (!without_time_stamp) {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm t{};
    ::localtime_r(&tv.tv_sec, &t);
    line =
        StrPrintf("%02i/%02i/%02i %2i:%02i:%02i:%03i  ", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  }
  // Line breaks inside the text become spaces, so each call adds exactly one line to the log.
  for (char c : text) line += c == '\n' ? ' ' : c;
  line += "\r\n";
  const std::string path = platform::ProgramFolder() + "druxcm32.log";
  std::lock_guard<std::mutex> guard(g_comm_log_mutex);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    // Taken at once, because formatting the message or showing the box may change errno.
    const int code = errno;
    ShowErrorBoxFlagS(StrPrintf("Could not open log file #1 \n<%s>  Error #%X", path.c_str(), code),
                      0);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

void CommErrorLog(const std::string& text) {
  CommLogWrite(SingleLineTextS(text), 0);
  ShowErrorBoxLoggedS(text);
}

void CommErrorLogBox(const std::string& text) {
  CommLogWrite(SingleLineTextS(text), 0);
  ShowErrorBoxS(text);
}

void CommErrorLogString(const std::string& text) { CommErrorLog(text); }

std::string FormatSystemError(int code) { return std::strerror(code); }

// Drops the link's flags first and then this module's reference; the object itself goes when the
// last caller holding a copy lets go. The argument has no effect.
int HardDLLUnload(int /*free_library*/) {
  SysInitFlagRmv(kSysInitLinkBits);
  CommLibrarySet(nullptr);
  return 0;
}

int HardDLLLoad() {
  std::shared_ptr<CommLibrary> library = MakeBuiltInCommLibrary();
  if (!library) {
    CommErrorLogString(StrPrintf("Could Not Load %s.\nError#%d=<%s>", kCommLibraryName, ENOENT,
                                 FormatSystemError(ENOENT).c_str()));
    return -1;
  }
  CommLibrarySet(std::move(library));
  // Set only once the library is stored, since HardDLLSetup relies on bit 0 of these flags as
  // proof of a load.
  SysInitFlagAdd(0x0009);
  return 0;
}

// Returns 0 when the library may be used, -128 when it is not loaded, and -4 when it is too old,
// in which case it has been unloaded again.
int HardDLLSetup() {
  ControllerIpTextSet("");
  // Bit 0 counts only while the use mask asks for it; the library pointer is checked separately
  // below.
  if ((SysInitUseMask.load() & 1u) != 0 && (SysInitFlags.load() & 1u) == 0) return -128;
  std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
  if (!library) return -128;
  library->DLLMode(4, 0, 0);
  // These defaults stand for fields the key does not supply, because the scan leaves unread
  // entries alone.
  int a[4] = {0, 0, 1, 0};
  const bool multichannel = InstrumentFamily.load() == 1;
  const std::string key = HardwareCnfGet("Hardware", "DLLSetup", "");
  if (!key.empty()) {
    // A key carrying this trailing remark is the one written below for the multichannel family.
    // Another family does not read its numbers and goes on with 0 0 1 0.
    if (!multichannel &&
        key.find(";resetmode DebugDlg DebugLog SendWaitTime") != std::string::npos) {
      HardwareCnfPut("Hardware", "DLLSetup", nullptr);
    } else {
      // The %i conversion also takes hexadecimal and octal, so "010" reads as 8. The scan ends at
      // the remark's semicolon.
      std::sscanf(key.c_str(), "%i %i %i %i ", &a[0], &a[1], &a[2], &a[3]);
      if (!multichannel) a[3] = 0;
    }
  } else if (multichannel) {
    HardwareCnfPut("Hardware", "DLLSetup", "0 0 1 1  ;resetmode DebugDlg DebugLog SendWaitTime");
    // Brings the array in line with the text just written, 0 0 1 1; the first three already agree.
    a[3] = 1;
  }
  int version = library->DLLSetup(a[0], a[1], a[2], a[3]);
  // Both answers are treated as version 1001, which is below 2002 and so ends in the unload and -4
  // below.
  if (version == 1 || version == -1) version = 1001;
  CommLibraryVersion = version;
  if (version == 2002) return 0;
  // The last argument puts a literal "%s" back into the result, so head is itself a format that
  // the two messages below complete.
  const std::string head = StrPrintf(
      "The hardware communication software\"%s\" version %4.3f and ZOLTA32 version %s are %s",
      kCommLibraryName, version * 0.001, ProgramVersion, "%s");
  // A newer library only brings a warning and the set-up goes on; an older one is refused.
  if (version > 2002) {
    ShowErrorBoxLoggedFlagS(
        StrPrintfFormat(head.c_str(),
                        "incompatible.\nYour system may not operate properly, Please "
                        "contact Brindel Co. for assistance."),
        1);
    return 0;
  }
  ShowErrorBoxLoggedFlagS(
      StrPrintfFormat(head.c_str(),
                      "incompatible.\nYour system will not operate properly, Please "
                      "contact Brindel Co. for assistance."),
      1);
  HardwareStatusText(kNotInitialized);
  HardDLLUnload(1);
  return -4;
}

namespace {

// Four decimal numbers 0..255 separated by dots (leading zeros allowed and
// read as decimal); false otherwise.
bool DecimalIpv4(const std::string& text, int out[4]) {
  int part = 0;
  int digits = 0;
  long value = 0;
  // Runs one step past the end and treats that step as a dot, so the last number is stored by the
  // same branch as the others.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '.';
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      // Checking at each digit keeps value small however long the text is.
      if (++digits > 3 || value > 255) return false;
    } else if (c == '.' && digits > 0 && part < 4) {
      out[part++] = static_cast<int>(value);
      value = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  return part == 4;
}

}  // namespace

// Builds the connection string and sets RemoteLink and LinkType. Returns 0, or a negative code:
// -256 without a loaded library, kLinkSpecUnusable for a TCP specification without a usable port,
// -8 for the local library. The last two also unload the library.
int HardConnectString(const std::string& link_spec, int* type_out, std::string* string_out) {
  if ((SysInitUseMask.load() & 1u) != 0 && (SysInitFlags.load() & 1u) == 0) return -256;
  const std::string spec = LinkSetupLower(link_spec);
  char word[256] = {};
  std::string connect;
  int type = 0;
  const long timeout_or_zero_default = 30000;
  // The words are searched anywhere in the lower-cased text, so the order of these tests decides
  // when more than one occurs.
  if (spec.find("yes") != std::string::npos) {
    int port = 2;
    long baud = 9600, timeout = timeout_or_zero_default;
    // Fields left out keep their defaults: "yes 3" gives "COM3:9600-30000", or "COM3:9600-0" while
    // the time-out is disabled.
    std::sscanf(spec.c_str(), "%255s %d %ld %ld", word, &port, &baud, &timeout);
    connect = StrPrintf("COM%d:%ld-%ld", port, baud, ConnectTimeoutEnabled.load() ? timeout : 0L);
    type = 1;
  } else if (spec.find("os2") != std::string::npos) {
    int port = 2;
    long baud = 9600;
    std::sscanf(spec.c_str(), "%255s %d %ld", word, &port, &baud);
    // The time-out is fixed here, unlike in the other two forms: "os2 1 19200" ends in
    // "COM1:19200-30000".
    connect = StrPrintf("%srs232ctr.dll~COM%d:%ld-%ld", platform::ProgramFolder().c_str(), port,
                        baud, 30000L);
    type = 2;
  } else if (spec.find("tcp") != std::string::npos) {
    char address[256] = {};
    int port = -1;
    long timeout = timeout_or_zero_default;
    const int fields =
        std::sscanf(spec.c_str(), "%255s %255s %d %ld", word, address, &port, &timeout);
    // Word, address and port are all required, and only the time-out may be left out: "tcp host
    // 5000" gives "host:5000-30000".
    if (fields < 3 || port <= 0 || port > 65535) {
      ShowErrorBoxLoggedS(
          StrPrintf("The link specification \"%s\" names no port.", link_spec.c_str()));
      HardwareStatusText(kNotInitialized);
      HardDLLUnload(1);
      return kLinkSpecUnusable;
    }
    const long t = ConnectTimeoutEnabled.load() ? timeout : 0L;
    const std::string local = HardwareCnfGet("Hardware", "LocalAddress", "");
    connect = local.empty() ? StrPrintf("%s:%d-%ld", address, port, t)
                            : StrPrintf("%s:%d-%ld::%s", address, port, t, local.c_str());
    int ip[4];
    // A host name is not resolved here; it skips this block, and the address text stays empty as
    // HardDLLSetup left it.
    if (DecimalIpv4(address, ip)) {
      ControllerIpTextSet(StrPrintf("%03i.%03i.%03i.%03i", ip[0], ip[1], ip[2], ip[3]));
      ControllerLinkPort = port;
      HardwareStatusText(StrPrintf("\nIP Address = %s    ", ControllerIpText().c_str()));
    }
    type = 3;
  }
  RemoteLink = type != 0 ? 1 : 0;
  LinkType = type;
  if (type == 0) {
    // The local controller library runs inside a Windows process only:
    // there is none here, and nothing is unpacked for it.
    const std::string path =
        platform::ProgramFolder() + (InstrumentFamily.load() == 1 ? "tqqctrl.dll" : "druxctrl.dll");
    // The outputs are filled even though the call fails, so a caller can still see which path was
    // meant.
    if (type_out) *type_out = 0;
    if (string_out) *string_out = path;
    ShowErrorBoxLoggedS(
        StrPrintf("Could not find \"%s\".\nHardware will NOT be intialized.", path.c_str()));
    HardwareStatusText(kNotInitialized);
    HardDLLUnload(1);
    return -8;
  }
  if (type_out) *type_out = type;
  if (string_out) *string_out = connect;
  return 0;
}

// Returns 0 or the negative code of the step that failed. A failure in the version checks returns
// with the library still loaded and the connection open.
int HardDLLInit(int skip_version_check, const std::string& link_spec, int version_check) {
  CommandBuffersFree();
  CommandBuffersReserve(kLinkStartCapacity);
  SysInitUseMask = kSysInitStartMask;
  if (OfflineMode.load() != 0) {
    // Offline, the link's flags are set without a library, so checks on those flags pass while
    // CommLibraryLoaded can still be null.
    SysInitFlagAdd(kSysInitLinkBits);
    return 0;
  }
  // Running commands finish before the old link is closed. If a library is still held after that,
  // loading another would replace it without closing its connection, hence the -2048.
  CommandWaitIdle(0);
  CommandLinkClose(1);
  if (CommLibraryLoaded()) {
    CommErrorLogBox(StrPrintf("Could not unload %s prior to reloading.\nError#", kCommLibraryName));
    return -2048;
  }
  // Set before the first step that can fail, and it stays set after a failure until the link is
  // closed.
  LinkSetupBegun = 1;
  if (int r = HardDLLLoad(); r != 0) return r;
  if (int r = HardDLLSetup(); r < 0) return r;
  int type = 0;
  std::string connect;
  if (int r = HardConnectString(link_spec, &type, &connect); r < 0) return r;
  std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
  // Only the answer 1 counts as an open connection.
  if (!library || library->HardComInit(connect.c_str(), type) != 1) {
    CommErrorLog("HardComInit failure.  Hardware NOT intialized.");
    HardwareStatusText(kNotInitialized);
    HardDLLUnload(1);
    return -4096;
  }
  // Commands are let through only now that the connection is open; CommandLinkClose locks them
  // again.
  CmdLinkLocked = 0;
  // The keep-alive thread starts inside this block too, so skipping the version check also leaves
  // the link without it.
  if (version_check && !skip_version_check) {
    int r = FirmwareUpdate();
    if (r < 0) return r;
    if (RemoteLink.load() == 0) {
      SysInitUseMask &= ~0x0004u;
    } else {
      r = RemoteCheckThreadStart();
      if (r < 0) return r;
    }
  }
  return 0;
}

int CommandLinkStart(int skip_version_check) {
  std::string spec = HardwareCnfGet("Hardware", "remote", "no");
  int version_check = 1;
  if (DDE_mode.load() != 0) {
    std::string asked;
    if (DDE_GetStringCase(asked, "remote=")) {
      const std::string wanted = LinkSetupLower(Trimmed(asked));
      LogMessageS(
          StrPrintf("CommandLinkStart: remote=%s asked by a remote command", wanted.c_str()));
      char word[64] = {}, address[256] = {};
      // Both a word containing "tcp" and an address must be present, so a serial specification
      // cannot pass as loopback.
      const bool loopback = std::sscanf(wanted.c_str(), "%63s %255s", word, address) == 2 &&
                            std::strstr(word, "tcp") != nullptr &&
                            platform::net::IsLoopbackAddress(address);
      // Both sides are trimmed and lower-cased, so case and outer spaces do not make a configured
      // link look different; spacing between the fields does.
      if (wanted != LinkSetupLower(Trimmed(spec)) && !loopback) {
        ShowErrorBoxS(
            StrPrintf("remote=%s is refused: a remote command may only name the configured link "
                      "([Hardware] remote) or a loopback address",
                      wanted.c_str()));
        // Leaves before HardDLLInit, so a link that is already open is not disturbed.
        return kLinkSpecRefused;
      }
      spec = wanted;
    }
    std::string check;
    if (DDE_GetString(check, "versioncheck=") && LinkSetupLower(Trimmed(check)) == "no") {
      LogMessageS("CommandLinkStart: versioncheck=no asked by a remote command");
      version_check = 0;
    }
  }
  const int result = HardDLLInit(skip_version_check, spec, version_check);
  // Has to come before the feature flags below, which are worked out from this version record.
  if (OfflineMode.load() != 0) VersionInfoOffline(VersionInfoGlobal());
  const int used = VersionInfoGlobal().remote_hardware_use;
  // The flags are cumulative: 6257 gives 1, 1, 0. They are set whatever the result of the start
  // was.
  HardVer6252 = used >= 6252 ? 1 : 0;
  HardVer6257 = used >= 6257 ? 1 : 0;
  HardVer6258 = used >= 6258 ? 1 : 0;
  return result;
}

int EstablishLink(int skip_version_check) {
  // Held to the end of the function, so the action also ends when the start fails.
  HardwareAction action("Establishing Communication Link ...   ", 0, 1);
  return CommandLinkStart(skip_version_check);
}

// Does nothing offline, and the result is 1 in either case.
int CommandLinkClose(int free_library) {
  if (OfflineMode.load() != 0) return 1;
  if (std::shared_ptr<CommLibrary> library = CommLibraryLoaded()) {
    // The order matters: commands drain, new ones are locked out, and the keep-alive thread stops
    // before the connection it watches is closed and the library released.
    CommandWaitIdle(0);
    CmdLinkLocked = 1;
    RemoteCheckThreadStop();
    library->HardComDeInit();
    HardDLLUnload(free_library);
  }
  LinkSetupBegun = 0;
  return 1;
}

int ControlComStatusGet(std::string& text) {
  std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
  if (!library) return 1;
  // The status call is bracketed like a command, and CommandEnd has to follow on the way out.
  // Without a library the result is 1.
  CommandStart(0xFFFF, -1);
  const int result = library->ControlComStatus(text);
  CommandEnd();
  return result;
}

namespace {
// File of the recording that a new link should continue; empty means there is nothing to resume.
std::string g_script_file;
}

// Every outcome is reported through DDE_Return. The word "end" is looked for first and wins over
// "start" and "append".
void DDE_ScriptRecord() {
  std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
  if (!library) {
    DDE_Return = "Error:  ScriptRecord is not a valid entry point address.";
    return;
  }
  if (!SysInitFlagsHave(0x3FFF)) {
    DDE_Return = "Error:  Hardware is NOT Initialized!";
    return;
  }
  if (DDE_HasWord("end")) {
    library->ScriptRecord("", 0);
    g_script_file.clear();
    DDE_Return = "Record Ended";
    return;
  }
  std::string file;
  // Append gives 2 and start gives 1; "append" wins when both are present, and 0 leads to the
  // parameter error.
  const int mode = DDE_HasWord("append") ? 2 : (DDE_HasWord("start") ? 1 : 0);
  if (mode != 0 && DDE_GetStringCase(file, "file=") && !Trimmed(file).empty()) {
    // Named as every remote command names a file: relative to the current
    // folder, within a confinement in force; the library never writes
    // through a symbolic link.
    const std::string path = RemoteFilePath(Trimmed(file));
    std::string why;
    if (!RemoteWriteAllowed(path, why)) {
      g_script_file.clear();
      DDE_Return = "Error: " + why;
      return;
    }
    // Zero means success here, and only then is the path kept for ScriptRecordResume.
    if (library->ScriptRecord(path.c_str(), mode) == 0) {
      g_script_file = path;
      DDE_Return = StrPrintf("Record Started in %s.", Trimmed(file).c_str());
      return;
    }
  }
  g_script_file.clear();
  DDE_Return = "Error: Incorrect Parameters!";
}

void ScriptRecordResume() {
  std::shared_ptr<CommLibrary> library = CommLibraryLoaded();
  // Mode 2 appends, so what was recorded before the link was set up again is kept.
  if (library && !g_script_file.empty()) library->ScriptRecord(g_script_file.c_str(), 2);
}

void ResetLinkSetup() {
  // The keep-alive thread is stopped first, so it is not left running while the connection is
  // closed and the library released.
  RemoteCheckThreadStop();
  if (std::shared_ptr<CommLibrary> library = CommLibraryLoaded()) library->HardComDeInit();
  CommLibrarySet(nullptr);
  LinkSetupBegun = 0;
  RemoteLink = 0;
  LinkType = 0;
  CommLibraryVersion = 1001;
  ConnectTimeoutEnabled = 1;
  HardVer6252 = HardVer6257 = HardVer6258 = 0;
  ControllerIpTextSet("");
  ControllerLinkPort = 0;
  g_script_file.clear();
}
