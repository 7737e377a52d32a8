#include "model/optics/aniso_optics.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/not_finite.h"
#include "core/math_constants.h"
#include "core/spectral_units.h"
#include "core/trig_kernels.h"
#include "model/optics/aniso_run.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/complex_ops.h"
#include "model/optics/incidence.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_calculator.h"
#include "model/optics/point_lanes.h"
#include "model/optics/thickness_in_use.h"
#include "model/optics/wide_clones.h"

// No fused multiply-adds in this file: a kernel built for a processor class
// that has them must give the bits of one built for a class without (clang
// fuses the terms of one expression where the target has them; GCC's
// kernels ask for no contraction themselves). Put back at the end of the
// file, which a unity build follows with others.
#if defined(__clang__)
#pragma float_control(push)
#pragma clang fp contract(off)
#endif

using namespace cops;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kKindVirtualInterface = 12;

Complex& At(CMat4& m, int r, int c) { return m.m[4 * r + c]; }
Complex At(const CMat4& m, int r, int c) { return m.m[4 * r + c]; }

// Two doubles in one SSE register.
typedef double V2 __attribute__((vector_size(16)));

// The zero tests read the halves of each number one by one: a number
// written as two halves and read back whole would stall the load.
inline bool IsZero(const Complex& z) { return z.re == 0.0 && z.im == 0.0; }

// Whether the elements of m at the given indices are all exactly zero (of
// either sign): their bits without the sign bit, taken together, are.
template <size_t N>
bool AllZero(const CMat4& m, const int (&indices)[N]) {
  std::uint64_t bits = 0;
#pragma GCC unroll 8
  for (int i : indices)
    bits |= std::bit_cast<std::uint64_t>(m.m[i].re) | std::bit_cast<std::uint64_t>(m.m[i].im);
  return (bits << 1) == 0;
}

// Whether the six off-diagonal elements of a tensor are exactly zero.
bool OffDiagonalZero(const Tensor3& e) {
  static constexpr int kOff[6] = {1, 2, 3, 5, 6, 7};
  std::uint64_t bits = 0;
#pragma GCC unroll 6
  for (int i : kOff)
    bits |= std::bit_cast<std::uint64_t>(e.m[i].re) | std::bit_cast<std::uint64_t>(e.m[i].im);
  return (bits << 1) == 0;
}

void Zero(CMat4& m) {
#pragma GCC unroll 16
  for (Complex& z : m.m) z = kZero;
}

// out = a b for the columns firstCol, firstCol + colStep, ...; out may alias
// neither. The columns of b are taken apart into real and imaginary parts
// once, and each element is one written-out sum.
void MulColumns(const CMat4& a, const CMat4& b, CMat4& out, int firstCol, int colStep) {
  double br[16], bi[16];
  for (int i = 0; i < 16; ++i) {
    br[i] = b.m[i].re;
    bi[i] = b.m[i].im;
  }
  for (int r = 0; r < 4; ++r) {
    const Complex* ar = &a.m[4 * r];
    const double a0r = ar[0].re, a0i = ar[0].im, a1r = ar[1].re, a1i = ar[1].im;
    const double a2r = ar[2].re, a2i = ar[2].im, a3r = ar[3].re, a3i = ar[3].im;
    for (int c = firstCol; c < 4; c += colStep) {
      const double re = a0r * br[c] - a0i * bi[c] + a1r * br[4 + c] - a1i * bi[4 + c] +
                        a2r * br[8 + c] - a2i * bi[8 + c] + a3r * br[12 + c] - a3i * bi[12 + c];
      const double im = a0r * bi[c] + a0i * br[c] + a1r * bi[4 + c] + a1i * br[4 + c] +
                        a2r * bi[8 + c] + a2i * br[8 + c] + a3r * bi[12 + c] + a3i * br[12 + c];
      out.m[4 * r + c] = {re, im};
    }
  }
}

void Mul(const CMat4& a, const CMat4& b, CMat4& out) { MulColumns(a, b, out, 0, 1); }

// Whether d has the zeros of a differential matrix from a 3x3 tensor: row 1
// is (0, 0, -1, 0) and column 2 is zero elsewhere.
bool DeltaPattern(const CMat4& d) {
  static constexpr int kZeros[6] = {2, 4, 5, 7, 10, 14};
  return AllZero(d, kZeros) && d.m[6].re == -1.0 && d.m[6].im == 0.0;
}

// Whether t couples only (Ex, Hy) with each other and (Ey, Hx) with each
// other, as the closed forms of isotropic and diagonal media do.
bool BlockSparse(const CMat4& t) {
  static constexpr int kOff[8] = {1, 2, 4, 7, 8, 11, 13, 14};
  return AllZero(t, kOff);
}

// GCC's packing of the real and imaginary halves into one register goes
// through memory in the isotropic layer step (two halves stored, the whole
// read back), which stalls every such step; it is left out for the step and
// the block product it takes in. It moves the same operations only: no
// result changes. (Other compilers ignore the request, so it is only made
// to GCC.)
#if defined(__GNUC__) && !defined(__clang__)
#define ZT_WITHOUT_PAIRING __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define ZT_WITHOUT_PAIRING
#endif

// The eight couplings of a transfer matrix of the closed forms' pattern
// (BlockSparse): (Ex, Hy) among themselves and (Ey, Hx) among themselves.
struct BlockTerms {
  Complex t00, t03, t30, t33, t11, t12, t21, t22;
};

// StackMatrix := t StackMatrix for a t of the closed forms' pattern, given
// by its couplings.
// When only the front reflection is asked for, only the two forward
// substrate modes (columns 0 and 2) are carried: it reads nothing else.
// Without that request the stack runs on to the back side and the inner
// reflection reads all four columns. Built into each caller (which shares
// its build options), so that the couplings stay in registers.
[[gnu::always_inline]] ZT_WITHOUT_PAIRING inline void PreMultiplyBlocks(CalcContext& cx,
                                                                        const BlockTerms& t) {
  Complex* s = cx.StackMatrix.m;
  if (cx.FrontOnly && cx.NeedFront) {
    // Columns 0 and 2 side by side in one register, each element formed
    // as the complex products and sum below form it.
    V2 re[4], im[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      re[k] = V2{s[4 * k].re, s[4 * k + 2].re};
      im[k] = V2{s[4 * k].im, s[4 * k + 2].im};
    }
    // Row r of the product: ta s(a) + tb s(b).
    const auto row = [&re, &im, s](int r, Complex ta, Complex tb, int a, int b) {
      const V2 pr = (ta.re * re[a] - ta.im * im[a]) + (tb.re * re[b] - tb.im * im[b]);
      const V2 pi = (ta.re * im[a] + ta.im * re[a]) + (tb.re * im[b] + tb.im * re[b]);
      s[4 * r] = {pr[0], pi[0]};
      s[4 * r + 2] = {pr[1], pi[1]};
    };
    row(0, t.t00, t.t03, 0, 3);
    row(3, t.t30, t.t33, 0, 3);
    row(1, t.t11, t.t12, 1, 2);
    row(2, t.t21, t.t22, 1, 2);
    return;
  }
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    const Complex s0 = s[c], s1 = s[4 + c], s2 = s[8 + c], s3 = s[12 + c];
    s[c] = t.t00 * s0 + t.t03 * s3;
    s[12 + c] = t.t30 * s0 + t.t33 * s3;
    s[4 + c] = t.t11 * s1 + t.t12 * s2;
    s[8 + c] = t.t21 * s1 + t.t22 * s2;
  }
}

// PreMultiplyBlocks as a call of its own, for a caller that keeps the
// pairing for itself (the waiting walk, whose carried columns' broadcasts
// without it were written to memory lane by lane and read back whole).
ZT_WITHOUT_PAIRING void PreMultiplyBlocksApart(CalcContext& cx, const BlockTerms& t) {
  PreMultiplyBlocks(cx, t);
}

// StackMatrix := t StackMatrix, the columns as PreMultiplyBlocks carries
// them.
ZT_WITHOUT_PAIRING void PreMultiplyStack(CalcContext& cx, const CMat4& t) {
  if (BlockSparse(t)) {
    PreMultiplyBlocks(cx, {At(t, 0, 0), At(t, 0, 3), At(t, 3, 0), At(t, 3, 3), At(t, 1, 1),
                           At(t, 1, 2), At(t, 2, 1), At(t, 2, 2)});
    return;
  }
  const int step = cx.FrontOnly && cx.NeedFront ? 2 : 1;
  CMat4 product = cx.StackMatrix;
  MulColumns(t, cx.StackMatrix, product, 0, step);
  cx.StackMatrix = product;
}

// The context whose layer step (LayerTransfer4x4Exp) asked the layer for
// its matrix on this thread: an isotropic layer's closed form reached on
// that call multiplies itself into the stack (answering 2) instead of
// filling the matrix that the step would multiply in with the same
// operations. Taken by the first closed form it reaches, and dropped when
// the layer answers.
thread_local const CalcContext* t_stepInto = nullptr;

// A guard against exactly or nearly zero values: the imaginary part becomes
// 1e-15 (signed as it was).
Complex NudgeOffZero(Complex z) {
  if (Norm2(z) < 1e-30) z.im = z.im >= 0.0 ? 1e-15 : -1e-15;
  return z;
}

// e^x, with e^0 = 1 taken without the call (a transparent medium has no
// decay at all).
inline double ExpOf(double x) { return x == 0.0 ? 1.0 : std::exp(x); }

// ---- split kernels ----------------------------------------------------------
//
// The exponential path works on matrices split into real and imaginary
// parts, each row's four columns held in one vector, so that a product is
// formed a row at a time. The arithmetic is the plain one of the
// element-wise products (no fused operations): only the order in which the
// four terms of a sum are added differs from the written-out products, and
// every element of a row takes the same operations in the same order, so a
// vector of any width gives the same bits. GCC builds the kernels twice, for
// processors with 256-bit registers (AVX2, which brings no fused
// multiply-add) and for the rest, and picks one when the program starts.
// The scalar routines each point of a run passes through (the run's front
// walk, a tensor's differential matrix, the substrate's modes, the front
// reflection's projection, blocks and reflection) are built the same way:
// the same operations in three-operand form, so the same bits.

typedef double V4 __attribute__((vector_size(32)));

#define ZT_INLINE [[gnu::always_inline]] inline

struct Split4 {
  V4 re[4];
  V4 im[4];
};

// A row's four complex numbers (re, im, re, im ...) read as two vectors and
// taken apart by shuffles (only the data moves).
ZT_INLINE void ToSplit(const CMat4& a, Split4& s) {
  static_assert(sizeof(Complex) == 2 * sizeof(double));
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    V4 lo, hi;
    std::memcpy(&lo, &a.m[4 * r], sizeof lo);
    std::memcpy(&hi, &a.m[4 * r + 2], sizeof hi);
    s.re[r] = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    s.im[r] = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
  }
}

ZT_INLINE void FromSplit(const Split4& s, CMat4& a) {
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r)
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) a.m[4 * r + c] = {s.re[r][c], s.im[r][c]};
}

// A row of out += (ar + i ai) times row k of b.
ZT_INLINE void AddRowTimes(double ar, double ai, const Split4& b, int k, V4& accRe, V4& accIm) {
  accRe += ar * b.re[k] - ai * b.im[k];
  accIm += ar * b.im[k] + ai * b.re[k];
}

