/*
 * Reads and writes two INI files through the platform's profile calls. Configuration access goes
 * through HardwareCnfGet and HardwareCnfPut, which ask HardwareCnfPath for the file on each call,
 * so a path set later applies from the next access. Each settings helper looks at the exchange
 * direction and either writes the caller's variables or fills them, so one list of calls serves
 * both loading and saving. The direction and SettingsFilePath must therefore be set before the
 * helpers run.
 */
#include "core/profile_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "core/profile_path.h"
#include "core/settings_target.h"
#include "core/str_utils.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

std::atomic<int> HardwareCnfTrace{0};

namespace {

// Guards g_hardware_cnf_path, where an empty string means not formed yet.
std::mutex g_path_lock;
std::string g_hardware_cnf_path;

constexpr std::size_t kCnfRoom = 3000;
// Stands for "key absent" in HardwareCnfPutIfMissing. It must not end in a blank, since
// HardwareCnfGet trims the default and the comparison would then fail.
constexpr const char* kMissingMarker = "zzz Test Profile String qqq 12345";

std::string SettingsRead(const char* section, const char* key, const char* def,
                         std::size_t room) {
  return platform::ProfileGet(section, key, def != nullptr ? def : "", SettingsFilePath, room);
}

void SettingsWrite(const char* section, const char* key, const std::string& value) {
  platform::ProfileWriteString(section, key, value.c_str(), SettingsFilePath);
}

// Any non-zero direction counts as writing.
bool Writing() { return SettingsDirection.load() != 0; }

}  // namespace

// Returns a copy made under the lock, so a later HardwareCnfPathSet cannot change the string a
// caller holds.
std::string HardwareCnfPath() {
  std::lock_guard<std::mutex> guard(g_path_lock);
  if (g_hardware_cnf_path.empty())
    g_hardware_cnf_path = StrPrintf("%s%s", platform::ProgramFolder().c_str(), "hardware.cnf");
  return g_hardware_cnf_path;
}

// Setting an empty path makes the next HardwareCnfPath form the program-folder path again.
void HardwareCnfPathSet(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_path_lock);
  g_hardware_cnf_path = path;
}

std::string HardwareCnfGet(const char* section, const char* key, const char* def) {
  std::string d = def != nullptr ? def : "";
  while (!d.empty() && d.back() == ' ') d.pop_back();
  const std::string result = platform::ProfileGet(section, key, d.c_str(), HardwareCnfPath(), kCnfRoom);
  if (HardwareCnfTrace.load() != 0) {
    std::string line = StrPrintf("[%s]%s=<%s>", section != nullptr ? section : "",
                                 key != nullptr ? key : "", result.c_str());
    // The default is traced only if something is left of it after trimming.
    if (!d.empty()) line += StrPrintf(", def=<%s>", d.c_str());
    LogDiagnoseEx(line.c_str(), 1);
  }
  return result;
}

std::string HardwareCnfGetS(const std::string& section, const std::string& key, const char* def) {
  return HardwareCnfGet(section.c_str(), key.c_str(), def);
}

std::string HardwareCnfGetSec(const std::string& section, const char* key, const char* def) {
  return HardwareCnfGet(section.c_str(), key, def);
}

int HardwareCnfPut(const char* section, const char* key, const char* value) {
  return platform::ProfileWriteString(section, key, value, HardwareCnfPath()) ? 1 : 0;
}

int HardwareCnfPutS(const std::string& section, const std::string& key, const std::string& value) {
  return HardwareCnfPut(section.c_str(), key.c_str(), value.c_str());
}

int HardwareCnfPutSK(const std::string& section, const std::string& key, const char* value) {
  return HardwareCnfPut(section.c_str(), key.c_str(), value);
}

int HardwareCnfPutIfMissing(const char* section, const char* key, const char* value) {
  // Any answer but the marker, an empty one included, counts as present and is left alone.
  if (HardwareCnfGet(section, key, kMissingMarker) != kMissingMarker) return 0;
  HardwareCnfPut(section, key, value);
  return 1;
}

// Later sections win field by field. Default "1 2 3", then a section with "9", then one with "7 8"
// gives "9 2 3" and finally "7 8 3". A section can replace or add fields but not blank one,
// because SplitTokens yields no empty fields.
std::string HardwareCnfGetMerged(const std::vector<std::string>& sections, const std::string& key,
                                 const char* def) {
  std::vector<std::string> merged;
  SplitTokens(def != nullptr ? def : "", " \t", merged);
  std::vector<std::string> fields;
  for (const std::string& section : sections) {
    // The empty default makes a section without the key yield no fields, so it leaves the merge
    // unchanged.
    SplitTokens(HardwareCnfGet(section.c_str(), key.c_str(), ""), " \t", fields);
    if (fields.size() > merged.size()) merged.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) merged[i] = fields[i];
  }
  std::string out;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out += merged[i];
  }
  return out;
}

std::string HardwareCnfGetMergedS(const std::vector<std::string>& sections, const std::string& key,
                                  const char* def) {
  return HardwareCnfGetMerged(sections, key, def);
}

