// The log files in the program folder. Every entry opens its file for
// appending, writes, and closes it again, so a crash loses nothing written
// and other programs can read the logs at any time. Entries are "<time>
// <text>" with the 24-character local time and two blanks, or "<text>"
// without a stamp, each ended by its line end. The current log is trimmed before every entry so that it
// stays near 31,000 bytes; the main log grows without bound. Entries from
// several threads are serialised, each lands whole.
#pragma once
#include <string>

// Appends to the current log and the main log; with no_stamp non-zero
// without the time stamp.
void LogMessageEx(const char* text, int no_stamp);
void LogMessage(const char* text);
void LogMessageS(const std::string& text);
void LogMessageFlagS(const std::string& text, int no_stamp);

// The diagnose log; the time stamp only when stamp is exactly 1.
void LogDiagnoseEx(const char* text, int stamp);
void LogDiagnose(const char* text);
void LogDiagnoseS(const std::string& text);
void LogDiagnoseFlagS(const std::string& text, int stamp);

// The memory log (tracked allocations), the grating log and the calibration
// log "cal<name>.log"; the time stamp when stamp is 1.
void LogMemory(const char* text, int stamp);
void LogDiffGrating(const char* text, int stamp);
void LogCal(const char* text, int stamp, const char* name);

// Keeps "current.log" short: when its last 35,999 bytes hold more than
// 31,000, the file is rewritten with its newest 28,000 to 30,500 bytes,
// starting after a line feed.
void LogTrimCurrent();

// Copies "hardware.cnf" line by line into the current log (buffer null), or
// appends its lines, each with a line feed, to the buffer.
void HardwareCnfDump(std::string* buffer);

// The first 32,999 bytes of "current.log" ("" when missing).
std::string ReadCurrentLogHead();
// The last room - 1 bytes of the communication library's log "druxcm32.log"
// ("" when missing).
std::string ReadCommLogTail(int room);
// "ZOLTA=<version>".
std::string VersionKeyText();

// The 24-character local time text into a buffer (25 bytes) or a string.
void TimeStamp24Copy(char* buffer);
void TimeStamp24S(std::string& out);
// A copy with every CR and LF replaced by a blank, held until the calling
// thread's next call; null for a null text.
const char* SingleLineText(const char* text);
std::string SingleLineTextS(const std::string& text);
// Text from outside (a remote client, a file) made safe for one log line:
// line ends, tabs and other control characters are written as \r, \n, \t
// or \xNN, so that the text can never start a line of its own.
std::string LogSafeText(const std::string& text);

// The reporting operations of the least-squares fitter base.
void HookReportError(const std::string& text);
void HookReportMessage(const std::string& text);
void HookReportDiagnoseLevel(const std::string& text, int stamp);
void HookReportDiagnose(const std::string& text);

// The main log's file name in the program folder (preset "zolta.log").
extern std::string MainLogName;

// Installs the box logger of the headless message-box responder: every box
// answered without a display is written to the log. The message boxes
// install it on their first use; start-up may install it earlier.
void InstallBoxLogger();

// Restores the main log name (tests).
void ResetLogState();