// out = a b; out may alias neither.
ZT_INLINE void MulSplitRows(const Split4& a, const Split4& b, Split4& out) {
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    V4 accRe = {}, accIm = {};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) AddRowTimes(a.re[r][k], a.im[r][k], b, k, accRe, accIm);
    out.re[r] = accRe;
    out.im[r] = accIm;
  }
}

// out = c + a b; out may alias neither a nor b.
ZT_INLINE void MulAddSplit(const Split4& a, const Split4& b, const Split4& c, Split4& out) {
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    V4 accRe = c.re[r], accIm = c.im[r];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) AddRowTimes(a.re[r][k], a.im[r][k], b, k, accRe, accIm);
    out.re[r] = accRe;
    out.im[r] = accIm;
  }
}

// out = d b for a differential matrix d of the tensor pattern (DeltaPattern):
// rows 0, 2, 3 have their only non-zero elements in columns 0, 1, 3, row 1
// is (0, 0, -1, 0); the zeros add nothing to any sum.
ZT_INLINE void MulDeltaSplit(const CMat4& d, const Split4& b, Split4& out) {
  static constexpr int kRows[3] = {0, 2, 3};
#pragma GCC unroll 3
  for (int r : kRows) {
    V4 accRe = {}, accIm = {};
    AddRowTimes(d.m[4 * r].re, d.m[4 * r].im, b, 0, accRe, accIm);
    AddRowTimes(d.m[4 * r + 1].re, d.m[4 * r + 1].im, b, 1, accRe, accIm);
    AddRowTimes(d.m[4 * r + 3].re, d.m[4 * r + 3].im, b, 3, accRe, accIm);
    out.re[r] = accRe;
    out.im[r] = accIm;
  }
  out.re[1] = -b.re[2];
  out.im[1] = -b.im[2];
}

// The polynomial sum over k = 0 .. 7 of (i x d)^k / k!, by the
// Paterson-Stockmeyer split into P0 + d^4 P1 with
//   P0 = c0 + i c1 d - c2 d^2 - i c3 d^3,  P1 = c4 + i c5 d - c6 d^2 - i c7 d^3,
// c_k = x^k / k! (i^(4 + k) = i^k): the same polynomial as the term by term
// sum, with four matrix products instead of six. pattern: DeltaPattern(d).
ZT_INLINE void ExpISeries7Rows(const CMat4& d, double x, bool pattern, Split4& out) {
  Split4 p1, p2, p3, p4;
  ToSplit(d, p1);
  if (pattern) {
    MulDeltaSplit(d, p1, p2);
    MulDeltaSplit(d, p2, p3);
    MulDeltaSplit(d, p3, p4);
  } else {
    MulSplitRows(p1, p1, p2);
    MulSplitRows(p1, p2, p3);
    MulSplitRows(p1, p3, p4);
  }
  const double x2 = x * x, x3 = x2 * x, x4 = x2 * x2;
  const double c[8] = {1.0,           x,
                       x2 / 2.0,      x3 / 6.0,
                       x4 / 24.0,     x4 * x / 120.0,
                       x4 * x2 / 720.0, x4 * x3 / 5040.0};
  Split4 q0, q1;
#pragma GCC unroll 4
  for (int r = 0; r < 4; ++r) {
    const V4 d1r = p1.re[r], d1i = p1.im[r], d2r = p2.re[r], d2i = p2.im[r];
    const V4 d3r = p3.re[r], d3i = p3.im[r];
    q0.re[r] = c[3] * d3i - c[1] * d1i - c[2] * d2r;
    q0.im[r] = c[1] * d1r - c[2] * d2i - c[3] * d3r;
    q1.re[r] = c[7] * d3i - c[5] * d1i - c[6] * d2r;
    q1.im[r] = c[5] * d1r - c[6] * d2i - c[7] * d3r;
  }
  // The identity's terms: c times 1 on the diagonal and c times 0 beside it
  // in the same pair of columns ((0, 1) of rows 0 and 1, (2, 3) of rows 2
  // and 3); the other pair takes -0, which leaves every value as it is.
  const double z = -0.0;
  q0.re[0] += V4{c[0] * 1.0, c[0] * 0.0, z, z};
  q0.re[1] += V4{c[0] * 0.0, c[0] * 1.0, z, z};
  q0.re[2] += V4{z, z, c[0] * 1.0, c[0] * 0.0};
  q0.re[3] += V4{z, z, c[0] * 0.0, c[0] * 1.0};
  q1.re[0] += V4{c[4] * 1.0, c[4] * 0.0, z, z};
  q1.re[1] += V4{c[4] * 0.0, c[4] * 1.0, z, z};
  q1.re[2] += V4{z, z, c[4] * 1.0, c[4] * 0.0};
  q1.re[3] += V4{z, z, c[4] * 0.0, c[4] * 1.0};
  MulAddSplit(p4, q1, q0, out);
}

ZT_WIDE_CLONES void ExpISeries7(const CMat4& d, double x, Split4& out) {
  ExpISeries7Rows(d, x, DeltaPattern(d), out);
}

// StackMatrix := t StackMatrix, all four columns (the front reflection alone
// takes PreMultiplyTwoColumns).
ZT_INLINE void PreMultiplyStackSplit(CalcContext& cx, const Split4& t) {
  Split4 b, product;
  ToSplit(cx.StackMatrix, b);
  MulSplitRows(t, b, product);
  FromSplit(product, cx.StackMatrix);
}

}  // namespace

// ---- kernels --------------------------------------------------------------

double SignedKx(CalcContext& cx) {
  // The root of the last in-plane term, which every layer of a point asks
  // for again: kept in the context, keyed on the term itself.
  if (cx.InPlaneTerm != cx.InPlaneRootKey) {
    cx.InPlaneRoot = std::sqrt(cx.InPlaneTerm);
    cx.InPlaneRootKey = cx.InPlaneTerm;
  }
  return cx.CalcAngle < 0.0 ? -cx.InPlaneRoot : cx.InPlaneRoot;
}

// Eliminating Ez and Hz from Maxwell's equations (exp(-i w t), H in units of
// the vacuum impedance): Hz = kx Ey and ezz Ez = -(kx Hy + ezx Ex + ezy Ey).
ZT_WIDE_CLONES void DeltaFromTensor(double kx, const Tensor3& e, CMat4& out) {
  const Complex z = IsZero(e.m[8]) ? Complex{1e8, 0.0} : 1.0 / e.m[8];
  const Complex exx = e.m[0], exy = e.m[1], exz = e.m[2];
  const Complex eyx = e.m[3], eyy = e.m[4], eyz = e.m[5];
  const Complex ezx = e.m[6], ezy = e.m[7];
  const Complex zx = ezx * z, zy = ezy * z;
  At(out, 0, 0) = -kx * zx;
  At(out, 0, 1) = -kx * zy;
  At(out, 0, 2) = kZero;
  At(out, 0, 3) = kOne - (kx * kx) * z;
  At(out, 1, 0) = kZero;
  At(out, 1, 1) = kZero;
  At(out, 1, 2) = {-1.0, 0.0};
  At(out, 1, 3) = kZero;
  // Hx' = kx^2 Ey - (eps E)y: the Ex term is -(eyx - eyz ezx / ezz).
  At(out, 2, 0) = eyz * zx - eyx;
  At(out, 2, 1) = Complex{kx * kx, 0.0} - eyy + eyz * zy;
  At(out, 2, 2) = kZero;
  At(out, 2, 3) = kx * (eyz * z);
  At(out, 3, 0) = exx - exz * zx;
  At(out, 3, 1) = exy - exz * zy;
  At(out, 3, 2) = kZero;
  At(out, 3, 3) = -kx * (exz * z);
}

void BerremanDeltaFrom6x6(double xi, const Matrix6& mat, CMat4& out) {
  // M(i, j), 1-based over (Ex, Ey, Ez, Hx, Hy, Hz).
  auto M = [&mat](int i, int j) -> Complex {
    const Tensor3& b = i <= 3 ? (j <= 3 ? mat.eps : mat.gamma) : (j <= 3 ? mat.zeta : mat.mu);
    return b.m[3 * ((i - 1) % 3) + (j - 1) % 3];
  };
  Complex d = M(3, 3) * M(6, 6) - M(3, 6) * M(6, 3);
  d = NudgeOffZero(d);
  const Complex r = IsZero(d) ? Complex{1e8, 0.0} : 1.0 / d;
  const int cols[4] = {1, 2, 4, 5};
  for (int c = 0; c < 4; ++c) {
    const int j = cols[c];
    Complex m3j = M(3, j), m6j = M(6, j);
    if (j == 5) m3j += Complex{xi, 0.0};
    if (j == 2) m6j -= Complex{xi, 0.0};
    const Complex a3 = (m6j * M(3, 6) - m3j * M(6, 6)) * r;
    const Complex a6 = (M(6, 3) * m3j - M(3, 3) * m6j) * r;
    At(out, 0, c) = M(5, j) + (M(5, 3) + Complex{xi, 0.0}) * a3 + M(5, 6) * a6;
    At(out, 1, c) = -(M(4, j) + M(4, 3) * a3 + M(4, 6) * a6);
    At(out, 2, c) = -(M(2, j) + M(2, 3) * a3 + (M(2, 6) - Complex{xi, 0.0}) * a6);
    At(out, 3, c) = M(1, j) + M(1, 3) * a3 + M(1, 6) * a6;
  }
}

namespace {

// LayerPackDelta with the step's offer given: `into`, the closed form is
// multiplied into the stack (answer 2, out untouched).
// Built into each caller (which shares its build options), so that the
// walk's step reaches it without a call.
[[gnu::always_inline]] ZT_WITHOUT_PAIRING inline int ClosedFormPackDelta(CalcContext& cx,
                                                                         LayerBase* layer,
                                                                         double wvl, double d,
                                                                         bool into, CMat4* out) {
  const Complex eps = LayerEpsAt(cx, layer, wvl);
  const Complex q = NormalKz(eps, cx.InPlaneTerm);
  // The reciprocals do not wait for the exponential and the trigonometry.
  const Complex invQ = RealDivComplex(1.0, q);
  const Complex qOverEps = q * RealDivComplex(1.0, eps);
  const double h = -(kTwoPi / wvl) * d;
  Complex phi = h * q;
  bool flipped = false;
  if (phi.im > 0.0) {
    phi = -phi;
    flipped = true;
  }
  const double u = ExpOf(phi.im);
  cx.StackScale *= u;
  const double w = u * u;
  double sa, ca;
  SinCos(phi.re, &sa, &ca);
  const Complex c{0.5 * ca * (1.0 + w), 0.5 * sa * (1.0 - w)};
  Complex s{0.5 * ca * (1.0 - w), 0.5 * sa * (1.0 + w)};
  if (flipped) s = -s;
  const Complex sOverQ = s * invQ;
  if (into) {
    PreMultiplyBlocks(cx, {c, s * qOverEps, sOverQ * eps, c, c, -sOverQ, -(s * q), c});
    return 2;
  }
  // Every element written once, the zeros included.
  Complex* m = out->m;
  m[0] = c;
  m[1] = kZero;
  m[2] = kZero;
  m[3] = s * qOverEps;
  m[4] = kZero;
  m[5] = c;
  m[6] = -sOverQ;
  m[7] = kZero;
  m[8] = kZero;
  m[9] = -(s * q);
  m[10] = c;
  m[11] = kZero;
  m[12] = sOverQ * eps;
  m[13] = kZero;
  m[14] = kZero;
  m[15] = c;
  return 1;
}

}  // namespace

