// The simulator's grating sample: a reflection grating on the goniometer's
// sample stage of the R&T bench. Its diffraction orders leave at the angles
// the grating equation gives, measured from the sample's normal on the
// side of the specular beam:
//
//   sin(beta_m) = sin(alpha) - m * lambda * G      (m = -Orders .. Orders)
//
// with alpha the angle of incidence (the sample axis), lambda the
// wavelength and G the TRUE groove density; order 0 is the specular beam.
// The detector on the arm looks along beta = arm - alpha, and the light it
// reads is the sample's own reflection (the model's photometry at alpha)
// times the grating's factor
//
//   F(beta) = sum over orders with |sin(beta_m)| <= 1 of
//             E_|m| * exp(-((beta - beta_m) / Width)^2).
//
// So with the sample turned by s and the arm kept at twice the angle A
// (a sample sweep), order m stands at sin(s) = m * lambda * G / (2 cos A);
// with the sample at A and the arm turned by s off twice A (a detector
// sweep), at sin(A + s) = sin(A) - m * lambda * G.
//
//   [CtlSimGrating]
//   Grooves    = G              (TRUE grooves per mm; the grating is on
//                                when this is given and above 0)
//   Orders     = N              (the highest order on each side, default 1)
//   Width      = DEGREES        (each order's 1/e half-width, default 0.3)
//   Efficiency = E0 E1 E2 ...   (each order's factor by |m|, default 1;
//                                the last given serves the higher orders)
#pragma once
#include <string>
#include <vector>

namespace ctlsim {

struct SimGrating {
  bool on = false;
  double grooves = 0;
  int orders = 1;
  double width = 0.3;
  std::vector<double> efficiency{1.0};
};

void LoadGratingConfig(SimGrating& g, const std::string& path);
// The grating's factor on the reflected light at wvl (Angstrom), the angle
// of incidence and the arm's position (degrees); 1 with the grating off.
double GratingLightScale(const SimGrating& g, double wvl, double incidence, double arm);

}  // namespace ctlsim
