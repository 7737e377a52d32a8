// The simulator's x-y translator for the scans' map tests.
#pragma once
#include <string>

#include "core/profile_files.h"
#include "platform/profile.h"

namespace zt {

// The simulator's x-y translator (10000 steps a cm, limits and home
// switches at +-10.5 cm) in the program's hardware.cnf and the
// simulator's instrument file. Its axes are "0x3C3D" (X) and "0x3E3F" (Y).
inline void AddTranslator(const std::string& instrument) {
  const char* const program[][3] = {
      {"Hardware", "Translation", "xy"},        {"Translation", "basicmotor", "1"},
      {"Translation", "limits1", "42 41 1"},    {"Translation", "limits2", "45 44 1"},
      {"Translation", "motports1", "60 61 -1"}, {"Translation", "motports2", "62 63 -1"},
  };
  for (const auto& k : program) HardwareCnfPut(k[0], k[1], k[2]);
  const char* const sim[][2] = {
      {"Axis12", "0x3C3D 0"},
      {"Axis13", "0x3E3F 0"},
      {"Switch24", "42 0x3C3D -1000000 -105000 1"},
      {"Switch25", "41 0x3C3D 100000 1000000 1"},
      {"Switch26", "45 0x3E3F -1000000 -105000 1"},
      {"Switch27", "44 0x3E3F 100000 1000000 1"},
      {"BackOff1", "0x3C3D"},
      {"BackOff2", "0x3E3F"},
  };
  for (const auto& k : sim) platform::ProfileWriteString("CtlSimMotors", k[0], k[1], instrument);
}

}  // namespace zt
