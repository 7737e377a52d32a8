// The simulator's load lock: the purge valve, the lid and the purge gas in
// the beam path. Air in the beam path falls as c(t) = c0 exp(-t / tau) while
// the purge valve is open (t the wall time times TimeScale, so that a test
// runs in seconds); it stays while the valve is closed and is back at c0
// whenever the lid opens. Below the cut-on wavelength the air absorbs: the
// light the acquisition synthesises is multiplied by exp(-Absorb c). The
// purge-done input goes active when c falls below Threshold.
//
//   [CtlSimLoadLock]
//   Valve      = BIT LEVEL   (the output that opens the purge valve at LEVEL)
//   LidClosed  = BIT STATE   (the input reading STATE while the lid is closed)
//   PurgeDone  = BIT STATE   (the input reading STATE once c < Threshold)
//   Tau        = seconds of simulated time (TRUE)
//   C0         = the air fraction after the lid was open (TRUE)
//   Threshold  = the purge-done level of c
//   Absorb     = absorption of air at c = 1 below the cut-on
//   CutOn      = Angstrom
//   TimeScale  = simulated seconds per wall second
//   Latch      = OUTBIT LEVEL INBIT INLEVEL (the lid's door latch: writing
//                OUTBIT at LEVEL opens it, and the latch-state input INBIT
//                then reads INLEVEL; the latch works without the valve)
//
// The lid's door inputs are scripted with the control line "in BIT 0|1".
// Control lines: "loadlock" (the truths: c, valve, lid, tau, the purge-done
// state), "loadlock lid open|closed", "loadlock tau SECONDS", "loadlock stick
// valve closed|free" (the valve stays shut whatever the output says),
// "loadlock stick BIT 0|1|free" (an input reads as given), "loadlock lock
// stuck|free" (the latch stays shut whatever its output says).
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace ctlsim {

struct ControllerState;

struct SimLoadLock {
  bool on = false;
  int valveBit = -1, valveLevel = 1;
  int lidBit = -1, lidState = 0;
  int doneBit = -1, doneState = 1;
  double tau = 20, c0 = 1, threshold = 0.01, absorb = 5, cutOn = 2000, timeScale = 1;
  bool lidOpen = false, valveStuck = false;
  std::map<int, int> stuck;  // input bit -> forced state
  // The gas: c at the wall time of the last change, and whether it falls.
  double cAt = 1;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool flowing = false;
  // The door latch.
  int latchBit = -1, latchLevel = 1, latchStateBit = -1, latchStateLevel = 1;
  bool latchOpen = false, latchStuck = false;
};

void LoadLoadLockConfig(SimLoadLock& l, const std::string& path);
// The air fraction now.
double LoadLockAir(const SimLoadLock& l);
// The factor the air leaves of the light at wvl (Angstrom).
double LoadLockTransmission(const ControllerState& s, double wvl);
// An output written: the valve may open or close.
void LoadLockOutputWritten(ControllerState& s, int bit, int state);
// The inputs the load lock drives, brought up to date before a read.
void LoadLockInputsUpdate(ControllerState& s);
std::string LoadLockStateText(const ControllerState& s);
bool ControlLoadLock(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
