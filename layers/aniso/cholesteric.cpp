#include "layers/aniso/cholesteric.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/not_finite.h"
#include "core/message_boxes.h"
#include "layers/aniso/biaxial_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/complex_ops.h"
#include "platform/program_folder.h"

using namespace cops;

std::atomic<int> CholestericLogOn{0};

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// The most series terms of one segment; segments are cut so that far fewer
// are needed.
constexpr int kMaxTerms = 60;
// The size (step times norm) of one segment of the series.
constexpr double kSegmentSize = 2.0;

Complex& At(CMat4& m, int r, int c) { return m.m[4 * r + c]; }

void SetIdentity(CMat4& m) {
  for (Complex& z : m.m) z = kZero;
  for (int i = 0; i < 4; ++i) m.m[5 * i] = kOne;
}

void SetZero(CMat4& m) {
  for (Complex& z : m.m) z = kZero;
}

// The largest row sum of absolute values.
double NormInf(const CMat4& m) {
  double best = 0.0;
  for (int r = 0; r < 4; ++r) {
    double sum = 0.0;
    for (int c = 0; c < 4; ++c) sum += std::hypot(m.m[4 * r + c].re, m.m[4 * r + c].im);
    best = std::fmax(best, sum);
  }
  return best;
}

double MaxAbs(const CMat4& m) {
  double best = 0.0;
  for (const Complex& z : m.m) best = std::fmax(best, std::fabs(z.re) + std::fabs(z.im));
  return best;
}

// out += s a
void AddScaled(CMat4& out, Complex s, const CMat4& a) {
  for (int i = 0; i < 16; ++i) out.m[i] += s * a.m[i];
}

// The signs of the circular components: E+ and H+ turn as e^(i angle).
constexpr double kTurnSign[4] = {1.0, -1.0, 1.0, -1.0};

// B x Binv: (Ex, Ey, Hx, Hy) into (E+, E-, H+, H-).
void ToCircular(const CMat4& x, CMat4& out) {
  // B has rows (1, i, 0, 0), (1, -i, 0, 0), (0, 0, 1, i), (0, 0, 1, -i).
  CMat4 bx;
  for (int pair = 0; pair < 2; ++pair) {
    for (int c = 0; c < 4; ++c) {
      const Complex a = x.m[4 * (2 * pair) + c], b = x.m[4 * (2 * pair + 1) + c];
      bx.m[4 * (2 * pair) + c] = a + I(b);
      bx.m[4 * (2 * pair + 1) + c] = a - I(b);
    }
  }
  // Binv has columns (0.5, -0.5 i) and (0.5, 0.5 i) in each pair of rows:
  // (y Binv)(r, 2p) = 0.5 (y(r, 2p) - i y(r, 2p + 1)), (y Binv)(r, 2p + 1) =
  // 0.5 (y(r, 2p) + i y(r, 2p + 1)).
  for (int r = 0; r < 4; ++r) {
    for (int pair = 0; pair < 2; ++pair) {
      const Complex a = bx.m[4 * r + 2 * pair], b = bx.m[4 * r + 2 * pair + 1];
      out.m[4 * r + 2 * pair] = 0.5 * (a - I(b));
      out.m[4 * r + 2 * pair + 1] = 0.5 * (a + I(b));
    }
  }
}

// Binv x B: back from the circular basis.
void FromCircular(const CMat4& x, CMat4& out) {
  CMat4 xb;
  // (x B)(r, 2p) = x(r, 2p) + x(r, 2p + 1); (x B)(r, 2p + 1) = i (x(r, 2p) - x(r, 2p + 1)).
  for (int r = 0; r < 4; ++r) {
    for (int pair = 0; pair < 2; ++pair) {
      const Complex a = x.m[4 * r + 2 * pair], b = x.m[4 * r + 2 * pair + 1];
      xb.m[4 * r + 2 * pair] = a + b;
      xb.m[4 * r + 2 * pair + 1] = I(a - b);
    }
  }
  // (Binv y)(2p, c) = 0.5 (y(2p, c) + y(2p + 1, c)); (Binv y)(2p + 1, c) =
  // -0.5 i (y(2p, c) - y(2p + 1, c)).
  for (int pair = 0; pair < 2; ++pair) {
    for (int c = 0; c < 4; ++c) {
      const Complex a = xb.m[4 * (2 * pair) + c], b = xb.m[4 * (2 * pair + 1) + c];
      out.m[4 * (2 * pair) + c] = 0.5 * (a + b);
      out.m[4 * (2 * pair + 1) + c] = -0.5 * I(a - b);
    }
  }
}

