/*
 * Simulates the purge of a load lock and its door latch, driven by written outputs and by control
 * lines. The gas is not stepped by a timer: cAt, since and flowing describe the current stretch,
 * and LoadLockAir computes the level from them on demand. Whatever changes the valve, the lid or
 * tau must therefore close the stretch through LoadLockRestart. The resulting level feeds the
 * light factor, the purge-done input and the state text. The latch is independent of the gas and
 * works with the valve unconfigured.
 */
#include "ctlsim/sim_loadlock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

double LoadLockSeconds(const SimLoadLock& l) {
  const auto d = std::chrono::steady_clock::now() - l.since;
  return std::chrono::duration<double>(d).count() * l.timeScale;
}

// Brings the gas to now and starts a new stretch with the valve as given.
void LoadLockRestart(SimLoadLock& l, bool flowing) {
  // Must come first: LoadLockAir still needs the old since and flowing to settle the stretch that
  // ends here.
  l.cAt = LoadLockAir(l);
  l.since = std::chrono::steady_clock::now();
  l.flowing = flowing;
}

// Whether the gas is being purged, not just the output's level: an open lid or a stuck valve
// overrides it. An output with no entry counts as 0.
bool LoadLockValveOpen(const ControllerState& s) {
  const SimLoadLock& l = s.loadlock;
  if (l.valveStuck || l.lidOpen || l.valveBit < 0) return false;
  auto it = s.io.outputs.find(l.valveBit);
  const int level = it != s.io.outputs.end() ? it->second : 0;
  return level == (l.valveLevel & 1);
}

