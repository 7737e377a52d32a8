#include "shell/core_stand_ins.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

std::string SettingsFileName;
int SettingsDirection = 0;
std::atomic<int> HardCancelFlag{1};

void LogMessage(const char* text) {
  std::FILE* f = platform::OpenFile(platform::ProgramFolder() + "current.log", "a");
  if (f == nullptr) return;
  std::fprintf(f, "\n%s", text);
  std::fclose(f);
}

void PathDirS(std::string& out, const char* path) {
  std::string p = path != nullptr ? path : "";
  auto pos = p.find_last_of("\\/");
  out = pos == std::string::npos ? std::string() : p.substr(0, pos);
}

void PathNameS(std::string& out, const char* path) {
  std::string p = path != nullptr ? path : "";
  auto pos = p.find_last_of("\\/");
  out = pos == std::string::npos ? p : p.substr(pos + 1);
}

namespace {

std::string Read(const char* section, const char* key, const char* def, std::size_t room) {
  return platform::ProfileGet(section, key, def, SettingsFileName, room);
}
void Write(const char* section, const char* key, const std::string& v) {
  platform::ProfileWriteString(section, key, v.c_str(), SettingsFileName);
}
std::string G6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += '.';
  return s;
}

}  // namespace

void SettingsXchgInt(const char* s, const char* k, const char* d, int* v) {
  if (SettingsDirection == 1) return Write(s, k, std::to_string(*v));
  std::sscanf(Read(s, k, d, 200).c_str(), "%d", v);
}
void SettingsXchg2Int(const char* s, const char* k, const char* d, int* a, int* b) {
  if (SettingsDirection == 1) return Write(s, k, std::to_string(*a) + " " + std::to_string(*b));
  std::sscanf(Read(s, k, d, 200).c_str(), "%d%d", a, b);
}
void SettingsXchg3Int(const char* s, const char* k, const char* d, int* a, int* b, int* c) {
  if (SettingsDirection == 1)
    return Write(s, k, std::to_string(*a) + " " + std::to_string(*b) + " " + std::to_string(*c));
  std::sscanf(Read(s, k, d, 200).c_str(), "%d%d%d", a, b, c);
}
void SettingsXchg5Int(const char* s, const char* k, const char* d, int* a, int* b, int* c, int* e,
                      int* f) {
  if (SettingsDirection == 1)
    return Write(s, k,
                 std::to_string(*a) + " " + std::to_string(*b) + " " + std::to_string(*c) + " " +
                     std::to_string(*e) + " " + std::to_string(*f));
  std::sscanf(Read(s, k, d, 200).c_str(), "%d%d%d%d%d", a, b, c, e, f);
}
void SettingsXchgDouble(const char* s, const char* k, const char* d, double* v) {
  if (SettingsDirection == 1) return Write(s, k, G6(*v));
  std::string t = Read(s, k, d, 20);
  std::sscanf(t.c_str(), "%lf", v);
}
void SettingsXchg2Double(const char* s, const char* k, const char* d, double* a, double* b) {
  char buf[200];
  if (SettingsDirection == 1) {
    std::snprintf(buf, sizeof buf, "%g %g", *a, *b);
    return Write(s, k, buf);
  }
  std::sscanf(Read(s, k, d, 200).c_str(), "%lf %lf", a, b);
}
void SettingsXchg4Double(const char* s, const char* k, const char* d, double* a, double* b,
                         double* c, double* e) {
  char buf[200];
  if (SettingsDirection == 1) {
    std::snprintf(buf, sizeof buf, "%g %g %g %g", *a, *b, *c, *e);
    return Write(s, k, buf);
  }
  std::sscanf(Read(s, k, d, 200).c_str(), "%lf %lf %lf %lf", a, b, c, e);
}
void SettingsXchgText(const char* s, const char* k, const char* d, std::string* t) {
  if (SettingsDirection == 1) return Write(s, k, *t);
  *t = Read(s, k, d, 200);
}
void SettingsXchgTextLong(const char* s, const char* k, const char* d, std::string* t) {
  if (SettingsDirection == 1) {
    if (!t->empty()) Write(s, k, *t);
    return;
  }
  *t = Read(s, k, d, 500);
}
int SettingsMakeWritable() {
  if (SettingsFileName.empty()) return 0;
  ::chmod(platform::ResolvePath(SettingsFileName).c_str(), 0644);
  return 1;
}

#include "core/remote_state.h"
#include "platform/message_box.h"

std::atomic<int> AppBusyFlag{0};
std::atomic<HWND> MainWindowHandle{nullptr};
int SysInitFlagsHave(std::uint32_t) { return 1; }
void ErrorBox(const char* text) {
  if (DDE_mode.load() != 0) {
    DDE_Return = std::string("Error: ") + text;
    return;
  }
  platform::MessageBox(MainWindowHandle.load(), text, "ZOLTA Message",
                       platform::kMbOk | platform::kMbIconError);
}