ZT_WITHOUT_PAIRING int LayerPackDelta(CalcContext& cx, LayerBase* layer, double wvl, double d,
                                      double /*kx*/, CMat4* out) {
  const bool into = t_stepInto == &cx;
  t_stepInto = nullptr;
  return ClosedFormPackDelta(cx, layer, wvl, d, into, out);
}

int DiagTensorTransfer4x4(CalcContext& cx, double wvl, double d, double kx, const Tensor3& e,
                          CMat4* out) {
  if (!OffDiagonalZero(e)) {
    DeltaFromTensor(kx, e, *out);
    return 0;
  }
  const double kx2 = cx.InPlaneTerm;
  Complex ex = e.m[0], ey = e.m[4], ez = e.m[8];
  if (Norm2(ez) < 1e-30) ez.im = 1e-15;
  Complex qs = NormalKz(ey, kx2);
  Complex qp = ComplexSqrt(ex) * NormalKz(ez, kx2) * RealDivComplex(1.0, ComplexSqrt(ez));
  if (Norm2(qs) < 1e-30) qs.im = 1e-15;
  if (Norm2(ex) < 1e-30) ex.im = 1e-15;
  if (Norm2(qp) < 1e-30) qp.im = 1e-15;
  const Complex exOverQp = ex * RealDivComplex(1.0, qp);
  const Complex qpOverEx = qp * RealDivComplex(1.0, ex);
  const Complex invQs = RealDivComplex(1.0, qs);
  const double h = -(kTwoPi / wvl) * d;
  Complex phiP = h * qp, phiS = h * qs;
  double cExp = std::fabs(phiP.im) < std::fabs(phiS.im) ? phiS.im : phiP.im;
  bool flipped = false;
  if (cExp > 0.0) {
    phiP = -phiP;
    phiS = -phiS;
    cExp = -cExp;
    flipped = true;
  }
  cx.StackScale *= cExp < -100.0 ? 0.0 : ExpOf(cExp);
  auto terms = [cExp, flipped](Complex phi, Complex* cosTerm, Complex* sinTerm) {
    // The phase that set cExp has exp(cExp - phi.im) = exp(0) = 1.
    const double ep = ExpOf(cExp + phi.im);
    const double em = phi.im == cExp ? 1.0 : ExpOf(cExp - phi.im);
    const double g = (ep - em) * 0.5, hh = (ep + em) * 0.5;
    double sa, ca;
    SinCos(phi.re, &sa, &ca);
    *cosTerm = {ca * hh, -sa * g};
    *sinTerm = {sa * hh, ca * g};
    if (flipped) *sinTerm = -*sinTerm;
  };
  Complex cp, sp, cs, ss;
  terms(phiP, &cp, &sp);
  terms(phiS, &cs, &ss);
  Zero(*out);
  At(*out, 0, 0) = At(*out, 3, 3) = cp;
  At(*out, 1, 1) = At(*out, 2, 2) = cs;
  const Complex mis{ss.im, -ss.re};  // -i sin
  const Complex isp = I(sp);         // i sin
  At(*out, 2, 1) = qs * mis;
  At(*out, 1, 2) = mis * invQs;
  At(*out, 3, 0) = exOverQp * isp;
  At(*out, 0, 3) = qpOverEx * isp;
  return 1;
}

namespace {

// The series on split real and imaginary parts, rows of four columns, for a
// differential matrix of the tensor pattern (see DeltaPattern): the powers
// are formed with its non-zero elements only, which changes no sum.
void ExpISeriesDelta(CMat4& m, double x, int n) {
  double dr[16], di[16];
  for (int i = 0; i < 16; ++i) {
    dr[i] = m.m[i].re;
    di[i] = m.m[i].im;
  }
  double pr[16], pi[16], sr[16], si[16];
  for (int i = 0; i < 16; ++i) {
    pr[i] = dr[i];
    pi[i] = di[i];
    sr[i] = -x * di[i];
    si[i] = x * dr[i];
  }
  for (int i = 0; i < 4; ++i) sr[5 * i] += 1.0;
  double c = x;
  static constexpr int kRows[3] = {0, 2, 3};
  for (int k = 2; k <= n; ++k) {
    double qr[16], qi[16];
    for (int r : kRows) {
      const double a0r = dr[4 * r], a0i = di[4 * r], a1r = dr[4 * r + 1], a1i = di[4 * r + 1];
      const double a3r = dr[4 * r + 3], a3i = di[4 * r + 3];
      for (int col = 0; col < 4; ++col) {
        qr[4 * r + col] = a0r * pr[col] - a0i * pi[col] + a1r * pr[4 + col] - a1i * pi[4 + col] +
                          a3r * pr[12 + col] - a3i * pi[12 + col];
        qi[4 * r + col] = a0r * pi[col] + a0i * pr[col] + a1r * pi[4 + col] + a1i * pr[4 + col] +
                          a3r * pi[12 + col] + a3i * pr[12 + col];
      }
    }
    for (int col = 0; col < 4; ++col) {
      qr[4 + col] = -pr[8 + col];
      qi[4 + col] = -pi[8 + col];
    }
    c = c * x / k;
    // s += c i^k q
    switch (k % 4) {
      case 0:
        for (int i = 0; i < 16; ++i) {
          sr[i] += c * qr[i];
          si[i] += c * qi[i];
        }
        break;
      case 1:
        for (int i = 0; i < 16; ++i) {
          sr[i] -= c * qi[i];
          si[i] += c * qr[i];
        }
        break;
      case 2:
        for (int i = 0; i < 16; ++i) {
          sr[i] -= c * qr[i];
          si[i] -= c * qi[i];
        }
        break;
      default:
        for (int i = 0; i < 16; ++i) {
          sr[i] += c * qi[i];
          si[i] -= c * qr[i];
        }
        break;
    }
    for (int i = 0; i < 16; ++i) {
      pr[i] = qr[i];
      pi[i] = qi[i];
    }
  }
  for (int i = 0; i < 16; ++i) m.m[i] = {sr[i], si[i]};
}

}  // namespace

void CMat4ExpI(CMat4& m, double x, int n) {
  if (n == 7) {
    Split4 s;
    ExpISeries7(m, x, s);
    FromSplit(s, m);
    return;
  }
  if (DeltaPattern(m)) {
    ExpISeriesDelta(m, x, n);
    return;
  }
  CMat4 p = m;
  CMat4 s;
  for (int i = 0; i < 16; ++i) s.m[i] = {-x * m.m[i].im, x * m.m[i].re};
  for (int i = 0; i < 4; ++i) s.m[5 * i].re += 1.0;
  double c = x;
  CMat4 next;
  for (int k = 2; k <= n; ++k) {
    Mul(m, p, next);
    p = next;
    c = c * x / k;
    switch (k % 4) {
      case 0:
        for (int i = 0; i < 16; ++i) s.m[i] += c * p.m[i];
        break;
      case 1:
        for (int i = 0; i < 16; ++i) s.m[i] += c * I(p.m[i]);
        break;
      case 2:
        for (int i = 0; i < 16; ++i) s.m[i] -= c * p.m[i];
        break;
      default:
        for (int i = 0; i < 16; ++i) s.m[i] -= c * I(p.m[i]);
        break;
    }
  }
  m = s;
}

namespace {

// std::frexp without the library call for a positive normal number: its
// exponent field and its significand with the exponent of 0.5 are exactly
// what frexp answers; anything else goes to the library.
inline double Frexp(double v, int* e) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto field = static_cast<int>((bits >> 52) & 0x7ff);
  if (v <= 0.0 || field == 0 || field == 0x7ff) return std::frexp(v, e);
  *e = field - 1022;
  return std::bit_cast<double>((bits & 0x800fffffffffffffULL) | (std::uint64_t{1022} << 52));
}

// trunc(log10(5 m) log2(10) + 1) for m > 0.2. With 5 m = f 2^e (frexp,
// 0.5 <= f < 1) that is trunc(e + 1 + log2 f) = e; the logarithm is formed
// only where f lies so close to 0.5 or 1 that its rounding could decide.
int ScalingSteps(double m) {
  // No count brings an infinite size into range (nor may one be formed from
  // it): none, and the series carries the infinity into the stack, which
  // fails the point as not finite.
  if (std::isinf(m)) return 0;
  int e = 0;
  const double f = Frexp(5.0 * m, &e);
  if (f > 0.5 + 1e-9 && f < 1.0 - 1e-9) return e;
  return static_cast<int>(std::log10(5.0 * m) * 3.3219280948873623 + 1.0);
}

// Columns 0 and 2 of StackMatrix := t StackMatrix, t given by its columns
// (colRe[k][r] + i colIm[k][r] is t's element in row r, column k). Each
// element is the sum PreMultiplyStackSplit forms, term by term in the same
// order: the rows are the vector's lanes instead of the two columns.
ZT_INLINE void PreMultiplyTwoColumns(CalcContext& cx, const V4 (&colRe)[4], const V4 (&colIm)[4]) {
  Complex* s = cx.StackMatrix.m;
  double br[2][4], bi[2][4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    br[0][k] = s[4 * k].re;
    bi[0][k] = s[4 * k].im;
    br[1][k] = s[4 * k + 2].re;
    bi[1][k] = s[4 * k + 2].im;
  }
#pragma GCC unroll 2
  for (int c = 0; c < 2; ++c) {
    V4 accR = {}, accI = {};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      accR += colRe[k] * br[c][k] - colIm[k] * bi[c][k];
      accI += colRe[k] * bi[c][k] + colIm[k] * br[c][k];
    }
    // Row r's element (accR[r], accI[r]) as one pair: the sums interleaved.
    const V4 rows01 = __builtin_shufflevector(accR, accI, 0, 4, 1, 5);
    const V4 rows23 = __builtin_shufflevector(accR, accI, 2, 6, 3, 7);
    const V2 pairs[4] = {__builtin_shufflevector(rows01, rows01, 0, 1),
                         __builtin_shufflevector(rows01, rows01, 2, 3),
                         __builtin_shufflevector(rows23, rows23, 0, 1),
                         __builtin_shufflevector(rows23, rows23, 2, 3)};
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) std::memcpy(&s[4 * r + 2 * c], &pairs[r], sizeof(Complex));
  }
}

