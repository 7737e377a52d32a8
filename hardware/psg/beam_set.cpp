/*
 * Carries a set of one or five beams through polarization stages, most of them rewriting the
 * Stokes vectors in place. BeamPatternInit comes first, as it fixes Count, the weights and the
 * tilts; BeamSetLinear or BeamSetResponse then fills the vectors, and BeamSetSum reduces them to
 * one. The window and offset stages read cosine and sine pairs held in the set, so those must be
 * stored beforehand. With usesampleroll set, the sample stages work in each beam's own plane of
 * incidence.
 */
#include "hardware/psg/beam_set.h"

#include <cmath>

#include "core/polarization.h"
#include "hardware/psg/retarder_optics.h"

namespace {

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;
constexpr double kCorner = 0.7071067812;

// (cos a, sin a) of an angle as the window effects give it; exactly (1, 0)
// at 0 without evaluating either function.
void Pair(double a, double& c, double& s) {
  if (a == 0.0) {
    c = 1.0;
    s = 0.0;
  } else {
    c = std::cos(a);
    s = std::sin(a);
  }
}

// The rotation of the plane of incidence t (radians) for a tilted beam at
// angle of incidence a (degrees).
double PlaneAngle(const Beam& b, double a) {
  // With a tilt of 1 degree in X alone, t is 1 degree at a = 45 but about 0.36 degrees at a = 70,
  // so the rotation has to follow the angle of incidence.
  const double ca = std::cos(a * kDeg), sa = std::sin(a * kDeg);
  return std::atan2(b.SinTiltX * ca, b.CosTiltX * (b.CosTiltY * sa + b.SinTiltY * ca));
}

// The rotated N, C, S matrix with m11 = x applied to one beam.
inline void SampleOnBeam(Beam& b, double n, double c, double s, double x) {
  // The old components are copied first because the rows mix them. Without rotation (co = 1, si =
  // 0) the rows reduce to S0 - n S1, x S1 - n S0, c S2 + s S3 and c S3 - s S2.
  const double co = b.Cos2t, si = b.Sin2t, cc = b.Cos2tSq, ss = b.Sin2tSq, cs = b.CosSin2t;
  const double S0 = b.S0, S1 = b.S1, S2 = b.S2, S3 = b.S3;
  b.S0 = S0 - n * (si * S2 + co * S1);
  b.S1 = -n * co * S0 - s * si * S3 + S1 * (c * ss + x * cc) + (x - c) * cs * S2;
  b.S2 = -n * si * S0 + s * co * S3 + S2 * (c * cc + x * ss) + (x - c) * cs * S1;
  b.S3 = s * si * S1 - s * co * S2 + c * S3;
}

void SampleOnSet(BeamSet& set, double n, double c, double s, double x, double a) {
  // -999 makes BeamPlaneRotation load the identity and drop the cached angle, so the next call
  // with the roll on computes afresh.
  const double angle = set.usesampleroll != 0 ? a : -999.0;
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    BeamPlaneRotation(b, angle);
    SampleOnBeam(b, n, c, s, x);
  }
}

}  // namespace

void BeamInit(Beam& b, double weight, double tiltX, double tiltY, int centre) {
  b.Weight = weight;
  b.SinTiltX = std::sin(tiltX * kDeg);
  b.CosTiltX = std::cos(tiltX * kDeg);
  b.SinTiltY = std::sin(tiltY * kDeg);
  b.CosTiltY = std::cos(tiltY * kDeg);
  // A cached rotation belongs to the old tilts, so it is marked stale. The Stokes components are
  // not touched and have to be filled afterwards.
  b.LastAngle = -999.0;
  b.Centre = centre;
  b.Blocked = 0;
  b.Spare = 0;
}

void BeamReset(Beam& b) { b = Beam{}; }