// Binv p Dturn B, Dturn = diag(e^(-2 pi i Turns), e^(2 pi i Turns), ...).
void TurnedTransfer(const CMat4& p, double turns, CMat4& out) {
  double s = 0.0, c = 0.0;
  // The turn modulo whole turns keeps the phase exact for integer Turns.
  const double frac = turns - std::trunc(turns);
  if (frac == 0.0) {
    c = 1.0;
  } else {
    s = std::sin(kTwoPi * frac);
    c = std::cos(kTwoPi * frac);
  }
  CMat4 pd = p;
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) {
      const Complex d{c, -kTurnSign[col] * s};
      pd.m[4 * r + col] = pd.m[4 * r + col] * d;
    }
  }
  FromCircular(pd, out);
}

// The Taylor series of one segment [u0, u0 + h] of d T / du = i D(u) T with
// D(u0 + x) = a0 + sum_m c[m] e^(i mu[m] x / h): c already carries the phase
// of the segment's start. The coefficients are scaled by h^k. When logged is
// given, the first four coefficients of D and T are kept there (del 0..3,
// t 0..3).
void SegmentSeries(const CMat4& a0, const CMat4* c, const double* mu, int pairs, double h,
                   CMat4& out, CMat4* logged = nullptr) {
  CMat4 t[kMaxTerms + 1];
  // (i mu_p)^l / l! is i^l v[p][l] with v[p][l] = mu_p^l / l! for the
  // harmonic +m of pair p; the harmonic -m takes (-1)^l of it.
  double v[2][kMaxTerms + 1];
  for (int p = 0; p < pairs; ++p) {
    v[p][0] = 1.0;
    for (int l = 1; l <= kMaxTerms; ++l) v[p][l] = v[p][l - 1] * mu[p] / l;
  }
  // The powers whose weight is below the rounding of the sum add nothing.
  int lmax[2] = {kMaxTerms, kMaxTerms};
  for (int p = 0; p < pairs; ++p)
    for (int l = 1; l <= kMaxTerms; ++l)
      if (std::fabs(v[p][l]) < 1e-20) {
        lmax[p] = l - 1;
        break;
      }
  // The harmonics are sparse: their non-zero elements once.
  struct Entry {
    int r, k;
    Complex x;
  };
  Entry nz[4][16];
  int nnz[4] = {0, 0, 0, 0};
  for (int q = 0; q < 2 * pairs; ++q)
    for (int i = 0; i < 16; ++i)
      if (c[q].m[i].re != 0.0 || c[q].m[i].im != 0.0) nz[q][nnz[q]++] = {i / 4, i % 4, c[q].m[i]};
  SetIdentity(t[0]);
  out = t[0];
  const Complex ih{0.0, h};
  for (int k = 0; k < kMaxTerms; ++k) {
    CMat4 s;
    CMat4Mul(a0, t[k], s);
    for (int p = 0; p < pairs; ++p) {
      // The even powers are real and the odd ones imaginary: two real
      // weighted sums, shared by the harmonics +m and -m.
      double even[32] = {}, odd[32] = {};
      for (int j = k - lmax[p] < 0 ? 0 : k - lmax[p]; j <= k; ++j) {
        const int l = k - j;
        const double weight = (l & 2) == 0 ? v[p][l] : -v[p][l];
        double* acc = (l & 1) == 0 ? even : odd;
        const double* tj = &t[j].m[0].re;
        for (int i = 0; i < 32; ++i) acc[i] += weight * tj[i];
      }
      // s += c+ (even + i odd) + c- (even - i odd), element by element of
      // the harmonics; odd holds the imaginary factor: i (x + i y) = -y + i x.
      for (int sign = 0; sign < 2; ++sign) {
        const double f = sign == 0 ? 1.0 : -1.0;
        const int q = 2 * p + sign;
        for (int e = 0; e < nnz[q]; ++e) {
          const Entry& en = nz[q][e];
          for (int col = 0; col < 4; ++col) {
            const int i = 4 * en.k + col;
            const Complex x{even[2 * i] - f * odd[2 * i + 1], even[2 * i + 1] + f * odd[2 * i]};
            s.m[4 * en.r + col] += en.x * x;
          }
        }
      }
    }
    CMat4ScaleComplex(ih / static_cast<double>(k + 1), s, t[k + 1]);
    CMat4Add(out, t[k + 1], out);
    if (logged != nullptr && k < 3) {
      // del[k + 1] (the D coefficient of order k + 1) and t[k + 1].
      CMat4& d = logged[k + 1];
      SetZero(d);
      for (int p = 0; p < pairs; ++p) {
        const int l = k + 1;
        const double mag = (l & 2) == 0 ? v[p][l] : -v[p][l];
        const Complex wp = (l & 1) == 0 ? Complex{mag, 0.0} : Complex{0.0, mag};
        const Complex wm = (l & 1) == 0 ? wp : -wp;
        AddScaled(d, wp, c[2 * p]);
        AddScaled(d, wm, c[2 * p + 1]);
      }
      logged[4 + k + 1] = t[k + 1];
    }
    const double size = MaxAbs(out);
    if (k >= 2 && MaxAbs(t[k + 1]) <= 1e-18 * size && MaxAbs(t[k]) <= 1e-16 * size) break;
  }
  if (logged != nullptr) {
    logged[0] = a0;
    for (int p = 0; p < 2 * pairs; ++p) CMat4Add(logged[0], c[p], logged[0]);
    logged[4] = t[0];
  }
}

