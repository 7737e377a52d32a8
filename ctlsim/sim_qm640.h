// The simulator's QM640 double monochromator: its motors and sensors are
// the ordinary axes and switches of [CtlSimMotors]; this file adds what the
// instrument file says about their TRUE geometry, so that a test can hold
// the program's beliefs against the truth, and the monochromator's I/O
// card:
//   [CtlSimQM640]
//   Turret1, Turret2 = PORT ZERO STEPSPERDEGREE (the axis, its true step at
//                      angle 0 of grating 1)
//   Slit1, Slit2     = PORT ZERO MICRONSPERSTEP (the axis, its true step at
//                      width 0)
//   IoCard           = OUT IN (the card's check loop: input IN reads what
//                      output OUT was written, while the card works)
// Control lines: "qm640" (the true turret angles in degrees, folded into
// (-180, 180], and slit widths in micrometres), "qm640 iocard 0|1" (the
// card stops or starts working), "lose AXIS N" (the axis's true position
// moves by N steps behind the program's back; AXIS 1..4 names turret 1,
// turret 2, the entrance and the middle slit, anything larger a port word).
#pragma once
#include <string>
#include <vector>

namespace ctlsim {

struct ControllerState;

struct SimQm640Axis {
  int port = -1;
  long zero = 0;
  double scale = 0;  // steps per degree (turrets), micrometres per step (slits)
};

struct SimQm640 {
  bool present = false;
  SimQm640Axis axes[4];  // turret 1, turret 2, entrance slit, middle slit
  int loopOut = -1, loopIn = -1;
  bool cardWorks = true;
};

void LoadQm640Config(SimQm640& q, const std::string& path);
// The true turret angles and slit widths (" turret1=... slit2=..."), or ""
// without a QM640.
std::string Qm640StateText(const ControllerState& s);
// An output bit was written: the I/O card's loop.
void Qm640OutputWritten(ControllerState& s, int bit, int state);
bool ControlQm640(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
