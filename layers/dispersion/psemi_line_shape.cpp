#include "layers/dispersion/psemi_line_shape.h"

#include <cmath>

#include "core/math_constants.h"
#include "layers/dispersion/line_shapes.h"

namespace {

constexpr int kMoments = 5;
constexpr double kInvSqrtPi = 0.564189584;

struct MomentTables {
  Complex t[kMoments][kPSemiTableSize];  // t[i][k]: integral 0..0.02k of t^i K(t)
};

MomentTables g_tables;  // written once, under the guard of Tables()

void BuildTables(MomentTables& tables) {
  static constexpr double kSimpson[11] = {1.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3,
                                          2.0 / 3, 4.0 / 3, 2.0 / 3, 4.0 / 3, 1.0 / 3};
  Complex sum[kMoments] = {};
  for (int k = 0; k < kPSemiTableSize; ++k) {
    for (int i = 0; i < kMoments; ++i) tables.t[i][k] = ComplexMulReal(sum[i], 0.002);
    for (int m = 0; m <= 10; ++m) {
      const double t = (10 * k + m) * 0.002;
      const Complex kt = ComplexMulReal(GaussianLineShape(t), kSimpson[m]);
      double p = 1.0;
      for (int i = 0; i < kMoments; ++i) {
        ComplexAddAssign(sum[i], ComplexMulReal(kt, p));
        p *= t;
      }
    }
  }
}

const MomentTables& Tables() {
  // A function-local static is initialised once even when several threads
  // make the first call together.
  static const bool built = (BuildTables(g_tables), true);
  (void)built;
  return g_tables;
}

// ---- one polynomial piece ----------------------------------------------------

// s(x) = sum a[k] y^k with x = x0 + h y, on x in [xa, xb].
struct Piece {
  double x0;
  double h;
  double a[kMoments];
  int degree;
  double xa, xb;  // xa < xb
};

// Moments at (E - x)/L and (E + x)/L for one node x.
struct NodeMoments {
  Complex minus[kMoments];
  Complex plus[kMoments];
};

void EvalNode(double E, double x, double L, int n, NodeMoments& out) {
  TableInterp4((E - x) / L, out.minus, n);
  TableInterp4((E + x) / L, out.plus, n);
}

// Coefficients of p(alpha + beta t) in t, from those of p(y).
void ShiftScale(const double* a, int degree, double alpha, double beta, double* q) {
  for (int k = 0; k <= degree; ++k) q[k] = a[k];
  for (int i = 0; i < degree; ++i) {
    for (int j = degree - 1; j >= i; --j) q[j] += alpha * q[j + 1];
  }
  double b = 1.0;
  for (int k = 0; k <= degree; ++k) {
    q[k] *= b;
    b *= beta;
  }
}

// The integral over the piece of s(x) (K((E - x)/L) - K((E + x)/L)) dx,
// divided by L, through the moment tables at its two end nodes.
Complex PieceConvolution(const Piece& p, double E, double L, const NodeMoments& at_a,
                         const NodeMoments& at_b) {
  double q[kMoments];
  Complex sum{0.0, 0.0};
  // t = (E - x)/L runs from t_b to t_a.
  ShiftScale(p.a, p.degree, (E - p.x0) / p.h, -L / p.h, q);
  for (int i = 0; i <= p.degree; ++i) {
    ComplexAddAssign(sum, ComplexMulReal(ComplexSub(at_a.minus[i], at_b.minus[i]), q[i]));
  }
  // u = (E + x)/L runs from u_a to u_b.
  ShiftScale(p.a, p.degree, (-E - p.x0) / p.h, L / p.h, q);
  for (int i = 0; i <= p.degree; ++i) {
    ComplexSubAssign(sum, ComplexMulReal(ComplexSub(at_b.plus[i], at_a.plus[i]), q[i]));
  }
  return sum;
}

// The piece as one real pole at X carrying its first moment:
// (2/pi) W1/(X^2 - E^2), W1 the integral of x s(x), X the ratio of the second
// moment to W1.
double PieceSinglePole(const Piece& p, double E) {
  double m[3] = {0.0, 0.0, 0.0};  // integrals over y in [0, 1] of y^k p(y)
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j <= p.degree; ++j) m[k] += p.a[j] / (j + k + 1);
  }
  const double w = std::fabs(p.h);
  const double w1 = w * (p.x0 * m[0] + p.h * m[1]);
  if (w1 == 0.0) return 0.0;
  const double w2 = w * (p.x0 * p.x0 * m[0] + 2.0 * p.x0 * p.h * m[1] + p.h * p.h * m[2]);
  const double x = w2 / w1;
  return 2.0 / MathConstants.Pi * w1 / (x * x - E * E);
}