// The harmonics that are not zero, in pairs (m, -m) with m = 1 then 2.
struct ActiveHarmonics {
  CMat4 c[4];
  double m[2];
  int pairs = 0;
};

ActiveHarmonics Active(const HelixSystem& s) {
  ActiveHarmonics a;
  if (!s.harmonics) return a;
  for (int p = 0; p < 2; ++p) {
    if (MaxAbs(s.harm[2 * p]) == 0.0 && MaxAbs(s.harm[2 * p + 1]) == 0.0) continue;
    a.c[2 * a.pairs] = s.harm[2 * p];
    a.c[2 * a.pairs + 1] = s.harm[2 * p + 1];
    a.m[a.pairs] = p + 1.0;
    ++a.pairs;
  }
  return a;
}

// The propagator over [u0, u0 + len] in n segments.
void Segments(const CMat4& a0, const ActiveHarmonics& a, double rate, double u0, double len, int n,
              CMat4& out, CMat4* logged) {
  const double h = len / n;
  SetIdentity(out);
  for (int i = 0; i < n; ++i) {
    const double start = u0 + i * h;
    CMat4 c[4];
    double mu[2] = {0, 0};
    for (int p = 0; p < a.pairs; ++p) {
      const double angle = a.m[p] * rate * start;
      const Complex phase{std::cos(angle), std::sin(angle)};
      CMat4ScaleComplex(phase, a.c[2 * p], c[2 * p]);
      CMat4ScaleComplex(Conj(phase), a.c[2 * p + 1], c[2 * p + 1]);
      mu[p] = a.m[p] * rate * h;
    }
    CMat4 seg;
    SegmentSeries(a0, c, mu, a.pairs, h, seg, i == 0 ? logged : nullptr);
    CMat4Mul(seg, out, out);
  }
}