void BeamDirection(const Beam& b, double out[3]) {
  out[0] = b.CosTiltX * b.SinTiltY;
  out[1] = b.SinTiltX;
  out[2] = b.CosTiltX * b.CosTiltY;
}

void BeamPlaneRotation(Beam& b, double a) {
  if (a == -999.0) {
    b.Cos2t = 1.0;
    b.Sin2t = 0.0;
    b.Cos2tSq = 1.0;
    b.Sin2tSq = 0.0;
    b.CosSin2t = 0.0;
    b.LastAngle = -999.0;
    return;
  }
  // The comparison is exact and knows only the angle; code that changes the tilts must also reset
  // LastAngle, as BeamInit does.
  if (a == b.LastAngle) return;
  const double t = PlaneAngle(b, a);
  b.Cos2t = std::cos(2.0 * t);
  b.Sin2t = std::sin(2.0 * t);
  b.Cos2tSq = b.Cos2t * b.Cos2t;
  b.Sin2tSq = b.Sin2t * b.Sin2t;
  b.CosSin2t = b.Cos2t * b.Sin2t;
  b.LastAngle = a;
}

void BeamSetReset(BeamSet& set) { set = BeamSet{}; }

void BeamSetCopyUsed(const BeamSet& from, BeamSet& to) {
  // Beams past Count keep what the target held before. The cached rotations travel with the beams
  // and stay valid. A field added to BeamSet needs its own line below.
  for (int k = 0; k < from.Count; ++k) to.Beams[k] = from.Beams[k];
  to.usesampleroll = from.usesampleroll;
  to.Spread = from.Spread;
  to.Count = from.Count;
  to.Mode = from.Mode;
  to.RtCos1 = from.RtCos1, to.RtSin1 = from.RtSin1, to.RtCos2 = from.RtCos2,
  to.RtSin2 = from.RtSin2;
  to.WrCos1 = from.WrCos1, to.WrSin1 = from.WrSin1, to.WrCos2 = from.WrCos2,
  to.WrSin2 = from.WrSin2;
  to.DoCos1 = from.DoCos1, to.DoSin1 = from.DoSin1, to.DoCos2 = from.DoCos2,
  to.DoSin2 = from.DoSin2;
  to.PointIndex = from.PointIndex;
  to.Total = from.Total;
}

void BeamPatternInit(BeamSet& set, int mode, double spread, int usesampleroll, double wavelength) {
  set.Mode = mode;
  set.Spread = std::abs(spread);
  set.usesampleroll = usesampleroll;
  // Without spread the corner beams would all coincide with the centre, so the single-beam default
  // is taken.
  if (set.Spread == 0.0) set.Mode = 0;
  double a = 0, b = 0, c = 0, d = 0;
  switch (set.Mode) {
    case 1: a = b = c = 0.238, d = 0.0006; break;
    // The weights add up to 0.9526, as in mode 1, with beams 0 and 3 on opposite corners unequal.
    // The sum is not 1, so it shows in BeamSetSum's Total but not in its normalised vector.
    case 2: a = 0.038, b = 0.238, c = 0.438, d = 0.0006; break;
    case 3: {
      // The factor takes a wavelength in Angstrom to micrometres, 5000 to 0.5. The corners share
      // the transmission equally; the centre gets one corner's weight times the reflection.
      const double n = OrdIndex(wavelength * 0.0001);
      a = b = c = 0.25 * TwoSurfaceTransmission(n);
      d = a * TwoSurfaceReflection(n);
      break;
    }
    default:
      set.Count = 1;
      BeamInit(set.Beams[0], 1.0, 0.0, 0.0, 0);
      return;
  }
  // Puts each corner at distance Spread from the centre: Spread = 1 gives tilts of 0.7071, and the
  // root of 0.5 + 0.5 is 1.
  const double m = set.Spread * kCorner;
  set.Count = 5;
  BeamInit(set.Beams[0], a, m, m, 0);
  BeamInit(set.Beams[1], b, -m, m, 0);
  BeamInit(set.Beams[2], b, m, -m, 0);
  BeamInit(set.Beams[3], c, -m, -m, 0);
  BeamInit(set.Beams[4], d, 0.0, 0.0, 1);
}