bool LoadLockInteger(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

void LoadLoadLockConfig(SimLoadLock& l, const std::string& path) {
  auto get = [&](const char* key) { return platform::ProfileGet("CtlSimLoadLock", key, "", path); };
  // Read before the return below, so a latch can be configured alone. Fields that sscanf does not
  // reach keep their defaults.
  std::sscanf(get("Latch").c_str(), "%i %i %i %i", &l.latchBit, &l.latchLevel, &l.latchStateBit,
              &l.latchStateLevel);
  const std::string valve = get("Valve");
  if (valve.empty()) return;
  l.on = true;
  std::sscanf(valve.c_str(), "%i %i", &l.valveBit, &l.valveLevel);
  std::sscanf(get("LidClosed").c_str(), "%i %i", &l.lidBit, &l.lidState);
  std::sscanf(get("PurgeDone").c_str(), "%i %i", &l.doneBit, &l.doneState);
  std::sscanf(get("Tau").c_str(), "%lf", &l.tau);
  std::sscanf(get("C0").c_str(), "%lf", &l.c0);
  std::sscanf(get("Threshold").c_str(), "%lf", &l.threshold);
  std::sscanf(get("Absorb").c_str(), "%lf", &l.absorb);
  std::sscanf(get("CutOn").c_str(), "%lf", &l.cutOn);
  std::sscanf(get("TimeScale").c_str(), "%lf", &l.timeScale);
  if (!(l.tau > 0)) l.tau = 20;
  if (!(l.timeScale > 0)) l.timeScale = 1;
  l.cAt = l.c0;
  l.since = std::chrono::steady_clock::now();
}

double LoadLockAir(const SimLoadLock& l) {
  if (!l.flowing) return l.cAt;
  return l.cAt * std::exp(-LoadLockSeconds(l) / l.tau);
}

// With the default Absorb of 5, light below the cut-on is cut to exp(-5), about 0.007, at c = 1,
// and to about 0.95 at c = 0.01.
double LoadLockTransmission(const ControllerState& s, double wvl) {
  const SimLoadLock& l = s.loadlock;
  if (!l.on || wvl >= l.cutOn) return 1.0;
  return std::exp(-l.absorb * LoadLockAir(l));
}

// The latch follows the state argument, but the valve is judged from s.io.outputs, so the caller
// must store the new level there before calling.
void LoadLockOutputWritten(ControllerState& s, int bit, int state) {
  SimLoadLock& l = s.loadlock;
  if (l.latchBit >= 0 && bit == l.latchBit) l.latchOpen = state == l.latchLevel && !l.latchStuck;
  if (!l.on || bit != l.valveBit) return;
  LoadLockRestart(l, LoadLockValveOpen(s));
}

void LoadLockInputsUpdate(ControllerState& s) {
  SimLoadLock& l = s.loadlock;
  if (l.latchStateBit >= 0)
    s.inputs[l.latchStateBit] = l.latchOpen ? (l.latchStateLevel & 1) : 1 - (l.latchStateLevel & 1);
  if (!l.on) return;
  if (l.lidBit >= 0) s.inputs[l.lidBit] = l.lidOpen ? 1 - (l.lidState & 1) : (l.lidState & 1);
  if (l.doneBit >= 0) {
    // With the default values this turns true after 20 * ln(100), about 92 simulated seconds of
    // flow.
    const bool done = LoadLockAir(l) < l.threshold;
    s.inputs[l.doneBit] = done ? (l.doneState & 1) : 1 - (l.doneState & 1);
  }
  // Applied last so that forced readings win over the values computed above.
  for (const auto& [bit, v] : l.stuck) s.inputs[bit] = v;
}

std::string LoadLockStateText(const ControllerState& s) {
  const SimLoadLock& l = s.loadlock;
  if (!l.on) return "";
  std::ostringstream t;
  t.precision(9);
  t << " air=" << LoadLockAir(l) << " valve=" << (LoadLockValveOpen(s) ? 1 : 0)
    << " lid=" << (l.lidOpen ? "open" : "closed") << " tau=" << l.tau
    << " timescale=" << l.timeScale << " purgedone=" << (LoadLockAir(l) < l.threshold ? 1 : 0);
  return t.str();
}

bool ControlLoadLock(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w[0] != "loadlock") return false;
  SimLoadLock& l = s.loadlock;
  if (w.size() == 3 && w[1] == "lock" && (w[2] == "stuck" || w[2] == "free")) {
    l.latchStuck = w[2] == "stuck";
    // Sticking shuts an open latch at once; freeing it does not reopen it, which takes another
    // write of the output at latchLevel.
    if (l.latchStuck) l.latchOpen = false;
    *reply = "OK";
    return true;
  }
  if (w.size() == 1 && !l.on && l.latchBit >= 0) {
    *reply =
        std::string("latch=") + (l.latchOpen ? "open" : "shut") + (l.latchStuck ? " stuck" : "");
    return true;
  }
  if (!l.on) {
    *reply = "Error: no load lock in the instrument file";
    return true;
  }
  // The check of l.on above matters here: the state text is empty when off, and substr(1) would
  // then throw. It drops the leading blank.
  if (w.size() == 1) {
    *reply = LoadLockStateText(s).substr(1);
    return true;
  }
  int bit = 0;
  double v = 0;
  if (w[1] == "lid" && w.size() == 3 && (w[2] == "open" || w[2] == "closed")) {
    l.lidOpen = w[2] == "open";
    LoadLockRestart(l, LoadLockValveOpen(s));
    // After the restart, which would otherwise overwrite c0 with the purged level. The open lid
    // has also stopped the flow, so c stays there.
    if (l.lidOpen) l.cAt = l.c0;
    *reply = "OK";
  } else if (w[1] == "tau" && w.size() == 3 && std::sscanf(w[2].c_str(), "%lf", &v) == 1 && v > 0) {
    // Settles the past under the old tau. Without it, going from 20 to 10 after 20 simulated
    // seconds would make c jump from 0.37 to 0.14.
    LoadLockRestart(l, l.flowing);
    l.tau = v;
    *reply = "OK";
  } else if (w[1] == "stick" && w.size() == 4 && w[2] == "valve" &&
             (w[3] == "closed" || w[3] == "free")) {
    l.valveStuck = w[3] == "closed";
    LoadLockRestart(l, LoadLockValveOpen(s));
    *reply = "OK";
  } else if (w[1] == "stick" && w.size() == 4 && LoadLockInteger(w[2], &bit) &&
             (w[3] == "0" || w[3] == "1" || w[3] == "free")) {
    if (w[3] == "free") {
      l.stuck.erase(bit);
    } else {
      l.stuck[bit] = w[3] == "1" ? 1 : 0;
    }
    *reply = "OK";
  } else {
    *reply =
        "Error: loadlock [lid open|closed | tau SECONDS | stick valve closed|free | stick BIT "
        "0|1|free]";
  }
  return true;
}

}  // namespace ctlsim
