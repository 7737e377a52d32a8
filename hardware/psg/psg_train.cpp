// The optical-train evaluation of PSGCalc_Class and its model cache.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/hardware_port.h"
#include "core/log.h"
#include "core/str_utils.h"
#include "core/polarization.h"
#include "hardware/psg/psg_calc.h"
#include "hardware/psg/retarder_optics.h"

namespace {

constexpr double kPsgTrainDeg = 3.141592653589793238462643383279502884 / 180.0;
constexpr double kDcFloor = 1e-8;

}  // namespace

// ---- cache control ----

void PSGCalc_Class::CalcCacheClear() { Cache = PsgCacheFlags{}; }

int PSGCalc_Class::CalcCacheFitMode() {
  Cache = PsgCacheFlags{1, 0, 1, 1, 1, 1, 0, 1};
  return 1;
}

void PSGCalc_Class::CalcCacheAllValid() { Cache = PsgCacheFlags{1, 1, 1, 1, 1, 1, 1, 1}; }

// Tells whether the cached beams still fit the current state. The call uses up forceRefresh, so a
// second call in a row can give another answer. Sample.div counts only while beams are cached,
// since uncached ones are rebuilt for each evaluation.
bool PSGCalc_Class::CacheUnchanged() {
  if (CacheSnap.forceRefresh != 0) {
    CacheSnap.forceRefresh = 0;
    return false;
  }
  if (CacheSnap.PointCount != PointCount || CacheSnap.calcwindows != calcwindows ||
      !(CacheSnap.flags == Cache))
    return false;
  if (Cache.BeamsValid != 0 && CacheSnap.div != Sample.div) return false;
  return true;
}

void PSGCalc_Class::CacheRecord() {
  CacheSnap.flags = Cache;
  CacheSnap.PointCount = PointCount;
  CacheSnap.calcwindows = calcwindows;
  CacheSnap.div = Sample.div;
}

// Makes the next CacheUnchanged fail on two grounds: every flag in the snapshot is flipped against
// the current Cache, and forceRefresh is set.
void PSGCalc_Class::CacheRecordInverted() {
  CacheRecord();
  PsgCacheFlags& f = CacheSnap.flags;
  for (int* v : {&f.BeamsValid, &f.PolarizerValid, &f.CompensatorValid, &f.WindowsInValid,
                 &f.WindowsOutValid, &f.DetectorValid, &f.AnalyzerValid, &f.AnalyzerMatrixValid})
    *v = *v == 0 ? 1 : 0;
  CacheSnap.forceRefresh = 1;
}

// ---- stages ----

void PSGCalc_Class::FailTrain(const char* reason) {
  // The first reason of an evaluation is kept and later ones do not replace it. A reason already
  // in loggedFailures_ is not logged again, however many points repeat it.
  if (TrainFailure == nullptr) TrainFailure = reason;
  if (std::find(loggedFailures_.begin(), loggedFailures_.end(), reason) != loggedFailures_.end())
    return;
  loggedFailures_.emplace_back(reason);
  LogMessageS(StrPrintf("PSG model: %s; the point has no model value.", reason));
}

void PSGCalc_Class::PolarizerStage(BeamSet& set) {
  const CalPoint& p = CalPoints[static_cast<std::size_t>(set.PointIndex)];
  BeamSetLinear(set, Polarizer.PolarizerAzimuth(p.pol));
}

void PSGCalc_Class::FetchRotations(BeamSet& set, double wvl) {
  double r1, r2;
  RtEffectAtWvl(WinEffects, wvl, r1, r2);
  BeamSetRtAngles(set, r1, r2);
}

bool PSGCalc_Class::StagesAvailable() { return TrainFailure == nullptr; }

namespace {

// The frame's rotations, each applied to U, V and W: about x and y by
// degrees, and the small one about z by e radians (second order).
void FrameRotateX(double (&f)[3][3], double degrees) {
  // The rows of f are U, V and W, so rotating each row about the fixed axis keeps them
  // orthonormal; 90 degrees takes (0, 1, 0) to (0, 0, 1).
  const double c = std::cos(degrees * kPsgTrainDeg), s = std::sin(degrees * kPsgTrainDeg);
  for (double* v : f) {
    const double y = v[1], z = v[2];
    v[1] = c * y - s * z;
    v[2] = s * y + c * z;
  }
}

void FrameRotateY(double (&f)[3][3], double degrees) {
  const double c = std::cos(degrees * kPsgTrainDeg), s = std::sin(degrees * kPsgTrainDeg);
  for (double* v : f) {
    const double x = v[0], z = v[2];
    v[0] = s * z + c * x;
    v[2] = c * z - s * x;
  }
}

void FrameRotateSmallZ(double (&f)[3][3], double e) {
  if (e == 0.0) return;
  const double d = 1.0 - 0.5 * e * e;
  for (double* v : f) {
    const double x = v[0], y = v[1];
    v[0] = d * x - e * y;
    v[1] = d * y + e * x;
  }
}

// A periodic axis error: cosine and sine amplitudes at frequency f (cycles
// per degree) of the angle, 0.0573 degrees per milliradian of amplitude.
double AxisWobble(double angle, double f, double ca, double sa) {
  if (ca == 0.0 && sa == 0.0) return angle;
  const double t = 2.0 * 3.141592653589793238462643383279502884 * f * angle;
  return angle + 0.0573 * (sa * std::sin(t) + ca * std::cos(t));
}

}  // namespace