void BeamSetLinear(BeamSet& set, double p) {
  // Fully polarized light with its plane at p degrees: p = 45 gives (Weight, 0, Weight, 0). The
  // weight enters here, so BeamSetSum adds without weighting.
  const double c = std::cos(2.0 * p * kDeg), s = std::sin(2.0 * p * kDeg);
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    b.S0 = b.Weight;
    b.S1 = b.Weight * c;
    b.S2 = b.Weight * s;
    b.S3 = 0.0;
  }
}

void BeamSetResponse(BeamSet& set, double r1, double r2) {
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    // Unlike BeamSetLinear, this leaves Weight out, so the beams count equally.
    b.S0 = 1.0;
    b.S1 = r1;
    b.S2 = r2;
    b.S3 = 0.0;
  }
}

void BeamSetRtAngles(BeamSet& set, double a1, double a2) {
  // The sign is turned here, so BeamRotateS1S2 rotates backwards: a quarter turn gives S1 = minus
  // the old S2 and S2 = the old S1. BeamSetDelOff below keeps the sign.
  Pair(-a1, set.RtCos1, set.RtSin1);
  Pair(-a2, set.RtCos2, set.RtSin2);
}

void BeamSetWinRet(BeamSet& set, double a1, double a2) {
  Pair(-a1, set.WrCos1, set.WrSin1);
  Pair(-a2, set.WrCos2, set.WrSin2);
}

void BeamSetDelOff(BeamSet& set, double a1, double a2) {
  Pair(a1, set.DoCos1, set.DoSin1);
  Pair(a2, set.DoCos2, set.DoSin2);
}

void BeamRotateS1S2(BeamSet& set, int which) {
  // Any value of which other than 1 selects the second pair.
  const double c = which == 1 ? set.RtCos1 : set.RtCos2, s = which == 1 ? set.RtSin1 : set.RtSin2;
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    const double S1 = b.S1, S2 = b.S2;
    b.S1 = S2 * s + S1 * c;
    b.S2 = S2 * c - S1 * s;
  }
}

void BeamRetardS1S3(BeamSet& set, int which) {
  const double c = which == 1 ? set.WrCos1 : set.WrCos2, s = which == 1 ? set.WrSin1 : set.WrSin2;
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    const double S1 = b.S1, S3 = b.S3;
    b.S1 = S3 * s + S1 * c;
    b.S3 = S3 * c - S1 * s;
  }
}

void BeamRetardS2S3(BeamSet& set, int which) {
  const double c = which == 1 ? set.DoCos1 : set.DoCos2, s = which == 1 ? set.DoSin1 : set.DoSin2;
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    const double S2 = b.S2, S3 = b.S3;
    b.S2 = S3 * s + S2 * c;
    b.S3 = S3 * c - S2 * s;
  }
}

void BeamMixS0S3(BeamSet& set, double c, double s) {
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    const double S0 = b.S0, S3 = b.S3;
    // S0 takes part here, unlike in the rotations above, so the intensity changes: c = s = 0.7071
    // takes (S0, S3) = (1, 0) to (0.7071, -0.7071).
    b.S0 = S3 * s + S0 * c;
    b.S3 = S3 * c - S0 * s;
  }
}

void BeamRotateS1S2(Beam& b, double c, double s) {
  const double S1 = b.S1, S2 = b.S2;
  b.S1 = S2 * s + S1 * c;
  b.S2 = S2 * c - S1 * s;
}

void BeamRetardS1S3(Beam& b, double c, double s) {
  const double S1 = b.S1, S3 = b.S3;
  b.S1 = S3 * s + S1 * c;
  b.S3 = S3 * c - S1 * s;
}

