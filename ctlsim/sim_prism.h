// The simulator's prism refractometer: a prism on the goniometer's sample
// stage and the detector on its arm. The light the detector reads (through
// the usual acquisition, as a factor on the light at the slits) is the beam
// deviated by the prism, traced here with the simulator's own vector form
// of Snell's law (ideal geometry: the ray meets both faces, no parallax),
// attenuated by both faces' Fresnel losses at the polarizer's azimuth and by
// exp(-4 pi k L / lambda), and spread over the arm's angle by a
// flat-topped Gaussian beam profile a min(1, d exp(-(u / w)^2)). With the
// prism out of the beam (the calibration position) the beam goes straight
// through, to the arm at 180 degrees plus the arm's TRUE zero, with the
// same profile. Every reading draws a Gaussian angle noise on the arm's
// position and a relative signal noise from a seeded generator. The
// detector sees an unpolarised straight beam (no sample reflection) while
// the prism is in, and while it is out and the arm stands within five
// profile widths of the straight beam; with the prism out and the arm
// elsewhere the instrument is the ellipsometer it is without a prism: the
// sample's reflection, not scaled by the straight beam's profile.
//
//   [CtlSimPrism]
//   Apex       = DEGREES            (TRUE apex angle, default 60)
//   Sellmeier  = B1 B2 B3 C1 C2 C3  (n^2 = 1 + sum Bi L^2 / (L^2 - Ci), L in um)
//   K          = k                  (extinction, wavelength-independent)
//   Path       = MM                 (the beam's path through the prism, used
//                                    while ApexZ is not given)
//   ApexZ      = MM                 (TRUE position of the apex on the
//                                    prism's symmetry axis, which passes
//                                    through the stage's rotation axis; the
//                                    sample's Z slides the prism along that
//                                    axis, and the beam, through the
//                                    rotation axis, meets the entry face
//                                    |ApexZ - Z| below the apex: the ray's
//                                    path through the prism follows from
//                                    there by the same trace)
//   Z          = MM                 (the sample's starting Z, default 0)
//   ZPort      = PORT               (the Z stage's axis: the sample's Z is
//   ZSteps     = N                   then Z plus the axis' position over N
//                                    steps per mm, default 1000)
//   FaceStage  = DEGREES            (the stage angle at which the entry
//                                    face's normal is along the beam: the
//                                    angle of incidence is FACESTAGE - stage)
//   ArmZero    = DEGREES            (the arm's TRUE zero)
//   Width      = DEGREES            (the profile's 1/e half-width u = w)
//   FlatTop    = d                  (>= 1)
//   AngleNoise = DEGREES            (sigma on every arm position)
//   SignalNoise = RELATIVE          (sigma of every reading's factor)
//   Seed       = N
//   In         = 1|0                (the prism in the beam)
//
// Control lines: "prism" (the truths: n at the wavelength, the TRUE
// deviation at the stage angle, the arm's zero, the path), "prism in|out",
// "prism seed N" (reseeds the noise), "prism z MM" (the sample's Z, as a
// person sets the micrometer when the program asks).
#pragma once
#include <random>
#include <string>
#include <vector>

namespace ctlsim {

struct ControllerState;

struct SimPrism {
  bool on = false;
  bool in = true;
  double apex = 60;
  double sellmeier[6] = {1.03961212,    0.231792344,  1.01046945,
                         0.00600069867, 0.0200179144, 103.560653};
  double k = 0, pathMm = 0;
  bool apexGiven = false;
  double apexZ = 0, z = 0;
  int zPort = -1;
  double zSteps = 1000;
  double faceStage = 120;
  double armZero = 0;
  double width = 0.5, flatTop = 1.0;
  double angleNoise = 0, signalNoise = 0;
  int detectorPort = -1;
  double detectorSteps = 400;
  mutable std::mt19937_64 rng{1};
};

void LoadPrismConfig(SimPrism& p, const std::string& path);
// The prism's index at a wavelength (Angstrom).
double PrismIndex(const SimPrism& p, double wvl);
// The TRUE deviation (degrees) at an angle of incidence; NaN when the ray
// does not leave the exit face.
double PrismTrueDeviation(const SimPrism& p, double n, double incidence);
// The ray's path (mm) through the prism at an angle of incidence: Path
// while no ApexZ is given, else traced from the sample's Z; NaN when the
// ray does not leave the exit face.
double PrismTruePath(const SimPrism& p, double n, double incidence);
// The factor of the detector's light at the current state (1 with the
// prism off, and with it out while the arm looks away from the beam).
double PrismLightScale(const ControllerState& s);
// True while the detector sees the prism's beam: the prism in, or out with
// the arm at the straight beam (within five profile widths).
bool PrismSeesBeam(const ControllerState& s);
// The truths for the "state" line ("" with the prism off).
std::string PrismStateText(const ControllerState& s);
bool ControlPrism(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
