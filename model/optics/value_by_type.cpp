/*
 * Turns a point's Mueller or Jones matrix into the two numbers its data type reports.
 * Integrator::ValueForDataType picks a branch from the type record's flags and then from the type
 * code, fetching the matrix for the side configuration. Ellipsometric codes mostly send a source
 * Stokes vector through the Mueller matrix and pass the result to StokesToPsiDelta, which forms
 * the angles by the ellipsometer type. The unwrapping codes take three such pairs, make complex
 * ratios of them and let UnwrapAniso separate retardance, axis and rotation. Intensity codes share
 * state between calls: the analyser last used stays in the context.
 */
#include "model/optics/value_by_type.h"

#include <cmath>

#include "core/not_finite.h"
#include "core/math_constants.h"
#include "core/scalar_functions.h"
#include "core/trig_kernels.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/incidence.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"

namespace {

// Multiplying by this turns radians into degrees; the constant below goes the other way.
constexpr double kValueByTypeRad = MathConstants.RadToDeg;
constexpr double kValueByTypeDeg = MathConstants.DegToRad;

// Fully polarised light of unit intensity. The azimuth is doubled because Stokes components repeat
// every 180 degrees: 45 gives about (1, 0, 1, 0).
StokesVector Linear(double azimuthDeg) {
  const double t = 2.0 * azimuthDeg * kValueByTypeDeg;
  return {1.0, std::cos(t), std::sin(t), 0.0};
}

// The complex ratio tan(Psi) e^(i Delta) of a Psi/Delta pair in degrees.
Complex Ratio(const double* y) {
  const double t = std::tan(y[0] * kValueByTypeDeg);
  return {t * std::cos(y[1] * kValueByTypeDeg), t * std::sin(y[1] * kValueByTypeDeg)};
}

void ValueByTypeSet(double* y, double a, double b) {
  y[0] = a;
  y[1] = b;
}

}  // namespace

// The cosine of Delta is the third component over sqrt(s0^2 - s1^2). The arc cosine alone reaches
// only 0 to 180 degrees, so type 6 uses the sign of the fourth component to choose the half-turn.
// For (1, 0, 0.5, 0.8) the arc cosine gives 60, and type 6 returns 300.
double StokesAcosDelta(const StokesVector& s, int type) {
  const double s0 = s.s1, s1 = s.s2, s2 = s.s3, s3 = s.s4;
  const double e2 = s0 * s0 - s1 * s1;
  double delta;
  // Written as a negation so that a NaN also lands here, and the square root and division below
  // see only a positive number.
  if (!(e2 > 0.0)) {
    delta = 90.0;
  } else {
    const double f = s2 / std::sqrt(e2);
    // Noise or rounding can push the ratio past 1 in size, where acos has no result, so the ends
    // are set directly.
    if (f <= -1.0)
      delta = 180.0;
    else if (f >= 1.0)
      delta = 0.0;
    else
      delta = std::acos(f) * kValueByTypeRad;
    if (delta < 2e-6) delta = 0.0;
  }
  if (type == 6 && s3 > 0.0) delta = 360.0 - delta;
  return delta;
}

// Types 0, 5, 6 and 7 take Psi from the second component over the total intensity, so unpolarised
// light pulls Psi towards 45. The other types up to 9 use the polarised components alone. A type
// above 9 leaves y as the caller set it, so y needs a value beforehand.
void StokesToPsiDelta(double* y, const StokesVector& s, int type) {
  if (type > 9) return;
  const double s0 = s.s1, s1 = s.s2, s2 = s.s3, s3 = s.s4;
  if (type == 0 || type == 5 || type == 6 || type == 7) {
    // No light gives no ratio; 45 and 90 stand in for the pair.
    if (s0 == 0.0) {
      ValueByTypeSet(y, 45.0, 90.0);
      return;
    }
    // With s1/s0 = -0.5 the arc cosine is 60 degrees and Psi is 30.
    y[0] = AcosClamped(-s1 / s0) * kValueByTypeRad / 2.0;
    if (type == 5 || type == 7) {
      y[1] = Atan2(-s3, s2) * kValueByTypeRad;
      return;
    }
    y[1] = StokesAcosDelta(s, type);
    return;
  }
  // The total intensity does not enter here. For s1 = -1, s2 = 1, s3 = 0 the angle is 45 degrees
  // and Psi 22.5. Type 2 then folds Psi into 0 to 45, so 60 becomes 30.
  double psi = s1 == 0.0 ? 45.0 : Atan2(std::sqrt(s2 * s2 + s3 * s3), -s1) * kValueByTypeRad / 2.0;
  if (type == 2 && psi > 45.0) psi = 90.0 - psi;
  ValueByTypeSet(y, psi, Atan2(-s3, s2) * kValueByTypeRad);
}