void Power(const CMat4& base, long long n, CMat4& out) {
  CMat4 b = base;
  SetIdentity(out);
  while (n > 0) {
    if ((n & 1) != 0) CMat4Mul(b, out, out);
    n >>= 1;
    if (n > 0) CMat4Mul(b, b, b);
  }
}

void Propagate(const HelixSystem& s, double phi, double turns, CMat4& out, CMat4* logged) {
  const ActiveHarmonics a = Active(s);
  // The size of a step times this norm bounds the growth of the series'
  // terms: the harmonics' phases grow their Taylor coefficients by at most
  // e^(m |rate| step).
  const double a0Norm = NormInf(s.a0);
  double harmNorm = 0.0;
  for (int p = 0; p < 2 * a.pairs; ++p) harmNorm += NormInf(a.c[p]);
  const double step = kSegmentSize / (a0Norm + harmNorm);
  double norm = a0Norm;
  for (int p = 0; p < 2 * a.pairs; ++p)
    norm += NormInf(a.c[p]) * std::exp(a.m[p / 2] * std::fabs(s.rate) * step);
  if (a.pairs == 0) {
    // A constant matrix: one short segment squared up.
    int squarings = 0;
    double len = phi;
    while (std::fabs(len) * norm > kSegmentSize && squarings < 60) {
      len *= 0.5;
      ++squarings;
    }
    Segments(s.a0, a, s.rate, 0.0, len, 1, out, logged);
    for (int i = 0; i < squarings; ++i) CMat4Mul(out, out, out);
    return;
  }
  const double whole = std::floor(std::fabs(turns));
  if (whole >= 1.0 && whole < 1e15) {
    // The helix is periodic: one turn's propagator, raised to the whole
    // turns, then the rest, which starts at the phase of a whole turn.
    const double perTurn = phi / std::fabs(turns);
    const int n = static_cast<int>(std::ceil(std::fabs(perTurn) * norm / kSegmentSize));
    CMat4 turn, powered;
    Segments(s.a0, a, s.rate, 0.0, perTurn, n < 1 ? 1 : n, turn, logged);
    Power(turn, static_cast<long long>(whole), powered);
    const double rest = phi - whole * perTurn;
    if (rest == 0.0) {
      out = powered;
      return;
    }
    const int nr = static_cast<int>(std::ceil(std::fabs(rest) * norm / kSegmentSize));
    CMat4 tail;
    Segments(s.a0, a, s.rate, 0.0, rest, nr < 1 ? 1 : nr, tail, nullptr);
    CMat4Mul(tail, powered, out);
    return;
  }
  const int n = static_cast<int>(std::ceil(std::fabs(phi) * norm / kSegmentSize));
  Segments(s.a0, a, s.rate, 0.0, phi, n < 1 ? 1 : n, out, logged);
}

// The layer's rotated tensor at the point.
void RotatedTensor(CalcContext& cx, BiaxialLayer* layer, double wvl, Tensor3& e) {
  const double azimuth = PointAzimuth(cx);
  LayerConstitutive6x6(cx, layer, &wvl, &azimuth, e);
}

bool OpticallyIsotropic(BiaxialLayer* layer) {
  if (layer->anisoType != 0) return false;
  int flags = 0;
  return layer->materials[0] == nullptr || LayerAnisoFlags(layer->materials[0], &flags) == 0;
}

// The start both kernels share: true when out is already the answer (in
// *result): the isotropic layer's closed form or no thickness; else false with the layer's rotated
// tensor in e.
bool CommonStart(CalcContext& cx, BiaxialLayer* layer, double wvl, double thick, double kx,
                 Tensor3& e, CMat4* out, int* result) {
  *result = 1;
  if (OpticallyIsotropic(layer)) {
    *result = LayerPackDelta(cx, layer, wvl, thick, kx, out);
    return true;
  }
  RotatedTensor(cx, layer, wvl, e);
  if (thick == 0.0) {
    SetIdentity(*out);
    return true;
  }
  return false;
}

