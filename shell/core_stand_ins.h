// Interim: the few core services the shell calls that have not landed yet.
// Removed once the core services provide them.
#pragma once
#include <atomic>
#include <string>

void LogMessage(const char* text);
void PathDirS(std::string& out, const char* path);
void PathNameS(std::string& out, const char* path);

extern std::string SettingsFileName;
extern int SettingsDirection;  // 1 write, 0 read
void SettingsXchgInt(const char* section, const char* key, const char* def, int* v);
void SettingsXchg2Int(const char* section, const char* key, const char* def, int* a, int* b);
void SettingsXchg3Int(const char* section, const char* key, const char* def, int* a, int* b, int* c);
void SettingsXchg5Int(const char* section, const char* key, const char* def, int* a, int* b, int* c,
                      int* d, int* e);
void SettingsXchgDouble(const char* section, const char* key, const char* def, double* v);
void SettingsXchg2Double(const char* section, const char* key, const char* def, double* a, double* b);
void SettingsXchg4Double(const char* section, const char* key, const char* def, double* a, double* b,
                         double* c, double* d);
void SettingsXchgText(const char* section, const char* key, const char* def, std::string* text);
void SettingsXchgTextLong(const char* section, const char* key, const char* def, std::string* text);
int SettingsMakeWritable();

extern std::atomic<int> HardCancelFlag;
#include "platform/win_types.h"
#include <cstdint>
extern std::atomic<int> AppBusyFlag;
extern std::atomic<HWND> MainWindowHandle;
int SysInitFlagsHave(std::uint32_t mask);
// The program's error box ("ZOLTA Message"; the reply text under a remote command).
void ErrorBox(const char* text);
