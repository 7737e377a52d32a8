// The beam pattern of the generator's optical train: a central beam and
// four beams tilted by the beam divergence at the corners of a square, each
// with its weight and its Stokes vector, and the small per-beam operations
// every stage of the train applies to a set. A tilted beam meets the sample
// in a slightly rotated plane of incidence; its rotation is cached per beam
// by the angle of incidence, and each set carries the cosine and sine pairs
// of its window and offset angles, so that an evaluation at an unchanged
// angle and wavelength repeats no trigonometry.
//
// Stokes vectors are (S0, S1, S2, S3) with S0 the intensity. The sample's
// matrix [[1, -N, 0, 0], [-N, 1, 0, 0], [0, 0, C, S], [0, 0, -S, C]] is
// rotated by the beam's plane rotation t as R(-t) M R(t) (core/polarization.h).
#pragma once

#include <vector>

#include "core/matrix4.h"
#include "core/stokes.h"

struct Beam {
  double S0 = 0.0, S1 = 0.0, S2 = 0.0, S3 = 0.0;  // light, or the detector's response
  int Blocked = 0;                                // 1: left out of BeamSetSum
  int Centre = 0;                                 // 1: the central beam of a pattern
  int Spare = 0;
  double Weight = 1.0;
  double SinTiltX = 0.0, CosTiltX = 1.0;
  double SinTiltY = 0.0, CosTiltY = 1.0;
  double LastAngle = -999.0;  // angle the rotation below is for; -999 none
  double Cos2t = 1.0, Sin2t = 0.0;
  double Cos2tSq = 1.0, Sin2tSq = 0.0, CosSin2t = 0.0;
};

constexpr int kBeamsPerSet = 45;

struct BeamSet {
  Beam Beams[kBeamsPerSet];
  int usesampleroll = 0;  // 1: each beam rotated by its plane rotation
  double Spread = 0.0;    // divergence used for the pattern
  int Count = 1;          // beams in use
  int Mode = 0;           // pattern mode
  double RtCos1 = 1.0, RtSin1 = 0.0, RtCos2 = 1.0, RtSin2 = 0.0;  // window rotations
  double WrCos1 = 1.0, WrSin1 = 0.0, WrCos2 = 1.0, WrSin2 = 0.0;  // window retardances
  double DoCos1 = 1.0, DoSin1 = 0.0, DoCos2 = 1.0, DoSin2 = 0.0;  // delta offsets
  int PointIndex = 0;  // the calibration point the set belongs to
  double Total = 0.0;  // S0 summed over the unblocked beams
};

// A record of the generator's template list (positions in units of the spread).
struct BeamTemplate {
  double Weight = 1.0;
  double X = 0.0;
  double Y = 0.0;
  double Extra[4] = {};
  int Centre = 0;
};

// ---- per beam ----
void BeamInit(Beam& b, double weight, double tiltX, double tiltY, int centre);
void BeamReset(Beam& b);
// (CosTiltX sin tiltY, sin tiltX, CosTiltX cos tiltY).
void BeamDirection(const Beam& b, double out[3]);
// The rotation of the plane of incidence at angle a (degrees); -999 the identity.
void BeamPlaneRotation(Beam& b, double a);

// ---- per set ----
void BeamSetReset(BeamSet& set);
// Copies the header and the beams in use: what every stage reads.
void BeamSetCopyUsed(const BeamSet& from, BeamSet& to);
// Mode 1, 2 or 3 with a non-zero spread: five beams; otherwise one.
void BeamPatternInit(BeamSet& set, int mode, double spread, int usesampleroll, double wavelength);
void BeamSetLinear(BeamSet& set, double p);
void BeamSetResponse(BeamSet& set, double r1, double r2);
// The angles as the window effects give them (radians); 0 gives (1, 0).
void BeamSetRtAngles(BeamSet& set, double a1, double a2);
void BeamSetWinRet(BeamSet& set, double a1, double a2);
void BeamSetDelOff(BeamSet& set, double a1, double a2);
void BeamRotateS1S2(BeamSet& set, int which);
void BeamRetardS1S3(BeamSet& set, int which);
void BeamRetardS2S3(BeamSet& set, int which);
void BeamMixS0S3(BeamSet& set, double c, double s);
void BeamApplySample(BeamSet& set, double n, double c, double s, double a);
void BeamApplySampleX(BeamSet& set, double n, double c, double s, double x, double a);
void BeamApplyMueller(BeamSet& set, const RMat4& m, double a);
// psi and delta in degrees, depol in per cent; variant 1 (types 0 and 30),
// 2 (type 31) or 3 (type 32).
void BeamPsiDeltaToNcs(int variant, double psi, double delta, double depol, double& n, double& c,
                       double& s);
void BeamApplyPsiDelta(BeamSet& set, int variant, double psi, double delta, double depol, double a);
// The normalised sum of the unblocked beams; Total = its intensity.
StokesVector BeamSetSum(BeamSet& set);
// A vector transformed as BeamApplySample with the rotation t (radians).
void StokesApplySampleRotated(StokesVector& v, double n, double c, double s, double t);

// ---- one beam, with the angle's cosine and sine given ----
void BeamRotateS1S2(Beam& b, double c, double s);
void BeamRetardS1S3(Beam& b, double c, double s);
void BeamRetardS2S3(Beam& b, double c, double s);
void BeamMixS0S3(Beam& b, double c, double s);
// The beam's Stokes vector transformed as StokesApplySampleRotated.
void StokesApplySampleRotated(Beam& b, double n, double c, double s, double t);
// The beam's Stokes vector times m.
void BeamApplyMueller(Beam& b, const RMat4& m);

// The template list of a pattern mode (five records for 1, 2 and 3, else one).
int BeamTemplateSet(std::vector<BeamTemplate>& list, int mode);