// Applies the retarder to one light set. k indexes LightSets, not CalPoints: the calibration point
// comes from the set's PointIndex, because PSGCalc_EvalTrain passes the scratch set at PointCount.
// Retarder.Frame and Retarder.Diattenuation are rewritten and afterwards describe the last set
// handled.
void PSGCalc_Class::CompensatorStage(int k) {
  if (comppresent == 0) return;
  constexpr double kTwoPi = 2.0 * 3.141592653589793238462643383279502884;
  BeamSet& set = LightSets[static_cast<std::size_t>(k)];
  const CalPoint& p = CalPoints[static_cast<std::size_t>(set.PointIndex)];
  RetarderElement& e = Retarder;
  const int g = p.grating >= 0 && p.grating < kArGratings ? p.grating : 0;
  // The wobble of each axis follows that axis's own angle.
  double az = p.az - e.azoff - e.AzOffByGrating[g] - e.AzExtra;
  double el = p.el - e.eloff - e.ElOffByGrating[g] - e.ElExtra;
  az = AxisWobble(az, e.WobFreq, e.wax, e.wbx);
  el = AxisWobble(el, e.WobFreq, e.way, e.wby);
  double(&f)[3][3] = e.Frame;
  f[0][0] = 1, f[0][1] = 0, f[0][2] = 0;
  f[1][0] = 0, f[1][1] = 1, f[1][2] = 0;
  f[2][0] = 0, f[2][1] = 0, f[2][2] = 1;
  // g1 and g3 act as small misalignments of the two axes: each turn about z is undone after its
  // axis rotation, so with both axis angles at 0 the frame returns to the unit frame, up to the
  // small-angle error.
  FrameRotateSmallZ(f, 0.001 * e.g1);
  FrameRotateSmallZ(f, 0.001 * e.g3);
  FrameRotateX(f, -el);
  FrameRotateSmallZ(f, -0.001 * e.g3);
  FrameRotateY(f, (1.0 + 0.001 * (e.ar_g0_2[g] + e.g0)) * az);
  FrameRotateSmallZ(f, -0.001 * e.g1);
  const double* U = f[0];
  const double* V = f[1];
  const double* W = f[2];

  const double lambda = p.wvl * 0.0001;
  RetarderMaterialSet(e.calcmode);
  double nA = ExtIndex(lambda);
  const double nB = OrdIndex(lambda);
  double q = nA / nB;
  double T = e.RetarderThicknessAt(lambda, g) + e.ThickExtra;
  // A nonzero DnOverride replaces the index difference and the thickness together, dropping
  // ThickExtra: 9 with nB = 1.5 gives nA = 1.509.
  if (e.DnOverride != 0.0) {
    nA = 0.001 * e.DnOverride + nB;
    q = nA / nB;
    T = e.K + 2000.0;
  }
  const double E = e.ar_win_2[g] + e.d[1], O = e.ar_del_2[g] + e.d[0];
  // w and sr[1] do not switch the corrections on by themselves: w acts only when one of these
  // terms is nonzero, sr[1] only when sr[0] is.
  const bool extra =
      E != 0.0 || O != 0.0 || e.sr[0] != 0.0 || e.s3 != 0.0 || e.s2 != 0.0 || e.s1 != 0.0;
  e.Diattenuation = CompDiattenuationAt(e, p.wvl);
  const bool mode4Extra = e.calcmode == 4 && (e.d[1] != 0.0 || e.d[0] != 0.0 || e.sr[0] != 0.0 ||
                                              e.s3 != 0.0 || e.s2 != 0.0 || e.s1 != 0.0);
  const double R =
      (e.calcmode == 5 && extra) || mode4Extra ? RetardanceScale(e.Scale, lambda) : 0.0;
  for (int j = 0; j < set.Count; ++j) {
    Beam& b = set.Beams[j];
    double dir[3];
    BeamDirection(b, dir);
    // P is the cross product of the plate normal W and the ray, so it stands normal to the plane
    // of incidence, and a is that plane's azimuth: W = (0, 0, 1) and a ray leaning equally to x
    // and y give P = (-h, h, 0) and a = 45 degrees.
    const double P[3] = {W[1] * dir[2] - W[2] * dir[1], W[2] * dir[0] - W[0] * dir[2],
                         W[0] * dir[1] - W[1] * dir[0]};
    const double cosT = dir[0] * W[0] + dir[1] * W[1] + dir[2] * W[2];
    const double a = std::atan2(-P[0], P[1]);
    // Rounding can push cosT past 1; the clamp keeps the root from turning into NaN.
    const double sinT = std::sqrt(std::max(0.0, 1.0 - cosT * cosT));
    if (e.calcmode == 6) {
      // With S0 at 0 the centre beam drops out of PSGCalc_AccumulateBeam.
      if (b.Centre != 0) {
        b.S0 = b.S1 = b.S2 = b.S3 = 0.0;
      } else {
        // phi is the plane's azimuth in the plate's own U and V axes, whereas a is taken in the
        // fixed axes; the matrix is built with phi and then turned by a.
        const double x = P[0] * V[0] + P[1] * V[1] + P[2] * V[2];
        const double y = -(P[0] * U[0] + P[1] * U[1] + P[2] * U[2]);
        const double phi = std::atan2(y, x) / kPsgTrainDeg;
        const double thetaD = std::fabs(std::atan2(sinT, cosT)) / kPsgTrainDeg;
        RMat4 m;
        bool ok = true;
        if (ArLayerMuellerAt)
          m = ArLayerMuellerAt(lambda * 10000.0, thetaD, phi, T, e.txex, e.tyex, e.phiex, e.delex);
        else
          ok = ports::Hardware().RetarderLayerMuellerAt(lambda * 10000.0, thetaD, phi, T, e.txex,
                                                        e.tyex, e.phiex, e.delex, &m);
        if (!ok) {
          FailTrain("the compensator's layer model is not available");
          b.S0 = b.S1 = b.S2 = b.S3 = 0.0;
          continue;
        }
        BeamApplyMueller(b, MuellerRotate(a / kPsgTrainDeg, m));
      }
    } else {
      // At normal incidence both roots reduce to nB, so delta is 0 and it is the tilt that creates
      // the retardance. With nB = 1.5, nA = 1.6 and s2 = 0.25 the bracket is 1.4249 - 1.4142 =
      // 0.0107, about 1.07 waves at T / lambda = 100.
      const double s2 = sinT * sinT;
      double delta =
          -kTwoPi * (T / lambda) * (std::sqrt(nA * nA - s2) / q - std::sqrt(nB * nB - s2));
      if (b.Centre != 0) delta *= 3.0;
      const double ct = std::sqrt(1.0 - s2 / (nB * nB));
      // r is the ratio of the p and s amplitude transmissions of one surface, and r2 that of both
      // surfaces. Nt*Nt + Ct*Ct + St*St = 1, so this step does not depolarize; at normal incidence
      // r = 1 and Nt = 0.
      const double r = (ct * nB + cosT) / (ct + nB * cosT);
      const double r2 = r * r;
      const double Nt = (1.0 - r2 * r2) / (1.0 + r2 * r2), K = 2.0 * r2 / (1.0 + r2 * r2);
      const double Ct = K * std::cos(delta), St = K * std::sin(delta);
      double hc = 1.0, hs = 0.0;  // the pre-plate rotation of the activity term
      // Mode 5 wraps the plate symmetrically: half of each correction before it, half after it in
      // reverse order. w shifts weight between the halves: E = 2 and w[1] = 0.5 give 1.25 before
      // and 0.75 after, in units of R * kTwoPi.
      if (e.calcmode == 5 && extra) {
        if (e.s1 != 0.0) BeamMixS0S3(b, 1.0, e.s1 * kTwoPi * 0.01 * 0.5);
        if (e.sr[0] != 0.0) {
          const double h = R * (e.sr[0] + e.sr[1]) * 0.5 * kTwoPi;
          BeamRotateS1S2(b, std::cos(h), std::sin(h));
        }
        if (E != 0.0 || e.w[1] != 0.0 || e.s2 != 0.0) {
          const double h = R * (E + e.w[1]) * 0.5 * kTwoPi;
          BeamRetardS1S3(b, std::cos(h), kTwoPi * 0.01 * e.s2 * 0.5 + std::sin(h));
        }
        if (O != 0.0 || e.w[0] != 0.0 || e.s3 != 0.0) {
          const double h = R * (O + e.w[0]) * 0.5 * kTwoPi;
          BeamRetardS2S3(b, std::cos(h), kTwoPi * 0.01 * e.s3 * 0.5 + std::sin(h));
        }
        if (O != 0.0 || E != 0.0) {
          const double psi = 0.5 * std::atan2(E, O);
          const double m = std::sqrt(O * O + E * E) * e.ActivityScale * R * 0.5;
          const double h = std::sin(2.0 * (psi - a)) * m * kTwoPi;
          hc = std::cos(h), hs = std::sin(h);
          BeamRotateS1S2(b, hc, hs);
        }
      }
      StokesApplySampleRotated(b, Nt, Ct, St, a);
      // Mode 4 applies its corrections whole and only after the plate, and uses d without the
      // per-grating terms that enter E and O.
      if (mode4Extra) {
        if (e.s1 != 0.0) BeamMixS0S3(b, 1.0, e.s1 * kTwoPi * 0.01);
        if (e.d[1] != 0.0 || e.s2 != 0.0)
          BeamRetardS1S3(b, std::cos(R * e.d[1] * kTwoPi),
                         kTwoPi * 0.01 * e.s2 + std::sin(R * e.d[1] * kTwoPi));
        if (e.d[0] != 0.0 || e.s3 != 0.0)
          BeamRetardS2S3(b, std::cos(R * e.d[0] * kTwoPi),
                         kTwoPi * 0.01 * e.s3 + std::sin(R * e.d[0] * kTwoPi));
        if (e.sr[0] != 0.0)
          BeamRotateS1S2(b, std::cos(R * e.sr[0] * kTwoPi), std::sin(R * e.sr[0] * kTwoPi));
      }
      if (e.calcmode == 5 && extra) {
        if (E != 0.0 || O != 0.0) BeamRotateS1S2(b, hc, -hs);
        if (O != 0.0 || e.w[0] != 0.0 || e.s3 != 0.0) {
          const double h = (O - e.w[0]) * R * 0.5 * kTwoPi;
          BeamRetardS2S3(b, std::cos(h), kTwoPi * 0.01 * e.s3 * 0.5 + std::sin(h));
        }
        if (E != 0.0 || e.w[1] != 0.0 || e.s2 != 0.0) {
          const double h = (E - e.w[1]) * R * 0.5 * kTwoPi;
          BeamRetardS1S3(b, std::cos(h), kTwoPi * 0.01 * e.s2 * 0.5 + std::sin(h));
        }
        if (e.sr[0] != 0.0) {
          const double h = R * (e.sr[0] + e.sr[1]) * 0.5 * kTwoPi;
          BeamRotateS1S2(b, std::cos(h), std::sin(h));
        }
        if (e.s1 != 0.0) BeamMixS0S3(b, 1.0, e.s1 * kTwoPi * 0.01 * 0.5);
      }
    }
    // The old S0 and S1 are copied first, as each new value needs both: D = 0.01 with S0 = 1 and
    // S1 = 0.5 gives 0.995 and 0.49.
    const double D = e.Diattenuation, S0 = b.S0, S1 = b.S1;
    b.S0 = S0 - D * S1;
    b.S1 = S1 - D * S0;
  }
}