bool Symmetric(const Tensor3& e) {
  return e.m[1].re == e.m[3].re && e.m[1].im == e.m[3].im && e.m[2].re == e.m[6].re &&
         e.m[2].im == e.m[6].im && e.m[5].re == e.m[7].re && e.m[5].im == e.m[7].im;
}

// The scalars of the turning-frame matrix (names as in the test log).
struct ChiralTerms {
  double n = 0.0;
  Complex kappa, piplus, piminus, c, dd, p;
};

ChiralTerms Terms(const Tensor3& e, double kx, double n) {
  const Complex exx = e.m[0], exy = e.m[1], exz = e.m[2], eyy = e.m[4], eyz = e.m[5], ezz = e.m[8];
  const Complex inv = 1.0 / ezz;
  ChiralTerms t;
  t.n = n;
  t.kappa = kOne - (kx * kx / 2.0) * inv;
  t.piplus = (kx / 2.0) * inv * (eyz - I(exz));
  t.piminus = (kx / 2.0) * inv * (eyz + I(exz));
  t.c = exz * eyz * inv - exy;
  // The in-plane wave vector adds nothing to dd: its share of the
  // anisotropy turns with the helix (the second harmonic).
  t.dd = 0.5 * (eyy - exx + (exz * exz - eyz * eyz) * inv);
  t.p = 0.5 * (exx + eyy - Complex{kx * kx, 0.0} - (exz * exz + eyz * eyz) * inv);
  return t;
}

// ---- the test log ----------------------------------------------------------

void LogComplex(std::FILE* f, Complex z) { std::fprintf(f, "%.10f+i%.10f", z.re, z.im); }

void LogMatrix(std::FILE* f, const char* name, const CMat4& m) {
  std::fprintf(f, "%s=\n", name);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (c > 0) std::fputs("  ", f);
      LogComplex(f, m.m[4 * r + c]);
    }
    std::fputs("\n", f);
  }
  std::fputs("\n", f);
}

struct LogInput {
  double wvl, kx, thick, turns, squiggle;
  const Tensor3* eps;
  const ChiralTerms* terms;
  const CMat4* u;
  const CMat4* harm;    // V+, V-, W+, W-
  const CMat4* series;  // del 0..3, t 0..3
  const CMat4* tp;
  const CMat4* out;
};

void WriteChiralLog(const LogInput& in) {
  const std::string path = platform::ProgramFolder() + "chiral.log";
  std::FILE* f = std::fopen(path.c_str(), "wt");
  if (f == nullptr) {
    ShowErrorBox("Could not open chiral test log file");
    return;
  }
  std::fprintf(
      f, "\n\n\n\nwvl=%.1f \xC3\x85\nkx=%.10f\nthick=%.1f \xC3\x85\npitch=%.3f turns\n\ntensor=\n",
      in.wvl, in.kx, in.thick, in.turns);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (c > 0) std::fputs("  ", f);
      LogComplex(f, in.eps->m[3 * r + c]);
    }
    std::fputs("\n", f);
  }
  std::fputs("\n", f);
  const ChiralTerms& t = *in.terms;
  std::fprintf(f,
               "\nn(eqn59)=%.10f\nkappa(eqn59)=%.10f+i%.10f\npiplus(eqn59)=%.10f+i%.10f"
               "\npiminus(eqn59)=%.10f+i%.10f",
               t.n, t.kappa.re, t.kappa.im, t.piplus.re, t.piplus.im, t.piminus.re, t.piminus.im);
  std::fprintf(f, "\nc=%.10f+i%.10f\ndd=%.10f+i%.10f\np=%.10f+i%.10f\n\n", t.c.re, t.c.im, t.dd.re,
               t.dd.im, t.p.re, t.p.im);
  LogMatrix(f, "U", *in.u);
  static const char* const kHarm[4] = {"Vplus", "Vminus", "Wplus", "Wminus"};
  for (int i = 0; i < 4; ++i) LogMatrix(f, kHarm[i], in.harm[i]);
  static const char* const kSeries[8] = {"del[0]", "t[0]", "del[1]", "t[1]",
                                         "del[2]", "t[2]", "del[3]", "t[3]"};
  for (int i = 0; i < 8; ++i) LogMatrix(f, kSeries[i], in.series[(i & 1) * 4 + i / 2]);
  std::fprintf(f, "squiggle(eqn68)=%.10f\n\n", in.squiggle);
  LogMatrix(f, "Tp(eqn68a)", *in.tp);
  LogMatrix(f, "Tp(eqn65)", *in.out);
  std::fclose(f);
}

}  // namespace

