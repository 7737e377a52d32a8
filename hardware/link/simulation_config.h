// The instrument simulation switch and the buffer-level simulator's
// settings, section [Simulation] of hardware.cnf, read at every hardware
// initialisation; and the settle wait of the acquisition code.
#pragma once
#include <atomic>

struct SimulationSettings {
  int displayOff = 0;
  int time[2] = {0, 0};  // limited to 15 and 1000 (unsigned)
  int modes[2] = {-1, -1};
  double rcaeOffsets[4] = {0, 0, 0, 0};
  int rcaeBeamPattern = 17;
  double rcaeNoise = 0;
  double fcNoise[4] = {0, 1, 0, 0};  // the first never negative
  int noiseOff = 0;
  int noiseSwitch[4] = {1, 1, 1, 1};  // each 1 unless noiseOff
  int controlBoxType = 3;
  double dc[4] = {1, 0, 5000, 2000};
  int dualBeamTest2Flag = 0;
};

// Once on (a non-zero Simulation) it stays on for the run.
extern std::atomic<int> SimulatorMode;
// The simulation mode of the offline instrument: 0 simulates the Fourier
// coefficients of a reading only; any other value (1 or 99 from the
// simulator's dialog) runs the buffer-level simulator. A non-zero
// Simulation sets it; the buffer simulator clears it while it asks the
// generator for its modulation.
extern std::atomic<int> SimulateFullBuffer;
// Offline with SimulateFullBuffer non-zero: the acquisition, the settle
// wait and the keep-alive hand over to the buffer-level simulator.
bool BufferSimulatorActive();
SimulationSettings& Simulation();

// Reads the section; sets OfflineMode (core/hardware_state.h) to its
// Simulation value and, when that is non-zero, SimulatorMode,
// SimulateFullBuffer and the control-box type. 0.
int SimulationConfig(int warm);
// Waits n settle periods of 67.2 ms times platform::SettleScale() (none
// offline), pumping messages; with
// the buffer simulator active it hands the simulator the instrument's state
// and advances its clock by n revolutions. 0.
int SettleWait(int n);

// Back to the start (tests).
void ResetSimulationConfig();