void PSGCalc_Class::FetchRetardances(BeamSet& set, double wvl) {
  double a1, a2;
  WinRetAtWvl(WinEffects, wvl, a1, a2);
  BeamSetWinRet(set, a1, a2);
}

void PSGCalc_Class::FetchDelOffsets(BeamSet& set, double wvl) {
  double a1, a2;
  DelOffsetAtWvl(WinEffects, wvl, a1, a2);
  BeamSetDelOff(set, a1, a2);
}

void PSGCalc_Class::DetectorResponseStage(int i) {
  const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
  const double r1 = DetResponse1At(p.Detector, p.wvl);
  const double r2 = DetResponse2At(p.Detector, p.wvl);
  Response.LastResp1 = r1;
  Response.LastResp2 = r2;
  BeamSetResponse(ResponseSets[static_cast<std::size_t>(i)], r1, r2);
}

void PSGCalc_Class::AnalyzerStage(int slot) {
  AnalyzerMatrixSet(
      AnalyzerMatrix[slot], SlotWavelength[slot],
      Analyzer.As.at(static_cast<std::size_t>(SlotDetector[slot])) + Analyzer.AsOffset);
}

// Remembers a single matrix by key, azimuth and target address. key plays no part in the values,
// only in the match; a call for another slot replaces the memory, so going back to the first one
// recomputes it.
void PSGCalc_Class::AnalyzerMatrixSet(RMat4& m, double key, double azimuth) {
  if (Cache.AnalyzerMatrixValid != 0 && key == lastKey_ && azimuth == lastAzimuth_ &&
      &m == lastTarget_)
    return;
  lastKey_ = key;
  lastAzimuth_ = azimuth;
  lastTarget_ = &m;
  // Mueller matrix of an ideal linear polarizer, with the azimuth entering doubled and negated: 45
  // degrees gives c = 0 and s = -1.
  const double c = std::cos(-2.0 * azimuth * kPsgTrainDeg),
               s = std::sin(-2.0 * azimuth * kPsgTrainDeg);
  m = RMat4Set(0.5, 0.5 * c, 0.5 * s, 0.0,              //
               0.5 * c, 0.5 * c * c, 0.5 * c * s, 0.0,  //
               0.5 * s, 0.5 * c * s, 0.5 * s * s, 0.0,  //
               0.0, 0.0, 0.0, 0.0);
}