// The four vectors of a 4x4 block's rows as its columns, by two rounds of
// shuffles (only the data moves).
ZT_INLINE void Transpose4(const V4 (&rows)[4], V4 (&cols)[4]) {
  const V4 t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 2, 6);
  const V4 t1 = __builtin_shufflevector(rows[0], rows[1], 1, 5, 3, 7);
  const V4 t2 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 2, 6);
  const V4 t3 = __builtin_shufflevector(rows[2], rows[3], 1, 5, 3, 7);
  cols[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  cols[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  cols[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  cols[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The exponential t into the stack (twice when asked).
ZT_INLINE void ExpStepProducts(CalcContext& cx, const Split4& t, bool twice) {
  if (cx.FrontOnly && cx.NeedFront) {
    // The two carried columns: t's columns taken across its rows once, so
    // that each carried column of the product is four vector steps.
    V4 colRe[4], colIm[4];
    Transpose4(t.re, colRe);
    Transpose4(t.im, colIm);
    PreMultiplyTwoColumns(cx, colRe, colIm);
    if (twice) PreMultiplyTwoColumns(cx, colRe, colIm);
    return;
  }
  PreMultiplyStackSplit(cx, t);
  if (twice) PreMultiplyStackSplit(cx, t);
}

// The exponential's series, its squarings with the rescale check, and the
// product into the stack (twice when the last squaring is left out), in one
// function built for each processor class: the series' and the squarings'
// rows stay in that class's registers from one step to the next, and the
// kernels are reached without a call each. The operations and their order
// are those of the separate kernels. pattern: DeltaPattern(m), which a caller
// may know without the test.
ZT_WIDE_CLONES void ExpStepIntoStackNarrow(CalcContext& cx, const CMat4& m, bool pattern, double x,
                                           int squarings, bool twice) {
  Split4 buffers[2];
  int current = 0;
  ExpISeries7Rows(m, x, pattern, buffers[0]);
  double scale = 1.0;
  for (int i = 0; i < squarings; ++i) {
    MulSplitRows(buffers[current], buffers[current], buffers[current ^ 1]);
    current ^= 1;
    Split4& t = buffers[current];
    scale *= scale;
    if (i % 5 == 0) {
      // The largest |element|^2 (a value the comparisons leave out, not a
      // number, is left out in any order).
      V4 mx4 = {};
      for (int r = 0; r < 4; ++r) {
        const V4 v = t.re[r] * t.re[r] + t.im[r] * t.im[r];
        mx4 = v > mx4 ? v : mx4;
      }
      double mx = mx4[0];
      for (int c = 1; c < 4; ++c) mx = mx4[c] > mx ? mx4[c] : mx;
      if (mx > 2.0 || mx < 0.5) {
        const double r = 1.0 / std::sqrt(mx);
        scale *= r;
        for (int row = 0; row < 4; ++row) {
          t.re[row] *= r;
          t.im[row] *= r;
        }
      }
    }
  }
  cx.StackScale *= scale;
  ExpStepProducts(cx, buffers[current], twice);
}

// The same step on processors with 512-bit registers: a row's four columns'
// real parts and imaginary parts side by side in one register, so that a
// row of a complex product takes one vector multiply-and-sum per term where
// the split rows take two. Each element takes the operations the split
// kernels give it, in their order: (ar br) + (ai (-bi)) is (ar br) - (ai bi)
// to the bit, and the negated imaginary parts are formed once per matrix.
// Compiled for that processor class alone (no fused multiply-add) and chosen
// when the program starts.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZT_HAS_WIDE_STEP 1
#if defined(__clang__)
#define ZT_WIDE_TARGET [[gnu::target("avx512f,avx512vl")]]
#else
#define ZT_WIDE_TARGET [[gnu::target("avx512f,avx512vl"), gnu::optimize("fp-contract=off")]]
#endif
typedef double V8 __attribute__((vector_size(64)));

struct Wide4 {
  V8 r[4];  // row r: columns 0-3 real parts, then their imaginary parts
};

// Rows of b with their halves swapped and the (new) low half negated:
// (-b.im | b.re), the operand of a term's imaginary factor.
struct Turned4 {
  V8 r[4];
};

// f(0), ..., f(N - 1), each index a constant of its own (the loops of the
// kernels below written out without asking the compiler to unroll them).
template <class F, int... I>
ZT_INLINE void Unrolled(F&& f, std::integer_sequence<int, I...>) {
  (f(std::integral_constant<int, I>{}), ...);
}
template <int N, class F>
ZT_INLINE void Unrolled(F&& f) {
  Unrolled(f, std::make_integer_sequence<int, N>{});
}

// A row of a's four complex numbers (re, im, re, im ...) taken apart.
ZT_INLINE void ToWide(const CMat4& a, Wide4& w) {
  static_assert(sizeof(Complex) == 2 * sizeof(double));
  Unrolled<4>([&](auto r) __attribute__((always_inline)) {
    V8 row;
    std::memcpy(&row, &a.m[4 * r], sizeof(row));
    w.r[r] = __builtin_shufflevector(row, row, 0, 2, 4, 6, 1, 3, 5, 7);
  });
}

ZT_INLINE void Turn(const Wide4& b, Turned4& t) {
  Unrolled<4>([&](auto k) __attribute__((always_inline)) {
    const V8 neg = -b.r[k];
    t.r[k] = __builtin_shufflevector(b.r[k], neg, 12, 13, 14, 15, 0, 1, 2, 3);
  });
}

// acc += (ar + i ai) times row k of b.
ZT_INLINE void AddRowTimesWide(double ar, double ai, const V8& bk, const V8& tk, V8& acc) {
  acc += ar * bk + ai * tk;
}

// out = c + a b (c: null for none); out may alias neither a nor b.
ZT_INLINE void MulAddWide(const Wide4& a, const Wide4& b, const Wide4* c, Wide4& out) {
  Turned4 t;
  Turn(b, t);
  Unrolled<4>([&](auto r) __attribute__((always_inline)) {
    V8 acc = c != nullptr ? c->r[r] : V8{};
    Unrolled<4>([&](auto k) __attribute__((always_inline)) {
      AddRowTimesWide(a.r[r][int{k}], a.r[r][4 + k], b.r[k], t.r[k], acc);
    });
    out.r[r] = acc;
  });
}

// out = d b for a differential matrix d of the tensor pattern (as
// MulDeltaSplit).
ZT_INLINE void MulDeltaWide(const CMat4& d, const Wide4& b, Wide4& out) {
  Turned4 t;
  Turn(b, t);
  const auto row = [&](int r) __attribute__((always_inline)) {
    V8 acc = {};
    AddRowTimesWide(d.m[4 * r].re, d.m[4 * r].im, b.r[0], t.r[0], acc);
    AddRowTimesWide(d.m[4 * r + 1].re, d.m[4 * r + 1].im, b.r[1], t.r[1], acc);
    AddRowTimesWide(d.m[4 * r + 3].re, d.m[4 * r + 3].im, b.r[3], t.r[3], acc);
    out.r[r] = acc;
  };
  row(0);
  row(2);
  row(3);
  out.r[1] = -b.r[2];
}

// ExpISeries7Rows with the rows side by side: q's real half
// c3 d3i - c1 d1i - c2 d2r and imaginary half c1 d1r - c2 d2i - c3 d3r are
// the two halves of (c3 | c1)(d3i | d1r) - (c1 | c2)(d1i | d2i) - (c2 | c3)(d2r | d3r).
ZT_INLINE void ExpISeries7Wide(const CMat4& d, double x, bool pattern, Wide4& out) {
  Wide4 p1, p2, p3, p4;
  ToWide(d, p1);
  if (pattern) {
    MulDeltaWide(d, p1, p2);
    MulDeltaWide(d, p2, p3);
    MulDeltaWide(d, p3, p4);
  } else {
    MulAddWide(p1, p1, nullptr, p2);
    MulAddWide(p1, p2, nullptr, p3);
    MulAddWide(p1, p3, nullptr, p4);
  }
  const double x2 = x * x, x3 = x2 * x, x4 = x2 * x2;
  const double c[8] = {
      1.0, x, x2 / 2.0, x3 / 6.0, x4 / 24.0, x4 * x / 120.0, x4 * x2 / 720.0, x4 * x3 / 5040.0};
  const V8 a0 = {c[3], c[3], c[3], c[3], c[1], c[1], c[1], c[1]};
  const V8 b0 = {c[1], c[1], c[1], c[1], c[2], c[2], c[2], c[2]};
  const V8 e0 = {c[2], c[2], c[2], c[2], c[3], c[3], c[3], c[3]};
  const V8 a1 = {c[7], c[7], c[7], c[7], c[5], c[5], c[5], c[5]};
  const V8 b1 = {c[5], c[5], c[5], c[5], c[6], c[6], c[6], c[6]};
  const V8 e1 = {c[6], c[6], c[6], c[6], c[7], c[7], c[7], c[7]};
  Wide4 q0, q1;
  Unrolled<4>([&](auto r) __attribute__((always_inline)) {
    const V8 d31 = __builtin_shufflevector(p3.r[r], p1.r[r], 4, 5, 6, 7, 8, 9, 10, 11);
    const V8 d12 = __builtin_shufflevector(p1.r[r], p2.r[r], 4, 5, 6, 7, 12, 13, 14, 15);
    const V8 d23 = __builtin_shufflevector(p2.r[r], p3.r[r], 0, 1, 2, 3, 8, 9, 10, 11);
    q0.r[r] = a0 * d31 - b0 * d12 - e0 * d23;
    q1.r[r] = a1 * d31 - b1 * d12 - e1 * d23;
  });
  const double z = -0.0;
  q0.r[0] += V8{c[0] * 1.0, c[0] * 0.0, z, z, z, z, z, z};
  q0.r[1] += V8{c[0] * 0.0, c[0] * 1.0, z, z, z, z, z, z};
  q0.r[2] += V8{z, z, c[0] * 1.0, c[0] * 0.0, z, z, z, z};
  q0.r[3] += V8{z, z, c[0] * 0.0, c[0] * 1.0, z, z, z, z};
  q1.r[0] += V8{c[4] * 1.0, c[4] * 0.0, z, z, z, z, z, z};
  q1.r[1] += V8{c[4] * 0.0, c[4] * 1.0, z, z, z, z, z, z};
  q1.r[2] += V8{z, z, c[4] * 1.0, c[4] * 0.0, z, z, z, z};
  q1.r[3] += V8{z, z, c[4] * 0.0, c[4] * 1.0, z, z, z, z};
  MulAddWide(p4, q1, &q0, out);
}

// Per column, the largest |element|^2 over the rows (as the split kernel
// forms it: re re + im im, then the comparisons).
ZT_INLINE void LargestNorms(const Wide4& t, V4& mx4) {
  mx4 = V4{};
  Unrolled<4>([&](auto r) __attribute__((always_inline)) {
    const V8 sq = t.r[r] * t.r[r];
    const V4 v =
        __builtin_shufflevector(sq, sq, 0, 1, 2, 3) + __builtin_shufflevector(sq, sq, 4, 5, 6, 7);
    mx4 = v > mx4 ? v : mx4;
  });
}

ZT_INLINE void ScaleRows(Wide4& t, double f) {
  Unrolled<4>([&](auto r) __attribute__((always_inline)) { t.r[r] *= f; });
}

ZT_INLINE void FromWide(const Wide4& w, Split4& t) {
  Unrolled<4>([&](auto r) __attribute__((always_inline)) {
    const V8 row = w.r[r];
    t.re[r] = __builtin_shufflevector(row, row, 0, 1, 2, 3);
    t.im[r] = __builtin_shufflevector(row, row, 4, 5, 6, 7);
  });
}

// t's columns across its rows (as ExpStepProducts takes them).
ZT_INLINE void WideColumns(const Wide4& t, V4 (&colRe)[4], V4 (&colIm)[4]) {
  Unrolled<4>([&](auto k) __attribute__((always_inline)) {
    colRe[k] = V4{t.r[0][int{k}], t.r[1][int{k}], t.r[2][int{k}], t.r[3][int{k}]};
    colIm[k] = V4{t.r[0][4 + k], t.r[1][4 + k], t.r[2][4 + k], t.r[3][4 + k]};
  });
}

ZT_WIDE_TARGET void ExpStepIntoStackWide(CalcContext& cx, const CMat4& m, bool pattern, double x,
                                         int squarings, bool twice) {
  Wide4 buffers[2];
  int current = 0;
  ExpISeries7Wide(m, x, pattern, buffers[0]);
  double scale = 1.0;
  for (int i = 0; i < squarings; ++i) {
    MulAddWide(buffers[current], buffers[current], nullptr, buffers[current ^ 1]);
    current ^= 1;
    Wide4& t = buffers[current];
    scale *= scale;
    if (i % 5 == 0) {
      V4 mx4;
      LargestNorms(t, mx4);
      double mx = mx4[0];
      for (int c = 1; c < 4; ++c) mx = mx4[c] > mx ? mx4[c] : mx;
      if (mx > 2.0 || mx < 0.5) {
        const double r = 1.0 / std::sqrt(mx);
        scale *= r;
        ScaleRows(t, r);
      }
    }
  }
  cx.StackScale *= scale;
  const Wide4& t = buffers[current];
  if (cx.FrontOnly && cx.NeedFront) {
    V4 colRe[4], colIm[4];
    WideColumns(t, colRe, colIm);
    PreMultiplyTwoColumns(cx, colRe, colIm);
    if (twice) PreMultiplyTwoColumns(cx, colRe, colIm);
    return;
  }
  Split4 split;
  FromWide(t, split);
  PreMultiplyStackSplit(cx, split);
  if (twice) PreMultiplyStackSplit(cx, split);
}

bool WideStepRuns() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}
const bool kWideStep = WideStepRuns();
#endif

void ExpStepIntoStack(CalcContext& cx, const CMat4& m, bool pattern, double x, int squarings,
                      bool twice) {
#ifdef ZT_HAS_WIDE_STEP
  if (kWideStep) {
    ExpStepIntoStackWide(cx, m, pattern, x, squarings, twice);
    return;
  }
#endif
  ExpStepIntoStackNarrow(cx, m, pattern, x, squarings, twice);
}

}  // namespace

int ExpScalingSteps(double size) { return ScalingSteps(size); }

bool ExpStepThroughKernel(CalcContext& cx, const CMat4& m, bool pattern, double x, int squarings,
                          bool twice, bool wide) {
  if (!wide) {
    ExpStepIntoStackNarrow(cx, m, pattern, x, squarings, twice);
    return true;
  }
#ifdef ZT_HAS_WIDE_STEP
  if (kWideStep) {
    ExpStepIntoStackWide(cx, m, pattern, x, squarings, twice);
    return true;
  }
#endif
  return false;
}

namespace {

// What the layer step does with the layer's packed matrix m (PackDelta's
// answer `packed`): nothing for a closed form already multiplied in, the
// product for a transfer matrix, else the exponential of the differential
// matrix over the thickness d. fromTensor: m is known to be a differential
// matrix from a 3x3 tensor (DeltaFromTensor), which has DeltaPattern's zeros.
// The exponential step's argument x (scaled by 2^-n), its squarings and
// whether its factor goes into the stack twice, for the differential matrix
// of `layer` over the thickness d (one read of the layer's epsilon).
struct ExpStepArgs {
  double x = 0.0;
  int squarings = 0;
  bool twice = false;
};

[[gnu::always_inline]] inline ExpStepArgs ExpStepArgsOf(CalcContext& cx, LayerBase* layer,
                                                        double d) {
  double x = -cx.CalcInvWavelength * kTwoPi * d;
  const double size = std::fabs(x) * ComplexAbs(LayerEpsAt(cx, layer, cx.CalcWavelength));
  int n = 0;
  if (size > 0.2) {
    n = ScalingSteps(size);
    // x 2^-n, exactly (halving is exact), without a library call.
    for (int i = 0; i < n; ++i) x *= 0.5;
  }
  // With only two columns carried, the last squaring costs more than
  // applying its factor twice to the columns: M M s = M (M s). It is kept
  // where it is followed by the rescale check that guards long chains of
  // squarings (the 6th, 11th ...); after the first one the rescale only
  // moves a factor between StackMatrix and StackScale, which the front
  // reflection does not see.
  const bool twoColumns = cx.FrontOnly && cx.NeedFront;
  const int squarings = twoColumns && n >= 1 && (n == 1 || (n - 1) % 5 != 0) ? n - 1 : n;
  return {x, squarings, squarings < n};
}

// What the layer step does with the layer's packed matrix m (PackDelta's
// answer `packed`): nothing for a closed form already multiplied in, the
// product for a transfer matrix, else the exponential of the differential
// matrix over the thickness d. fromTensor: m is known to be a differential
// matrix from a 3x3 tensor (DeltaFromTensor), which has DeltaPattern's zeros.
void StepWithPacked(CalcContext& cx, LayerBase* layer, double d, int packed, const CMat4& m,
                    bool fromTensor = false) {
  if (packed == 2) return;  // an isotropic closed form, multiplied in
  if (packed != 0) {
    PreMultiplyStack(cx, m);
    return;
  }
  const ExpStepArgs a = ExpStepArgsOf(cx, layer, d);
  ExpStepIntoStack(cx, m, fromTensor || DeltaPattern(m), a.x, a.squarings, a.twice);
}

}  // namespace

void LayerTransfer4x4Exp(CalcContext& cx, LayerBase* layer, double d) {
  const double kx = SignedKx(cx);
  if (layer->IsZeroThickness(&d) != 0) return;
  CMat4 m;
  Zero(m);
  t_stepInto = &cx;
  const int packed = layer->PackDelta(cx, cx.CalcWavelength, d, kx, &m);
  t_stepInto = nullptr;
  StepWithPacked(cx, layer, d, packed, m);
}

// ---- eigenmodes -----------------------------------------------------------

ZT_WIDE_CLONES int LayerPackEigen(CalcContext& cx, LayerBase* layer, double wvl, double /*kx*/,
                                  CMat4* modes, Complex q[4]) {
  const Complex eps = LayerEpsAt(cx, layer, wvl);
  const Complex qz = NormalKz(eps, cx.InPlaneTerm);
  const Complex n = ComplexSqrt(eps);
  const Complex qn = qz * RealDivComplex(1.0, n);
  Zero(*modes);
  At(*modes, 0, 2) = qn;
  At(*modes, 0, 3) = -qn;
  At(*modes, 1, 0) = At(*modes, 1, 1) = kOne;
  At(*modes, 2, 0) = -qz;
  At(*modes, 2, 1) = qz;
  At(*modes, 3, 2) = At(*modes, 3, 3) = n;
  q[0] = q[2] = qz;
  q[1] = q[3] = -qz;
  return 1;
}

namespace {

// A plane rotation [[c, s], [-conj(s), c]] (c real) that zeroes y in (x, y).
struct Givens {
  double c;
  Complex s;
};

Givens MakeGivens(Complex x, Complex y) {
  const double ax = std::sqrt(Norm2(x)), ay = std::sqrt(Norm2(y));
  if (ay == 0.0) return {1.0, kZero};
  if (ax == 0.0) return {0.0, kOne};
  const double r = std::hypot(ax, ay);
  return {ax / r, (x / ax) * Conj(y) / r};
}

// Rows k, k+1 of h, columns from `from` on.
void RotateRows(CMat4& h, int k, const Givens& g, int from) {
  for (int j = from; j < 4; ++j) {
    const Complex a = At(h, k, j), b = At(h, k + 1, j);
    At(h, k, j) = g.c * a + g.s * b;
    At(h, k + 1, j) = g.c * b - Conj(g.s) * a;
  }
}

// Columns k, k+1 of h (h := h G^H), rows up to `to`.
void RotateCols(CMat4& h, int k, const Givens& g, int to) {
  for (int i = 0; i <= to; ++i) {
    const Complex a = At(h, i, k), b = At(h, i, k + 1);
    At(h, i, k) = g.c * a + Conj(g.s) * b;
    At(h, i, k + 1) = g.c * b - g.s * a;
  }
}

double Abs1(Complex z) { return std::fabs(z.re) + std::fabs(z.im); }

}  // namespace

// A complex Schur decomposition (Hessenberg form by plane rotations, then
// single-shift QR steps with Wilkinson shifts and deflation), eigenvectors by
// back substitution in the triangular factor.
int ComplexEigen4(CMat4& a, Complex values[4]) {
  CMat4 h = a;
  CMat4 z;
  Zero(z);
  for (int i = 0; i < 4; ++i) At(z, i, i) = kOne;
  for (int j = 0; j < 2; ++j) {
    for (int i = 3; i >= j + 2; --i) {
      const Givens g = MakeGivens(At(h, i - 1, j), At(h, i, j));
      RotateRows(h, i - 1, g, 0);
      RotateCols(h, i - 1, g, 3);
      RotateCols(z, i - 1, g, 3);
      At(h, i, j) = kZero;
    }
  }
  constexpr double kEps = 2.220446049250313e-16;
  int converged = 1;
  int hi = 3, iter = 0, total = 0;
  while (hi > 0) {
    int l = hi;
    for (; l > 0; --l) {
      const double sub = Abs1(At(h, l, l - 1));
      if (sub <= kEps * (Abs1(At(h, l, l)) + Abs1(At(h, l - 1, l - 1))) || !(sub == sub)) {
        At(h, l, l - 1) = kZero;
        break;
      }
    }
    if (l == hi) {
      --hi;
      iter = 0;
      continue;
    }
    if (++total > 300) {
      converged = 0;
      break;
    }
    ++iter;
    Complex mu;
    if (iter % 11 == 10) {
      // An exceptional shift breaks a cycle.
      mu = At(h, hi, hi) + Complex{Abs1(At(h, hi, hi - 1)), 0.0};
    } else {
      const Complex p = At(h, hi - 1, hi - 1), b = At(h, hi - 1, hi), c = At(h, hi, hi - 1),
                    d = At(h, hi, hi);
      const Complex half = 0.5 * (p - d);
      const Complex root = ComplexSqrt(half * half + b * c);
      const Complex m1 = 0.5 * (p + d) + root, m2 = 0.5 * (p + d) - root;
      mu = Norm2(m1 - d) < Norm2(m2 - d) ? m1 : m2;
    }
    for (int k = l; k < hi; ++k) {
      Complex x, y;
      if (k == l) {
        x = At(h, k, k) - mu;
        y = At(h, k + 1, k);
      } else {
        x = At(h, k, k - 1);
        y = At(h, k + 1, k - 1);
      }
      const Givens g = MakeGivens(x, y);
      RotateRows(h, k, g, k == l ? l : k - 1);
      RotateCols(h, k, g, k + 2 < hi ? k + 2 : hi);
      RotateCols(z, k, g, 3);
      if (k > l) At(h, k + 1, k - 1) = kZero;
    }
  }
  for (int i = 0; i < 4; ++i) values[i] = At(h, i, i);
  // Eigenvectors of the triangular factor, then back to the original basis.
  double norm = 0.0;
  for (const Complex& v : h.m) norm = std::fmax(norm, Abs1(v));
  const double tiny = (norm > 0.0 ? norm : 1.0) * kEps;
  CMat4 y;
  Zero(y);
  for (int k = 0; k < 4; ++k) {
    At(y, k, k) = kOne;
    for (int i = k - 1; i >= 0; --i) {
      Complex sum = kZero;
      for (int j = i + 1; j <= k; ++j) sum += At(h, i, j) * At(y, j, k);
      Complex diff = At(h, i, i) - values[k];
      if (Abs1(diff) < tiny) diff = {tiny, 0.0};
      At(y, i, k) = -(sum / diff);
    }
  }
  Mul(z, y, a);
  return converged;
}

void LayerEigenModes(CalcContext& cx, LayerBase* layer, double wvl, double kx, CMat4* modes,
                     Complex q[4]) {
  if (layer->PackEigen(cx, wvl, kx, modes, q) != 0) return;
  CMat4 w = *modes;
  Complex mu[4];
  if (ComplexEigen4(w, mu) == 0) {
    // The modes are left as they were; the stack routine sees the failed
    // point (the caller shows the reason).
    FailPoint(cx, 1, "Eigenvalues not found", true);
    return;
  }
  double flux[4];
  for (int j = 0; j < 4; ++j) {
    const Complex f = At(w, 0, j) * Conj(At(w, 3, j)) - At(w, 1, j) * Conj(At(w, 2, j));
    flux[j] = f.re;
  }
  int order[4];
  bool chosen[4] = {false, false, false, false};
  for (int pick = 0; pick < 3; ++pick) {
    int best = -1;
    for (int j = 0; j < 4; ++j)
      if (!chosen[j] && (best < 0 || flux[j] > flux[best])) best = j;
    order[pick] = best;
    chosen[best] = true;
  }
  for (int j = 0; j < 4; ++j)
    if (!chosen[j]) order[3] = j;
  const int second = order[1];
  order[1] = order[2];
  order[2] = second;
  for (int i = 0; i < 4; ++i) {
    for (int r = 0; r < 4; ++r) At(*modes, r, i) = At(w, r, order[i]);
    q[i] = mu[order[i]];
  }
}

void SubstrateEigenSetup(CalcContext& cx, LayerBase* substrate) {
  const double kx = SignedKx(cx);
  cx.StackScale = 1.0;
  LayerEigenModes(cx, substrate, cx.CalcWavelength, kx, &cx.StackMatrix, cx.SubstrateEigenvalues);
  cx.SubstrateModes = cx.StackMatrix;
}

// ---- stack ----------------------------------------------------------------

namespace {

using Block = Complex[2][2];  // (s, p) order

void BlockOf(const CMat4& g, int r0, int c0, Block out) {
  // rows (r0, r0 + 2), columns (c0, c0 + 2)
  out[0][0] = At(g, r0, c0);
  out[0][1] = At(g, r0, c0 + 2);
  out[1][0] = At(g, r0 + 2, c0);
  out[1][1] = At(g, r0 + 2, c0 + 2);
}

void BlockMul(const Block a, const Block b, Block out) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j];
}

// Inverse of a with the reciprocal determinant 1/w given.
void BlockInverse(const Block a, Complex invW, Block out) {
  out[0][0] = a[1][1] * invW;
  out[0][1] = -(a[0][1] * invW);
  out[1][0] = -(a[1][0] * invW);
  out[1][1] = a[0][0] * invW;
}

void Store(JonesMatrix& j, const Block x, Complex factor) {
  j.e[0] = x[1][1] * factor;
  j.e[1] = x[1][0] * factor;
  j.e[2] = x[0][1] * factor;
  j.e[3] = x[0][0] * factor;
}

void StoreZero(JonesMatrix& j) {
  for (Complex& z : j.e) z = kZero;
}

struct StackBlocks {
  Block a, b, c, d, aInv;
};

// A, B and the inverse of A (what the front reflection reads).
ZT_WIDE_CLONES void FrontBlocks(const CMat4& g, StackBlocks& s) {
  BlockOf(g, 0, 0, s.a);
  BlockOf(g, 1, 0, s.b);
  const Complex w = s.a[0][0] * s.a[1][1] - s.a[0][1] * s.a[1][0];
  BlockInverse(s.a, 1.0 / w, s.aInv);
}

void Blocks(const CMat4& g, StackBlocks& s) {
  FrontBlocks(g, s);
  BlockOf(g, 0, 1, s.c);
  BlockOf(g, 1, 1, s.d);
}

// B A^-1 (reflection).
ZT_WIDE_CLONES void Reflection(const StackBlocks& s, JonesMatrix& j) {
  Block x;
  BlockMul(s.b, s.aInv, x);
  Store(j, x, kOne);
}

// -A^-1 C (the substrate-side reflection).
void InnerReflection(const StackBlocks& s, JonesMatrix& j) {
  Block x;
  BlockMul(s.aInv, s.c, x);
  Store(j, x, {-1.0, 0.0});
}

// (D - B A^-1 C) times the factor (the transmission out of the substrate).
void OutwardTransmission(const StackBlocks& s, double factor, JonesMatrix& j) {
  Block bai, x;
  BlockMul(s.b, s.aInv, bai);
  BlockMul(bai, s.c, x);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) x[r][c] = s.d[r][c] - x[r][c];
  Store(j, x, {factor, 0.0});
}

