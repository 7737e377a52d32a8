/*
 * Assembles the system information text by appending titled sections to one string that the caller
 * owns, in a local and a remote form. Both public builders replace whatever the string held, then
 * pass it through the same section helpers, so each helper sees the length used so far. The local
 * form appends its fixed sections whole and trims only the logs, dropping their oldest lines. The
 * remote form trims the configuration keys from the end and then, if still too long, the whole
 * text. Building either form briefly changes DL_Update and runs two empty hardware actions, so it
 * is not a pure read.
 */
#include "hardware/link/top/system_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/versions.h"
#include "platform/paths.h"

namespace {

constexpr int kReportRemoteLimit = 28000;

// The sections of hardware.cnf that the link and the device start-up read;
// the remote form gives their keys and no other.
constexpr const char* kReportRemoteSections[] = {"hardware", "version", "firmware", "motors",
                                                 "simulation"};
// Key names no report sent away may carry, whatever their section.
constexpr const char* kReportSecretWords[] = {"pass",       "pwd",    "secret",  "token",
                                              "credential", "apikey", "api_key", "private"};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// plain char can hold for non-ASCII letters.
std::string ReportLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Text of nothing but blanks gives "", so callers can test a blank line with empty().
std::string ReportTrim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void ReportAbout(std::string& text, bool with_paths) {
  std::string first, os, paths;
  VersionInfoText(first, os, paths);
  text += "***** About Box: \n";
  text += first + "\n" + os;
  if (with_paths) text += paths;
  text += kReportRow;
}

// When the check on the low 14 start-up bits gives 0, the section is left out whole, heading and
// row included. Versions are held in thousandths, so 6256 prints as 6.256.
void ReportVersions(std::string& text) {
  if (SysInitFlagsHave(0x3FFF) == 0) return;
  const VersionInfo& v = VersionInfoGlobal();
  text += "***** Hardware Version Info: \n";
  text +=
      StrPrintf("ZOLTA32: hardware=[%5.3f-%5.3f], interface=[%5.3f-%5.3f], motor=[%5.3f-%5.3f]\n",
                v.hardware_min * 0.001, v.hardware_max * 0.001, v.common_min * 0.001,
                v.common_max * 0.001, v.motor_min * 0.001, v.motor_max * 0.001);
  text += StrPrintf("%s: hardware=[%5.3f-%5.3f], interface=[%5.3f-%5.3f], motor=[%5.3f-%5.3f]\n",
                    CtrlBoxName(CtrlBoxType), v.remote_hardware_min * 0.001,
                    v.remote_hardware_max * 0.001, v.remote_common_min * 0.001,
                    v.remote_common_max * 0.001, v.remote_motor_min * 0.001,
                    v.remote_motor_max * 0.001);
  text += kReportRow;
}

// The status rebuilt in its detailed form (the status-update diagnostic
// switch on for one empty action), then rebuilt again as it was.
void ReportStatus(std::string& text) {
  text += "***** Enhanced Hardware Window Display: \n";
  text += "\n";
  const int kept = DL_Update.load();
  DL_Update = 1;
  HardwareActionStart("DDE", 0, 0);
  HardwareActionEnd();
  // The text has to be fetched here, between the two actions; the second one rebuilds the status
  // with the restored switch and the detail is gone.
  text += HardwareStatusTextGet();
  DL_Update = kept;
  HardwareActionStart("DDE", 0, 0);
  HardwareActionEnd();
  text += kReportRow;
}

// The lines of text from the first line start at which the report plus the
// text fits in room; "" when none does.
std::string ReportTailThatFits(const std::string& report, std::string tail, int room) {
  // Each pass drops one whole line from the front, so the newest lines survive. With a report of
  // 90 characters, room 95 and the tail "aaaa\nbbb\n" (9), 99 is too long; without "aaaa\n" the
  // sum is 94 and "bbb\n" stays.
  while (!tail.empty() && static_cast<long>(report.size() + tail.size()) > room) {
    const std::size_t nl = tail.find('\n');
    if (nl == std::string::npos) return "";
    tail.erase(0, nl + 1);
  }
  return tail;
}

void ReportLogTail(std::string& text, const char* heading, const std::string& tail, int limit) {
  text += heading;
  // The 100 characters held back leave space for the extra newline and the closing row.
  if (limit - 100 > 0 && !tail.empty()) {
    const std::string fit = ReportTailThatFits(text, tail, limit - 100);
    if (!fit.empty()) text += fit + "\n";
  }
  text += kReportRow;
}

// Matches a word anywhere in the key, in any letter case: "DbPassword" is withheld for "pass", and
// so would be "Bypass".
bool ReportSecretKey(const std::string& key) {
  const std::string k = ReportLower(key);
  for (const char* w : kReportSecretWords)
    if (k.find(w) != std::string::npos) return true;
  return false;
}

// The listed sections' key lines of hardware.cnf.
std::string ReportListedKeys() {
  std::FILE* f = platform::OpenFile(HardwareCnfPath(), "rt");
  if (f == nullptr) return "";
  std::string out, line;
  bool listed = false;
  char buf[2600];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    line = ReportTrim(buf);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::size_t end = line.find(']');
      // For "[ Motors ]" the name becomes "motors", as the list spells it. If the closing bracket
      // is missing, the rest of the line is taken as the name.
      const std::string name = ReportLower(
          ReportTrim(line.substr(1, end == std::string::npos ? std::string::npos : end - 1)));
      listed = std::find(std::begin(kReportRemoteSections), std::end(kReportRemoteSections),
                         name) != std::end(kReportRemoteSections);
      if (listed) out += line + "\n";
      continue;
    }
    const std::size_t eq = line.find('=');
    // Drops lines outside a listed section, lines without "=", and keys with a secret word. Only
    // the part before "=" is tested, not the value.
    if (!listed || eq == std::string::npos || ReportSecretKey(line.substr(0, eq))) continue;
    out += line + "\n";
  }
  std::fclose(f);
  return out;
}

}  // namespace

