#include "core/log.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <new>
#include <vector>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/version.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

std::string MainLogName = "zolta.log";

namespace {

// One entry at a time, from every thread, so that entries land whole and the
// trim never races an append. Failure boxes are shown after the lock is
// released: a box may wait for the UI thread, which may itself be logging.
std::recursive_mutex g_log_lock;

// Set while a log routine reports its own failure, so the box logger does not
// try to log that box into the log that just failed.
thread_local int t_reporting_log_failure = 0;

constexpr long kTrimRead = 35999;
constexpr long kTrimAbove = 31000;
constexpr long kTrimSearchFrom = 30500;
constexpr long kTrimSearchTo = 28000;

std::string FolderFile(const char* name) { return platform::ProgramFolder() + name; }

// Every entry ends with its line end, so that a log read while the program
// runs never has a half line at its end.
std::string FormatEntry(const std::string& time_text, const char* text, bool with_stamp) {
  if (text == nullptr) text = "";
  return with_stamp ? time_text + "  " + text + "\n" : std::string(text) + "\n";
}

bool AppendToFile(const std::string& path, const std::string& entry) {
  // One open looks at the log's end and appends; a text stream, as the
  // program's files are written (each line feed goes out as CR LF).
  std::FILE* f = platform::OpenFile(path, "a+");
  if (f == nullptr) return false;
  // A log written by an older version ends without a line end: the new
  // entry starts on a line of its own.
  const bool start_line = std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n';
  std::fseek(f, 0, SEEK_END);
  if (start_line) std::fputc('\n', f);
  std::fwrite(entry.data(), 1, entry.size(), f);
  std::fclose(f);
  return true;
}

void ShowLogFailures(const std::vector<std::string>& failures) {
  for (const std::string& text : failures) {
    ++t_reporting_log_failure;
    ShowErrorBox(text.c_str());
    --t_reporting_log_failure;
  }
}

// The trim itself; the caller holds the lock. A failure text is added to
// failures; the append goes on regardless.
void TrimCurrentLocked(std::vector<std::string>& failures) {
  const std::string path = FolderFile("current.log");
  // Most entries find the log short: its size alone says so.
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(platform::ResolvePath(path), ec);
  if (!ec && length <= static_cast<std::uintmax_t>(kTrimAbove)) return;
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) {
    std::FILE* created = platform::OpenFile(path, "a");
    if (created == nullptr) {
      failures.emplace_back("Unable to check logfile size (#1a)");
      return;
    }
    std::fclose(created);
    f = platform::OpenFile(path, "rb");
    if (f == nullptr) {
      failures.emplace_back("Unable to check logfile size (#1b)");
      return;
    }
  }
  std::vector<char> buf;
  try {
    buf.resize(kTrimRead + 1);
  } catch (const std::bad_alloc&) {
    failures.emplace_back("Unable to check logfile size (#2)");
    std::fclose(f);
    return;
  }
  // The window is the END of the file: a log that has grown past the window
  // (another program appended, or the trim was skipped) must keep its newest
  // lines, not its oldest.
  long start = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > kTrimRead) start = size - kTrimRead;
  }
  std::fseek(f, start, SEEK_SET);
  const long n = static_cast<long>(std::fread(buf.data(), 1, kTrimRead, f));
  std::fclose(f);
  if (n <= kTrimAbove) return;
  long i = n - kTrimSearchFrom;
  while (i < n - kTrimSearchTo && buf[static_cast<std::size_t>(i)] != '\n') ++i;
  std::FILE* out = platform::OpenFile(path, "wb");
  if (out == nullptr) return;
  std::fwrite(buf.data() + i + 1, 1, static_cast<std::size_t>(n - i - 1), out);
  std::fclose(out);
}

// Appends one entry to a single log; failure_text is shown when it cannot be
// opened.
void AppendSingleLog(const std::string& path, const char* text, int stamp,
                     const std::string& failure_text) {
  bool ok;
  {
    std::lock_guard<std::recursive_mutex> guard(g_log_lock);
    ok = AppendToFile(path, FormatEntry(stamp == 1 ? TimeString24() : std::string(), text,
                                        stamp == 1));
  }
  if (!ok) ShowLogFailures({failure_text});
}

std::string ReadBytes(const std::string& path, bool from_end, long count) {
  if (count <= 0) return "";
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) return "";
  if (from_end && std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    std::fseek(f, size > count ? size - count : 0, SEEK_SET);
  }
  std::string out(static_cast<std::size_t>(count), '\0');
  out.resize(std::fread(out.data(), 1, out.size(), f));
  std::fclose(f);
  return out;
}

}  // namespace

void LogTrimCurrent() {
  std::vector<std::string> failures;
  {
    std::lock_guard<std::recursive_mutex> guard(g_log_lock);
    TrimCurrentLocked(failures);
  }
  ShowLogFailures(failures);
}