// The projection of a field vector on the outer medium's mode amplitudes
// (s forward, s backward, p forward, p backward); `exit` for the medium
// behind the back side.
// colStep 2: only columns 0 and 2 (those the front reflection reads).
ZT_WIDE_CLONES void Project(CalcContext& cx, const CMat4& g, bool exit, CMat4& out,
                            int colStep = 1) {
  const double n0 = std::sqrt(cx.AmbientEps), c = cx.CosIncidence;
  const double ey = exit ? -0.5 : 0.5, hy = exit ? -0.5 / n0 : 0.5 / n0;
  const double hx = 0.5 / (n0 * c), ex = 0.5 / c;
  for (int col = 0; col < 4; col += colStep) {
    const Complex vEx = At(g, 0, col), vEy = At(g, 1, col), vHx = At(g, 2, col),
                  vHy = At(g, 3, col);
    At(out, 0, col) = ey * vEy - hx * vHx;
    At(out, 1, col) = ey * vEy + hx * vHx;
    At(out, 2, col) = ex * vEx + hy * vHy;
    At(out, 3, col) = hy * vHy - ex * vEx;
  }
}

// The layer's thickness in use, in Angstrom.
double ThicknessA(const CalcContext& cx, const LayerBase* layer) {
  return ThicknessToAngstrom(LayerThicknessInUse(cx, layer));
}