// Takes the light of set k through the sample model chosen by fts. Cases 100, 101, 1101 and 102 do
// not transform the incoming light but replace it by a given state; the default case uses whatever
// Sample.SampleMueller holds at the time, which the Jones case overwrites.
void PSGCalc_Class::SampleStage(int k) {
  BeamSet& set = LightSets[static_cast<std::size_t>(k)];
  const CalPoint& p = CalPoints[static_cast<std::size_t>(set.PointIndex)];
  const int slot = p.Slot;
  const double a = p.ang;
  SampleElement& e = Sample;
  if ((calcwindows & 2) != 0) BeamRetardS2S3(set, 1);
  switch (e.fts) {
    case 0:
    case 30:
      BeamApplyPsiDelta(set, 1, e.SlotPsi[slot], e.SlotDelta[slot], e.SlotDepol[slot], a);
      break;
    case 31:
      BeamApplyPsiDelta(set, 2, e.SlotPsi[slot], e.SlotDelta[slot], e.SlotDepol[slot], a);
      break;
    case 32:
      BeamApplyPsiDelta(set, 3, e.SlotPsi[slot], e.SlotDelta[slot], e.SlotDepol[slot], a);
      break;
    case 20: BeamApplySample(set, e.SlotN[slot], e.SlotC[slot], e.DerivedS(slot), a); break;
    case 21: BeamApplySample(set, e.SlotN[slot], e.SlotC[slot], e.SlotS[slot], a); break;
    case 25:
      BeamApplySampleX(set, e.SlotN[slot], e.SlotC[slot], e.DerivedS(slot), e.SlotW[slot], a);
      break;
    case 26:
      BeamApplySampleX(set, e.SlotN[slot], e.SlotC[slot], e.SlotS[slot], e.SlotW[slot], a);
      break;
    case 1:
    case 501:
    case 502:
      e.SampleMueller = e.JonesSampleMatrix(slot);
      BeamApplyMueller(set, e.SampleMueller, a);
      break;
    case 10:
      e.ElementMatrix(p);
      if (e.ModelMissing != 0)
        FailTrain("no sample model is installed");
      else
        BeamApplyMueller(set, e.SampleMueller, a);
      break;
    case 100:
    case 101:
    case 1101:
    case 102: {
      CalPoint& q = CalPoints[static_cast<std::size_t>(set.PointIndex)];
      Beam& b = set.Beams[0];
      if (e.fts == 100) {
        // Full polarization fixes the size of s4 but not its sign, and the positive root is taken:
        // s1 = 1, s2 = 0.6, s3 = 0 gives 0.8. A negative f gives 0. The result is stored in the
        // calibration point as well.
        const double f = q.InStokes.s1 * q.InStokes.s1 - q.InStokes.s2 * q.InStokes.s2 -
                         q.InStokes.s3 * q.InStokes.s3;
        q.InStokes.s4 = f > 0.0 ? std::sqrt(f) : 0.0;
        b.S0 = q.InStokes.s1, b.S1 = q.InStokes.s2, b.S2 = q.InStokes.s3, b.S3 = q.InStokes.s4;
      } else if (e.fts == 101 || e.fts == 1101) {
        const double ra = q.InRatio[0], rb = q.InRatio[1];
        const double r = ra * ra + rb * rb;
        if (e.fts == 101) {
          b.S0 = 1.0 + r, b.S1 = r - 1.0, b.S2 = 2.0 * ra, b.S3 = -2.0 * rb;
        } else {
          b.S0 = 1.0 + 1.0 / r, b.S1 = 1.0 / r - 1.0, b.S2 = 2.0 * ra / r, b.S3 = 2.0 * rb / r;
        }
      } else {
        const double P = q.StateP * kPsgTrainDeg, Q = q.StateQ * kPsgTrainDeg;
        b.S0 = 1.0, b.S1 = -std::cos(2.0 * P), b.S2 = std::sin(2.0 * P) * std::cos(Q),
        b.S3 = -std::sin(2.0 * P) * std::sin(Q);
      }
      for (int k2 = 1; k2 < set.Count; ++k2) {
        Beam& o = set.Beams[k2];
        o.S0 = b.S0, o.S1 = b.S1, o.S2 = b.S2, o.S3 = b.S3;
      }
      break;
    }
    default: BeamApplyMueller(set, e.SampleMueller, a); break;
  }
  if ((calcwindows & 2) != 0) BeamRetardS2S3(set, 2);
}