// On reading, *v should already hold a usable value: text that does not start with a number, or an
// empty default, leaves it as it was.
void SettingsXchgInt(const char* section, const char* key, const char* def, int* v) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%d", *v));
  } else {
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%d", v);
  }
}

void SettingsXchg2Int(const char* section, const char* key, const char* def, int* a, int* b) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%d %d", *a, *b));
  } else {
    // Reading "5 x" sets a to 5 and keeps b.
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%d%d", a, b);
  }
}

void SettingsXchg3Int(const char* section, const char* key, const char* def, int* a, int* b,
                      int* c) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%d %d %d", *a, *b, *c));
  } else {
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%d%d%d", a, b, c);
  }
}

void SettingsXchg5Int(const char* section, const char* key, const char* def, int* a, int* b, int* c,
                      int* d, int* e) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%d %d %d %d %d", *a, *b, *c, *d, *e));
  } else {
    // A shorter list such as "1 2 3" fills a, b and c and keeps d and e.
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%d%d%d%d%d", a, b, c, d, e);
  }
}

std::string SettingsDoubleText(double v) {
  std::string text = StrPrintf("%.6g", v);
  // A whole number keeps its point ("5."), so the file shows it is a double.
  if (text.find_first_of(".eEnN") == std::string::npos) text.push_back('.');
  return text;
}

void SettingsXchgDouble(const char* section, const char* key, const char* def, double* v) {
  if (Writing()) {
    SettingsWrite(section, key, SettingsDoubleText(*v));
  } else {
    // Room 20 holds what SettingsDoubleText writes, at most 13 characters for a number like
    // -1.23457e-308.
    std::sscanf(SettingsRead(section, key, def, 20).c_str(), "%lf", v);
  }
}

// The helpers for several doubles write plain %g, so 5 is stored as "5" without the point, and
// 1234567 comes back as 1234570 because six digits are kept.
void SettingsXchg2Double(const char* section, const char* key, const char* def, double* a,
                         double* b) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%g %g", *a, *b));
  } else {
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%lf %lf", a, b);
  }
}

void SettingsXchg3Double(const char* section, const char* key, const char* def, double* a,
                         double* b, double* c) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%g %g %g", *a, *b, *c));
  } else {
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%lf %lf %lf", a, b, c);
  }
}

void SettingsXchg4Double(const char* section, const char* key, const char* def, double* a,
                         double* b, double* c, double* d) {
  if (Writing()) {
    SettingsWrite(section, key, StrPrintf("%g %g %g %g", *a, *b, *c, *d));
  } else {
    std::sscanf(SettingsRead(section, key, def, 200).c_str(), "%lf %lf %lf %lf", a, b, c, d);
  }
}

// The text is written at full length but read back to at most 199 characters, so longer texts
// belong in SettingsXchgTextLong, which reads 499.
void SettingsXchgText(const char* section, const char* key, const char* def, std::string& text) {
  if (Writing()) {
    SettingsWrite(section, key, text);
  } else {
    text = SettingsRead(section, key, def, 200);
  }
}

void SettingsXchgTextLong(const char* section, const char* key, const char* def,
                          std::string& text) {
  if (Writing()) {
    if (!text.empty()) SettingsWrite(section, key, text);
  } else {
    text = SettingsRead(section, key, def, 500);
  }
}

void SettingsAppendText(const char* section, const char* key, const char* def, const char* text) {
  if (!Writing()) return;
  const std::string current = SettingsRead(section, key, def, 2000);
  // With neither a key nor a default there is nothing to extend, and the text is dropped. When
  // only the default exists, it goes into the file with the text: default "a" and text "b" store
  // "a b".
  if (current.empty()) return;
  SettingsWrite(section, key, current + " " + (text != nullptr ? text : ""));
}

int SettingsMakeWritable() {
  if (SettingsFilePath.empty()) return 0;
  const std::string path = platform::ResolvePath(SettingsFilePath);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Adds the owner's write bit and keeps the rest of the mode: 0444 becomes 0644.
  return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0 ? 1 : 0;
}

int SettingsSectionExists(const char* section) {
  if (SettingsFilePath.empty() || section == nullptr) return 0;
  char buf[1000];
  // A null key asks for the list of key names, so the length returned serves as a yes or no.
  return static_cast<int>(
      platform::ProfileGetString(section, nullptr, "", buf, sizeof buf, SettingsFilePath));
}

void SplitTokens(const std::string& text, const char* delimiters, std::vector<std::string>& list) {
  // The list is emptied before the text is read, so the text must not be an element of that same
  // list.
  list.clear();
  const char* delims = delimiters != nullptr ? delimiters : "";
  std::string token;
  for (char c : text) {
    // strchr also finds the terminator of the delimiter string, so without the first test a zero
    // character in the text would split it. Neighbouring delimiters give no empty token: " a  b"
    // yields "a" and "b".
    if (c != '\0' && std::strchr(delims, c) != nullptr) {
      if (!token.empty()) list.push_back(token);
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  // The last token has no delimiter after it to push it.
  if (!token.empty()) list.push_back(token);
}

void ResetProfileFilesState() {
  std::lock_guard<std::mutex> guard(g_path_lock);
  g_hardware_cnf_path.clear();
  HardwareCnfTrace = 0;
}