void ReloadRepeat(CalcContext& cx, int s) {
  if (cx.CalcModel == nullptr) return;
  const int on = s == 0 ? cx.CalcModel->sl1On : cx.CalcModel->sl2On;
  const SuperlatticeWork& w = s == 0 ? cx.CalcModel->sl1Work : cx.CalcModel->sl2Work;
  SuperlatticeRepeat r;
  r.defined = on;
  if (on) {
    r.remaining = w.periods;
    r.first = w.first;
    r.last = w.last;
    r.lastOfFinal = w.lastOfFinal;
    r.fraction = w.fraction;
  }
  cx.StackRepeat[s] = r;
}

// LayerTransfer4x4Exp for a layer whose PackDelta is the base's and whose
// kernel is AnisoPackDelta: the calls the step makes through the layer and
// the hook are made directly, and an isotropic layer's closed form goes
// into the stack at once (it does not fill the matrix the step would pass
// on). The same reads of the layer in the same order and the same
// operations as through the calls.
void RunLayerTransfer4x4(CalcContext& cx, LayerBase* layer, AnisoRunLayer& kept, double d);

// The steps of a run's front walk, kept waiting while the walk reads its
// layers: the isotropic films' closed forms, whose terms are then formed
// together, one film in each vector lane (IsoFilmTransfers), and the
// anisotropic layers' matrices, formed at their places (every read of the
// layers in the walk's order). The steps are then multiplied into the stack
// in the walk's order with the operations each takes at its place, so the
// bits are those of the walk step by step.
inline constexpr int kWaitingSteps = kIsoFilmBatch;

struct WaitingStep {
  int film = -1;         // the film's place in the batch, or -1: a matrix step
  int packed = 0;        // the matrix step's answer (1 a transfer matrix, 0 a differential one)
  bool pattern = false;  // a differential matrix of the tensor pattern
  double factor = 1.0;   // what forming the matrix multiplied into StackScale
  ExpStepArgs exp;
  CMat4 m;
};

struct WaitingWalk {
  bool busy = false;  // a walk of the thread uses it (a walk inside it takes steps at once)
  IsoFilmBatch films;
  WaitingStep step[kWaitingSteps];
};
thread_local WaitingWalk t_waitingWalk;

// Whether the front walk to `end` may keep its steps waiting: every layer's
// step is the run's base step (RunLayerTransfer4x4), there is room for each,
// no superlattice repeats layers, and no other walk of the thread waits.
// The layers' part is the run's (`shape`), looked at once for each end.
bool WaitingWalkFits(const CalcContext& cx, const AnisoRunLayer* kept, int keptCount,
                     AnisoRunWalkShape* shape, int end) {
  if (kept == nullptr || cx.SuperlatticeOn || end - 1 > kWaitingSteps || end > keptCount ||
      t_waitingWalk.busy)
    return false;
  if (shape->end != end) {
    shape->end = end;
    shape->baseSteps = true;
    for (int g = 1; g < end; ++g)
      if (kept[g].layer != cx.StackLayers[g] || !kept[g].basePackDelta) shape->baseSteps = false;
  }
  return shape->baseSteps;
}

// The front walk with its steps waiting (WaitingWalkFits holds); returns
// the sum of the thicknesses. Built for each processor class as the
// kernels are (ZT_WIDE_CLONES): its scalar steps take the three-operand
// forms of the 256-bit class, with the same operations (that class brings
// no fused multiply-add), so the same bits. Built with GCC's pairing of
// scalars into vectors, which the carried columns' factors need: without it
// each factor's four lanes were stored one by one and read back as one
// vector, a load that waits for the four stores (a third of the walk's
// time). The four-column products, which want the pairing left out, take
// their own call.
ZT_WIDE_CLONES double WaitingRunWalk(CalcContext& cx, AnisoRunLayer* kept, int end);