// ---- the cache ----

void PSGCalc_Class::PSGCalc_CollectSlots() {
  // A refresh starts from zero corrections and zero results, so offsets set before it are lost.
  Analyzer.AsOffset = Analyzer.Extra1 = Analyzer.Extra2 = 0.0;
  Equalisation.AttnOffset = Equalisation.Extra1 = Equalisation.Extra2 = 0.0;
  std::fill(std::begin(Retarder.CompOffsets), std::end(Retarder.CompOffsets), 0.0);
  Retarder.AzExtra = Retarder.ElExtra = Retarder.ThickExtra = 0.0;
  Retarder.DnOverride = 0.0;
  for (double* v :
       {&AzResult,   &AzResultErr,   &ElResult,   &ElResultErr,   &KResult,    &KResultErr,
        &AttnResult, &AttnResultErr, &RsResult,   &RsResultErr,   &DelNResult, &DelNResultErr,
        &DelNStart,  &DelNSpare,     &SoftDepolA, &SoftDepolAErr, &SoftDepolB, &SoftDepolBErr,
        &SoftPsiC,   &SoftPsiCErr,   &SoftDeltaC, &SoftDeltaCErr, &SoftDepolC, &SoftDepolCErr})
    *v = 0.0;
  for (int s = 0; s < kPsgSlots; ++s) {
    SlotWavelength[s] = 5000.0;
    SlotUsed[s] = 0;
    SlotDetector[s] = 0;
  }
  // Points sharing a slot overwrite each other, so the slot keeps the wavelength and detector of
  // its last point. Points with a slot out of range are passed over here and refused by
  // StorageHolds when evaluated.
  for (int i = 0; i < PointCount; ++i) {
    const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
    if (p.Slot < 0 || p.Slot >= kPsgSlots) continue;
    SlotUsed[p.Slot] = 1;
    SlotWavelength[p.Slot] = p.wvl;
    SlotDetector[p.Slot] = p.Detector;
  }
  CacheSnap.PointCount = 0;
  // The out-of-range key and azimuth displace the remembered analyzer matrix, so the next real
  // request is computed afresh even when it equals the earlier one.
  AnalyzerMatrixSet(AnalyzerMatrix[0], -999.0, -999.0);
}