// Takes the Jones matrix J as R(-x) K R(x - rho), with K as near diagonal as real rotations make
// it. It finds rho, then x, and undoes both rotations to read the retardance from K. With b = c =
// 0 and a not of unit square, both angles are 0 and K is J itself.
UnwrapAnisoResult UnwrapAniso(Complex a, Complex b, Complex c) {
  const Complex one{1.0, 0.0};
  // J is scaled so that rss is 1; a times b turns rps/rpp into rps/rss, the same scale as the
  // other elements.
  const Complex j11 = a, j12 = ComplexMul(a, b), j21 = c, j22 = one;
  // For a diagonal K, (j12 - j21)/(j11 + j22) is -tan(rho) whatever x is. Only the real part is
  // used, since rho is a real angle.
  const double rho = -std::atan(ComplexDiv(ComplexSub(j12, j21), ComplexAdd(j11, j22)).re);
  // num/den is tan(2x), built from J times its transpose; the right-hand rotation cancels in that
  // product, so x comes out free of rho.
  const Complex num = RealMulComplex(2.0, ComplexAdd(ComplexMul(j12, j22), ComplexMul(j11, j21)));
  const Complex den = ComplexSub(ComplexAdd(ComplexSquare(j11), ComplexSquare(j12)),
                                 ComplexAdd(ComplexSquare(j21), ComplexSquare(j22)));
  const double x = std::atan(ComplexDiv(num, den).re) / 2.0;
  const double d = rho - x;
  // K = R(x) J R(d), R(t) = [[cos t, sin t], [-sin t, cos t]].
  const double cx = std::cos(x), sx = std::sin(x), cd = std::cos(d), sd = std::sin(d);
  // The t elements are R(x) J and the k elements that product times R(d); the order matters
  // because matrix products do not commute.
  const Complex t11 = ComplexAdd(RealMulComplex(cx, j11), RealMulComplex(sx, j21));
  const Complex t12 = ComplexAdd(RealMulComplex(cx, j12), RealMulComplex(sx, j22));
  const Complex t21 = ComplexSub(RealMulComplex(cx, j21), RealMulComplex(sx, j11));
  const Complex t22 = ComplexSub(RealMulComplex(cx, j22), RealMulComplex(sx, j12));
  const Complex k11 = ComplexSub(RealMulComplex(cd, t11), RealMulComplex(sd, t12));
  const Complex k12 = ComplexAdd(RealMulComplex(sd, t11), RealMulComplex(cd, t12));
  const Complex k21 = ComplexSub(RealMulComplex(cd, t21), RealMulComplex(sd, t22));
  const Complex k22 = ComplexAdd(RealMulComplex(sd, t21), RealMulComplex(cd, t22));
  UnwrapAnisoResult r;
  const Complex q = ComplexDiv(k11, k22);
  r.retardance[0] = std::atan(ComplexAbs(q)) * kValueByTypeRad;
  r.retardance[1] = ComplexArg(q) * kValueByTypeRad;
  r.axis = x * kValueByTypeRad;
  r.rotation = rho * kValueByTypeRad;
  // What remains off the diagonal of K measures how far J is from the assumed form; it is 0 when
  // the two rotations make K exactly diagonal.
  r.offDiagonal = 100.0 * std::sqrt((ComplexNorm(k12) + ComplexNorm(k21)) /
                                    (ComplexNorm(k11) + ComplexNorm(k22)));
  return r;
}

