// The simulator's monochromator optics: the light that reaches the detector
// through the slits and the two grating turrets, for the DK242 (its turret
// steps, slits and gratings from the pass-through's state) and the QM640
// (its true axis positions). Off unless the instrument file names a source,
// so that the earlier instruments keep their light (both DK242 slit widths
// over 1000 micrometres).
//
// The source, chosen by the control line "optics source white|lamp", is white
// light (2000 to 25000 Angstrom) or a line lamp whose lines the instrument
// file lists. Each turret passes a Gaussian band centred where the grating
// equation sin(theta) = lambda x grooves x 1e-7 / (2 C) puts it at the
// turret's TRUE angle, theta = the angle the program believes plus a TRUE
// offset per grating and turret; its half-width (1/e) is the slit's width
// times the dispersion. In zero order (theta near 0) the grating is a mirror
// and passes the whole source within the same band turned into an angle.
// The light of each slit is proportional to its width less a TRUE slit zero
// (the DK242's slit setting, the QM640's slit axis width).
//
//   [CtlSim]
//   Source     = white | lamp
//   LampLines  = Angstrom ...        (the lamp's lines, equal strengths)
//   TurretOffset1, TurretOffset2, TurretOffset3 = TURRET1 TURRET2
//                                    (degrees, gratings 1 to 3)
//   SlitZero   = ENTRANCE MIDDLE     (micrometres)
//   Dispersion = Angstrom per micrometre of slit width (0.02)
//   [CtlSimQM640]
//   Gratings   = GROOVES C GROOVES C GROOVES C (its three sectors)
//
// Control lines: "optics" (the truths: source, offsets, slit zeros, the
// true turret angles and band centres), "optics source white|lamp",
// "optics offset GRATING TURRET DEGREES", "optics slitzero SLIT MICROMETRES".
#pragma once
#include <string>
#include <vector>

namespace ctlsim {

struct ControllerState;

struct SimOptics {
  bool on = false;
  int lamp = 0;  // 0 white light, 1 the line lamp
  std::vector<double> lines;
  double offset[3][2] = {};     // TRUE turret offsets, degrees
  double slitZero[2] = {0, 0};  // TRUE slit zeros of the DK242, micrometres
  double dispersion = 0.02;     // Angstrom per micrometre
  double qmGrooves[3] = {1800, 1200, 600};
  double qmC[3] = {0.98580082, 0.98580082, 0.98580082};
};

void LoadOpticsConfig(SimOptics& o, const std::string& path);
// The light at the detector relative to an open, unfiltered beam at slits
// of 1000 x 1000 micrometres: with the optics off, the product of the DK242
// slit widths over 1000 as before.
double OpticsLightScale(const ControllerState& s);
// The truths for the "state" line ("" with the optics off).
std::string OpticsStateText(const ControllerState& s);
bool ControlOptics(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