// Brings each point's light set as far down the train as the flags allow and stops at the first
// stage not marked valid; PSGCalc_EvalTrain resumes there. With only the compensator flag at 0 and
// a compensator present, the cached set holds light just behind the polarizer.
void PSGCalc_Class::PSGCalc_RefreshCache() {
  if (CacheUnchanged()) return;
  PSGCalc_CollectSlots();
  // Has to follow PSGCalc_CollectSlots, which sets the snapshot's PointCount to 0; in the other
  // order the next check would see a change again.
  CacheRecord();
  const int n = PointCount;
  for (int i = 0; i < n; ++i) {
    BeamSet& light = LightSets[static_cast<std::size_t>(i)];
    light.PointIndex = i;
    ResponseSets[static_cast<std::size_t>(i)].PointIndex = i;
    const double w = CalPoints[static_cast<std::size_t>(i)].wvl;
    if (Cache.WindowsInValid != 0 || Cache.WindowsOutValid != 0) {
      if ((calcwindows & 1) != 0) FetchRetardances(light, w);
      if ((calcwindows & 2) != 0) FetchDelOffsets(light, w);
      if (havewindows != 0) FetchRotations(light, w);
    }
    if (Cache.BeamsValid == 0) continue;
    PSGCalc_SetBeamPattern(i);
    if (Cache.PolarizerValid == 0) continue;
    PolarizerStage(light);
    if (comppresent != 0) {
      if (Cache.CompensatorValid == 0) continue;
      CompensatorStage(i);
    }
    if (havewindows != 0 && Cache.WindowsInValid != 0) BeamRotateS1S2(light, 1);
    if ((calcwindows & 1) != 0 && Cache.WindowsInValid != 0) BeamRetardS1S3(light, 1);
  }
  if (Cache.DetectorValid != 0 && Cache.BeamsValid != 0)
    for (int i = 0; i < n; ++i) DetectorResponseStage(i);
  if (Cache.AnalyzerMatrixValid != 0 && Cache.AnalyzerValid != 0)
    for (int s = 0; s < kPsgSlots; ++s)
      if (SlotUsed[s] != 0) AnalyzerStage(s);
}

bool PSGCalc_Class::StorageHolds(int i) {
  // One element beyond the points in use is needed, because index PointCount is the scratch set of
  // PSGCalc_EvalTrain: 10 points need 11.
  const std::size_t need = static_cast<std::size_t>(std::max(i, PointCount)) + 1;
  if (i < 0 || i >= PointCount || LightSets.Size() < need || ResponseSets.Size() < need ||
      CalPoints.Size() < need) {
    FailTrain("the point is outside the calibration points in use");
    return false;
  }
  const int slot = CalPoints[static_cast<std::size_t>(i)].Slot;
  const int det = CalPoints[static_cast<std::size_t>(i)].Detector;
  if (slot < 0 || slot >= kPsgSlots || det < 0 || det >= static_cast<int>(Analyzer.As.size())) {
    FailTrain("the point's detector or slot is out of range");
    return false;
  }
  return true;
}

// ---- the evaluation ----

