/*
 * Loads the simulation settings and steers the program between real and simulated hardware.
 * SimulationConfig fills the one settings object that Simulation hands out by reference, and sets
 * the mode flags. BufferSimulatorActive and SettleWait act on those flags, so the configuration
 * has to be read before they can follow it. ResetSimulationConfig leaves OfflineMode and
 * CtrlBoxType as they are.
 */
#include "hardware/link/simulation_config.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/hardware_port.h"
#include "core/hardware_state.h"
#include "core/profile_files.h"
#include "core/time_utils.h"
#include "hardware/link/versions.h"
#include "platform/clock.h"

std::atomic<int> SimulatorMode{0};
std::atomic<int> SimulateFullBuffer{0};

bool BufferSimulatorActive() { return OfflineMode.load() != 0 && SimulateFullBuffer.load() != 0; }

namespace {
SimulationSettings g_settings;

std::string Key(const char* key) { return HardwareCnfGet("Simulation", key, ""); }

// Limited without sign: a negative value counts as large.
int Limited(int v, int limit) {
  // As unsigned, -1 is the largest value, so a limit of 15 turns it into 15, not 0.
  return static_cast<unsigned>(v) > static_cast<unsigned>(limit) ? limit : v;
}
}  // namespace

SimulationSettings& Simulation() { return g_settings; }

// The generator reads its own simulation parameters from the same section;
// it has none yet.
int SimulationConfig(int) {
  SimulationSettings& s = g_settings;
  const int displayOff = s.displayOff, dualBeam = s.dualBeamTest2Flag;
  // Starting from defaults keeps values of an earlier load from surviving, since sscanf assigns
  // nothing for an empty text. The two saved fields are the exception and keep their old value
  // when their key is missing.
  s = SimulationSettings{};
  s.displayOff = displayOff;
  s.dualBeamTest2Flag = dualBeam;
  int simulation = 0;
  std::sscanf(Key("Simulation").c_str(), "%d", &simulation);
  std::sscanf(Key("DisplayOff").c_str(), "%d", &s.displayOff);
  std::sscanf(Key("SimulationTime").c_str(), "%d %d", &s.time[0], &s.time[1]);
  s.time[0] = Limited(s.time[0], 15);
  s.time[1] = Limited(s.time[1], 1000);
  std::sscanf(Key("SimulationModes").c_str(), "%d %d", &s.modes[0], &s.modes[1]);
  std::sscanf(Key("SimulationRCAEoffsets").c_str(), "%lf %lf %lf %lf", &s.rcaeOffsets[0],
              &s.rcaeOffsets[1], &s.rcaeOffsets[2], &s.rcaeOffsets[3]);
  std::sscanf(Key("SimulationRCAEBeamPattern").c_str(), "%d", &s.rcaeBeamPattern);
  std::sscanf(Key("SimulationRCAENoise").c_str(), "%lf", &s.rcaeNoise);
  std::sscanf(Key("SimulationFCNoise").c_str(), "%lf %lf %lf %lf", &s.fcNoise[0], &s.fcNoise[1],
              &s.fcNoise[2], &s.fcNoise[3]);
  if (s.fcNoise[0] < 0.0) s.fcNoise[0] = 0.0;
  std::sscanf(Key("NoiseOff").c_str(), "%d", &s.noiseOff);
  // The switches are the inverse of NoiseOff: 0 sets each to 1, anything else to 0.
  for (int& n : s.noiseSwitch) n = s.noiseOff == 0 ? 1 : 0;
  std::sscanf(Key("ControlBoxType").c_str(), "%d", &s.controlBoxType);
  OfflineMode = simulation;
  // With 0 the box type stays as it was, and BufferSimulatorActive is false through OfflineMode
  // alone.
  if (simulation != 0) {
    SimulatorMode = simulation;
    SimulateFullBuffer = simulation;
    CtrlBoxType = s.controlBoxType;
  }
  std::sscanf(Key("SimulationDC").c_str(), "%lf %lf %lf %lf", &s.dc[0], &s.dc[1], &s.dc[2],
              &s.dc[3]);
  std::sscanf(Key("DualBeamTest2Flag").c_str(), "%d", &s.dualBeamTest2Flag);
  return 0;
}

int SettleWait(int n) {
  // At a scale of 1, n = 10 gives 672 ms.
  const int ms = static_cast<int>(std::lround(n * 67.2 * platform::SettleScale()));
  // Offline no time is spent waiting; an active buffer simulator is handed n instead.
  if (BufferSimulatorActive()) ports::Hardware().SimulatorUpdate(n);
  if (OfflineMode.load() == 0 && ms > 0) WaitWithMessages(ms);
  return 0;
}

void ResetSimulationConfig() {
  g_settings = SimulationSettings{};
  SimulatorMode = 0;
  SimulateFullBuffer = 0;
}
