/*
 * Computes, for one calibration record, the coefficients the instrument should measure.
 * TqqModelEval looks the record up and hands it to the two-value or the four-value form by
 * RceDetConfig.rceFlag. The four-value form turns sample and polarizer into a vector (e, d, c, b),
 * multiplies it by the channel's 5 x 4 matrix, then rotates and normalises the result. TqqModel,
 * TqqAzTermsNow and TqqChannelTermsNow are shared globals: with the polarizer-terms flag set,
 * TqqAzTerms and TqqChannelTerms must have been called for the right angles and channel before an
 * evaluation. A record without a model value gives NaN.
 */
#include "hardware/multichannel/tqq/tqq_model.h"

#include <cmath>

#include "core/log.h"
#include "core/str_utils.h"
#include "data/data_set.h"
#include "hardware/link/window_corrections.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/window_effects.h"

TqqModelState TqqModel;
// Valid for the two angles, and for the Az1, in force at the last TqqAzTerms call; a later change
// of Az1 does not reach it.
TqqAzTermsRecord TqqAzTermsNow;
// Holds one channel at a time and does not note which, so whoever reuses it has to keep track.
TqqChannelTermsRecord TqqChannelTermsNow;

namespace {

constexpr double kTqqModelRad = 3.14159265358979323846 / 180.0;

// The sample terms (cos 2psi, sin 2psi cos Delta, sin 2psi sin Delta) of
// Psi and Delta in degrees.
void TqqModelSampleTerms(double psiDeg, double delDeg, double& W, double& Kc, double& Ks) {
  // Psi 45 and Delta 0 give (0, 1, 0), the same terms the straight-through case below sets
  // directly.
  const double s2 = std::sin(2 * psiDeg * kTqqModelRad);
  W = std::cos(2 * psiDeg * kTqqModelRad);
  Kc = s2 * std::cos(delDeg * kTqqModelRad);
  Ks = s2 * std::sin(delDeg * kTqqModelRad);
}

int TqqModelEvalFile(const TqqPSG_Class& g, const TqqCalRecord& rec, double* out) {
  const int i = rec.channel;
  const double Xc = g.Xc[i], Xs = g.Xs[i];
  // Xc and Xs are treated as a vector of length m and angle phi: 0.3 and 0.4 give m = 0.5 and phi
  // = 53.13 degrees. Both zero give m = 0 and phi = 0, which removes the sensitivity from the
  // result.
  const double phi = std::atan2(Xs, Xc) / kTqqModelRad;
  const double m = std::sqrt(Xc * Xc + Xs * Xs);
  const float pPrime = static_cast<float>(rec.pol - g.Az1);
  double alpha = 0, beta = 0;
  if (g.windowsFitted != 0 && g.winEffects != nullptr) {
    // Through the fitted windows: the window-effects object's own form at
    // this polarizer angle and the channel's wavelength.
    WindowEffects_Class& w = *g.winEffects;
    // This writes to the generator's own window object, so its Pol is that of the latest
    // evaluation afterwards.
    w.Pol = pPrime;
    WinEffectsAlphaBetaPsiDelta(w, alpha, beta, g.Psi[i], g.Delta[i],
                                static_cast<float>(TqqChannelWvl(i)));
  } else {
    // With Psi 45, Delta 60 and P' = 45, both tangents are 1 and den is 2, so alpha = 0 and beta =
    // 2 x 0.5 / 2 = 0.5.
    const double tpsi = std::tan(g.Psi[i] * kTqqModelRad);
    const double cdel = std::cos(g.Delta[i] * kTqqModelRad);
    const double tP = std::tan(pPrime * kTqqModelRad);
    const double den = tP * tP + tpsi * tpsi;
    alpha = (tpsi * tpsi - tP * tP) / den;
    beta = 2 * tP * cdel * tpsi / den;
  }
  const double a1 = (2 * g.Az2 + g.Phase[i]) * kTqqModelRad;
  const double aY = (2 * (g.Az3 + g.Az2 + phi) + g.Phase[i]) * kTqqModelRad;
  const double aZ = 2 * (g.Az3 + phi) * kTqqModelRad;
  const double c1 = std::cos(a1), s1 = std::sin(a1);
  const double cY = std::cos(aY), sY = std::sin(aY);
  const double cZ = std::cos(aZ), sZ = std::sin(aZ);
  // The bracket is the mean signal that the sensitivity shifts away from 1. With m = 0 only a
  // rotation of (alpha, beta) by a1 and the division by Attn remain: alpha 0, beta 0.5, a1 = 90
  // degrees and Attn 1.2 give (-0.417, 0).
  const double K = 1.0 / (((cZ * alpha + sZ * beta) * m / 2 + 1) * g.Attn[i]);
  out[0] = (cY * m + c1 * alpha - s1 * beta) * K;
  out[1] = (sY * m + s1 * alpha + c1 * beta) * K;
  return 2;
}

int TqqModelEvalRce(TqqPSG_Class& g, const TqqCalRecord& rec, int place, double* out) {
  TqqModelState& st = TqqModel;
  const int i = rec.channel;
  const double wvl = TqqChannelWvl(i);
  double P = rec.pol;
  double W = 0, Kc = 0, Ks = 0;
  const int mode = st.modelMode;
  if (mode == 0) {
    // A channel's records lie stride places apart from the next channel's, so the remainder is the
    // point's index within its channel. The fallback to 1 keeps the remainder defined before a
    // stride is set.
    const int stride = g.recordStride > 0 ? g.recordStride : 1;
    const int j = place % stride;
    const int p = g.pointsPerChannel;
    int sample = 1;
    // The points of a channel are split evenly among the reference samples in order. For calType 5
    // with 30 points, 0 to 9 belong to sample 1, 10 to 19 to sample 2 and 20 to 29 to sample 3. In
    // calType 4 the third part is the straight-through measurement.
    switch (g.calType) {
      case 3: sample = j < p / 2 ? 1 : 2; break;
      case 4:
      case 5: sample = j < p / 3 ? 1 : (j < (2 * p) / 3 ? 2 : 3); break;
      case 6: sample = j < p / 4 ? 1 : (j < (2 * p) / 4 ? 2 : (j < (3 * p) / 4 ? 3 : 4)); break;
      default: break;
    }
    if (sample == 3 && g.calType == 4) {
      W = 0, Kc = 1, Ks = 0;
      P = static_cast<float>(P + st.straightOffset);
    } else {
      const double* psi[] = {g.Psi.data(), g.psi2.data(), g.psi3.data(), g.psi4.data()};
      const double* del[] = {g.Delta.data(), g.del2.data(), g.del3.data(), g.del4.data()};
      // The fitted per-channel tables supply Psi and Delta unless sampleCount covers this sample,
      // in which case the layer model replaces both.
      double samplePsi = psi[sample - 1][i], sampleDel = del[sample - 1][i];
      if (st.sampleCount >= sample &&
          !TqqModelSampleFromLayerModel(sample, wvl, &samplePsi, &sampleDel)) {
        for (int k = 0; k < 4; ++k) out[k] = std::nan("");
        return 4;
      }
      TqqModelSampleTerms(samplePsi, sampleDel, W, Kc, Ks);
      if (sample == 2) P = static_cast<float>(P + st.sample2Offset);
      if (sample == 3) P = static_cast<float>(P + st.sample3Offset);
    }
  } else if (mode == 2) {
    const double T1 = std::tan(st.theta1 * kTqqModelRad);
    const double T2 = std::tan(st.theta2 * kTqqModelRad);
    // The two tangents place the sample terms on a sphere of radius p, since W, Kc and Ks squared
    // add up to p squared. With theta1 = 45 and theta2 = 0, v = 2 / 2 - 1 = 0, giving W = 0, Kc =
    // p and Ks = 0.
    const double v = 2 / (T1 * T1 + T2 * T2 + 1) - 1;
    W = v * st.p;
    Kc = (1 + v) * st.p * T1;
    Ks = (1 + v) * st.p * T2;
  }

  double f = 0, g2 = 0;
  if (st.polarizerTermsFlag == 0) {
    const float pp = static_cast<float>(P - g.Az1);
    f = std::cos(2 * pp * kTqqModelRad);
    g2 = -std::sin(2 * pp * kTqqModelRad);
  } else if (static_cast<float>(P) == TqqAzTermsNow.p1) {
    f = TqqAzTermsNow.u1, g2 = TqqAzTermsNow.t1;
  } else {
    f = TqqAzTermsNow.u2, g2 = TqqAzTermsNow.t2;
  }

  double e = 0, d = 0, c = 0, b = 0;
  WindowEffects_Class* we = g.winEffects;
  if (mode == 0 || mode == 2) {
    if (g.windowsFitted == 0) {
      e = 1 - f * W;
      d = f - W;
      c = g2 * Kc;
      b = g2 * Ks;
    } else {
      // Without a window object both retardances stay 0, and the four lines below then reduce to
      // the windowless form above.
      double r1 = 0, r2 = 0;
      if (we != nullptr) WinRetAtWvl(*we, wvl, r1, r2);
      const double cr1 = std::cos(r1), sr1 = std::sin(r1), cr2 = std::cos(r2), sr2 = std::sin(r2);
      e = 1 - cr2 * f * W;
      d = (cr2 * f - W) * cr1 + (Ks * g2 - sr2 * f * Kc) * sr1;
      c = g2 * Kc + sr2 * f * Ks;
      b = cr1 * g2 * Ks + (W - cr2 * f) * sr1 - sr2 * cr1 * f * Kc;
    }
  } else {
    // In mode 3 the conversion overwrites TqqModel.mueller, so elements stored there for mode 1 do
    // not survive it.
    double* m = st.mueller;
    if (mode == 3) {
      TqqJonesToMueller({st.jones[0], st.jones[1]}, {st.jones[2], st.jones[3]},
                        {st.jones[4], st.jones[5]}, m);
    }
    // m21 m31 m41 m12 m22 m32 m42 m13 m23 m33 m43 m14 m24 m34 m44
    const double m21 = m[0], m31 = m[1], m41 = m[2], m12 = m[3], m22 = m[4], m32 = m[5], m42 = m[6],
                 m13 = m[7], m23 = m[8], m33 = m[9], m43 = m[10], m14 = m[11], m24 = m[12],
                 m34 = m[13], m44 = m[14];
    const bool delMode = we != nullptr && we->offsetMode != 0;
    // Mode 1 takes its elements as they are and skips window retardance and Delta offset even when
    // these are set.
    if (mode == 1 || (g.windowsFitted == 0 && !delMode)) {
      e = 1 + m12 * f + m13 * g2;
      d = m21 + m22 * f + m23 * g2;
      c = m31 + m32 * f + m33 * g2;
      b = m41 + m42 * f + m43 * g2;
    } else {
      double r1 = 0, r2 = 0, a = 0, bp = 0;
      if (g.windowsFitted != 0 && we != nullptr) WinRetAtWvl(*we, wvl, r1, r2);
      if (delMode) {
        const double dw = DelOffsetAtWvl1(*we, wvl);
        // The offset is shared between the two sides of the sample: 0.10 with DelSplit 0.3 puts
        // 0.03 after it and 0.07 before it.
        a = dw * we->DelSplit;
        bp = dw * (1 - we->DelSplit);
      }
      // (s1, s2, s3) is the polarizer's vector after the second window and the offset's first
      // share. A nonzero s3 is what brings the fourth-column elements m14 to m44 into play; with
      // all angles 0 it vanishes and the plain form returns.
      const double s1 = f * std::cos(r2);
      const double s3 = -std::sin(r2) * f * std::cos(bp) + std::sin(bp) * g2;
      const double s2 = g2 * std::cos(bp) + std::sin(bp) * std::sin(r2) * f;
      e = 1 + m12 * s1 + m13 * s2 + m14 * s3;
      const double d1 = m21 + m22 * s1 + m23 * s2 + m24 * s3;
      const double c1 = m31 + m32 * s1 + m33 * s2 + m34 * s3;
      const double b1 = m41 + m42 * s1 + m43 * s2 + m44 * s3;
      // The order matters: the sample's output first turns through the remaining share a, mixing c
      // and b, and then through r1, mixing d and b.
      const double cr = std::cos(a) * c1 - std::sin(a) * b1;
      const double br = std::sin(a) * c1 + std::cos(a) * b1;
      d = d1 * std::cos(r1) + std::sin(r1) * br;
      c = cr;
      b = br * std::cos(r1) - d1 * std::sin(r1);
    }
  }

  // The same flag covers the channel matrix, so with it set the terms left by the last
  // TqqChannelTerms call are used whatever channel this record has.
  if (st.polarizerTermsFlag == 0) TqqChannelTerms(i);
  const TqqChannelTermsRecord& t = TqqChannelTermsNow;
  double H[5];
  for (int r = 0; r < 5; ++r)
    H[r] = t.row[r][0] * e + t.row[r][1] * d + t.row[r][2] * c + t.row[r][3] * b;
  // The rotations below keep the length of each pair, so with the flag set the four outputs have
  // squares that sum to 1. H[0] then drops out, and with it the influence of d0 and Xs, which
  // enter row 0 only.
  const double L = st.coefficientNormalisationFlag != 0
                       ? 1 / std::sqrt(H[1] * H[1] + H[2] * H[2] + H[3] * H[3] + H[4] * H[4])
                       : 1 / H[0];
  out[0] = (t.c2 * H[1] - t.s2 * H[2]) * L;
  out[1] = (t.s2 * H[1] + t.c2 * H[2]) * L;
  out[2] = (t.c4 * H[3] - t.s4 * H[4]) * L;
  out[3] = (t.s4 * H[3] + t.c4 * H[4]) * L;
  return 4;
}

}  // namespace