void HelixHarmonics(const Tensor3& e, double kx, double n, HelixSystem& s) {
  for (CMat4& h : s.harm) SetZero(h);
  s.harmonics = false;
  if (kx == 0.0) {
    CMat4 d;
    DeltaFromTensor(0.0, e, d);
    ToCircular(d, s.a0);
  } else {
    // The turning-frame matrix is a trigonometric polynomial of degree 2 in
    // the helix angle: five samples give its harmonics exactly.
    CMat4 g[5];
    for (int j = 0; j < 5; ++j) {
      const double alpha = kTwoPi * j / 5.0;
      const double ca = std::cos(alpha), sa = std::sin(alpha);
      // R e R^T with R the turn by alpha about z.
      const double r[9] = {ca, -sa, 0.0, sa, ca, 0.0, 0.0, 0.0, 1.0};
      Tensor3 re{}, turned{};
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
          Complex sum = kZero;
          for (int l = 0; l < 3; ++l) sum += r[3 * i + l] * e.m[3 * l + k];
          re.m[3 * i + k] = sum;
        }
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
          Complex sum = kZero;
          for (int l = 0; l < 3; ++l) sum += re.m[3 * i + l] * r[3 * k + l];
          turned.m[3 * i + k] = sum;
        }
      CMat4 d, circ;
      DeltaFromTensor(kx, turned, d);
      ToCircular(d, circ);
      // Into the turning frame: component r turns as e^(i sign_r alpha).
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
          const double angle = (kTurnSign[col] - kTurnSign[row]) * alpha;
          circ.m[4 * row + col] = circ.m[4 * row + col] * Complex{std::cos(angle), std::sin(angle)};
        }
      g[j] = circ;
    }
    static constexpr int kOrders[5] = {0, 1, -1, 2, -2};
    CMat4 h[5];
    for (int o = 0; o < 5; ++o) {
      SetZero(h[o]);
      for (int j = 0; j < 5; ++j) {
        const double angle = -kOrders[o] * kTwoPi * j / 5.0;
        AddScaled(h[o], Complex{std::cos(angle) / 5.0, std::sin(angle) / 5.0}, g[j]);
      }
    }
    s.a0 = h[0];
    // Harmonics at the level of the rounding of the samples are none.
    const double floor = 1e-15 * MaxAbs(h[0]);
    for (int o = 1; o < 5; ++o) {
      // Elements at the rounding level are zeros the samples did not hit.
      for (Complex& z : h[o].m)
        if (std::fabs(z.re) + std::fabs(z.im) <= floor) z = kZero;
      if (MaxAbs(h[o]) == 0.0) continue;
      s.harm[o - 1] = h[o];
      s.harmonics = true;
    }
  }
  for (int i = 0; i < 4; ++i) At(s.a0, i, i) += Complex{-kTurnSign[i] * n, 0.0};
  s.rate = n;
}

void HelixPropagator(const HelixSystem& s, double phi, double turns, CMat4& out) {
  Propagate(s, phi, turns, out, nullptr);
}