void PSGCalc_Class::PSGCalc_EvalTrain(int i) {
  // On an early return the harmonics keep their former values, so callers have to look at
  // TrainFailure first.
  TrainFailure = nullptr;
  if (!StorageHolds(i) || !StagesAvailable()) return;
  const int N = PointCount;
  const std::size_t ui = static_cast<std::size_t>(i), uN = static_cast<std::size_t>(N);
  PSGCalc_RefreshCache();
  // Once one stage has been redone, the light in hand is no longer the cached light, and changed
  // forces the later stages up to the sample to run too.
  int changed = 0;
  if (Cache.BeamsValid == 0) {
    PSGCalc_SetBeamPattern(i);
    changed = 1;
  }
  // The stages run on a copy in the set at PointCount, which leaves the cached light reusable for
  // the next evaluation. PointIndex is filled in before the copy because the stages look up their
  // point through it.
  LightSets[ui].PointIndex = i;
  ResponseSets[ui].PointIndex = i;
  BeamSet& set = LightSets[uN];
  BeamSetCopyUsed(LightSets[ui], set);
  CalPoint& p = CalPoints[ui];
  const double w = p.wvl;
  if (changed != 0 || Cache.PolarizerValid == 0) {
    PolarizerStage(set);
    changed = 1;
  }
  if (comppresent != 0 && (changed != 0 || Cache.CompensatorValid == 0)) {
    CompensatorStage(static_cast<int>(N));
    changed = 1;
  }
  if (havewindows != 0) {
    if (Cache.WindowsInValid == 0) FetchRotations(set, w);
    if (changed != 0 || Cache.WindowsInValid == 0) {
      BeamRotateS1S2(set, 1);
      changed = 1;
    }
  }
  if (Sample.fts == 100) {
    p.Stokes1 = BeamSetSum(set);
    p.Intensity1 = set.Total;
  }
  if ((calcwindows & 1) != 0) {
    if (Cache.WindowsInValid == 0) FetchRetardances(set, w);
    if (changed != 0 || Cache.WindowsInValid == 0) {
      BeamRetardS1S3(set, 1);
      changed = 1;
    }
  }
  if ((calcwindows & 2) != 0 && (Cache.WindowsInValid == 0 || Cache.WindowsOutValid == 0))
    FetchDelOffsets(set, w);
  SampleStage(N);
  if ((calcwindows & 1) != 0) {
    if (Cache.WindowsOutValid == 0) FetchRetardances(set, w);
    BeamRetardS1S3(set, 2);
  }
  if (Sample.fts == 100) {
    p.Stokes2 = BeamSetSum(set);
    p.Intensity2 = set.Total;
  }
  // Taken before the exit window rotation, the detector and the analyzer; TakeDataFixedPol derives
  // the measured azimuth from it.
  p.StokesFinal = BeamSetSum(set);
  p.IntensityFinal = set.Total;
  if (havewindows != 0) {
    if (Cache.WindowsOutValid == 0) FetchRotations(set, w);
    BeamRotateS1S2(set, 2);
  }
  if (Cache.DetectorValid == 0 || Cache.BeamsValid == 0) DetectorResponseStage(i);
  BeamSetCopyUsed(ResponseSets[ui], ResponseSets[uN]);
  const BeamSet& response = ResponseSets[uN];
  // The reference run shares Dc, A2, B2, A4 and B4 with the real one, so it has to come first, and
  // the sums are cleared again below.
  if (ReferenceAnalyzer != 0) {
    RMat4 reference;
    const int valid = Cache.AnalyzerMatrixValid;
    // reference is a local that may land at the same address next time; with the flag on, the
    // remembered key could match and leave it unfilled.
    Cache.AnalyzerMatrixValid = 0;  // forced fresh
    AnalyzerMatrixSet(reference, -999.0, 0.0);
    Cache.AnalyzerMatrixValid = valid;
    Dc = A2 = B2 = A4 = B4 = 0.0;
    for (int b = 0; b < set.Count; ++b)
      PSGCalc_AccumulateBeam(response.Beams[b], reference, set.Beams[b]);
    if (!(Dc > kDcFloor)) Dc = kDcFloor;
    RefDc = 1.0;
    RefA2 = A2 / Dc, RefB2 = B2 / Dc, RefA4 = A4 / Dc, RefB4 = B4 / Dc;
  }
  if (Cache.AnalyzerMatrixValid == 0 || Cache.AnalyzerValid == 0) AnalyzerStage(p.Slot);
  Dc = A2 = B2 = A4 = B4 = 0.0;
  const RMat4& m = AnalyzerMatrix[p.Slot];
  for (int b = 0; b < set.Count; ++b) PSGCalc_AccumulateBeam(response.Beams[b], m, set.Beams[b]);
}