// Reference sample n from layer model n - 1: Psi and Delta of data set
// n - 1's first point taken at the channel's wavelength. The point is a
// copy, so the set is never written, and it asks for Psi and Delta whatever
// the set's own data type. False, with one log line a run, when the set has
// no point or the model fails there.
bool TqqModelSampleFromLayerModel(int n, double wvl, double* psi, double* del) {
  const int slot = n - 1;
  // The bounds come first because the later conditions index ExpData; n = 0 gives slot -1 and
  // fails here.
  bool ok = slot >= 0 && slot < kModelCount && slot < kDataSlots &&
            ExpData[slot].points != nullptr && ExpData[slot].numPoints > 0;
  if (ok) {
    DataPoint point = ExpData[slot].points[0];
    point.wvl = static_cast<float>(wvl);
    point.type = 0;
    DataSet one = ExpData[slot];
    one.points = &point;
    one.numPoints = 1;
    CalcContext& cx = CalcCx();
    PrepareModelsAndInvalidate(cx, &Models[slot]);
    double y[2] = {0, 0};
    ok = CalcGenPoint(cx, y, &Models[slot], &one, 0, 0).ok() && std::isfinite(y[0]) &&
         std::isfinite(y[1]);
    // The caller's values are touched only on success.
    if (ok) *psi = y[0], *del = y[1];
  }
  // One flag serves all samples and wavelengths, so only the first failure is logged.
  // ResetTqqModel does not clear it.
  static bool said = false;
  if (!ok && !said) {
    said = true;
    LogMessageS(StrPrintf(
        "TqqModelEval: reference sample %d has no model value at %.1f Angstrom (data set %d "
        "has no point, or its model fails there)",
        n, wvl, slot + 1));
  }
  return ok;
}