void LogMessageEx(const char* text, int no_stamp) {
  std::vector<std::string> failures;
  {
    std::lock_guard<std::recursive_mutex> guard(g_log_lock);
    TrimCurrentLocked(failures);
    const std::string entry = FormatEntry(TimeString24(), text, no_stamp == 0);
    const std::string current = FolderFile("current.log");
    if (!AppendToFile(current, entry)) {
      failures.push_back(StrPrintf("Could not open log file #1 \n<%s>", current.c_str()));
    } else {
      const std::string main_log = platform::ProgramFolder() + MainLogName;
      if (!AppendToFile(main_log, entry))
        failures.push_back(StrPrintf("Could not open log file #2 \n<%s>", main_log.c_str()));
    }
  }
  ShowLogFailures(failures);
}

void LogMessage(const char* text) { LogMessageEx(text, 0); }
void LogMessageS(const std::string& text) { LogMessageEx(text.c_str(), 0); }
void LogMessageFlagS(const std::string& text, int no_stamp) { LogMessageEx(text.c_str(), no_stamp); }

void LogDiagnoseEx(const char* text, int stamp) {
  AppendSingleLog(FolderFile("diagnose.log"), text, stamp, "Could not open log file #4");
}
void LogDiagnose(const char* text) { LogDiagnoseEx(text, 0); }
void LogDiagnoseS(const std::string& text) { LogDiagnoseEx(text.c_str(), 0); }
void LogDiagnoseFlagS(const std::string& text, int stamp) { LogDiagnoseEx(text.c_str(), stamp); }

void LogMemory(const char* text, int stamp) {
  AppendSingleLog(FolderFile("memory.log"), text, stamp, "Could not open log file #4");
}

void LogDiffGrating(const char* text, int stamp) {
  AppendSingleLog(FolderFile("diff-grating.log"), text, stamp, "Could not open diff-grating.log");
}

void LogCal(const char* text, int stamp, const char* name) {
  const std::string path =
      StrPrintf("%scal%s.log", platform::ProgramFolder().c_str(), name != nullptr ? name : "");
  AppendSingleLog(path, text, stamp, "Could not open log file #7");
}

void HardwareCnfDump(std::string* buffer) {
  const std::string path = HardwareCnfPath();
  std::FILE* f = platform::OpenFile(path, "rt");
  if (f == nullptr) {
    const std::string failure = StrPrintf("Could not open hardware.cnf file <%s>", path.c_str());
    if (buffer != nullptr)
      buffer->append(failure);
    else
      LogMessage(failure.c_str());
    return;
  }
  const std::string stars(50, '*');
  if (buffer == nullptr) {
    LogMessage("\n");
    LogMessage(stars.c_str());
    LogMessageS(StrPrintf("Start of HardWare.CNF <%s>", path.c_str()));
    LogMessage(stars.c_str());
  }
  std::string line;
  while (StrReadLine(line, 2500, f) != nullptr) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (buffer != nullptr) {
      buffer->append(line);
      buffer->push_back('\n');
    } else {
      LogMessage(line.c_str());
    }
  }
  std::fclose(f);
  if (buffer == nullptr) {
    LogMessage(stars.c_str());
    LogMessageS(StrPrintf("End of HardWare.CNF <%s>", path.c_str()));
    LogMessageS(stars + "\n");
  }
}

std::string ReadCurrentLogHead() { return ReadBytes(FolderFile("current.log"), false, 32999); }

std::string ReadCommLogTail(int room) {
  return ReadBytes(FolderFile("druxcm32.log"), true, static_cast<long>(room) - 1);
}

std::string VersionKeyText() { return StrPrintf("ZOLTA=%s", ProgramVersion); }

void TimeStamp24Copy(char* buffer) {
  if (buffer == nullptr) return;
  StrCopyToBuf(buffer, TimeString24());
}

void TimeStamp24S(std::string& out) { out = TimeString24(); }

const char* SingleLineText(const char* text) {
  if (text == nullptr) return nullptr;
  thread_local std::string held;
  held.assign(text);
  for (char& c : held)
    if (c == '\r' || c == '\n') c = ' ';
  return held.c_str();
}

std::string SingleLineTextS(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string LogSafeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += StrPrintf("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  return out;
}

void HookReportError(const std::string& text) { ShowErrorBoxS(text); }
void HookReportMessage(const std::string& text) { LogMessageS(text); }
void HookReportDiagnoseLevel(const std::string& text, int stamp) { LogDiagnoseFlagS(text, stamp); }
void HookReportDiagnose(const std::string& text) { LogDiagnoseS(text); }

void InstallBoxLogger() {
  platform::SetBoxLogger([](const platform::BoxRequest& box, int answer) {
    if (t_reporting_log_failure != 0) {
      // The log itself failed: say so where it can still be seen.
      std::fprintf(stderr, "%s: %s\n", box.title.c_str(), box.text.c_str());
      return;
    }
    // Box texts often carry names from outside (files, remote commands).
    LogMessageS(StrPrintf("Message box <%s>: %s [answered %d]", LogSafeText(box.title).c_str(),
                          LogSafeText(SingleLineTextS(box.text)).c_str(), answer));
  });
}

void ResetLogState() { MainLogName = "zolta.log"; }