// Adds one beam's share to the mean and harmonics of the signal behind a turning analyzer; the
// caller clears the sums first. With R = (1, 0, 0, 0), analyzer azimuth 0 and no AnDcCorr terms, L
// = (1, 1, 0, 0) gives Dc = A2 = 0.5, and L = (1, 0, 1, 0) gives Dc = B2 = 0.5. Beams without
// light or response are skipped.
void PSGCalc_Class::PSGCalc_AccumulateBeam(const Beam& R, const RMat4& M, const Beam& L) {
  if (L.S0 <= 0.0 || R.S0 <= 0.0) return;
  const double* m = M.m;
  const double m00 = m[0], m01 = m[1], m02 = m[2], m03 = m[3];
  const double m10 = m[4], m11 = m[5], m12 = m[6], m13 = m[7];
  const double m20 = m[8], m21 = m[9], m22 = m[10], m23 = m[11];
  const double m30 = m[12], m31 = m[13], m32 = m[14], m33 = m[15];
  const double R0 = R.S0, R1 = R.S1, R2 = R.S2, R3 = R.S3;
  const double L0 = L.S0, L1 = L.S1, L2 = L.S2, L3 = L.S3;
  Dc += R0 * L0 * m00;
  A2 += R0 * L1 * m01;
  B2 += R0 * L2 * m01;
  A2 += R0 * L2 * m02;
  B2 -= R0 * L1 * m02;
  A2 += R1 * L0 * m10;
  B2 += R2 * L0 * m10;
  Dc += 0.5 * (R1 * L1 + R2 * L2) * m11;
  Dc += 0.5 * (R1 * L2 - R2 * L1) * m12;
  A2 += R2 * L0 * m20;
  B2 -= R1 * L0 * m20;
  Dc += 0.5 * (R2 * L1 - R1 * L2) * m21;
  Dc += 0.5 * (R1 * L1 + R2 * L2) * m22 -
        0.00025 * R0 * (Analyzer.AnDcCorrB * L1 + Analyzer.AnDcCorrA * L2);
  // The fourth harmonics need linear polarization in both the light and the detector's response;
  // with R1 = R2 = 0 they vanish.
  if (FourthHarmonics != 0) {
    A4 += 0.5 * (R1 * L1 - R2 * L2) * m11;
    B4 += 0.5 * (R2 * L1 + R1 * L2) * m11;
    A4 += 0.5 * (R2 * L1 + R1 * L2) * m12;
    B4 += 0.5 * (R2 * L2 - R1 * L1) * m12;
    A4 += 0.5 * (R2 * L1 + R1 * L2) * m21;
    B4 += 0.5 * (R2 * L2 - R1 * L1) * m21;
    A4 += 0.5 * (R2 * L2 - R1 * L1) * m22;
    B4 += 0.5 * (-R1 * L2 - R2 * L1) * m22;
  }
  // AnalyzerMatrixSet leaves the fourth row and column at 0, so these terms are 0 for the matrices
  // it builds.
  if (CompensatorS3Terms != 0) {
    Dc += R0 * L3 * m03;
    A2 += R1 * L3 * m13;
    B2 += R2 * L3 * m13;
    A2 += R2 * L3 * m23;
    B2 -= R1 * L3 * m23;
    Dc += R3 * L0 * m30;
    A2 += R3 * L1 * m31;
    B2 += R3 * L2 * m31;
    A2 += R3 * L2 * m32;
    B2 -= R3 * L1 * m32;
    Dc += L3 * R3 * m33;
  }
}

AlphaBeta PSGCalc_Class::PSGCalc_ModelAlphaBeta(int i) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  TrainFailure = nullptr;
  if (!StorageHolds(i)) return {kNaN, kNaN};
  const CalPoint& p = CalPoints[static_cast<std::size_t>(i)];
  const double w = p.wvl;
  const int det = p.Detector;
  const double asBase = Analyzer.As[static_cast<std::size_t>(det)];
  // The analyzer matrix is built from the base azimuth, so the wavelength-dependent remainder dA
  // is applied as a rotation of (A2, B2) by twice the angle: dA = 45 gives alpha = -B2 / g and
  // beta = A2 / g.
  const double dA = EqAsAt(det, w) - asBase;
  // Read before PSGCalc_EvalTrain, whose cache refresh can set AttnOffset to 0.
  const double g = EqAttnAt(det, w) * (1.0 + Equalisation.AttnOffset);
  const double s = std::sin(2.0 * dA * kPsgTrainDeg), c = std::cos(2.0 * dA * kPsgTrainDeg);
  PSGCalc_EvalTrain(i);
  // Tested only now because PSGCalc_EvalTrain clears TrainFailure at its start.
  if (TrainFailure == nullptr && g == 0.0) FailTrain("the detector's attenuation is 0");
  if (TrainFailure != nullptr) return {kNaN, kNaN};
  // Written as a negated comparison so that a NaN is replaced by the floor as well as a zero or
  // negative sum.
  if (!(Dc > kDcFloor)) Dc = kDcFloor;
  A2 /= Dc;
  B2 /= Dc;
  const double alpha = (A2 * c - B2 * s) / g;
  const double beta = (A2 * s + B2 * c) / g;
  // After the call A2 and B2 hold the returned values, no longer the raw sums.
  A2 = alpha;
  B2 = beta;
  return {alpha, beta};
}
