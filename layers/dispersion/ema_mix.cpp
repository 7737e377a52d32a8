/*
 * Mixes two or three complex dielectric functions into one, and also holds tensor-record sums and
 * option setters that take no part in the mixing. EmaLayer_MixTwo and EmaLayer_MixThree turn
 * percentages into weights and then pick the rule. For three phases the Maxwell-Garnett value
 * comes first; under the Bruggeman rule it becomes the guess with which Brug3Solve chooses among
 * the roots from CubicRoots, after the gain and Wiener-bound tests. Nothing is kept between calls,
 * so a mix depends on its arguments alone.
 */
#include "layers/dispersion/ema_mix.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/message_boxes.h"
#include "core/str_utils.h"

namespace {

constexpr Complex kEmaMixOne{1.0, 0.0};
constexpr Complex kI{0.0, 1.0};

inline Complex Add(Complex a, Complex b) { return ComplexAdd(a, b); }
inline Complex Sub(Complex a, Complex b) { return ComplexSub(a, b); }
inline Complex Mul(Complex a, Complex b) { return ComplexMul(a, b); }
inline Complex Div(Complex a, Complex b) { return ComplexDiv(a, b); }
inline Complex Scale(double x, Complex z) { return RealMulComplex(x, z); }
inline bool IsZero(Complex z) { return z.re == 0.0 && z.im == 0.0; }

// Maxwell-Garnett with constituent 1 as the host, two phases.
Complex MaxwellGarnettTwo(Complex e1, Complex e2, double f1, double f2, double L) {
  // The quotient meets both ends: f1 = 1, f2 = 0 makes num equal den and gives e1, while f1 = 0,
  // f2 = 1 leaves e2 / e1 and gives e2.
  const Complex mean = Add(Scale(f1, e1), Scale(f2, e2));
  const Complex num = Add(Scale(1.0 - L, mean), Scale(L, e2));
  const Complex den = Add(Scale(1.0 - L, e1), Scale(L, Add(Scale(f1, e2), Scale(f2, e1))));
  return Mul(e1, Div(num, den));
}

}  // namespace

Complex EmaMix(Complex e1, Complex e2, double f1, double f2, double L) {
  if (L == 0.0) return Add(Scale(f1, e1), Scale(f2, e2));
  // The general form below divides by 1 - L, so L = 1 needs this branch of its own.
  if (L == 1.0) return RealDivComplex(1.0, Add(Scale(f1, RealDivComplex(1.0, e1)),
                                               Scale(f2, RealDivComplex(1.0, e2))));
  // The Bruggeman quadratic in u = e / (s1 s2), whose plus root is the
  // physical one for every pair of passive constituents.
  const Complex s1 = ComplexSqrt(e1);
  const Complex s2 = ComplexSqrt(e2);
  const Complex rho = Div(s1, s2);
  // t is the middle coefficient of (1 - L) u^2 + t u - L = 0. For e1 = 1, e2 = 4, f2 = 0.5, L =
  // 1/3: rho = 0.5, t = -0.4167, disc = 1.0308, u = 1.0856, and the result is 2 u = 2.171.
  const Complex t = Add(Div(Complex{L - f2, 0.0}, rho), Scale(f2 + L - 1.0, rho));
  const Complex disc = ComplexSqrt(ComplexAddReal(ComplexSquare(t), 4.0 * L * (1.0 - L)));
  const Complex u = Scale(1.0 / (2.0 * (1.0 - L)), Sub(disc, t));
  return Mul(u, Mul(s1, s2));
}

Complex EmaLayer_MixTwo(const EmaMixSettings& s, Complex e1, Complex e2, double L) {
  const double f2 = s.fractionPercent2 * 0.01;
  const bool additive = s.kind == 22 || s.kind == 24;
  const double f1 = additive ? 1.0 : 1.0 - f2;
  // Kind 24 adds refractive indices, so neither the mixing rule nor L has a say. Indices 1.5 and 2
  // with 10 percent of the second give 1.5 + 0.2 = 1.7, returned as 2.89.
  if (s.kind == 24) {
    return ComplexSquare(Add(Scale(f1, ComplexSqrt(e1)), Scale(f2, ComplexSqrt(e2))));
  }
  if (s.mixType == kEmaLinear) return Add(Scale(f1, e1), Scale(f2, e2));
  if (s.mixType == kEmaBruggeman) return EmaMix(e1, e2, f1, f2, L);
  return MaxwellGarnettTwo(e1, e2, f1, f2, L);
}