void SystemInfoReport(std::string& text, int limit) {
  text = TimeString24() + "\n";
  ReportAbout(text, true);
  ReportVersions(text);
  ReportStatus(text);
  text += StrPrintf("***** %s: \n", HardwareCnfPath().c_str());
  HardwareCnfDump(&text);
  text += kReportRow;
  // At a limit of 100 or less neither log is read, yet both headings and their rows still appear.
  ReportLogTail(text, "***** DruxCM32 Log:\n", limit - 100 > 0 ? ReadCommLogTail(5999) : "", limit);
  ReportLogTail(text, "***** Current Log:\n", limit - 100 > 0 ? ReadCurrentLogHead() : "", limit);
}

void SystemInfoReportRemote(std::string& text, int limit) {
  text = TimeString24() + "\n";
  ReportAbout(text, false);
  ReportVersions(text);
  text += "***** Diagnostic Switches: \n";
  text += StrPrintf(
      "DL_Update=%d, DL_Calib=%d, DL_Acquire=%d, DL_Align=%d, DL_Mono=%d, DL_Meas=%d, DL_Fit=%d, "
      "DL_File=%d, DL_Gen=%d, DL_Exp=%d, DL_Model=%d, SysInitFlags=0x%04x\n",
      DL_Update.load(), DL_Calib.load(), DL_Acquire.load(), DL_Align.load(), DL_Mono.load(),
      DL_Meas.load(), DL_Fit.load(), DL_File.load(), DL_Gen.load(), DL_Exp.load(), DL_Model.load(),
      static_cast<unsigned>(SysInitFlags.load()));
  text += kReportRow;
  ReportStatus(text);
  // The configuration last: what does not fit is cut at a line start, and
  // the section still ends with its row.
  text += "***** hardware.cnf (the hardware's sections): \n";
  const std::string keys = ReportListedKeys();
  // The sum is signed because the text may already exceed the limit; an unsigned subtraction would
  // wrap to a huge room.
  const long room = static_cast<long>(limit) - static_cast<long>(text.size()) -
                    static_cast<long>(std::char_traits<char>::length(kReportRow));
  if (room > 0) {
    // The cut may fall inside a line, so the part is shortened to just after its last newline.
    // With room 6, "a=1\nbb=2\n" becomes "a=1\nbb" and then "a=1\n"; a first line that does not
    // fit leaves nothing.
    std::string part = keys.substr(0, static_cast<std::size_t>(room));
    if (part.size() < keys.size())
      part.erase(part.rfind('\n') == std::string::npos ? 0 : part.rfind('\n') + 1);
    text += part;
  }
  text += kReportRow;
  // Fixed sections beyond the limit (a status that grew without bound) are
  // cut the same way: at a line start, then the row.
  const std::size_t rowLen = std::char_traits<char>::length(kReportRow);
  // The second test keeps the unsigned subtraction below from wrapping when the limit is smaller
  // than the row.
  if (static_cast<long>(text.size()) > limit && static_cast<std::size_t>(limit) > rowLen) {
    text.resize(static_cast<std::size_t>(limit) - rowLen);
    const std::size_t nl = text.rfind('\n');
    text.resize(nl == std::string::npos ? 0 : nl + 1);
    text += kReportRow;
  }
}

void DDE_GetDebugStuff() { SystemInfoReportRemote(DDE_Return, kReportRemoteLimit); }

void DDE_LogHardwareCnf() { HardwareCnfDump(nullptr); }