void TqqAzTerms(float p1, float p2) {
  const double az1 = TqqPSG().Az1;
  TqqAzTermsRecord& r = TqqAzTermsNow;
  // These are the f and g2 of TqqModelEvalRce: u the cosine, t the negated sine of twice the angle
  // from Az1. Both signs have to stay the same in the two places.
  r.t1 = -std::sin(2 * (p1 - az1) * kTqqModelRad);
  r.u1 = std::cos(2 * (p1 - az1) * kTqqModelRad);
  r.t2 = -std::sin(2 * (p2 - az1) * kTqqModelRad);
  r.u2 = std::cos(2 * (p2 - az1) * kTqqModelRad);
  r.p1 = p1;
}

void TqqChannelTerms(int i) {
  const TqqPSG_Class& g = TqqPSG();
  TqqChannelTermsRecord& t = TqqChannelTermsNow;
  const TqqHigherOrder& h = g.higherOrder[static_cast<std::size_t>(i)];
  // Attn is the retardance in degrees in this configuration, and Xc is an angle added to Az3.
  const double delta = g.Attn[i] * kTqqModelRad;
  const double C = (g.Phase[i] + g.Az2) * kTqqModelRad;
  const double X = (g.Xc[i] + g.Az3) * kTqqModelRad;
  t.cX = std::cos(2 * X), t.sX = std::sin(2 * X);
  t.c2 = std::cos(2 * C), t.s2 = std::sin(2 * C);
  t.c4 = std::cos(4 * C), t.s4 = std::sin(4 * C);
  t.sd = std::sin(delta), t.cd = std::cos(delta);
  const double cX = t.cX, sX = t.sX, sd = t.sd, cd = t.cd;
  const double xs = g.Xs[i], dd = g.d0[i] + 1;
  const double half = (cd + 1 - xs) * dd / 2;
  const double q = (1 - cd) / 2;
  double(&r)[5][4] = t.row;
  // With the higher-order terms, d0 and Xs at 0 and a retardance of 90, half and q are both 0.5.
  // Row 0 is then (1, cX/2, sX/2, 0), row 2 holds just -1 in its last place, and rows 3 and 4 are
  // (0, cX/2, sX/2, 0) and (0, sX/2, -cX/2, 0). The h values are departures from this pattern,
  // hence the +1 and -1 beside some of them.
  r[0][0] = dd * (h[0] + 1);
  r[0][1] = ((h[1] + 1) * cX - h[2] * sX) * half;
  r[0][2] = ((h[1] + 1) * sX + h[2] * cX) * half;
  r[0][3] = dd * h[3];
  r[1][0] = h[4];
  r[1][1] = cX * h[5] - sX * (h[9] + h[6]);
  r[1][2] = cX * (h[9] + h[6]) + sX * h[5];
  r[1][3] = h[7];
  r[2][0] = h[8];
  r[2][1] = cX * h[9] - sX * (h[10] - h[5]);
  r[2][2] = cX * (h[10] - h[5]) + sX * h[9];
  r[2][3] = h[11] - sd;
  r[3][0] = h[12];
  r[3][1] = q * (cX * (h[13] + 1) - sX * h[14]);
  r[3][2] = q * (sX * (h[13] + 1) + cX * h[14]);
  r[3][3] = h[15];
  r[4][0] = h[16];
  r[4][1] = q * (cX * h[17] - sX * (h[18] - 1));
  r[4][2] = q * (cX * (h[18] - 1) + sX * h[17]);
  r[4][3] = h[19];
}

