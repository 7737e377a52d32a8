/*
 * Keeps the master override and the controller timing constant in static storage and fills them
 * from the hardware configuration on request. The accessors only return what the last read left
 * there.
 */
#include "hardware/motion/motion_config.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/profile_files.h"

namespace {
std::atomic<double> g_speed{0.0};
std::string g_override_message;
}  // namespace

std::array<int, 4>& MasterOverride() {
  static std::array<int, 4> o = {-1, 1, -1, 1};
  return o;
}

void MasterOverrideConfig() {
  std::array<int, 4>& o = MasterOverride();
  // The presets go back first because sscanf leaves numbers it cannot parse untouched: "7 0" gives
  // 7, 0, -1, 1.
  o = {-1, 1, -1, 1};
  std::sscanf(HardwareCnfGet("motors", "override", "").c_str(), "%d %d %d %d", &o[0], &o[1], &o[2],
              &o[3]);
  g_override_message = HardwareCnfGet("motors", "overridemessage", "");
}

void ComputerSpeedGet() {
  if (OfflineMode.load() != 0) return;
  double speed = 0;
  std::sscanf(HardwareCnfGet("Motors", "Computerspeed5", "0").c_str(), "%lf", &speed);
  g_speed = speed;
  if (speed <= 0)
    LogMessage(
        "Computerspeed5 is not set; this version does not measure the controller timing "
        "constant.");
}

double ComputerSpeed() { return g_speed.load(); }
