// Small helpers the monochromator's files share: configuration reads, the
// offline and initialisation tests, and the diagnose lines.
#pragma once
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"
#include "core/sys_init_flags.h"
#include "hardware/link/link_state.h"

namespace mono_detail {

inline bool Offline() { return OfflineMode.load() != 0; }

// Every used bit of mask is set.
inline bool SystemReady(unsigned mask) { return SysInitFlagsHave(mask) != 0; }

// Reads a [section] key with a scanf format; the values it cannot read keep
// what they held. The number of values read.
template <typename... T>
int Scan(const char* section, const char* key, const char* format, T*... out) {
  const std::string text = HardwareCnfGet(section, key, "");
  if (text.empty()) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

// A diagnose line while the monochromator diagnostics are on.
inline void MonoDiag(const std::string& text) {
  if (DL_Mono.load() != 0) LogDiagnoseS(text);
}

}  // namespace mono_detail

// Registers the monochromator's records of the motor position file.
void MonoRecordsRegister();