Complex EmaLayer_MixThree(const EmaMixSettings& s, Complex e1, Complex e2, Complex e3, double L) {
  const double f2 = s.fractionPercent2 * 0.01;
  const double f3 = s.fractionPercent3 * 0.01;
  const bool additive = s.kind == 22 || s.kind == 24;
  const double f1 = additive ? 1.0 : 1.0 - f2 - f3;
  // g divides by the depolarisation factor, so an exact 0 is replaced by a tiny value. L = 1/3
  // gives g = 2, the factor of a sphere.
  const double lp = L == 0.0 ? 1e-6 : L;
  const double g = (1.0 - lp) / lp;
  if (s.kind == 24) {
    return ComplexSquare(Add(Add(Scale(f1, ComplexSqrt(e1)), Scale(f2, ComplexSqrt(e2))),
                             Scale(f3, ComplexSqrt(e3))));
  }
  if (s.mixType == kEmaLinear) return Add(Add(Scale(f1, e1), Scale(f2, e2)), Scale(f3, e3));
  // Constituent 1 is the host: S sums the polarisation of the other two in it, and f1 does not
  // enter. With f2 = f3 = 0, S is 0 and eM is e1.
  const Complex ge1 = Scale(g, e1);
  const Complex S = Add(Scale(f3, Div(Sub(e3, e1), Add(e3, ge1))),
                        Scale(f2, Div(Sub(e2, e1), Add(e2, ge1))));
  const Complex eM = Mul(e1, Div(Add(kEmaMixOne, Scale(g, S)), Sub(kEmaMixOne, S)));
  if (s.mixType == kEmaMaxwellGarnett) return eM;
  return Brug3Solve(e1, e2, e3, f1, f2, f3, lp, eM);
}

Complex Brug3TermLinear(double x, Complex a, Complex b, Complex c) {
  return Scale(x, Sub(Scale(1.0 - x, Mul(a, Add(b, c))), Scale(x, Mul(b, c))));
}

Complex Brug3TermQuadratic(double x, Complex a, Complex b, Complex c) {
  return Scale(1.0 - x, Sub(a, Scale(x, Add(Add(a, b), c))));
}