// The walk of one side (front: sign 1, layers 1 ... end - 1; back: sign -1,
// layers -1 ... -(end - 1)), each layer propagated by the exponential path
// over its thickness times the sign. Returns the sum of the propagated
// thicknesses.
double Walk4x4(CalcContext& cx, int sign, int end) {
  double sum = 0.0;
  // Inside a run, a front layer whose transfer and matrix are the base's
  // takes its step without the calls through the layer and the hooks.
  int keptCount = 0;
  AnisoRunWalkShape* shape = nullptr;
  AnisoRunLayer* kept =
      sign > 0 && LayerTransferExpHook() == LayerTransfer4x4Exp && PackDeltaHook() == AnisoPackDelta
          ? AnisoRunLayers(cx, &keptCount, &shape)
          : nullptr;
  if (WaitingWalkFits(cx, kept, keptCount, shape, end)) return WaitingRunWalk(cx, kept, end);
  for (int g = 1; g < end; ++g) {
    LayerBase* layer = cx.StackLayers[sign * g];
    double d = ThicknessA(cx, layer);
    int jumpTo = -1;
    if (cx.SuperlatticeOn) {
      for (int s = 0; s < 2 && jumpTo < 0; ++s) {
        SuperlatticeRepeat& r = cx.StackRepeat[s];
        if (!r.defined || (r.first > 0 ? 1 : -1) != sign) continue;
        const int first = sign * r.first, last = sign * r.last, lastOfFinal = sign * r.lastOfFinal;
        if (r.remaining > 1 && g == last) {
          --r.remaining;
          jumpTo = first - 1;
        } else if (r.remaining == 1 && g == lastOfFinal) {
          d *= r.fraction;
          ReloadRepeat(cx, s);
          jumpTo = last;
        }
      }
    }
    if (g < keptCount && kept[g].layer == layer && kept[g].basePackDelta) {
      RunLayerTransfer4x4(cx, layer, kept[g], d);
      sum += d;
    } else {
      sum += layer->LayerTransfer4x4(cx, 1, sign * d);
    }
    if (jumpTo >= 0) g = jumpTo;
  }
  return sum;
}

}  // namespace

void GeneralStack4x4(CalcContext& cx, JonesCalculator* el) {
  el->isotropic = 0;
  el->frontThickness = 0.0;
  el->backThickness = 0.0;
  for (Complex& f : cx.OptSysFactors) f = kOne;
  cx.OptSysFactorsValid = 0;
  LayerBase* substrate = cx.StackLayers[0];
  SubstrateEigenSetup(cx, substrate);
  if (PointFailed(cx)) {
    FailPoint(cx, 1, "Floating Point Error #34", true);
    return;
  }
  LayerBase* rough = cx.RoughTopIndex != 0 ? cx.StackLayers[cx.RoughTopIndex] : nullptr;
  // The roughness layer sets its own link state for each pass.
  if (rough != nullptr && substrate->kind == kKindVirtualInterface)
    rough->LayerTransfer4x4(cx, 1, -ThicknessA(cx, rough));
  el->frontThickness += Walk4x4(cx, 1, cx.StackCount);
  if (rough != nullptr) el->frontThickness += rough->LayerTransfer4x4(cx, 1, ThicknessA(cx, rough));
  if (cx.AmbientReference != nullptr)
    LayerTransfer4x4Exp(cx, cx.AmbientReference, -el->frontThickness);

  CMat4 gf;
  StackBlocks f;
  if (cx.NeedFront && cx.FrontOnly) {
    // The front reflection alone reads the blocks of the two carried
    // columns (A and B); the others were not carried.
    Project(cx, cx.StackMatrix, false, gf, 2);
    FrontBlocks(gf, f);
    Reflection(f, el->J[4]);
    el->modeWord |= 1;
    return;
  }
  Project(cx, cx.StackMatrix, false, gf);
  Blocks(gf, f);
  if (cx.NeedFront) {
    Reflection(f, el->J[4]);
    el->modeWord |= 1;
    if (cx.FrontOnly) return;
  }

  const double k = ThicknessA(cx, substrate) * cx.CalcInvWavelength * kTwoPi;
  const Complex* q = cx.SubstrateEigenvalues;
  el->J[8].e[0] = ComplexExp(I(k * q[2]));
  el->J[8].e[3] = ComplexExp(I(k * q[0]));
  el->J[9].e[0] = ComplexExp(I(-k * q[3]));
  el->J[9].e[3] = ComplexExp(I(-k * q[1]));
  el->J[8].e[1] = el->J[8].e[2] = el->J[9].e[1] = el->J[9].e[2] = kZero;

  const double sf = cx.StackScale;
  cx.StackScale = 1.0;
  for (int r = 0; r < 4; ++r) {
    At(cx.StackMatrix, r, 0) = At(cx.SubstrateModes, r, 1);
    At(cx.StackMatrix, r, 1) = At(cx.SubstrateModes, r, 0);
    At(cx.StackMatrix, r, 2) = At(cx.SubstrateModes, r, 3);
    At(cx.StackMatrix, r, 3) = At(cx.SubstrateModes, r, 2);
  }
  el->backThickness += Walk4x4(cx, -1, cx.StackBackCount + 1);
  if (cx.AmbientReference != nullptr)
    LayerTransfer4x4Exp(cx, cx.AmbientReference, -el->backThickness);
  CMat4 gb;
  Project(cx, cx.StackMatrix, true, gb);
  StackBlocks b;
  Blocks(gb, b);
  const double sb = cx.StackScale;

  if (cx.NeedBit1 || cx.NeedBit2) Store(el->J[6], f.aInv, {sf, 0.0});
  if (cx.NeedBit3) {
    Store(el->J[12], b.aInv, {sb, 0.0});
    Reflection(b, el->J[10]);
  }
  InnerReflection(f, el->J[5]);
  InnerReflection(b, el->J[11]);
  if (cx.NeedBit2 || cx.NeedBit3) {
    if (sb < 1e-20)
      StoreZero(el->J[13]);
    else
      OutwardTransmission(b, -1.0 / sb, el->J[13]);
    el->modeWord |= 12;
  }
  if (cx.NeedBit1) {
    if (sf < 1e-20)
      StoreZero(el->J[7]);
    else
      OutwardTransmission(f, 1.0 / sf, el->J[7]);
    el->modeWord |= 2;
  }
}

// ---- layer dispatch -------------------------------------------------------

double PointAzimuth(CalcContext& cx) { return cx.CalcSampleRotation + cx.OptSysRotationOffset; }

namespace {

// The layer's rotated dielectric tensor (into m6.eps) or, for a layer with
// magnetic or gyrotropic terms, its rotated 6x6 matrix (into m6). The
// records are the call's own: the calculation writes none of the layer's.
struct Rotated {
  Matrix6 m6;
  OrientationRecord rec;
  LayerTensorSet set;
  Tensor3* eps = nullptr;
  bool full = false;
};

void FormRotatedTensors(CalcContext& cx, LayerBase* layer, double wvl, double azimuth, int flags,
                        bool wantFull, OrientationRecord& rec, Rotated& out) {
  layer->GetOrientation(cx, &azimuth, &rec);
  out.full = wantFull;
  if ((flags & 2) != 0) {
    if (wantFull)
      layer->GetMatrix6Lab(cx, &wvl, &rec, &out.m6);
    else
      out.eps = layer->GetEpsTensorLab(cx, &wvl, &rec, &out.m6.eps);
    return;
  }
  if (wantFull) {
    layer->GetTensorSet(cx, &wvl, &out.set);
    const LayerTensorSet copy = out.set;
    layer->RotateMatrix6Set(cx, &wvl, &copy, &rec, &out.m6);
  } else {
    layer->GetEpsPrincipal(cx, &wvl, &out.set.eps);
    const DiagTensor principal = out.set.eps;
    out.eps = layer->RotateEpsTensor(cx, &wvl, &principal, &rec, &out.m6.eps);
  }
}

// Inside a run (model/optics/aniso_run.h) the layer's orientation record is the
// run's, and its tensor is the one kept for the same wavelength and azimuth
// when there is one (the bandwidth table, while it is filled, is given
// every read).
// kept: the layer's entry in the open run (AnisoRunLayerOf), or null.
void RotatedTensors(CalcContext& cx, LayerBase* layer, AnisoRunLayer* kept, double wvl, int flags,
                    bool wantFull, Rotated& out) {
  const double azimuth = PointAzimuth(cx);
  if (kept == nullptr) {
    FormRotatedTensors(cx, layer, wvl, azimuth, flags, wantFull, out.rec, out);
    return;
  }
  const auto wvlBits = std::bit_cast<std::uint64_t>(wvl);
  const auto azimuthBits = std::bit_cast<std::uint64_t>(azimuth);
  const bool keep = kept->byWavelength && cx.BandwidthCacheActive == 0;
  if (keep && kept->held && kept->full == wantFull && kept->wvl == wvlBits &&
      kept->azimuth == azimuthBits) {
    out.full = wantFull;
    if (wantFull) {
      out.m6 = kept->m6;
    } else {
      out.m6.eps = kept->m6.eps;
      out.eps = &out.m6.eps;
    }
    return;
  }
  FormRotatedTensors(cx, layer, wvl, azimuth, flags, wantFull, kept->rec, out);
  if (!keep) return;
  kept->held = !PointFailed(cx);
  kept->full = wantFull;
  kept->wvl = wvlBits;
  kept->azimuth = azimuthBits;
  if (wantFull)
    kept->m6 = out.m6;
  else
    kept->m6.eps = *out.eps;
}

}  // namespace

Tensor3* LayerConstitutive6x6Into(CalcContext& cx, LayerBase* layer, const double* wvl,
                                  const double* azimuth, OrientationRecord& rec, Tensor3& out) {
  int flags = 0;
  if (layer->AnisotropyType(&flags) == 0) {
    Tensor3_SetIso(out, LayerEpsAt(cx, layer, *wvl));
    return &out;
  }
  layer->GetOrientation(cx, azimuth, &rec);
  if ((flags & 2) != 0) return layer->GetEpsTensorLab(cx, wvl, &rec, &out);
  DiagTensor principal;
  layer->GetEpsPrincipal(cx, wvl, &principal);
  return layer->RotateEpsTensor(cx, wvl, &principal, &rec, &out);
}

Tensor3* LayerConstitutive6x6(CalcContext& cx, LayerBase* layer, const double* wvl,
                              const double* azimuth, Tensor3& out) {
  OrientationRecord rec{};
  const Tensor3* t = LayerConstitutive6x6Into(cx, layer, wvl, azimuth, rec, out);
  if (t != &out) out = *t;
  return &out;
}

namespace {

// AnisoPackDelta for an anisotropic layer of the given tensor type, whose
// entry in the open run is `kept` (AnisoRunLayerOf). *fromTensor: a
// differential matrix (answer 0) is DeltaFromTensor's. Every way writes all
// sixteen elements of *out, so its callers need not clear it first.
int AnisoPackDeltaOfType(CalcContext& cx, LayerBase* layer, AnisoRunLayer* kept, int flags,
                         double wvl, double d, double kx, CMat4* out, bool* fromTensor) {
  const bool full = layer->HasMagneticTerms() != 0;
  *fromTensor = !full;
  Rotated r;
  RotatedTensors(cx, layer, kept, wvl, flags, full, r);
  if (full) {
    BerremanDeltaFrom6x6(kx, r.m6, *out);
    return 0;
  }
  return DiagTensorTransfer4x4(cx, wvl, d, kx, *r.eps, out);
}

}  // namespace

int AnisoPackDelta(CalcContext& cx, LayerBase* layer, double wvl, double d, double kx, CMat4* out) {
  int flags = 0;
  if (layer->AnisotropyType(&flags) == 0) return LayerPackDelta(cx, layer, wvl, d, kx, out);
  bool fromTensor = false;
  return AnisoPackDeltaOfType(cx, layer, AnisoRunLayerOf(cx, layer), flags, wvl, d, kx, out,
                              &fromTensor);
}