void TqqJonesToMueller(std::complex<double> A, std::complex<double> J2, std::complex<double> C,
                       double* m) {
  const std::complex<double> B = A * J2;
  const double a = std::norm(A), bb = std::norm(B), cc = std::norm(C);
  // N scales the matrix so that its first element, not stored, is 1. The divisor is at least 1, so
  // zero inputs are no problem. With J1 = i and the others 0, N is 1, m22 = 1, m43 = 1 and m34 =
  // -1, and the remaining elements are 0.
  const double N = 2 / (a + 1 + cc + bb);
  const std::complex<double> ABc = A * std::conj(B), ACc = A * std::conj(C), CBc = C * std::conj(B);
  m[0] = N * (a - 1 - cc + bb) / 2;  // m21
  m[1] = N * (B + ACc).real();       // m31
  m[2] = N * (B + ACc).imag();       // m41
  m[3] = N * (a - 1 + cc - bb) / 2;  // m12
  m[4] = N * (a + 1 - cc - bb) / 2;  // m22
  m[5] = N * (ACc - B).real();       // m32
  m[6] = N * (ACc - B).imag();       // m42
  m[7] = N * (C + ABc).real();       // m13
  m[8] = N * (ABc - C).real();       // m23
  m[9] = N * (CBc + A).real();       // m33
  m[10] = N * (A - CBc).imag();      // m43
  m[11] = N * (-ABc - C).imag();     // m14
  m[12] = N * (C - ABc).imag();      // m24
  m[13] = N * (-A - CBc).imag();     // m34
  m[14] = N * (A - CBc).real();      // m44
}

