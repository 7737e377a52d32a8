/*
 * Turns the step counts of four configured axes into turret angles and slit widths, and copies one
 * output bit to one input as the card's check loop. No position is stored here: the counts stay in
 * s.motors.axes, so a move or a lost step shows in the next state text. LoadQm640Config has to run
 * first, since it sets the ports, zeros and scales the rest reads.
 */
#include "ctlsim/sim_qm640.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ctlsim/sim_core.h"
#include "platform/profile.h"

namespace ctlsim {

namespace {

const char* const kQm640Keys[4] = {"Turret1", "Turret2", "Slit1", "Slit2"};

}  // namespace

void LoadQm640Config(SimQm640& q, const std::string& path) {
  for (int i = 0; i < 4; ++i) {
    const std::string t = platform::ProfileGet("CtlSimQM640", kQm640Keys[i], "", path);
    SimQm640Axis a;
    // Parsed into a scratch axis, so an incomplete line leaves the stored one untouched; %i also
    // takes a hexadecimal port.
    if (std::sscanf(t.c_str(), "%i %ld %lf", &a.port, &a.zero, &a.scale) == 3) {
      q.axes[i] = a;
      q.present = true;
    }
  }
  const std::string loop = platform::ProfileGet("CtlSimQM640", "IoCard", "", path);
  if (std::sscanf(loop.c_str(), "%d %d", &q.loopOut, &q.loopIn) != 2) q.loopOut = q.loopIn = -1;
}

std::string Qm640StateText(const ControllerState& s) {
  const SimQm640& q = s.qm640;
  if (!q.present) return "";
  std::ostringstream out;
  out.precision(10);
  for (int i = 0; i < 4; ++i) {
    const SimQm640Axis& a = q.axes[i];
    if (a.port < 0) continue;
    auto it = s.motors.axes.find(a.port);
    const long pos = it == s.motors.axes.end() ? 0 : it->second;
    double v = 0;
    if (i < 2) {
      v = a.scale != 0 ? static_cast<double>(pos - a.zero) / a.scale : 0;
      // remainder can return either end of -180 to 180, so -180 is moved up: 540 degrees folds to
      // -180 and is shown as 180.
      v = std::remainder(v, 360.0);
      if (v <= -180) v += 360;
      out << " turret" << i + 1 << '=' << v;
    } else {
      v = static_cast<double>(pos - a.zero) * a.scale;
      out << " slit" << i - 1 << '=' << v;
    }
  }
  return out.str();
}

void Qm640OutputWritten(ControllerState& s, int bit, int state) {
  const SimQm640& q = s.qm640;
  if (q.loopOut >= 0 && bit == q.loopOut) s.inputs[q.loopIn] = q.cardWorks ? (state & 1) : 0;
}

bool ControlQm640(ControllerState& s, const std::vector<std::string>& w, std::string* reply) {
  if (w.empty()) return false;
  if (w[0] == "qm640") {
    if (w.size() == 3 && w[1] == "iocard") {
      s.qm640.cardWorks = std::atoi(w[2].c_str()) != 0;
      // Stopping the card drops the input at once; restarting it leaves the input alone until the
      // next output write.
      if (!s.qm640.cardWorks && s.qm640.loopIn >= 0) s.inputs[s.qm640.loopIn] = 0;
      *reply = "OK";
    } else if (w.size() == 1) {
      const std::string t = Qm640StateText(s);
      *reply = t.empty() ? "Error: no QM640" : t.substr(1);
    } else {
      *reply = "Error: qm640 [iocard 0|1]";
    }
    return true;
  }
  if (w[0] == "lose") {
    char* end = nullptr;
    const long axis = w.size() == 3 ? std::strtol(w[1].c_str(), &end, 0) : -1;
    const long n = w.size() == 3 ? std::strtol(w[2].c_str(), nullptr, 0) : 0;
    int port = -1;
    if (axis >= 1 && axis <= 4)
      port = s.qm640.axes[axis - 1].port;
    else if (axis > 4)
      port = static_cast<int>(axis);
    if (port < 0) {
      *reply = "Error: lose AXIS N";
      return true;
    }
    // An axis without an entry starts from 0 here. The switches are updated after the move, so
    // that they follow the new count.
    s.motors.axes[port] += n;
    UpdateSwitchInputs(s);
    *reply = "OK";
    return true;
  }
  return false;
}

}  // namespace ctlsim
