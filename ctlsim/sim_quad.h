// The simulator's quad detector: the four-element alignment detector that
// watches the beam reflected by the sample, read by the quad acquisition
// (0xB011) in the reply layouts below 6257 (amplitude and DC words only),
// 6257 (each channel's samples, co-added over the revolutions) and 6258
// (the samples as a co-added ring of one revolution with its start index,
// offset, total count and ring flag). One quad detector serves both
// instrument families.
//
// The reflected spot is a uniform square of half-width Spot (the detector's
// half-width is 1) centred at (K (tx - TRUE tx) + ZShift (z - SurfaceZ),
// -K (ty - TRUE ty)) (the reflection turns the detector's Y against the
// sample's), t the tilt stage's position in sample coordinates (its two axes turned
// back by the stage's TRUE rotation) and the TRUE tilt and surface height
// those of [CtlSimSample]. Element k (elements 1 and 3 on the +X side, 0
// and 3 on the +Y side) sees Signal x Gain_k x its share of the spot, as the
// amplitude of the modulation harmonic, over a dark level Dark; every
// sample carries seeded Gaussian noise of sigma Noise per revolution.
// Without light at the detector (the lamp input off) the elements are dark.
// With SlitRef the light follows the monochromator's entrance slit: Signal
// is the level at an entrance slit of SlitRef micrometres, and the level
// scales with the DK242's entrance width over it. With FilterTransmission
// the light also passes the monochromator's filter wheel (the axis on
// FilterPort, FilterSteps steps per position, four positions per turn from
// its home at step 0): the level is multiplied by the nearest position's
// transmission.
//
// The main detector's light versus Z is a plateau of TRUE centre SurfaceZ,
// width ZWidth and edge width ZEdge (the beam clipped by the sample's
// edge): 1 within ZWidth/2 - ZEdge/2 of the centre, falling linearly to 0
// across the edge; without ZWidth it is 1 everywhere. With MainAperture
// the main detector sees the beam reflected by the sample as the same spot
// through a square aperture of that half-width centred where the quad's
// centre is: its light is further multiplied by the spot's share inside
// the aperture (a product of the two axes' overlaps), so that it peaks at
// the TRUE tilt. The straight and transmitted beams, and every beam
// without MainAperture, are not moved by the tilt.
//
//   [CtlSimQuad]
//   TiltPorts = PORT1 PORT2     (the tilt stage's axes)
//   TiltSteps = N               (steps per degree, both axes; 1000)
//   TiltRotation = DEG          (the axes' TRUE turn against the sample axes)
//   ZPort = PORT, ZSteps = N    (the Z stage's axis, steps per mm)
//   K = PER_DEGREE              (spot shift per degree of tilt error; -5)
//   ZShift = PER_MM             (spot shift along X per mm of Z error; 0)
//   Spot = HALFWIDTH            (0.5)
//   Signal = S, Dark = D        (10, 0.5)
//   Gains = G0 G1 G2 G3         (1 1 1 1)
//   Noise = SIGMA               (0.02)
//   Harmonic = H                (the harmonic of the samples; 2)
//   Seed = N                    (the noise generator; 88)
//   LampInput = BIT LEVEL       (the lamp-ignited input; none: always lit)
//   ZWidth = MM, ZEdge = MM     (the plateau; none)
//   MainAperture = HALFWIDTH    (the main detector's aperture; none)
//   SlitRef = MICROMETRES       (the entrance slit of Signal; none: no slit)
//   FilterTransmission = T0 T1 T2 T3  (positions 0..3; none: the wheel passes all)
//   FilterPort = PORT, FilterSteps = N  (the wheel's axis; 0x1011, 100)
//
// Control lines: "quad" (the stage's tilt and Z, the spot and the elements now), "quad KEY VALUE"
// with the keys signal, noise, k, spot, seed, harmonic, and the truths tiltx, tilty, surfacez (a
// shifted sample).
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ctlsim {

struct Frame;
struct ControllerState;

struct SimQuad {
  bool on = false;
  int tiltPort[2] = {0x4849, 0x4A4B};
  double tiltSteps = 1000, tiltRotation = 0;
  int zPort = 0x4647;
  double zSteps = 1000;
  double k = -5, zShift = 0, spot = 0.5, signal = 10, dark = 0.5, noise = 0.02;
  double gains[4] = {1, 1, 1, 1};
  int harmonic = 2;
  int lampBit = -1, lampLevel = 1;
  double zWidth = 0, zEdge = 0;
  double mainAperture = 0;  // 0: the main detector's light ignores the tilt
  double slitRef = 0;  // the entrance slit of Signal (0: the light ignores the slit)
  int filterPort = 0x1011;
  double filterSteps = 100;
  double filterTransmission[4] = {1, 1, 1, 1};
  int reads = 0;  // quad acquisitions answered
  std::mt19937_64 rng{88};
};

void LoadQuadConfig(SimQuad& q, const std::string& path);
// The main detector's light factor of the sample's height (1 without a plateau).
double QuadZLightFactor(const ControllerState& s);
// The main detector's share of the reflected spot (MainAperture), 1 without.
double QuadTiltLightFactor(const ControllerState& s);
// The tilt stage's position in sample coordinates (degrees) and the spot's
// centre on the detector.
void QuadTiltNow(const ControllerState& s, double* tx, double* ty);
void QuadSpotCentre(const ControllerState& s, double* cx, double* cy);
// The filter wheel's transmission at its nearest position (1 without a table).
double QuadFilterTransmission(const ControllerState& s);
// The clean signal of each element (the harmonic's amplitude).
void QuadElementSignals(const ControllerState& s, double e[4]);
bool AnswerQuad(ControllerState& s, const Frame& f, std::vector<std::uint8_t>* body,
                std::string* text);
bool ControlQuad(ControllerState& s, const std::vector<std::string>& words, std::string* reply);

}  // namespace ctlsim