// The record's flags are tested in order: Jones types, Mueller types, intensities (class 2 or 3),
// depolarisation (class 0), then the ellipsometric pairs. A code matters only inside the branch
// its record selects. Both entries of y are written, and quantities with a single value usually
// repeat it in both.
void Integrator::ValueForDataType(CalcContext& cx, double* y, int code, const DataTypeInfo& record,
                                  int window) {
  static const ModelOptions kDefaults;
  const ModelOptions* own = OptionsInUse();
  const ModelOptions& o = own != nullptr ? *own : kDefaults;
  // Exactly one side bit must be set; a mask of 0 or a mixture such as 6 falls back to the front
  // reflection.
  int config = record.sideMask & 15;
  if (config != 1 && config != 2 && config != 4 && config != 8) config = 1;
  const int type = cx.PointEllipsometerType;
  const StokesVector kP = MathConstants.StokesP, kS = MathConstants.StokesS;
  const StokesVector kTotal = MathConstants.StokesDoubleUnpolarized;
  const StokesVector kPlus45 = MathConstants.StokesPlus45;

  if (record.specialCalc) {  // Jones types
    MuellerFor(cx, config, window);
    const JonesMatrix& j = JonesFor(cx, config, window);
    if (code == 16) {
      y[0] = TransmittedPhase();
    } else if (code >= 132 && code <= 147) {
      // Codes run in blocks of four, one per element. Code 138 gives (138 - 132) % 4 = 2, the ps
      // element at place 2 of the matrix.
      static const int kElement[4] = {0, 3, 2, 1};  // pp, ss, ps, sp
      const Complex z = j.e[kElement[(code - 132) % 4]];
      ValueByTypeSet(y, ComplexAbs(z), -ComplexArg(z) * kValueByTypeRad);
    } else if (code >= 184 && code <= 187) {
      double epsOut = 1.0, epsPrism = 1.0;
      if (model != nullptr) {
        // With the ambient on top, the last layer in the calculation is the ambient and layer 0
        // the prism, so fewer than two layers cannot describe the geometry.
        if (o.AmbientOnTop) {
          if (model->calcCount < 2) {
            FailPoint(cx, 1,
                      "Model with a defined ambient, but no prism material (substrate) defined.",
                      true);
            ValueByTypeSet(y, 1.0, 0.0);
            return;
          }
          epsOut = LayerEpsAt(cx, Model_Layer(*model, model->calcCount - 1), cx.CalcWavelength).re;
        }
        if (Model_Layer(*model, 0) != nullptr)
          epsPrism = LayerEpsAt(cx, Model_Layer(*model, 0), cx.CalcWavelength).re;
      }
      const double* p = o.MinDevParms;  // angABC, Apex, Bisector, DetArm, DevOffset at 4..8
      y[0] =
          PrismGeometry_Angles(cx, p[4], cx.CalcAngle, epsOut, epsPrism, code, p[5] + cx.CalcExtra1,
                               p[6] + cx.CalcExtra2, p[7], o.AngSprd, 0.0, 1.5) +
          p[8];
      y[1] = 0.0;
    } else {
      ValueByTypeSet(y, 1.0, 0.0);
    }
  } else if (record.isMatrixElement) {  // Mueller types
    // A copy, so that MuellerSymmetrise changes only this local matrix. Symmetrising is left out
    // when windows are included, since they can break the isotropic form.
    RMat4 m = MuellerFor(cx, config, window);
    if (isotropic && !window) MuellerSymmetrise(m);
    const double m11 = m.m[0];
    double v;
    if (m11 <= 1e-20) {
      v = 0.0;
    } else if (code >= 68 && code <= 131) {
      // Code 89 gives 21 % 16 = 5, so m[5]/m11. The first code of each block of sixteen gives m11
      // itself, because m11/m11 would be a constant 1.
      const int e = (code - 68) % 16;
      v = e == 0 ? m11 : m.m[e] / m11;
    } else if (code >= 156 && code <= 159) {
      v = AcosClamped((m.m[12] + m.m[15]) / (m11 + m.m[3])) * kValueByTypeRad;
    } else if (code >= 196 && code <= 199) {
      if (!MuellerToJonesQuality(cx, type, RMat4Scale(1.0 / m11, m), &v)) {
        ValueByTypeSet(y, 1.0, 0.0);
        return;
      }
    } else {
      v = -9990.0;
    }
    ValueByTypeSet(y, v, v);
  } else if (record.typeClass == 2 || record.typeClass == 3) {
    const RMat4& m = MuellerFor(cx, config, window);
    const int iso = isotropic && !window;
    const StokesVector user = Linear(o.PolAngle);
    // Turning the azimuth by 90 degrees turns the doubled angle by 180, which negates both linear
    // components. A PolAngle of 30 gives user (1, 0.5, 0.866, 0) and cross (1, -0.5, -0.866, 0).
    const StokesVector cross{1.0, -user.s2, -user.s3, 0.0};
    const StokesVector lin90 = Linear(o.PolAngle + 90.0);
    // A code in none of the lists below keeps this source and the analyser of the previous
    // intensity value computed in this context.
    StokesVector s = kTotal, a = cx.LastAnalyser;
    auto in = [code](std::initializer_list<int> codes) {
      for (int c : codes)
        if (c == code) return true;
      return false;
    };
    if (in({4, 7, 10, 13, 17}))
      s = kP, a = kTotal;
    else if (in({5, 8, 11, 14}))
      s = kS, a = kTotal;
    else if (in({6, 9, 12, 15}))
      s = user, a = kTotal;
    else if (in({32, 38, 44, 50}))
      s = kP, a = kP;
    else if (in({33, 39, 45, 51}))
      s = kS, a = kS;
    else if (in({34, 40, 46, 52}))
      s = kP, a = kS;
    else if (in({35, 41, 47, 53}))
      s = kS, a = kP;
    else if (in({36, 42, 48, 54}))
      s = user, a = user;
    else if (in({37, 43, 49, 55}))
      s = user, a = cross;
    else if (in({160, 161, 162, 163}))
      s = lin90, a = kTotal;
    else if (in({164, 166, 168, 170}))
      s = lin90, a = lin90;
    else if (in({165, 167, 169, 171}))
      s = cross, a = user;
    cx.LastAnalyser = a;
    const double intensity = StokesIntensity(iso, a, m, s);
    double v;
    if (referenceResult != nullptr) {
      // The reference is measured with the same source but with the total analyser, and as a full
      // matrix (flag 0). The floor of 1e-30 keeps a dark reference from causing a division by
      // zero.
      double div = StokesIntensity(0, kTotal, *referenceResult, s);
      if (div < 1e-30) div = 1e-30;
      v = intensity / div;
    } else {
      v = 0.5 * intensity;
    }
    ValueByTypeSet(y, v, v);
  } else if (record.typeClass == 0 && !(code >= 180 && code <= 183)) {
    const RMat4& m = MuellerFor(cx, config, window);
    const int iso = isotropic && !window;
    if (type == 0) {
      ValueByTypeSet(y, 0.0, 0.0);
    } else {
      const StokesVector t = MuellerTimesStokesIso(iso, m, kPlus45);
      if (t.s1 == 0.0) {
        ValueByTypeSet(y, 1.0, 1.0);
      } else {
        // One minus the squared degree of polarisation, in percent: (1, 0, 0.6, 0.8) gives 0 and
        // (1, 0, 0.6, 0) gives 64.
        const double v = 100.0 * (1.0 - (t.s2 * t.s2 + t.s3 * t.s3 + t.s4 * t.s4) / (t.s1 * t.s1));
        ValueByTypeSet(y, v, v);
      }
    }
  } else {
    const RMat4& m = MuellerFor(cx, config, window);
    const int iso = isotropic && !window;
    auto anE = [&](double* out) {
      // In an isotropic matrix m[5] = m[0], m[4] = m[1], m[15] = m[10] and m[14] = -m[11], so the
      // full sums are twice the short form. The factor cancels in the ratios that give Psi and
      // Delta.
      const StokesVector t = iso ? StokesVector{m.m[0], m.m[1], m.m[10], -m.m[11]}
                                 : StokesVector{m.m[0] + m.m[5], m.m[1] + m.m[4], m.m[10] + m.m[15],
                                                m.m[14] - m.m[11]};
      StokesToPsiDelta(out, t, type);
    };
    auto aps = [&](double* out) {
      StokesVector t = MuellerTimesStokesIso(iso, m, kP);
      // Negating the second and fourth components inverts the amplitude ratio, so p light gives s
      // over p, the rps/rpp that UnwrapAniso expects. A second component of half the total then
      // gives Psi 30 instead of 60.
      t.s2 = -t.s2;
      t.s4 = -t.s4;
      StokesToPsiDelta(out, t, type);
    };
    auto asp = [&](double* out) { StokesToPsiDelta(out, MuellerTimesStokesIso(iso, m, kS), type); };
    if (code >= 0 && code <= 3) {
      // A fixed polariser comes before the window correction and uses the type 0 formulas,
      // whatever the point's own type is.
      if (cx.PointFixedPolOn) {
        StokesToPsiDelta(y, MuellerTimesStokesIso(iso, m, Linear(cx.PointFixedPolAngle)), 0);
      } else if (window && type <= 0) {
        // An isotropic front result goes through the windows as its four
        // values, as the plain route takes it.
        const bool ok =
            isotropic && config == 1
                ? WinEffectsPsiDeltaIso(cx, o.WinEffects, MuellerFor(cx, 1, 0), &y[0], &y[1])
                : WinEffectsPsiDelta(cx, o.WinEffects, m, &y[0], &y[1]);
        if (!ok) {
          ValueByTypeSet(y, 1.0, 0.0);
          return;
        }
      } else {
        StokesToPsiDelta(y, MuellerTimesStokesIso(iso, m, kPlus45), type);
      }
    } else if (code == 18 || code == 21 || code == 24 || code == 29) {
      anE(y);
    } else if (code == 19 || code == 22 || code == 25 || code == 30 ||
               (code >= 188 && code <= 191)) {
      aps(y);
    } else if (code == 20 || code == 23 || code == 26 || code == 31 ||
               (code >= 192 && code <= 195)) {
      asp(y);
    } else if (code >= 148 && code <= 151) {
      StokesToPsiDelta(y, MuellerTimesStokesIso(iso, m, kPlus45), 0);
    } else if (code >= 152 && code <= 155) {
      StokesVector t = MuellerTimesStokesIso(iso, m, MathConstants.StokesMinus45);
      // Light at -45 reverses the third and fourth components of an isotropic result. Putting the
      // third back gives the same pair as +45 light, as type 0 does not read the sign of the
      // fourth.
      t.s3 = -t.s3;
      StokesToPsiDelta(y, t, 0);
    } else if (code >= 172 && code <= 183) {
      // The starting values matter: for a type above 9 StokesToPsiDelta writes nothing, and 45 and
      // 0 then stand for a ratio of 1.
      double pa[2] = {45.0, 0.0}, pb[2] = {45.0, 0.0}, pc[2] = {45.0, 0.0};
      anE(pa);
      aps(pb);
      asp(pc);
      const UnwrapAnisoResult u = UnwrapAniso(Ratio(pa), Ratio(pb), Ratio(pc));
      if (code <= 175)
        ValueByTypeSet(y, u.retardance[0], u.retardance[1]);
      else if (code <= 179)
        ValueByTypeSet(y, u.axis, u.rotation);
      else
        ValueByTypeSet(y, u.offDiagonal, u.offDiagonal);
    } else if (code == 27) {
      ValueByTypeSet(y, -9950.0, -9950.0);
    } else if (code == 28) {
      ValueByTypeSet(y, -9940.0, -9940.0);
    } else if (code >= 60 && code <= 63) {
      ValueByTypeSet(y, -9930.0, -9930.0);
    } else if (code >= 64 && code <= 67) {
      ValueByTypeSet(y, -9920.0, -9920.0);
    } else {
      ValueByTypeSet(y, -9000.0, -9000.0);
    }
  }
  // One test of the sum covers both values: a NaN or an infinity in either, even two infinities of
  // opposite sign, leaves the sum not finite. Branches that returned earlier have already written
  // 1 and 0.
  if (IsNotFinite(y[0] + y[1])) {
    FailNotFinite(cx);
    ValueByTypeSet(y, 1.0, 0.0);
  }
}