namespace {

// The step of an anisotropic layer of the given tensor type.
[[gnu::noinline]] void RunAnisoLayerStep(CalcContext& cx, LayerBase* layer, AnisoRunLayer& kept,
                                         int flags, double d, double kx) {
  CMat4 m;  // every element written (AnisoPackDeltaOfType writes all sixteen)
  t_stepInto = &cx;
  bool fromTensor = false;
  const int packed =
      AnisoPackDeltaOfType(cx, layer, &kept, flags, cx.CalcWavelength, d, kx, &m, &fromTensor);
  t_stepInto = nullptr;
  StepWithPacked(cx, layer, d, packed, m, fromTensor);
}

ZT_WITHOUT_PAIRING void RunLayerTransfer4x4(CalcContext& cx, LayerBase* layer, AnisoRunLayer& kept,
                                            double d) {
  const double kx = SignedKx(cx);
  if (layer->IsZeroThickness(&d) != 0) return;
  int flags = 0;
  if (layer->AnisotropyType(&flags) == 0) {
    ClosedFormPackDelta(cx, layer, cx.CalcWavelength, d, true, nullptr);
    return;
  }
  RunAnisoLayerStep(cx, layer, kept, flags, d, kx);
}

// The two carried columns of the stack (0 and 2, the front reflection's)
// held in registers across the films' products: a row in one vector,
// (column 0 re, im, column 2 re, im). Each element of a product takes the
// operations PreMultiplyBlocks gives it: ta.re a.re + (-ta.im) a.im is
// ta.re a.re - ta.im a.im to the bit (a factor negated exactly gives the
// negated product, and a sum with a negated term is the difference; only a
// result that is not a number may differ, in its sign, and it fails the
// point either way), so the real and imaginary parts are formed side by
// side from the row and the row with its halves swapped.
struct CarriedColumns {
  V4 row[4] = {};
  ZT_INLINE void Load(const CalcContext& cx) {
    const Complex* s = cx.StackMatrix.m;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      V2 c0, c2;
      std::memcpy(&c0, &s[4 * k], sizeof c0);
      std::memcpy(&c2, &s[4 * k + 2], sizeof c2);
      row[k] = __builtin_shufflevector(c0, c2, 0, 1, 2, 3);
    }
  }
  ZT_INLINE void Store(CalcContext& cx) const {
    Complex* s = cx.StackMatrix.m;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const V2 c0 = __builtin_shufflevector(row[k], row[k], 0, 1);
      const V2 c2 = __builtin_shufflevector(row[k], row[k], 2, 3);
      std::memcpy(&s[4 * k], &c0, sizeof c0);
      std::memcpy(&s[4 * k + 2], &c2, sizeof c2);
    }
  }
  // A coupling's real part in every lane, and its imaginary part with the
  // real lanes' copies negated (times -1, exactly).
  struct Factor {
    V4 re, im;
  };
  ZT_INLINE static Factor FactorOf(double re, double im) {
    return {V4{re, re, re, re}, V4{-1.0, 1.0, -1.0, 1.0} * V4{im, im, im, im}};
  }
  // out = ta times row a plus tb times row b.
  ZT_INLINE static void Row(const Factor& ta, const Factor& tb, const V4& a, const V4& b, V4& out) {
    const V4 aSwapped = __builtin_shufflevector(a, a, 1, 0, 3, 2);
    const V4 bSwapped = __builtin_shufflevector(b, b, 1, 0, 3, 2);
    out = (ta.re * a + ta.im * aSwapped) + (tb.re * b + tb.im * bSwapped);
  }
  // The rows := t times the rows for film i of the batch (t00 = t33 = t11 =
  // t22 = c), as PreMultiplyBlocks forms them.
  ZT_INLINE void PreMultiplyFilm(const IsoFilmBatch& b, int i) {
    const Factor c = FactorOf(b.cRe[i], b.cIm[i]), t03 = FactorOf(b.t03Re[i], b.t03Im[i]),
                 t30 = FactorOf(b.t30Re[i], b.t30Im[i]), t12 = FactorOf(b.t12Re[i], b.t12Im[i]),
                 t21 = FactorOf(b.t21Re[i], b.t21Im[i]);
    const V4 r0 = row[0], r1 = row[1], r2 = row[2], r3 = row[3];
    Row(c, t03, r0, r3, row[0]);
    Row(t30, c, r0, r3, row[3]);
    Row(c, t12, r1, r2, row[1]);
    Row(t21, c, r1, r2, row[2]);
  }
};

// Marks the thread's waiting walk in use while it lives (left by an
// exception too: the point's stack is then not used).
class WaitingWalkUse {
 public:
  WaitingWalkUse() { t_waitingWalk.busy = true; }
  ~WaitingWalkUse() { t_waitingWalk.busy = false; }
  WaitingWalkUse(const WaitingWalkUse&) = delete;
  WaitingWalkUse& operator=(const WaitingWalkUse&) = delete;
};

ZT_WIDE_CLONES double WaitingRunWalk(CalcContext& cx, AnisoRunLayer* kept, int end) {
  WaitingWalk& w = t_waitingWalk;
  const WaitingWalkUse use;
  IsoFilmBatch& b = w.films;
  b.count = 0;
  int steps = 0;
  double sum = 0.0;
  // -(2 pi / lambda), which every isotropic film's phase takes: divided
  // once for the walk's wavelength (a wavelength of other bits divides
  // again).
  double phaseWvl = cx.CalcWavelength;
  double phasePerA = -(kTwoPi / phaseWvl);
  // The reads, in the walk's order, as RunLayerTransfer4x4 makes them.
  for (int g = 1; g < end; ++g) {
    LayerBase* layer = cx.StackLayers[g];
    // The thickness in Angstrom and the skip the run's last point formed
    // for the same thickness in use, else formed and kept.
    AnisoRunLayer& k = kept[g];
    const double inUse = LayerThicknessInUse(cx, layer);
    const auto inUseBits = std::bit_cast<std::uint64_t>(inUse);
    if (!k.thicknessHeld || k.thickness != inUseBits) {
      k.thicknessA = ThicknessToAngstrom(inUse);
      k.skipped = layer->IsZeroThickness(&k.thicknessA) != 0;
      k.thickness = inUseBits;
      k.thicknessHeld = true;
    }
    const double d = k.thicknessA;
    sum += d;
    const double kx = SignedKx(cx);
    if (k.skipped) continue;
    int flags = 0;
    WaitingStep& step = w.step[steps++];
    if (layer->AnisotropyType(&flags) == 0) {
      // ClosedFormPackDelta's inputs.
      const double wvl = cx.CalcWavelength;
      const Complex eps = LayerEpsAt(cx, layer, wvl);
      const int i = b.count++;
      b.epsRe[i] = eps.re;
      b.epsIm[i] = eps.im;
      b.inPlane[i] = cx.InPlaneTerm;
      if (std::bit_cast<std::uint64_t>(wvl) != std::bit_cast<std::uint64_t>(phaseWvl)) {
        phaseWvl = wvl;
        phasePerA = -(kTwoPi / wvl);
      }
      b.h[i] = phasePerA * d;
      step.film = i;
      continue;
    }
    // RunAnisoLayerStep's matrix, with what it multiplies into StackScale
    // taken aside (1 times the factor is the factor).
    // Every element of the matrix is written (AnisoPackDeltaOfType writes
    // all sixteen on each of its ways).
    step.film = -1;
    const double held = cx.StackScale;
    cx.StackScale = 1.0;
    t_stepInto = &cx;
    bool fromTensor = false;
    step.packed = AnisoPackDeltaOfType(cx, layer, &kept[g], flags, cx.CalcWavelength, d, kx,
                                       &step.m, &fromTensor);
    t_stepInto = nullptr;
    step.factor = cx.StackScale;
    cx.StackScale = held;
    if (step.packed == 0) {
      step.exp = ExpStepArgsOf(cx, layer, d);
      step.pattern = fromTensor || DeltaPattern(step.m);
    }
  }
  IsoFilmTransfers(b);
  // The products, in the walk's order. With only the two forward columns
  // carried, films that follow one another keep them in registers
  // (CarriedColumns); they go back into the stack before a matrix step and
  // at the end.
  const bool twoColumns = cx.FrontOnly && cx.NeedFront;
  CarriedColumns carried;
  bool inRegisters = false;
  for (int k = 0; k < steps; ++k) {
    const WaitingStep& step = w.step[k];
    if (const int i = step.film; i >= 0) {
      cx.StackScale *= b.decay[i];
      if (twoColumns) {
        if (!inRegisters) carried.Load(cx);
        inRegisters = true;
        carried.PreMultiplyFilm(b, i);
        continue;
      }
      const Complex c{b.cRe[i], b.cIm[i]}, t03{b.t03Re[i], b.t03Im[i]}, t30{b.t30Re[i], b.t30Im[i]},
          t12{b.t12Re[i], b.t12Im[i]}, t21{b.t21Re[i], b.t21Im[i]};
      PreMultiplyBlocksApart(cx, {c, t03, t30, c, c, t12, t21, c});
      continue;
    }
    if (inRegisters) carried.Store(cx);
    inRegisters = false;
    // Multiplying by exactly 1 changes nothing.
    if (step.factor != 1.0) cx.StackScale *= step.factor;
    if (step.packed == 2) continue;
    if (step.packed != 0) {
      PreMultiplyStack(cx, step.m);
      continue;
    }
    ExpStepIntoStack(cx, step.m, step.pattern, step.exp.x, step.exp.squarings, step.exp.twice);
  }
  if (inRegisters) carried.Store(cx);
  return sum;
}

}  // namespace

int TransferFromTensor3(CalcContext& cx, double kx, const Tensor3& e, CMat4* modes, Complex q[4]) {
  if (!OffDiagonalZero(e)) {
    DeltaFromTensor(kx, e, *modes);
    return 0;
  }
  const Complex exx = e.m[0], eyy = e.m[4];
  const Complex ezz = NudgeOffZero(e.m[8]);
  const Complex qs = CalcKz(cx, eyy);
  const Complex r = CalcKz(cx, ezz) / ComplexSqrt(ezz);
  const Complex nx = ComplexSqrt(exx);
  const Complex qp = nx * r;
  Zero(*modes);
  At(*modes, 1, 0) = At(*modes, 1, 1) = kOne;
  At(*modes, 2, 0) = -qs;
  At(*modes, 2, 1) = qs;
  At(*modes, 0, 2) = r;
  At(*modes, 0, 3) = -r;
  At(*modes, 3, 2) = At(*modes, 3, 3) = nx;
  q[0] = qs;
  q[1] = -qs;
  q[2] = qp;
  q[3] = -qp;
  return 1;
}

int AnisoPackEigen(CalcContext& cx, LayerBase* layer, double wvl, double kx, CMat4* modes,
                   Complex q[4]) {
  int flags = 0;
  if (layer->AnisotropyType(&flags) == 0) return LayerPackEigen(cx, layer, wvl, kx, modes, q);
  const bool full = layer->HasMagneticTerms() != 0;
  Rotated r;
  RotatedTensors(cx, layer, AnisoRunLayerOf(cx, layer), wvl, flags, full, r);
  if (full) {
    BerremanDeltaFrom6x6(kx, r.m6, *modes);
    return 0;
  }
  return TransferFromTensor3(cx, kx, *r.eps, modes, q);
}

#if defined(__clang__)
#pragma float_control(pop)
#endif
