/*
 * Finds the Jones elements whose Mueller matrix comes closest to a measured one. MuellerToJones
 * gets the moduli from the first 2 x 2 block, moves the largest element into the ss place by sign
 * flips, solves the phases there and undoes the move at the end. In between, it can pass the
 * result to the calling thread's MuellerJonesFit, whose point functions all go through one cached
 * model computation. The type decides which elements are measured, and with that both the phase
 * formulas and the number of fit points.
 */
#include "data/mueller_jones.h"

#include <cmath>
#include <limits>

#include "core/polarization.h"

namespace {

// m(i, j) with 1-based row and column, as the relations are written.
inline double& E(RMat4& m, int i, int j) { return m.m[(i - 1) * 4 + (j - 1)]; }
inline double E(const double* m, int i, int j) { return m[(i - 1) * 4 + (j - 1)]; }

// Noise can push a difference of squares slightly below zero; that counts as 0 instead of giving a
// not-a-number.
inline double RootOrZero(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

inline Complex Polar(double modulus, double phase) {
  return {modulus * std::cos(phase), modulus * std::sin(phase)};
}

// |w| kept, the phase of (re, im).
inline Complex WithModulus(double modulus, double re, double im) {
  return Polar(modulus, ComplexArg(Complex{re, im}));
}

// Squared misfit over the listed (row, column) elements between the matrix of
// (w1, w2, w3, w4) in the pp, sp, ps, ss places and the normalised target.
template <int N>
double Misfit(Complex w1, Complex w2, Complex w3, Complex w4, const double* target,
              const int (&elements)[N][2]) {
  // JonesToMueller takes pp, ss, sp, ps, hence the changed order of the arguments.
  const RMat4 model = JonesToMueller(w1, w4, w2, w3);
  double s = 0.0;
  for (const auto& e : elements) {
    const double d = E(model.m, e[0], e[1]) - E(target, e[0], e[1]);
    s += d * d;
  }
  return s;
}

// The first 2 x 2 block is left out of these lists: it depends on the moduli alone, which a sign
// choice does not change. kBlock3 also omits (3, 3), which each candidate reproduces exactly
// because its W1 is solved from it.
constexpr int kNoFourthRow[8][2] = {{1, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
constexpr int kNoFourthColumn[8][2] = {{1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}};
constexpr int kBlock3[4][2] = {{3, 1}, {3, 2}, {1, 3}, {2, 3}};

enum class Reference { kSp, kPs, kPp, kSs };

}  // namespace

// For type 9 or -1, k = 9..11 gives the fourth column and 12..15 the fourth row, so the 16 points
// cover the whole matrix once.
double MuellerJonesFit_Element(int type, int k, const double* m) {
  static constexpr int kBlock[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  if (k >= 0 && k <= 8) return m[kBlock[k]];
  if (k >= 9 && k <= 11) return type == 3 ? m[12 + (k - 9)] : m[(k - 9) * 4 + 3];
  if (k >= 12 && k <= 15) return m[k];
  return 0.0;
}

// ---- the refinement fit -----------------------------------------------------------

MuellerJonesFit::MuellerJonesFit() = default;

int MuellerJonesFit::NumPoints(int* maxCh) {
  *maxCh = 1;
  if (type >= 1 && type <= 8) return 12;
  if (type == 9 || type == -1) return 16;
  return 9;
}

int MuellerJonesFit::LoadPoint(int k) {
  channels[0].measured = MuellerJonesFit_Element(type, k, measured);
  channels[0].weight = 1.0;
  channels[1].measured = 0.0;
  channels[1].weight = 1.0;
  return 1;
}

// The model is computed at the first point after a parameter change; the other points reuse it
// from the cache.
void MuellerJonesFit::EvalPoint(int k) {
  MuellerJonesFit_Model();
  channels[0].model = MuellerJonesFit_Element(type, k, model);
  channels[1].model = 0.0;
}

double MuellerJonesFit::MuellerJonesFit_Model() {
  if (ComplexNotEqual(pp, cache[0]) || ComplexNotEqual(sp, cache[1]) ||
      ComplexNotEqual(ps, cache[2]) || ComplexNotEqual(ss, cache[3]) || norm != cachedNorm) {
    // If the other three already use up the norm, ss becomes 0 and the total is no longer held at
    // norm.
    ss = {RootOrZero(norm - ComplexNorm(pp) - ComplexNorm(sp) - ComplexNorm(ps)), 0.0};
    const RMat4 m = JonesToMueller(pp, ss, sp, ps);
    for (int i = 0; i < 16; ++i) model[i] = m.m[i];
    RMat4 meas;
    for (int i = 0; i < 16; ++i) meas.m[i] = measured[i];
    rms = MuellerRmsDiffByType(type, meas, m);
    cache[0] = pp;
    cache[1] = sp;
    cache[2] = ps;
    cache[3] = ss;
    cachedNorm = norm;
  }
  return rms;
}

// measured points at the caller's matrix without copying it, so the model may be recomputed only
// while that matrix exists. The incoming ss serves just as a start value, since the model replaces
// it.
double MuellerJonesFit::MuellerJonesFit_Fit(int mtype, const double* meas, Complex* ppIo,
                                            Complex* spIo, Complex* psIo, Complex* ssIo) {
  recordMode = 1;
  parmMajor = 1;
  measured = meas;
  type = mtype;
  pp = *ppIo;
  sp = *spIo;
  ps = *psIo;
  ss = *ssIo;
  norm = 2.0 * meas[0];
  // Another matrix may come with the same elements: the cached rms would be
  // the previous matrix's, so the model is always recomputed first.
  cachedNorm = std::numeric_limits<double>::quiet_NaN();
  SRFit_Clear();
  SRFit_AddParm(&pp.re, "ppr", -1.1, 1.1, 0, -0.01);
  SRFit_AddParm(&pp.im, "ppi", -1.1, 1.1, 0, -0.01);
  SRFit_AddParm(&sp.re, "spr", -1.1, 1.1, 0, -0.01);
  SRFit_AddParm(&sp.im, "spi", -1.1, 1.1, 0, -0.01);
  SRFit_AddParm(&ps.re, "psr", -1.1, 1.1, 0, -0.01);
  SRFit_AddParm(&ps.im, "psi", -1.1, 1.1, 0, -0.01);
  fitMerit = SRFit_Fit(30);
  // The last trial point need not be the final one, so ss and rms are brought in line with the
  // fitted elements.
  MuellerJonesFit_Model();
  *ppIo = pp;
  *spIo = sp;
  *psIo = ps;
  *ssIo = ss;
  return rms;
}

MuellerJonesFit& MuellerJonesFit_Global() {
  thread_local MuellerJonesFit fit;
  return fit;
}

// ---- the closed form ----------------------------------------------------------------

void MuellerToJones(int type, RMat4 m, Complex* pp, Complex* sp, Complex* ps, Complex* ss,
                    double* rms, int refine) {
  const double m11 = m.m[0];
  // Written as a negation so that a not-a-number m11 is caught too.
  if (!(m11 > 0.0)) {
    *pp = *sp = *ps = *ss = Complex{0.0, 0.0};
    return;
  }

  // 2. Moduli of the normalised elements.
  const double q = 1.0 / m11;
  // The squared moduli of a normalised matrix add up to 2. With m12 = m21 = -0.6 and m22 = 1, sp
  // and ps are 0, pp is sqrt(0.4) = 0.632 and ss is sqrt(1.6) = 1.265, so ss becomes the
  // reference.
  const double sSp = RootOrZero((E(m, 1, 1) - E(m, 1, 2) + E(m, 2, 1) - E(m, 2, 2)) * q / 2.0);
  const double sPs = RootOrZero((E(m, 1, 1) + E(m, 1, 2) - E(m, 2, 1) - E(m, 2, 2)) * q / 2.0);
  const double sPp = RootOrZero((E(m, 1, 1) + E(m, 1, 2) + E(m, 2, 1) + E(m, 2, 2)) * q / 2.0);
  const double sSs = RootOrZero(2.0 - sPp * sPp - sSp * sSp - sPs * sPs);

  // 3. The largest estimate is the reference; a later candidate wins a tie.
  Reference ref = Reference::kSp;
  double best = sSp;
  if (!(best > sPs)) ref = Reference::kPs, best = sPs;
  if (!(best > sPp)) ref = Reference::kPp, best = sPp;
  if (!(best > sSs)) ref = Reference::kSs, best = sSs;

  // 4. Move the reference into the ss place.
  auto negate = [&m](std::initializer_list<std::pair<int, int>> elements) {
    for (const auto& [i, j] : elements) E(m, i, j) = -E(m, i, j);
  };
  // Swapping the rows of the Jones matrix flips rows 2 and 4 of the Mueller matrix, swapping its
  // columns flips columns 2 and 4. The kPp case needs both, so elements flipped twice, such as (2,
  // 2), keep their sign.
  double a1, a2, a3, a4;  // moduli of W1 (pp place), W2 (sp), W3 (ps), W4 (ss)
  switch (ref) {
    case Reference::kSp:
      negate({{2, 1}, {2, 2}, {2, 3}, {2, 4}, {4, 1}, {4, 2}, {4, 3}, {4, 4}});
      a1 = sPs, a2 = sSs, a3 = sPp, a4 = sSp;
      break;
    case Reference::kPs:
      negate({{1, 2}, {2, 2}, {3, 2}, {4, 2}, {1, 4}, {2, 4}, {3, 4}, {4, 4}});
      a1 = sSp, a2 = sPp, a3 = sSs, a4 = sPs;
      break;
    case Reference::kPp:
      negate({{2, 1}, {2, 3}, {4, 1}, {4, 3}, {1, 2}, {3, 2}, {1, 4}, {3, 4}});
      a1 = sSs, a2 = sPs, a3 = sSp, a4 = sPp;
      break;
    case Reference::kSs:
    default:
      a1 = sPp, a2 = sSp, a3 = sPs, a4 = sSs;
      break;
  }

  // 5. Phases from the transformed, normalised elements t.
  double t[16];
  for (int i = 0; i < 16; ++i) t[i] = m.m[i] * q;
  // The squares add up to at least 2, so the largest modulus is at least 0.707 and dividing by r
  // is harmless. W4 is taken as real, and the other phases are relative to it.
  const double r = a4;
  Complex w4{r, 0.0}, w1{a1, 0.0}, w2{a2, 0.0}, w3{a3, 0.0};
  if (r > 0.0) {
    if (type == 9 || type == -1) {
      w2 = Polar(a2, std::atan2(E(t, 4, 2) - E(t, 4, 1), E(t, 3, 1) - E(t, 3, 2)));
      w3 = Polar(a3, std::atan2(E(t, 1, 4) - E(t, 2, 4), E(t, 1, 3) - E(t, 2, 3)));
      // The W2 and W3 product cancels in both arguments. For the example above with m33 = m44 = 0
      // and m34 = -m43 = 0.8, atan2(1.6, 0) puts W1 at 90 degrees.
      w1 = Polar(a1, std::atan2(E(t, 3, 4) - E(t, 4, 3), E(t, 3, 3) + E(t, 4, 4)));
    } else if (type == 1 || type == 2 || (type >= 4 && type <= 7)) {
      w3 = Polar(a3, std::atan2(E(t, 1, 4) - E(t, 2, 4), E(t, 1, 3) - E(t, 2, 3)));
      const double re2 = (E(t, 3, 1) - E(t, 3, 2)) / (2.0 * r);
      // Without a fourth row only the size of the imaginary part is known: a2 = 0.5 and re2 = 0.3
      // leave +0.4 or -0.4. The plus sign is tried first and wins a tie.
      const double im2 = RootOrZero(a2 * a2 - re2 * re2);
      double bestMisfit = 0.0;
      for (int sign : {1, -1}) {
        const Complex c2{re2, sign * im2};
        const Complex x = ComplexMul(c2, ComplexConj(w3));
        const Complex c1 =
            WithModulus(a1, (E(t, 3, 3) - x.re) / r, (E(t, 3, 4) + x.im) / r);
        const double misfit = Misfit(c1, c2, w3, w4, t, kNoFourthRow);
        if (sign == 1 || misfit < bestMisfit) {
          bestMisfit = misfit;
          w1 = c1;
          w2 = c2;
        }
      }
    } else if (type == 3) {
      w2 = Polar(a2, std::atan2(E(t, 4, 2) - E(t, 4, 1), E(t, 3, 1) - E(t, 3, 2)));
      // The mirror case: W2 is fully known here, and the sign of W3's imaginary part is open.
      const double re3 = (E(t, 1, 3) - E(t, 2, 3)) / (2.0 * r);
      const double im3 = RootOrZero(a3 * a3 - re3 * re3);
      double bestMisfit = 0.0;
      for (int sign : {1, -1}) {
        const Complex c3{re3, sign * im3};
        const Complex x = ComplexMul(w2, ComplexConj(c3));
        const Complex c1 =
            WithModulus(a1, (E(t, 3, 3) - x.re) / r, -(E(t, 4, 3) + x.im) / r);
        const double misfit = Misfit(c1, w2, c3, w4, t, kNoFourthColumn);
        if (sign == 1 || misfit < bestMisfit) {
          bestMisfit = misfit;
          w1 = c1;
          w3 = c3;
        }
      }
    } else {
      const double re2 = (E(t, 3, 1) - E(t, 3, 2)) / (2.0 * r);
      const double re3 = (E(t, 1, 3) - E(t, 2, 3)) / (2.0 * r);
      const double im2 = RootOrZero(a2 * a2 - re2 * re2);
      const double im3 = RootOrZero(a3 * a3 - re3 * re3);
      static constexpr int kSigns[4][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
      double bestMisfit = 0.0;
      for (int p = 0; p < 4; ++p) {
        const Complex c2{re2, kSigns[p][0] * im2};
        const Complex c3{re3, kSigns[p][1] * im3};
        const double re1 = (E(t, 3, 3) - ComplexMul(c2, ComplexConj(c3)).re) / r;
        // The 3 x 3 block does not give the sign of W1's imaginary part, so it is taken as
        // non-negative.
        const Complex c1{re1, RootOrZero(a1 * a1 - re1 * re1)};
        const double misfit = Misfit(c1, c2, c3, w4, t, kBlock3);
        if (p == 0 || misfit < bestMisfit) {
          bestMisfit = misfit;
          w1 = c1;
          w2 = c2;
          w3 = c3;
        }
      }
    }
  }

  // 6. The intensity scale of m.
  if (m11 != 1.0) {
    // Mueller elements are quadratic in the Jones elements, so m11 = 4 scales them by 2.
    const double s = std::sqrt(m11);
    w1 = ComplexMulReal(w1, s);
    w2 = ComplexMulReal(w2, s);
    w3 = ComplexMulReal(w3, s);
    w4 = ComplexMulReal(w4, s);
  }

  // 7, 8. Refinement and quality in the transformed frame.
  if (refine) MuellerJonesFit_Global().MuellerJonesFit_Fit(type, m.m, &w1, &w2, &w3, &w4);
  *rms = MuellerRmsDiffByType(type, m, JonesToMueller(w1, w4, w2, w3));

  // 9. Back to the places of the reference.
  switch (ref) {
    case Reference::kSp:
      *pp = w3, *ps = w1, *sp = w4, *ss = w2;
      break;
    case Reference::kPs:
      *pp = w2, *sp = w1, *ps = w4, *ss = w3;
      break;
    case Reference::kPp:
      *pp = w4, *ss = w1, *sp = w3, *ps = w2;
      break;
    case Reference::kSs:
    default:
      *pp = w1, *sp = w2, *ps = w3, *ss = w4;
      // W4 is already real and non-negative here, so no turn is needed.
      return;
  }

  // 10. ss real and non-negative.
  const double phi = ComplexArg(*ss);
  // A common phase leaves the Mueller matrix unchanged. With ss = 2i the turn is -i, giving ss = 2
  // and taking pp = 1 to -i.
  const Complex turn{std::cos(-phi), std::sin(-phi)};
  *pp = ComplexMul(*pp, turn);
  *sp = ComplexMul(*sp, turn);
  *ps = ComplexMul(*ps, turn);
  *ss = Complex{ComplexAbs(*ss), 0.0};
}

double MuellerToJonesQualityFigure(int type, const RMat4& normalised) {
  Complex pp, sp, ps, ss;
  // Left unset only for a matrix with m11 <= 0, which the point calculation
  // never passes; a not-a-number then fails the point instead of inventing one.
  double rms = std::numeric_limits<double>::quiet_NaN();
  MuellerToJones(type, normalised, &pp, &sp, &ps, &ss, &rms, 1);
  return rms;
}
