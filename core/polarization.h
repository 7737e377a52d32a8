// Polarization bookkeeping shared by the model calculation, the instrument's
// optical-train model, the Mueller-matrix fits and the data conversions.
//
// Conventions (angles in degrees unless a name says otherwise):
//  - MuellerRotation(t) has rows (1,0,0,0), (0,c,s,0), (0,-s,c,0), (0,0,0,1)
//    with c = cos 2t, s = sin 2t; rotating a matrix M by t is
//    R(-t)*M*R(t), and a zero angle returns an exact copy.
//  - JonesToMueller(j1, j2, j3, j4) takes the Jones matrix [[j1, j3], [j4, j2]]
//    (callers pass pp, ss, sp, ps) and gives A*(J (x) conj J)*A^-1 with
//    A rows (1,0,0,1), (1,0,0,-1), (0,1,1,0), (0,i,-i,0).
//  - R(-t)*M*R(t) = P0 + cos 2t P2c + sin 2t P2s + cos 4t P4c + sin 4t P4s
//    for the five parts of MuellerRotationPart*.
//  - N = cos 2Psi, C = sin 2Psi cos Delta, S = sin 2Psi sin Delta; Psi and
//    Delta come back in degrees with Psi >= 0 and Delta in [-90, 270], the
//    depolarisation in per cent.
#pragma once

#include "core/matrix4.h"

// m00 becomes exactly 1 and the rest is scaled by 1/m00, unless m00 is 0 or 1.
RMat4 MuellerNormalize(const RMat4& m);
// The Mueller matrix of an isotropic sample from its four values
// iso = {m11, m12, m33, m34}: [[m11, m12, 0, 0], [m12, m11, 0, 0],
// [0, 0, m33, m34], [0, 0, -m34, m33]].
RMat4 MuellerIsotropicBlock(const double iso[4]);

RMat4 MuellerRotation(double theta);
RMat4 MuellerRotateRight(double theta, const RMat4& m);  // M*R(theta)
RMat4 MuellerRotateLeft(double theta, const RMat4& m);   // R(theta)*M
RMat4 MuellerRotate(double theta, const RMat4& m);       // R(-theta)*M*R(theta)

// Root mean square over the elements a measurement type measures:
// type -1 or 9 all sixteen (factor 0.1111111111); 3 the first three columns
// (0.2); 1, 2, 4 to 8 the first three rows (0.2); any other the upper-left
// 3x3 block (0.5).
double MuellerRmsByType(int type, const RMat4& m);
double MuellerRmsDiffByType(int type, const RMat4& a, const RMat4& b);

RMat4 JonesToMueller(Complex j1, Complex j2, Complex j3, Complex j4);

RMat4 MuellerRotationPart0(const RMat4& m);
RMat4 MuellerRotationPart2Cos(const RMat4& m);
RMat4 MuellerRotationPart2Sin(const RMat4& m);
RMat4 MuellerRotationPart4Cos(const RMat4& m);
RMat4 MuellerRotationPart4Sin(const RMat4& m);

// The same five parts under the names the rotating-compensator model uses:
// the part a turning element keeps at every azimuth, and the matrices whose
// products with a Stokes vector give the cos 2t, sin 2t, cos 4t and sin 4t
// amplitudes of the light it passes.
inline RMat4 MuellerSymmetricPart(const RMat4& m) { return MuellerRotationPart0(m); }
inline RMat4 MuellerHarmonicCos2(const RMat4& m) { return MuellerRotationPart2Cos(m); }
inline RMat4 MuellerHarmonicSin2(const RMat4& m) { return MuellerRotationPart2Sin(m); }
inline RMat4 MuellerHarmonicCos4(const RMat4& m) { return MuellerRotationPart4Cos(m); }
inline RMat4 MuellerHarmonicSin4(const RMat4& m) { return MuellerRotationPart4Sin(m); }

// Rotate three 3-vectors (x, y, z each) together, in place.
void RotateFrameX(double theta, double a[3], double b[3], double c[3]);
void RotateFrameY(double theta, double a[3], double b[3], double c[3]);
// About z by a small angle t in radians (cos t ~ 1 - t^2/2, sin t ~ t).
void RotateFrameZSmall(double t, double a[3], double b[3], double c[3]);

// N, C, S to Psi, Delta (degrees) and depolarisation (per cent).
// NcsToPsiDelta takes Psi from C and S; NcsToPsiDeltaFromN from N alone
// (clamped to [-1, 1]); NcToPsiDelta also rebuilds S from N and C, keeping
// only the sign of the given S.
void NcsToPsiDelta(double n, double c, double s, double& psi, double& delta, double& depol);
void NcsToPsiDeltaFromN(double n, double c, double s, double& psi, double& delta, double& depol);
void NcToPsiDelta(double n, double c, double s, double& psi, double& delta, double& depol);
