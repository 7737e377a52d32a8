// The simulator's x-y translator for the scans' map tests.
#pragma once
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/profile_files.h"
#include "platform/profile.h"

namespace zt {

// The simulator's x-y translator (10000 steps a cm, limits and home
// switches at +-10.5 cm) in the program's hardware.cnf and the
// simulator's instrument file. Its axes are "0x3C3D" (X) and "0x3E3F" (Y);
// each measuring acquisition's log line names where they truly stood
// (" ax3C3D=<steps> ax3E3F=<steps>").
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
  platform::ProfileWriteString("CtlSim", "LogAxes", "0x3C3D 0x3E3F", instrument);
}

// The simulator's theta-only translator (a rotation stage): one motor on
// the Y axis's port "0x3E3F", 10000 steps a degree, free to turn, its home
// sensor (input 45) at step 0 of every turn (its TRUE zero); the stage
// starts 5 degrees off it. The X axis stays where it is.
inline void AddThetaTranslator(const std::string& instrument) {
  const char* const program[][3] = {
      {"Hardware", "Translation", "theta-only"}, {"Translation", "basicmotor", "1"},
      {"Translation", "Theta_cycle", "360"},     {"Translation", "limits1", "45 44 1"},
      {"Translation", "limits2", "45 44 1"},     {"Translation", "motports1", "62 63 -1"},
      {"Translation", "motports2", "62 63 -1"},  {"Translation", "HomePos", "0 0"},
  };
  for (const auto& k : program) HardwareCnfPut(k[0], k[1], k[2]);
  const char* const sim[][2] = {
      {"Axis12", "0x3C3D 0"},
      {"Axis13", "0x3E3F 50000"},
      {"Switch26", "45 0x3E3F 0 0 1 3600000"},
  };
  for (const auto& k : sim) platform::ProfileWriteString("CtlSimMotors", k[0], k[1], instrument);
  platform::ProfileWriteString("CtlSim", "LogAxes", "0x3C3D 0x3E3F", instrument);
}

// One measuring acquisition of the simulator's log: the true wavelength
// (Angstrom), angle and translator steps it was taken at.
struct Reading {
  double wvl = 0, angle = 0;
  long x = 0, y = 0;
};
// The readings among the log lines that name the translator's axes.
inline std::vector<Reading> Readings(const std::vector<std::string>& lines) {
  std::vector<Reading> out;
  for (const std::string& line : lines) {
    Reading r;
    const std::size_t w = line.find(" wvl="), a = line.find(" ax3C3D=");
    if (w == std::string::npos || a == std::string::npos ||
        std::sscanf(line.c_str() + w, " wvl=%lf angle=%lf", &r.wvl, &r.angle) != 2 ||
        std::sscanf(line.c_str() + a, " ax3C3D=%ld ax3E3F=%ld", &r.x, &r.y) != 2)
      continue;
    out.push_back(r);
  }
  return out;
}

}  // namespace zt