void BeamRetardS2S3(Beam& b, double c, double s) {
  const double S2 = b.S2, S3 = b.S3;
  b.S2 = S3 * s + S2 * c;
  b.S3 = S3 * c - S2 * s;
}

void BeamMixS0S3(Beam& b, double c, double s) {
  const double S0 = b.S0, S3 = b.S3;
  b.S0 = S3 * s + S0 * c;
  b.S3 = S3 * c - S0 * s;
}

void StokesApplySampleRotated(Beam& b, double n, double c, double s, double t) {
  StokesVector v{b.S0, b.S1, b.S2, b.S3};
  StokesApplySampleRotated(v, n, c, s, t);
  b.S0 = v.s1, b.S1 = v.s2, b.S2 = v.s3, b.S3 = v.s4;
}

void BeamApplyMueller(Beam& b, const RMat4& m) {
  const double* e = m.m;
  const double S0 = b.S0, S1 = b.S1, S2 = b.S2, S3 = b.S3;
  b.S0 = e[0] * S0 + e[1] * S1 + e[2] * S2 + e[3] * S3;
  b.S1 = e[4] * S0 + e[5] * S1 + e[6] * S2 + e[7] * S3;
  b.S2 = e[8] * S0 + e[9] * S1 + e[10] * S2 + e[11] * S3;
  b.S3 = e[12] * S0 + e[13] * S1 + e[14] * S2 + e[15] * S3;
}

void BeamApplySample(BeamSet& set, double n, double c, double s, double a) {
  SampleOnSet(set, n, c, s, 1.0, a);
}

void BeamApplySampleX(BeamSet& set, double n, double c, double s, double x, double a) {
  SampleOnSet(set, n, c, s, x, a);
}

void BeamApplyMueller(BeamSet& set, const RMat4& m, double a) {
  for (int k = 0; k < set.Count; ++k) {
    Beam& b = set.Beams[k];
    RMat4 r = m;
    // The matrix itself is turned for each beam, by an angle converted to degrees. The rotation
    // cached in Beam is neither read nor updated.
    if (set.usesampleroll != 0) r = MuellerRotate(PlaneAngle(b, a) / kDeg, m);
    const double* e = r.m;
    const double S0 = b.S0, S1 = b.S1, S2 = b.S2, S3 = b.S3;
    b.S0 = e[0] * S0 + e[1] * S1 + e[2] * S2 + e[3] * S3;
    b.S1 = e[4] * S0 + e[5] * S1 + e[6] * S2 + e[7] * S3;
    b.S2 = e[8] * S0 + e[9] * S1 + e[10] * S2 + e[11] * S3;
    b.S3 = e[12] * S0 + e[13] * S1 + e[14] * S2 + e[15] * S3;
  }
}

void BeamPsiDeltaToNcs(int variant, double psi, double delta, double depol, double& n, double& c,
                       double& s) {
  const double p2 = 2.0 * psi * kDeg;
  const double n0 = std::cos(p2), k = std::sin(p2);
  const double cd = std::cos(delta * kDeg), sd = std::sin(delta * kDeg);
  switch (variant) {
    case 2: {
      n = n0;
      if (depol == 0.0) {
        c = k * cd;
        s = k * sd;
        return;
      }
      // N is kept and C and S shrink together. With psi = 22.5 and depol = 10, f is 0.4 and g
      // 0.632 instead of 0.707. A negative f has no real root, so C and S become 0.
      const double f = 1.0 - 0.01 * depol - n0 * n0;
      double g = f > 0.0 ? std::sqrt(f) : 0.0;
      // The root has lost the sign of sin 2psi, which is negative for psi between 90 and 180.
      if (k <= 0.0) g = -g;
      c = g * cd;
      s = g * sd;
      return;
    }
    case 3: {
      n = n0;
      c = k * cd;
      s = k * sd;
      // Keeps S off zero with its sign; an exact zero goes to the positive side.
      if (std::abs(s) < 0.00001) s = s < 0.0 ? -0.00001 : 0.00001;
      if (depol != 0.0) {
        // N and C are kept and S alone takes the loss: psi = 45, delta = 60 and depol = 10 turn S
        // from 0.866 into 0.806.
        const double f = 1.0 - 0.01 * depol - n0 * n0 - c * c;
        const double r = f > 0.0 ? std::sqrt(f) : 0.0;
        s = s < 0.0 ? -r : r;
      }
      return;
    }
    default: {
      if (depol == 0.0) {
        n = n0;
        c = k * cd;
        s = k * sd;
        return;
      }
      const double f = 1.0 - 0.01 * depol;
      // All three shrink by one factor, 0.9 at depol = 19; from 100 on they are zero and no root
      // is taken.
      if (f <= 0.0) {
        n = c = s = 0.0;
        return;
      }
      const double g = std::sqrt(f);
      n = g * n0;
      c = g * k * cd;
      s = g * k * sd;
      return;
    }
  }
}