Complex Brug3Solve(Complex e1, Complex e2, Complex e3, double f1, double f2, double f3, double L,
                   Complex guess) {
  // The cubic is the sum of f_i (e_i - e) / (e + L (e_i - e)) = 0 cleared of its denominators,
  // with fractions that add up to 1. Each term call puts its own phase first; the other two are
  // interchangeable. Check: three constituents of 1 at L = 1/3 give 1/9, 1/3, 0 and -4/9, which
  // sum to zero at e = 1.
  const Complex a0 = Scale(L * L, Mul(Mul(e1, e2), e3));
  const Complex a1 = Add(Add(Scale(f1, Brug3TermLinear(L, e1, e2, e3)),
                             Scale(f2, Brug3TermLinear(L, e2, e3, e1))),
                         Scale(f3, Brug3TermLinear(L, e3, e1, e2)));
  const Complex a2 = Add(Add(Scale(f1, Brug3TermQuadratic(L, e1, e2, e3)),
                             Scale(f2, Brug3TermQuadratic(L, e2, e3, e1))),
                         Scale(f3, Brug3TermQuadratic(L, e3, e1, e2)));
  const Complex a3{-(1.0 - L) * (1.0 - L), 0.0};
  Complex r[3] = {};
  CubicRoots(a0, a1, a2, a3, r[0], r[1], r[2]);
  // A passive mixture has one root without gain: the Wiener bounds and the
  // guess may favour a gain root (a low-loss metal beside a low-loss
  // dielectric), so the gain roots are left out of the choice. The margin
  // keeps a root on the real axis, whose computed imaginary part is
  // rounding, a candidate.
  bool candidate[3] = {true, true, true};
  int candidates = 3;
  if (e1.im >= 0.0 && e2.im >= 0.0 && e3.im >= 0.0 && f1 >= 0.0 && f2 >= 0.0 && f3 >= 0.0) {
    const double margin =
        -1e-9 * std::fmax(ComplexAbs(e1), std::fmax(ComplexAbs(e2), ComplexAbs(e3)));
    int kept = 0;
    for (int k = 0; k < 3; ++k) {
      if (r[k].im >= margin) ++kept;
    }
    // When no root passes the margin, all three stay candidates, so there is still a root to
    // return.
    if (kept > 0) {
      for (int k = 0; k < 3; ++k) candidate[k] = r[k].im >= margin;
      candidates = kept;
    }
  }
  bool inside[3];
  double d[3];
  int n = 0;
  for (int k = 0; k < 3; ++k) {
    inside[k] = candidate[k] && InWienerBounds3(r[k], e1, e2, e3);
    d[k] = ComplexNorm(Sub(guess, r[k]));
    if (inside[k]) ++n;
  }
  if (candidates < 3) {
    // One candidate is the root; of two, the Wiener bounds decide and then
    // the guess, the later one on a tie.
    int best = -1;
    // best always ends up set: fewer than three candidates means at least one was kept, and with n
    // == 1 the root inside the bounds is itself a candidate.
    for (int k = 0; k < 3; ++k) {
      if (!candidate[k] || (n == 1 && !inside[k])) continue;
      if (best < 0 || d[k] <= d[best]) best = k;
    }
    return r[best];
  }
  if (n == 1) {
    for (int k = 0; k < 3; ++k) {
      if (inside[k]) return r[k];
    }
  }
  if (n == 2) {
    int first = -1;
    int second = -1;
    for (int k = 0; k < 3; ++k) {
      if (!inside[k]) continue;
      if (first < 0) {
        first = k;
      } else {
        second = k;
      }
    }
    return d[first] < d[second] ? r[first] : r[second];
  }
  // With none or all three roots inside, the bounds cannot separate them, and only the distances
  // to the guess are compared.
  if (d[0] < d[1] && d[0] < d[2]) return r[0];
  if (d[1] < d[0] && d[1] < d[2]) return r[1];
  return r[2];
}

void QuadRoots(Complex a, Complex b, Complex c, Complex& r1, Complex& r2) {
  if (!IsZero(c)) {
    // Halving b first gives the roots as -p plus and minus w. For 6 - 5x + x^2: p = -2.5, q = 6, w
    // = 0.5, roots 3 and 2.
    const Complex p = Div(Scale(0.5, b), c);
    const Complex q = Div(a, c);
    const Complex w = ComplexSqrt(Sub(ComplexSquare(p), q));
    r1 = Sub(w, p);
    r2 = Sub(Complex{-w.re, -w.im}, p);
  } else if (!IsZero(b)) {
    r1 = r2 = Div(Complex{-a.re, -a.im}, b);
  }
}