int Cholesteric_Transfer(CalcContext& cx, BiaxialLayer* layer, const double* wvl,
                         const double* thick, const double* kx, CMat4* out) {
  (void)kx;  // normal incidence: the in-plane wave vector is not used
  Tensor3 e;
  int done = 0;
  if (CommonStart(cx, layer, *wvl, *thick, 0.0, e, out, &done)) return done;
  const double turns = layer->turns;
  const double n = *wvl * turns / std::fabs(*thick);
  HelixSystem sys;
  HelixHarmonics(e, 0.0, n, sys);
  const double phi = -(kTwoPi / *wvl) * *thick;
  CMat4 p;
  const ChiralTerms t = Terms(e, 0.0, n);
  const Complex s = ComplexSqrt(t.c * t.c + t.dd * t.dd + 4.0 * n * n * t.p);
  const Complex k1 = ComplexSqrt(Complex{n * n, 0.0} + t.p + s);
  const Complex k2 = ComplexSqrt(Complex{n * n, 0.0} + t.p - s);
  const double scale = n * n + ComplexAbs(t.p) + 1.0;
  if (!Symmetric(e) || ComplexAbs(s) < 1e-4 * scale || ComplexAbs(k1) < 1e-4 ||
      ComplexAbs(k2) < 1e-4) {
    // Degenerate eigenvalues (no turns, an in-plane isotropic tensor) or a
    // tensor the closed form does not cover: the exponential itself.
    Propagate(sys, phi, 0.0, p, nullptr);
  } else {
    const Complex c1 = ComplexCos(phi * k1), s1 = ComplexSin(phi * k1);
    const Complex c2 = ComplexCos(phi * k2), s2 = ComplexSin(phi * k2);
    const Complex inv2s = 1.0 / (2.0 * s);
    const Complex k1s = k1 * k1, k2s = k2 * k2;
    const Complex a0 = (k1s * c2 - k2s * c1) * inv2s;
    const Complex a1 = I(inv2s) * ((k1s / k2) * s2 - (k2s / k1) * s1);
    const Complex a2 = (c1 - c2) * inv2s;
    const Complex a3 = I(inv2s) * (s1 / k1 - s2 / k2);
    const CMat4& u = sys.a0;
    CMat4 u2, u3;
    CMat4Mul(u, u, u2);
    CMat4Mul(u, u2, u3);
    SetIdentity(p);
    CMat4ScaleComplex(a0, p, p);
    AddScaled(p, a1, u);
    AddScaled(p, a2, u2);
    AddScaled(p, a3, u3);
  }
  TurnedTransfer(p, turns, *out);
  return 1;
}

int CholestericEnhanced_Transfer(CalcContext& cx, BiaxialLayer* layer, const double* wvl,
                                 const double* thick, const double* kx, CMat4* out) {
  Tensor3 e;
  int done = 0;
  if (CommonStart(cx, layer, *wvl, *thick, *kx, e, out, &done)) return done;
  const double turns = layer->turns;
  const double n = *wvl * turns / std::fabs(*thick);
  HelixSystem sys;
  HelixHarmonics(e, *kx, n, sys);
  // The path runs from the bottom face (helix angle 2 pi Turns) to the top
  // (angle 0): the harmonics start with the phase of the bottom face.
  const double frac = turns - std::trunc(turns);
  for (int m = 0; m < 4 && frac != 0.0; ++m) {
    static constexpr double kOrder[4] = {1.0, -1.0, 2.0, -2.0};
    const double angle = kOrder[m] * kTwoPi * frac;
    CMat4ScaleComplex(Complex{std::cos(angle), std::sin(angle)}, sys.harm[m], sys.harm[m]);
  }
  const double phi = -(kTwoPi / *wvl) * std::fabs(*thick);
  const bool log = CholestericLogOn.load(std::memory_order_relaxed) != 0;
  CMat4 series[8] = {};
  CMat4 p;
  Propagate(sys, phi, turns, p, log ? series : nullptr);
  TurnedTransfer(p, turns, *out);
  if (log) {
    const ChiralTerms t = Terms(e, *kx, n);
    LogInput in{*wvl,     *kx,    *thick, turns, -kTwoPi * turns, &e, &t, &sys.a0,
                sys.harm, series, &p,     out};
    WriteChiralLog(in);
  }
  return 1;
}