// The two pieces of one side. The outer piece runs from the end to the control
// point Em, the inner from Em to E0. `dir` is +1 for the lower side and -1 for
// the upper (its mirror image).
void SidePieces(double end, double E0, double pos, double amp, double o2, double dir,
                Piece& outer, Piece& inner) {
  if (pos < 0.001) pos = 0.001;
  if (pos > 0.999) pos = 0.999;
  const double em = end + (E0 - end) * pos;
  const double wo = em - end;  // signed width of the outer piece
  const double wi = E0 - em;   // signed width of the inner piece
  // Outer: y = (x - Em)/(Em - end) in [-1, 0]: amp (1 + y)(1 + o2 y).
  outer.x0 = em;
  outer.h = wo;
  outer.degree = 2;
  outer.a[0] = amp;
  outer.a[1] = amp * (1.0 + o2);
  outer.a[2] = amp * o2;
  outer.a[3] = outer.a[4] = 0.0;
  // Inner: u = (x - Em)/(E0 - Em) in [0, 1]: amp + m u + c2 u^2 + c4 u^4.
  const double ratio = wi / wo;
  const double m = amp * (1.0 + o2) * ratio;
  const double c2 = amp * o2 * ratio * ratio;
  inner.x0 = em;
  inner.h = wi;
  inner.degree = 4;
  inner.a[0] = amp;
  inner.a[1] = m;
  inner.a[2] = c2;
  inner.a[3] = 0.0;
  inner.a[4] = 1.0 - amp - m - c2;
  if (dir > 0) {
    outer.xa = end, outer.xb = em;
    inner.xa = em, inner.xb = E0;
  } else {
    outer.xa = em, outer.xb = end;
    inner.xa = E0, inner.xb = em;
  }
}

bool NearPiece(const Piece& p, double E, double L) {
  const double reach = 100.0 * L;
  return (E > p.xa && E < p.xb) || std::fabs(E - p.xa) <= reach || std::fabs(E - p.xb) <= reach;
}

}  // namespace

Complex PSemiMomentEntry(int i, int k) {
  if (i < 0 || i >= kMoments || k < 0 || k >= kPSemiTableSize) return {0.0, 0.0};
  return Tables().t[i][k];
}

void TableInterp4(double x, Complex* out, int n) {
  const MomentTables& tb = Tables();
  if (n > kMoments) n = kMoments;
  const double d = std::fabs(x);
  if (d < 20.0) {
    const double f = 50.0 * d;
    int j = static_cast<int>(f);
    if (j < 1) j = 1;
    const double u = f - j;
    const double w0 = -u * (u - 1.0) * (u - 2.0) / 6.0;
    const double w1 = (u + 1.0) * (u - 1.0) * (u - 2.0) / 2.0;
    const double w2 = -(u + 1.0) * u * (u - 2.0) / 2.0;
    const double w3 = (u + 1.0) * u * (u - 1.0) / 6.0;
    for (int i = 0; i < n; ++i) {
      const Complex* t = tb.t[i];
      out[i] = {w0 * t[j - 1].re + w1 * t[j].re + w2 * t[j + 1].re + w3 * t[j + 2].re,
                w0 * t[j - 1].im + w1 * t[j].im + w2 * t[j + 1].im + w3 * t[j + 2].im};
    }
  } else {
    // Beyond the table the Dawson term falls off as 1/(2t): its moments grow
    // like the integral of -t^(i-1)/sqrt(pi); the Gaussian term is spent.
    double p20 = 1.0, pd = 1.0;
    for (int i = 0; i < n; ++i) {
      const double c = i == 0 ? std::log(20.0) - std::log(d) : (p20 - pd) / i;
      out[i] = {tb.t[i][1000].re + kInvSqrtPi * c, tb.t[i][1000].im};
      p20 *= 20.0;
      pd *= d;
    }
  }
  if (x < 0.0) {
    // Real parts of the odd moments and imaginary parts of the even ones are
    // odd in x.
    for (int i = 0; i < n; ++i) {
      if (i % 2 == 1) {
        out[i].re = -out[i].re;
      } else {
        out[i].im = -out[i].im;
      }
    }
  }
}

Complex PSemiLineShape(double E, double A, double EL, double E0, double EU, double B, double g,
                       double PL, double AL, double O2L, double PR, double AR, double O2R) {
  const bool lower = E0 > EL;
  const bool upper = EU > E0;
  if (!lower && !upper) return {0.0, 0.0};
  Tables();

  double L = 0.0012 * std::fabs(B);
  if (L < 1e-10) L = 1e-10;  // a zero width would divide by zero

  Piece lo_outer{}, lo_inner{}, up_outer{}, up_inner{};
  if (lower) SidePieces(EL, E0, PL, AL, O2L, 1.0, lo_outer, lo_inner);
  if (upper) SidePieces(EU, E0, PR, AR, O2R, -1.0, up_outer, up_inner);
  const bool lo_near = lower && NearPiece(lo_inner, E, L);
  const bool up_near = upper && NearPiece(up_inner, E, L);

  Complex total{0.0, 0.0};
  NodeMoments at_e0;
  if (lo_near || up_near) EvalNode(E, E0, L, 5, at_e0);

  // One side, from its end `end` to E0 (the upper side runs the other way,
  // so its nodes swap places); the inner piece by quadrature when E is near
  // it, else as a single pole.
  auto side = [&](double w, double end, const Piece& outer, const Piece& inner, bool near,
                  bool upward) {
    NodeMoments at_end, at_m;
    EvalNode(E, end, L, 3, at_end);
    EvalNode(E, outer.x0, L, near ? 5 : 3, at_m);
    Complex sum = upward ? PieceConvolution(outer, E, L, at_end, at_m)
                         : PieceConvolution(outer, E, L, at_m, at_end);
    if (near) {
      ComplexAddAssign(sum, upward ? PieceConvolution(inner, E, L, at_m, at_e0)
                                   : PieceConvolution(inner, E, L, at_e0, at_m));
    }
    ComplexAddAssign(total, ComplexMulReal(sum, w * kInvSqrtPi));
    if (!near) total.re += w * PieceSinglePole(inner, E);
  };
  if (lower) side(A * (1.0 - g), EL, lo_outer, lo_inner, lo_near, true);
  if (upper) side(A * (1.0 + g), EU, up_outer, up_inner, up_near, false);
  return total;
}