void CubicRoots(Complex a, Complex b, Complex c, Complex d, Complex& r1, Complex& r2,
                Complex& r3) {
  if (IsZero(d)) {
    QuadRoots(a, b, c, r1, r2);
    r3 = r2;
    return;
  }
  const Complex A0 = Div(a, d);
  const Complex A1 = Div(b, d);
  const Complex A2 = Div(c, d);
  // Substituting x = t - s removes the square term and leaves t^3 + p t + q = 0; s is taken off
  // again at the end.
  const Complex s = Scale(1.0 / 3.0, A2);
  const Complex A2sq = ComplexSquare(A2);
  const Complex p = Sub(A1, Scale(1.0 / 3.0, A2sq));
  const Complex q =
      Add(A0, Scale(1.0 / 27.0, Sub(Scale(2.0, Mul(A2sq, A2)), Scale(9.0, Mul(A1, A2)))));
  const double h = 0.5 * std::sqrt(3.0);
  const Complex w1{-0.5, h};   // -0.5 (1 - i sqrt 3)
  const Complex w2{-0.5, -h};  // -0.5 (1 + i sqrt 3)
  Complex t1{0.0, 0.0};
  Complex t2{0.0, 0.0};
  Complex t3{0.0, 0.0};
  const bool qz = IsZero(q);
  const bool pz = IsZero(p);
  // The general case divides by p and the next one takes the logarithm of -q, so exact zeros are
  // split off. With both zero the t values stay 0 and all three roots are -s.
  if (!qz && !pz) {
    const Complex m = ComplexSqrt(Scale(-1.0 / 3.0, p));
    // With t = m (z + 1/z) the equation becomes z^3 + 1/z^3 = 2r, solved by z^3 = r + i sqrt(1 -
    // r^2). The other roots turn z by a cube root of unity and 1/z by its conjugate; mixing up w1
    // and w2 would break the pairing. For 6 - 7x + x^3 the results are 2, -3 and 1.
    const Complex r = Div(Scale(1.5, q), Mul(p, m));
    const Complex root = ComplexSqrt(Sub(kEmaMixOne, ComplexSquare(r)));
    const Complex z = ComplexExp(Scale(1.0 / 3.0, ComplexLog(Add(r, Mul(kI, root)))));
    const Complex w = RealDivComplex(1.0, z);
    t1 = Mul(m, Add(z, w));
    t2 = Mul(m, Add(Mul(z, w1), Mul(w2, w)));
    t3 = Mul(m, Add(Mul(z, w2), Mul(w1, w)));
  } else if (!qz) {
    t1 = ComplexExp(Scale(1.0 / 3.0, ComplexLog(Complex{-q.re, -q.im})));
    t2 = Mul(t1, w1);
    t3 = Mul(t2, w1);
  } else if (!pz) {
    t2 = ComplexSqrt(Complex{-p.re, -p.im});
    t3 = Complex{-t2.re, -t2.im};
  }
  r1 = Sub(t1, s);
  r2 = Sub(t2, s);
  r3 = Sub(t3, s);
}

bool InWienerBounds(Complex e, Complex e1, Complex e2) {
  // D is zero when 0, e1 and e2 lie on one line. No circle passes through them then, and the
  // region shrinks to the segment between e1 and e2.
  const Complex D = Sub(Mul(ComplexConj(e1), e2), Mul(e1, ComplexConj(e2)));
  if (IsZero(D)) {
    if (ComplexEqual(e1, e2)) {
      return std::fabs(e.re - e1.re) < 1e-8 && std::fabs(e.im - e1.im) < 1e-8;
    }
    const Complex diff = Sub(e2, e1);
    Complex u = ComplexDivReal(ComplexConj(diff), ComplexAbs(diff));
    Complex B = Mul(e1, u);
    Complex C = Mul(e2, u);
    if (C.re < B.re) {
      u = Complex{-u.re, -u.im};
      B = Complex{-B.re, -B.im};
      C = Complex{-C.re, -C.im};
    }
    const Complex A = Mul(e, u);
    if (std::fabs(A.im) > 1e-8 || A.re <= B.re - 1e-8) return false;
    return A.re < C.re + 1e-8;
  }
  // O is the centre of the circle through 0, e1 and e2, hence R = |O|. Multiplying by u lays the
  // chord from e1 to e2 horizontal and scales the radius to 1.
  const Complex O = Div(Mul(Mul(e1, e2), Sub(ComplexConj(e1), ComplexConj(e2))), D);
  const double R = ComplexAbs(O);
  const Complex diff = Sub(e2, e1);
  Complex u = ComplexDivReal(ComplexConj(diff), ComplexAbs(diff) * R);
  Complex M = Mul(Scale(0.5, Add(Sub(e1, O), Sub(e2, O))), u);
  const Complex Z = Mul(Complex{-O.re, -O.im}, u);
  // The region lies across the chord from the origin, so the picture is turned until the origin is
  // below. For e1 = 1, e2 = i, the point 0.8 + 0.8i maps to 0.6i, above the chord at 0 and inside;
  // 0.3 + 0.3i maps to -0.4i and is outside.
  if (M.im < Z.im) {
    u = Complex{-u.re, -u.im};
    M = Complex{-M.re, -M.im};
  }
  const Complex A = Mul(Sub(e, O), u);
  if (ComplexAbs(A) >= 1.00000001) return false;
  return A.im > M.im - 1e-8;
}