void BeamApplyPsiDelta(BeamSet& set, int variant, double psi, double delta, double depol,
                       double a) {
  double n, c, s;
  BeamPsiDeltaToNcs(variant, psi, delta, depol, n, c, s);
  BeamApplySample(set, n, c, s, a);
}

StokesVector BeamSetSum(BeamSet& set) {
  StokesVector t{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < set.Count; ++k) {
    const Beam& b = set.Beams[k];
    if (b.Blocked != 0) continue;
    t.s1 += b.S0;
    t.s2 += b.S1;
    t.s3 += b.S2;
    t.s4 += b.S3;
  }
  set.Total = t.s1;
  // Without positive intensity the result is a zero vector instead of a division. Otherwise sums
  // of 0.9526 for S0 and 0.4763 for S1 give (1, 0.5).
  if (t.s1 <= 0.0) {
    set.Total = 0.0;
    return {0.0, 0.0, 0.0, 0.0};
  }
  if (t.s1 != 1.0) {
    t.s2 /= t.s1;
    t.s3 /= t.s1;
    t.s4 /= t.s1;
    t.s1 = 1.0;
  }
  return t;
}

void StokesApplySampleRotated(StokesVector& v, double n, double c, double s, double t) {
  // A temporary beam carries the rotation, so SampleOnBeam serves a plain vector too.
  Beam b;
  b.Cos2t = std::cos(2.0 * t);
  b.Sin2t = std::sin(2.0 * t);
  b.Cos2tSq = b.Cos2t * b.Cos2t;
  b.Sin2tSq = b.Sin2t * b.Sin2t;
  b.CosSin2t = b.Cos2t * b.Sin2t;
  b.S0 = v.s1, b.S1 = v.s2, b.S2 = v.s3, b.S3 = v.s4;
  SampleOnBeam(b, n, c, s, 1.0);
  v = {b.S0, b.S1, b.S2, b.S3};
}

int BeamTemplateSet(std::vector<BeamTemplate>& list, int mode) {
  list.clear();
  if (mode == 1 || mode == 2 || mode == 3) {
    // Same corner order as BeamPatternInit, with positions not scaled by the spread. Mode 3 gets
    // mode 1's fixed weights, as no wavelength is passed.
    const double w[4] = {mode == 2 ? 0.038 : 0.238, 0.238, 0.238, mode == 2 ? 0.438 : 0.238};
    const double xy[4][2] = {
        {kCorner, kCorner}, {-kCorner, kCorner}, {kCorner, -kCorner}, {-kCorner, -kCorner}};
    for (int k = 0; k < 4; ++k) list.push_back({w[k], xy[k][0], xy[k][1], {}, 0});
    list.push_back({0.0006, 0.0, 0.0, {}, 1});
  } else {
    list.push_back({1.0, 0.0, 0.0, {}, 0});
  }
  return 0;
}