int TqqModelEval(int place, double* out) {
  TqqPSG_Class& g = TqqPSG();
  // The count depends on the configuration alone, so a caller gets the same number of values
  // whether they are finite or NaN.
  const int n = RceDetConfig.rceFlag == 0 ? 2 : 4;
  // A place or channel outside the tables has no model value.
  if (place < 0 || place >= kTqqRecordRoom || g.Record(place).channel < 0 ||
      g.Record(place).channel >= kTqqMaxChannels) {
    for (int k = 0; k < n; ++k) out[k] = std::nan("");
    return n;
  }
  const TqqCalRecord& rec = g.Record(place);
  if (RceDetConfig.rceFlag == 0) return TqqModelEvalFile(g, rec, out);
  return TqqModelEvalRce(g, rec, place, out);
}

void TqqStoreModelCoeffs() {
  TqqPSG_Class& g = TqqPSG();
  const double az1 = g.Az1;
  // The offset and selector have to be set before the loop, since k runs through the points of all
  // channels.
  g.pointOffset = 0;
  g.channelSelector = kTqqAllChannels;
  const int n = g.pointsPerChannel * TqqChannels.count;
  for (int k = 0; k < n; ++k) {
    const int count = g.LoadPoint(k);
    g.EvalPoint(k);
    // Az1 is put back after each evaluation, so a change made to it while one point is handled
    // cannot carry over to the next.
    g.Az1 = az1;
    TqqCalRecord& rec = g.Record(g.RecordPlace(k));
    for (int c = 0; c < count && c < 4; ++c)
      rec.model[c] = static_cast<float>(g.channels[static_cast<std::size_t>(c)].model);
  }
}

// Defaults are not all zero: p returns to 1 and the cosines to 1. The generator itself is left as
// it is.
void ResetTqqModel() {
  TqqModel = TqqModelState{};
  TqqAzTermsNow = TqqAzTermsRecord{};
  TqqChannelTermsNow = TqqChannelTermsRecord{};
}