bool InWienerBounds3(Complex p, Complex a, Complex b, Complex c) {
  const Complex ac = Sub(a, c);
  const Complex bc = Sub(b, c);
  const Complex area = Sub(Mul(ac, ComplexConj(bc)), Mul(ComplexConj(ac), bc));
  // The magnitude is four times the triangle's area. Nearly collinear constituents have no usable
  // inward side, so only the two-phase regions are tested.
  if (ComplexAbs(area) > 1e-8) {
    // Each edge's inward side is the one holding the opposite vertex.
    auto inside = [&](Complex from, Complex to, Complex ref) {
      Complex n = ComplexConj(Sub(to, from));
      if (Mul(Sub(ref, from), n).im < 0.0) n = Complex{-n.re, -n.im};
      return Mul(Sub(p, from), n).im > -1e-8;
    };
    if (inside(a, b, c) && inside(b, c, a) && inside(c, a, b)) return true;
  }
  // Each two-phase region can bulge out past its triangle edge, so a point outside the triangle
  // may still be within the bounds.
  return InWienerBounds(p, b, c) || InWienerBounds(p, a, b) || InWienerBounds(p, c, a);
}

void DiagTensorAddAssign(DiagTensor& target, const DiagTensor& addend) {
  ComplexAddAssign(target.x, addend.x);
  ComplexAddAssign(target.y, addend.y);
  ComplexAddAssign(target.z, addend.z);
}

void Tensor3AddAssign(Tensor3& target, const Tensor3& addend) {
  for (int i = 0; i < 9; ++i) ComplexAddAssign(target.m[i], addend.m[i]);
}

void Matrix6AddAssign(Matrix6& target, const Matrix6& addend) {
  Tensor3AddAssign(target.eps, addend.eps);
  Tensor3AddAssign(target.gamma, addend.gamma);
  Tensor3AddAssign(target.zeta, addend.zeta);
  Tensor3AddAssign(target.mu, addend.mu);
}

void DiagTensorScaleAssign(DiagTensor& target, double factor) {
  ComplexScaleAssign(target.x, factor);
  ComplexScaleAssign(target.y, factor);
  ComplexScaleAssign(target.z, factor);
}

void Tensor3ScaleAssign(Tensor3& target, double factor) {
  for (int i = 0; i < 9; ++i) ComplexScaleAssign(target.m[i], factor);
}

// mu is weighted like the other blocks: unit mu scaled by 0.3 and 0.7 adds up to 1 again in the
// mixed matrix.
void Matrix6ScaleAssign(Matrix6& target, double factor) {
  Tensor3ScaleAssign(target.eps, factor);
  Tensor3ScaleAssign(target.gamma, factor);
  Tensor3ScaleAssign(target.zeta, factor);
  Tensor3ScaleAssign(target.mu, factor);
}

namespace {
bool KeyMatches(const char* name, const char* key) {
  return name != nullptr && key != nullptr && strcasecmp(name, key) == 0;
}
}  // namespace

// The result reports the key match, not a readable number: a null value or text without digits
// stores 0 and still returns 1.
int OptKeyInt(const char* name, int* target, const char* key, const char* value) {
  if (!KeyMatches(name, key)) return 0;
  *target = value != nullptr ? std::atoi(value) : 0;
  return 1;
}

int OptKeyReal(const char* name, double* target, const char* key, const char* value) {
  if (!KeyMatches(name, key)) return 0;
  *target = value != nullptr ? std::atof(value) : 0.0;
  return 1;
}

int OptKeyText(const char* name, char* target, std::size_t room, const char* key,
               const char* value) {
  // Turning away a room of 0 also keeps room - 1 in the message from wrapping around.
  if (!KeyMatches(name, key) || room == 0) return 0;
  const char* text = value != nullptr ? value : "";
  const std::size_t length = std::strlen(text);
  // A length equal to the room is refused too, as the terminator needs a place: a room of 8 takes
  // 7 characters.
  if (length >= room) {
    ShowErrorBoxS(StrPrintf("Value for option %s too long (%zu characters, at most %zu)", name,
                            length, room - 1));
    return 0;
  }
  // The extra byte copies the terminator. The value must not overlap the target, which memcpy does
  // not allow.
  std::memcpy(target, text, length + 1);
  return 1;
}
