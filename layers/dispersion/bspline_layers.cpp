/*
 * Computes the complex dielectric function of a layer at one wavelength, from cubic B-splines over
 * photon energy or from a grid of stored spectra in x and T. In the spline layer a coefficient
 * sits in the knot where its basis function starts, and evaluation needs the sorted, padded list
 * that NormalizedKnots makes. In the library layer LibraryUpdate derives the midpoints and the
 * invalid flag on which GetEpsilon and LibraryShift rely, so it has to follow a change of bounds,
 * counts or samples. Both layers are stored as text blocks and through the Env functions, where
 * one routine both reads and writes.
 */
#include "layers/dispersion/bspline_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"

namespace {

constexpr double kBsplineLayersPi = 3.141592653589793238462643383279502884;
// Energy times wavelength: dividing by either gives the other, which ties t and wvl of a knot
// together.
constexpr double kEv = 12400.0;

// 1/d, and 0 for coincident knots: a basis function over an empty interval
// contributes nothing (the usual 0/0 = 0 of the B-spline recursion).
double Inv(double d) { return d != 0.0 ? 1.0 / d : 0.0; }

// p ln|p| + i (-pi p for p < 0), 0 at p = 0.
Complex LogTerm(double p) {
  // The limit of p ln|p| at 0 is 0. Without this line an energy exactly on a knot would give 0
  // times minus infinity, which is not a number.
  if (p == 0.0) return {0.0, 0.0};
  return {p * std::log(std::fabs(p)), p < 0.0 ? -kBsplineLayersPi * p : 0.0};
}

double ClampEnergy(double t) {
  if (!(t >= 1e-12)) return 1e-12;  // also a not-a-number energy
  return t > 1e12 ? 1e12 : t;
}

bool HasText(const std::string& line, const char* word) {
  return line.find(word) != std::string::npos;
}

}  // namespace

// ---- BSplineEvLayer --------------------------------------------------------

BSplineEvLayer::BSplineEvLayer() {
  kind = 87;
  template_name = "LAYER_BSPLINE_EV_DLG";
  std::strcpy(name, "B-Spline");
  // An empty list becomes one default knot with five more on either side, 11 in all, the smallest
  // count SplineEpsilon can evaluate.
  NormalizeKnots();
}

void BSplineEvLayer::NormalizeKnots() { NormalizedKnots(knots); }

void BSplineEvLayer::NormalizedKnots(std::vector<SplineKnot>& list) {
  // Clamping comes before sorting because a not-a-number energy would break the strict order that
  // std::sort requires.
  for (SplineKnot& k : list) {
    k.t = ClampEnergy(k.t);
    k.wvl = kEv / k.t;
  }
  if (list.size() >= 2) {
    std::sort(list.begin(), list.end(),
              [](const SplineKnot& a, const SplineKnot& b) { return a.t < b.t; });
  }
  if (list.empty()) list.push_back(SplineKnot{});
  const int K = static_cast<int>(list.size());
  if (K <= 10) {
    // Rounds down, so an odd K ends at 11 knots and an even one at 12: K = 7 and K = 8 both give n
    // = 2.
    const int n = (12 - K) / 2;
    const SplineKnot first = list.front();
    const SplineKnot last = list.back();
    std::vector<SplineKnot> padded;
    padded.reserve(static_cast<std::size_t>(K + 2 * n));
    for (int j = 1; j <= n; ++j) {
      SplineKnot k = first;
      // Spaces the new knots evenly between 0 and the first one: first.t = 3 with n = 2 gives 1
      // and 2. They also copy its coefficients.
      k.t = ClampEnergy(first.t * j / (n + 1));
      k.wvl = kEv / k.t;
      padded.push_back(k);
    }
    padded.insert(padded.end(), list.begin(), list.end());
    for (int j = 1; j <= n; ++j) {
      SplineKnot k = last;
      // Spaces the new knots from the last one towards twice its energy: last.t = 6 with n = 2
      // gives 8 and 10.
      k.t = ClampEnergy(last.t * (1.0 + static_cast<double>(j) / (n + 1)));
      k.wvl = kEv / k.t;
      padded.push_back(k);
    }
    list.swap(padded);
  }
}

Complex* BSplineEvLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  // Every change of the knots normalises them; knots set some other way are
  // normalised in a copy, so that the calculation writes nothing of the layer.
  if (knots.size() < 11) {
    std::vector<SplineKnot> padded = knots;
    NormalizedKnots(padded);
    *out = SplineEpsilon(padded, wvl);
  } else {
    *out = SplineEpsilon(knots, wvl);
  }
  return out;
}

// Needs at least 11 ascending knots. With 11, 12 or 13 the result is a constant, a straight line
// or a parabola through the coefficients; those branches return before kkMode, offset, poles and
// drude are looked at. Longer lists go through the cubic recursion.
Complex BSplineEvLayer::SplineEpsilon(const std::vector<SplineKnot>& normal, double wvl) const {
  const double E = kEv / wvl;
  const int K = static_cast<int>(normal.size());
  const SplineKnot* k = normal.data();
  if (K == 11) {
    return {k[3].c1, k[3].c2};
  }
  if (K == 12) {
    const double v = Inv(k[6].t - k[5].t);
    return {k[3].c1 + (E - k[5].t) * (k[4].c1 - k[3].c1) * v,
            k[3].c2 + (E - k[5].t) * (k[4].c2 - k[3].c2) * v};
  }
  if (K == 13) {
    // u is -1 at k[5].t and 0 at k[6].t, and the parabola takes the values a, b, c at u = -1, 0,
    // 1. With a = 1, b = 2, c = 5, u = 1 gives 3 + 2 + 0 = 5.
    const double u = (E - k[6].t) * Inv(k[6].t - k[5].t);
    auto parabola = [u](double a, double b, double c) {
      return 0.5 * u * u * (a + c) + 0.5 * u * (c - a) + (1.0 - u * u) * b;
    };
    return {parabola(k[3].c1, k[4].c1, k[5].c1), parabola(k[3].c2, k[4].c2, k[5].c2)};
  }
  // The recursion's working values, one pair per knot: the calling thread's,
  // grown to the largest spline it has computed.
  thread_local std::vector<Complex> work;
  if (work.size() < 2 * normal.size()) work.resize(2 * normal.size());
  // Taken after the resize, which may move the storage. The first K entries belong to a, the next
  // K to b.
  Complex* a = work.data();
  Complex* b = a + K;
  for (int i = 0; i < K; ++i) {
    // a carries the pole at +E and b its mirror at -E, which the Kramers-Kronig integral needs
    // because absorption is odd in energy. For positive E and knots b has no imaginary part.
    a[i] = LogTerm(k[i].t - E);
    b[i] = LogTerm(k[i].t + E);
  }
  // For distinct knots the second divided difference of p ln|p| gives half the integral of a hat
  // function over 1 / (E' - E), with pi/2 times the hat at E as imaginary part. Knots 1, 2, 3 and
  // E = 1.5 give a[0].im = 0.5 * 0.5 pi = pi/4, which scale turns into 0.5, the hat's height
  // there. Going upwards, an entry is overwritten only once no later step needs its logarithm.
  for (int i = 0; i <= K - 3; ++i) {
    const double h1 = k[i + 1].t - k[i].t;
    const double h2 = k[i + 2].t - k[i + 1].t;
    const double w0 = 0.5 * Inv(h1);
    const double w1 = -0.5 * (k[i + 2].t - k[i].t) * Inv(h1) * Inv(h2);
    const double w2 = 0.5 * Inv(h2);
    a[i] = {w0 * a[i].re + w1 * a[i + 1].re + w2 * a[i + 2].re,
            w0 * a[i].im + w1 * a[i + 1].im + w2 * a[i + 2].im};
    b[i] = {w0 * b[i].re + w1 * b[i + 1].re + w2 * b[i + 2].re,
            w0 * b[i].im + w1 * b[i + 1].im + w2 * b[i + 2].im};
  }
  // Raises the degree to 2 and then 3. The B-spline recursion also holds for the transformed
  // functions, since the constants left over from the two neighbours cancel. Each pass leaves one
  // function fewer: K = 14 has 12 hats, then 11 parabolic and 10 cubic functions.
  for (int order = 2; order <= 3; ++order) {
    for (int i = 0; i <= K - order - 2; ++i) {
      const double d0 = Inv(k[i + order].t - k[i].t);
      const double d1 = Inv(k[i + order + 1].t - k[i + 1].t);
      const double p0 = (E - k[i].t) * d0;
      const double p1 = (k[i + order + 1].t - E) * d1;
      // The pole of b lies at -E, so E changes sign in its factors.
      const double q0 = (-E - k[i].t) * d0;
      const double q1 = (k[i + order + 1].t + E) * d1;
      a[i] = {p0 * a[i].re + p1 * a[i + 1].re, p0 * a[i].im + p1 * a[i + 1].im};
      b[i] = {q0 * b[i].re + q1 * b[i + 1].re, q0 * b[i].im + q1 * b[i + 1].im};
    }
  }
  const double scale = 2.0 / kBsplineLayersPi;
  // Without the Kramers-Kronig relation e1 and e2 are separate splines over c1 and c2, and only
  // the imaginary parts, the basis functions themselves, are used.
  if (kkMode == 0) {
    double s1 = 0.0;
    double s2 = 0.0;
    for (int i = 0; i < K - 4; ++i) {
      s1 += k[i].c1 * a[i].im;
      s2 += k[i].c2 * a[i].im;
    }
    return {scale * s1, scale * s2};
  }
  Complex S{0.0, 0.0};
  // Here c2 alone sets both parts: its spline is e2, and the real parts of both poles add up to
  // the matching e1.
  for (int i = 0; i < K - 4; ++i) {
    S.re += k[i].c2 * (a[i].re + b[i].re);
    S.im += k[i].c2 * a[i].im;
  }
  S = {scale * S.re + 1.0, scale * S.im};
  const double E2 = E * E;
  for (const SplinePole& d : drude) {
    // With d.E as the width, this amounts to e1 = -A / (E2 + width^2) and e2 = A width / (E (E2 +
    // width^2)). A = 50, d.E = 0.1 and E = 1 give about -49.5 and 4.95.
    const double den = E2 * E2 + E2 * d.E * d.E;
    S.re += d.A * -E2 / den;
    S.im += d.A * E * d.E / den;
  }
  double e1 = offset + S.re;
  // Poles act on e1 only; for positive A one above E raises it and one below lowers it.
  for (const SplinePole& p : poles) e1 += p.A / (p.E * p.E - E2);
  return {e1, S.im};
}

double* BSplineEvLayer::GetWvlRange(double out[2]) {
  // Unlike GetEpsilon, this pads the layer's own list.
  if (knots.size() < 11) NormalizeKnots();
  const std::size_t K = knots.size();
  // Two knots at either end are left out, the ones the text block writes without coefficients. The
  // higher energy gives the shorter wavelength, so it comes first.
  out[0] = kEv / knots[K - 3].t;
  out[1] = kEv / knots[2].t;
  return out;
}

void BSplineEvLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\neV_BSpline", stream);
  WriteSplineBlock(stream);
}

int BSplineEvLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (!BlockReadLine(stream, line, std::string::npos)) return 1;
  // A line of at most one character is taken as no block, and the layer stays as it was.
  if (line.size() > 1) return ReadSplineBlock(stream, line.c_str());
  return 1;
}

void BSplineEvLayer::WriteSplineBlock(std::FILE* stream) {
  std::fputs(kkMode != 0 ? "\nTRUE" : "\nFALSE", stream);
  if (kkMode != 0) {
    std::fprintf(stream, "\n%.9g", offset);
    // The first number includes the Drude terms: three poles and one Drude term are written as 4
    // 1.
    std::fprintf(stream, "\n%d %d", static_cast<int>(poles.size() + drude.size()),
                 static_cast<int>(drude.size()));
    for (const SplinePole& p : poles) std::fprintf(stream, "\n%.9g %.9g", p.A, p.E);
    for (const SplinePole& d : drude) std::fprintf(stream, "\n%.9g %.9g", d.A, d.E);
  }
  const int K = static_cast<int>(knots.size());
  std::fprintf(stream, "\n%d", K);
  for (int i = 0; i < K; ++i) {
    const SplineKnot& k = knots[static_cast<std::size_t>(i)];
    // The function that starts at knot i - 2 has knot i as its middle knot, so its coefficients
    // are written beside knot i, c2 before c1. This leaves the two lines at either end without
    // any.
    if (i < 2 || i >= K - 2) {
      std::fprintf(stream, "\n%.9g 0.0 0.0", k.t);
    } else if (kkMode != 0) {
      std::fprintf(stream, "\n%.9g %.9g", k.t, knots[static_cast<std::size_t>(i - 2)].c2);
    } else {
      const SplineKnot& c = knots[static_cast<std::size_t>(i - 2)];
      std::fprintf(stream, "\n%.9g %.9g %.9g", k.t, c.c2, c.c1);
    }
  }
}

// Returns 0 when a count is refused and 1 otherwise, even if the text ends early. With a null
// firstLine it reads the mode line itself.
int BSplineEvLayer::ReadSplineBlock(std::FILE* stream, const char* firstLine) {
  std::string line;
  if (firstLine != nullptr) {
    line = firstLine;
  } else if (!BlockReadLine(stream, line, std::string::npos)) {
    return 1;
  }
  kkMode = HasText(line, "true") || HasText(line, "TRUE") ? 1 : 0;
  if (kkMode != 0) {
    if (!BlockReadLine(stream, line, std::string::npos)) return 1;
    std::sscanf(line.c_str(), "%lf", &offset);
    if (!BlockReadLine(stream, line, std::string::npos)) return 1;
    int npd = 0;
    int nd = 0;
    std::sscanf(line.c_str(), "%d %d", &npd, &nd);
    const int np = npd - nd;
    if (np < 0) {
      ErrorBoxEx(StrPrintf("BSpline-EV Layer <%s>: problem reading npole: np=%d, npd=%d, npd=%d",
                           name, np, nd, npd)
                     .c_str(),
                 0, nullptr);
      return 1;
    }
    if (nd < 0 || npd > kMaxPoles) {
      BlockCountRefused("B-spline layer: pole and Drude line count", nd < 0 ? nd : npd,
                        kMaxPoles);
      return 0;
    }
    poles.assign(static_cast<std::size_t>(np), SplinePole{});
    drude.assign(static_cast<std::size_t>(nd), SplinePole{});
    for (int i = 0; i < npd; ++i) {
      if (!BlockReadLine(stream, line, std::string::npos)) {
        NormalizeKnots();
        return 1;
      }
      SplinePole& p = i < np ? poles[static_cast<std::size_t>(i)]
                             : drude[static_cast<std::size_t>(i - np)];
      std::sscanf(line.c_str(), "%lf %lf", &p.A, &p.E);
    }
  }
  if (!BlockReadLine(stream, line, std::string::npos)) return 1;
  long count = 0;
  std::sscanf(line.c_str(), "%ld", &count);
  if (count < 0 || count > kMaxKnots) {
    BlockCountRefused("B-spline layer: knot count", count, kMaxKnots);
    return 0;
  }
  knots.assign(static_cast<std::size_t>(count), SplineKnot{});
  int accepted = 0;
  for (long n = 0; n < count; ++n) {
    if (!BlockReadLine(stream, line, std::string::npos)) break;
    double v[3] = {0.0, 0.0, 0.0};
    BlockParseDoubles(line.c_str(), v, 3);
    // Written this way the test also drops a not-a-number energy. A dropped line does not advance
    // accepted, so no gap arises among the knots.
    if (!(v[0] > 0.0)) continue;
    SplineKnot& k = knots[static_cast<std::size_t>(accepted)];
    k.t = ClampEnergy(v[0]);
    k.wvl = kEv / k.t;
    k.c1 = k.c2 = 0.0;
    // Undoes the shift of two made in writing: if the third accepted line is 3 5.5 2.1, knot 2
    // gets energy 3 and knot 0 gets c2 = 5.5 and c1 = 2.1.
    if (accepted >= 2) {
      knots[static_cast<std::size_t>(accepted - 2)].c2 = v[1];
      knots[static_cast<std::size_t>(accepted - 2)].c1 = v[2];
    }
    ++accepted;
  }
  // Cuts the unused tail before sorting, or its default knots would become part of the spline.
  knots.resize(static_cast<std::size_t>(accepted));
  NormalizeKnots();
  return 1;
}

// ---- BSplineLibraryLayer ---------------------------------------------------

BSplineLibraryLayer::BSplineLibraryLayer() : AlloyTempLaw(kFractionAndTemperature) {
  kind = 90;
  template_name = "LAYER_BSPLINE_LIBRARY_DLG";
  LibraryUpdate();
}

void BSplineLibraryLayer::LibraryUpdate() {
  Emid = 0.5 * (Emin + Emax);
  xmid = 0.5 * (xmin + xmax);
  Tmid = 0.5 * (Tmin + Tmax);
  // GetEpsilon indexes the grid without further checks, so the samples must fill it exactly: nx =
  // 4 and nT = 3 need 12.
  invalid = nx <= 0 || nT <= 0 ||
                    static_cast<long>(samples.size()) != static_cast<long>(nx) * nT
                ? 1
                : 0;
}

double BSplineLibraryLayer::LibraryShift(double E, double xv, double Tv) const {
  if (terms.empty()) return 0.0;
  const double e = Emax != Emin ? 2.0 * (E - Emid) / (Emax - Emin) : 0.0;
  const double a = xmax != xmin ? 2.0 * (xv - xmid) / (xmax - xmin) : 0.0;
  const double b = Tmax != Tmin ? 2.0 * (Tv - Tmid) / (Tmax - Tmin) : 0.0;
  const std::size_t na = terms[0].alloy.size();
  const std::size_t nb = terms[0].temp.size();
  double sum = 0.0;
  double ei = 1.0;
  for (const ShiftTerm& term : terms) {
    double inner = 0.0;
    // Powers start at 1, so the shift is zero at the middle of both ranges.
    double ak = a;
    for (std::size_t k = 0; k < na; ++k) {
      if (k < term.alloy.size()) inner += term.alloy[k] * ak;
      ak *= a;
    }
    double bl = b;
    for (std::size_t l = 0; l < nb; ++l) {
      if (l < term.temp.size()) inner += term.temp[l] * bl;
      bl *= b;
    }
    sum += ei * inner;
    ei *= e;
  }
  // Half the energy range turns the scaled sum into an energy. For 1 to 5, one term with alloy
  // coefficient 0.1 and x = xmax give 4 * 0.1 / 2 = 0.2; x = xmin gives -0.2.
  return (Emax - Emin) * sum / 2.0;
}

Complex BSplineLibraryLayer::SampleAt(const LibrarySample& s, double E) const {
  return {s.e1.EvaluateReciprocal(E), s.e2.EvaluateReciprocal(E)};
}

// Reads the samples around x and T at shifted energies and mixes them linearly. A grid marked
// invalid gives 1 + 0i.
Complex* BSplineLibraryLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  *out = Complex{1.0, 0.0};
  if (invalid != 0) return out;
  const double E = kEv / wvl;
  auto mix = [](Complex lo, Complex hi, double w) {
    return Complex{(1.0 - w) * lo.re + w * hi.re, (1.0 - w) * lo.im + w * hi.im};
  };
  const LibrarySample* s = samples.data();
  if ((nT == 1 && nx == 1) || (nT == 1 && nx < 2) || (nx == 1 && nT < 2)) {
    // One sample along the varying axis: its spectrum.
    *out = SampleAt(s[0], E);
    return out;
  }
  if (nT == 1) {
    // Finds the interval holding x, using the first or last one outside the grid, where the weight
    // then extrapolates. Samples at 0, 0.1, 0.3 and x = 0.15 give j = 2 and weight 0.25.
    // Neighbours must differ in x, since the weight divides by their distance.
    int j = 1;
    while (j <= nx - 2 && !(x < s[j].x)) ++j;
    if (j > nx - 2) j = nx - 1;
    const LibrarySample& lo = s[j - 1];
    const LibrarySample& hi = s[j];
    // Only the difference of the two shifts counts: at x = lo.x it vanishes and the stored
    // spectrum is read unshifted. Shifts of 0.02 at x and -0.03 at lo.x read the sample at E +
    // 0.05.
    const Complex elo = SampleAt(lo, E + LibraryShift(E, x, lo.T) - LibraryShift(E, lo.x, lo.T));
    const Complex ehi = SampleAt(hi, E + LibraryShift(E, x, hi.T) - LibraryShift(E, hi.x, hi.T));
    *out = mix(elo, ehi, (x - lo.x) / (hi.x - lo.x));
    return out;
  }
  if (nx == 1) {
    int i = 1;
    while (i <= nT - 2 && !(T < s[i].T)) ++i;
    if (i > nT - 2) i = nT - 1;
    const LibrarySample& lo = s[i - 1];
    const LibrarySample& hi = s[i];
    // The same along temperature; each sample's own x is used on both sides, so the layer's x has
    // no effect.
    const Complex elo = SampleAt(lo, E + LibraryShift(E, lo.x, T) - LibraryShift(E, lo.x, lo.T));
    const Complex ehi = SampleAt(hi, E + LibraryShift(E, hi.x, T) - LibraryShift(E, hi.x, hi.T));
    *out = mix(elo, ehi, (T - lo.T) / (hi.T - lo.T));
    return out;
  }
  int k = 1;
  while (k <= nx - 2 && !(x < s[k].x)) ++k;
  if (k > nx - 2) k = nx - 1;
  // Rows follow each other in temperature and x runs fastest, so s[r * nx] is the first sample of
  // row r.
  int r = 1;
  while (r <= nT - 2 && !(T < s[r * nx].T)) ++r;
  if (r > nT - 2) r = nT - 1;
  const double here = LibraryShift(E, x, T);
  auto corner = [&](int index) {
    const LibrarySample& c = s[index];
    return SampleAt(c, E + here - LibraryShift(E, c.x, c.T));
  };
  // The four corners of the cell: nx = 3, k = 2, r = 1 give 1, 2, 4 and 5. The weights come from
  // the lower and left edges alone, so rows must share their x values and columns their
  // temperatures.
  const int ll = (r - 1) * nx + k - 1;
  const int lr = ll + 1;
  const int ul = r * nx + k - 1;
  const int ur = ul + 1;
  const double a = (x - s[ll].x) / (s[lr].x - s[ll].x);
  const double g = (T - s[ll].T) / (s[ul].T - s[ll].T);
  const Complex upper = mix(corner(ul), corner(ur), a);
  const Complex lower = mix(corner(ll), corner(lr), a);
  *out = mix(lower, upper, g);
  return out;
}

double* BSplineLibraryLayer::GetWvlRange(double out[2]) {
  out[0] = kEv / Emax;
  out[1] = kEv / Emin;
  return out;
}

const char* BSplineLibraryLayer::ShortDescription() {
  char* buffer = ShortDescriptionBuffer();
  if (nT == 1) {
    std::snprintf(buffer, kShortDescriptionRoom, "x=%.3f", x);
  } else if (nx == 1) {
    std::snprintf(buffer, kShortDescriptionRoom, "T=%.1f", T);
  } else {
    std::snprintf(buffer, kShortDescriptionRoom, "x=%.3f T=%.1f", x, T);
  }
  return buffer;
}

void BSplineLibraryLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nBSPLINE_LIBRARY", stream);
  WriteLibraryBlock(stream);
}

int BSplineLibraryLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (!BlockReadLine(stream, line, std::string::npos)) return 1;
  if (line.size() > 1 && ReadLibraryBlock(stream, line.c_str()) == -3) return 0;
  return 1;
}

int BSplineLibraryLayer::WriteLibraryBlock(std::FILE* stream) {
  if (stream == nullptr) return -1;
  LibraryUpdate();
  std::fprintf(stream, "\n%d\t%d\t%d\t", static_cast<int>(samples.size()), nx, nT);
  std::fprintf(stream, "\n%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t%.9g\t", Emin, Emax, xmin,
               xmax, Tmin, Tmax, x, T);
  // The lengths of the first term stand for all. The reader cuts the coefficient lines into pieces
  // of these lengths, so every term must have the same ones.
  const int na = terms.empty() ? 0 : static_cast<int>(terms[0].alloy.size());
  const int nb = terms.empty() ? 0 : static_cast<int>(terms[0].temp.size());
  std::fprintf(stream, "\n%d\t%d\t%d\t", static_cast<int>(terms.size()), na, nb);
  std::fputs("\n", stream);
  for (const ShiftTerm& t : terms) {
    for (double v : t.alloy) std::fprintf(stream, "%.9g\t", v);
  }
  std::fputs("\n", stream);
  for (const ShiftTerm& t : terms) {
    for (double v : t.temp) std::fprintf(stream, "%.9g\t", v);
  }
  std::fputs("\n", stream);
  for (std::size_t j = 0; j < samples.size(); ++j) {
    LibrarySample& s = samples[j];
    std::fprintf(stream, "\n\tstart_Spectra%d", static_cast<int>(j));
    std::fprintf(stream, "\n\t%.9g\t%.9g\t", s.x, s.T);
    s.e1.WriteBlock(stream);
    s.e2.WriteBlock(stream);
    std::fprintf(stream, "\nend_Spectra%d", static_cast<int>(j));
    std::fputs("\n", stream);
  }
  return 0;
}

// Returns 0 on success, -1 when a line is missing and -3 when a count is refused;
// ReadMaterialBlock reports only -3 as failure. The former samples and terms are dropped at the
// start.
int BSplineLibraryLayer::ReadLibraryBlock(std::FILE* stream, const char* firstLine) {
  samples.clear();
  terms.clear();
  std::string line = firstLine != nullptr ? firstLine : "";
  if (firstLine == nullptr && !BlockReadLine(stream, line, std::string::npos)) return -1;
  long count = 0;
  long cx = 0;
  long cT = 0;
  std::sscanf(line.c_str(), "%ld %ld %ld", &count, &cx, &cT);
  if (count < 0 || count > kMaxSamples) {
    BlockCountRefused("B-spline library: sample count", count, kMaxSamples);
    LibraryUpdate();
    return -3;
  }
  samples.resize(static_cast<std::size_t>(count));
  // Limited while still long, so that narrowing to int cannot turn a huge number into a plausible
  // one. Zero and negative values remain invalid for LibraryUpdate.
  nx = static_cast<int>(std::clamp<long>(cx, -1, kMaxSamples));
  nT = static_cast<int>(std::clamp<long>(cT, -1, kMaxSamples));
  if (!BlockReadLine(stream, line, std::string::npos)) return -1;
  double v[8] = {};
  const int got = BlockParseDoubles(line.c_str(), v, 8);
  Emin = v[0];
  Emax = v[1];
  xmin = v[2];
  xmax = v[3];
  Tmin = v[4];
  Tmax = v[5];
  // A line with only the six bounds puts x and T at mid-range: 0 to 0.4 gives x = 0.2.
  x = got >= 7 ? v[6] : 0.5 * (xmin + xmax);
  T = got >= 8 ? v[7] : 0.5 * (Tmin + Tmax);
  if (!BlockReadLine(stream, line, std::string::npos)) return -1;
  long nterms = 0;
  long na = 0;
  long nb = 0;
  std::sscanf(line.c_str(), "%ld %ld %ld", &nterms, &na, &nb);
  if (nterms < 0 || nterms > kMaxTerms || na < 0 || na > kMaxCoefficients || nb < 0 ||
      nb > kMaxCoefficients) {
    const bool termsBad = nterms < 0 || nterms > kMaxTerms;
    BlockCountRefused(termsBad ? "B-spline library: shift term count"
                               : "B-spline library: shift coefficient count",
                      termsBad ? nterms : (na < 0 || na > kMaxCoefficients ? na : nb),
                      termsBad ? kMaxTerms : kMaxCoefficients);
    samples.clear();
    LibraryUpdate();
    return -3;
  }
  terms.assign(static_cast<std::size_t>(nterms),
               ShiftTerm{std::vector<double>(static_cast<std::size_t>(na), 0.0),
                         std::vector<double>(static_cast<std::size_t>(nb), 0.0)});
  // One buffer serves both coefficient lines, sized for the longer; the extra entry keeps it from
  // being empty. Three terms with na = 2 and nb = 4 take 13 entries.
  std::vector<double> flat(static_cast<std::size_t>(nterms * (na > nb ? na : nb)) + 1, 0.0);
  if (!BlockReadLine(stream, line, std::string::npos)) return -1;
  BlockParseDoubles(line.c_str(), flat.data(), static_cast<int>(nterms * na));
  for (long i = 0; i < nterms; ++i) {
    for (long k = 0; k < na; ++k) terms[i].alloy[k] = flat[static_cast<std::size_t>(i * na + k)];
  }
  // Cleared so that a short temperature line leaves zeros, not alloy coefficients.
  std::fill(flat.begin(), flat.end(), 0.0);
  if (!BlockReadLine(stream, line, std::string::npos)) return -1;
  BlockParseDoubles(line.c_str(), flat.data(), static_cast<int>(nterms * nb));
  for (long i = 0; i < nterms; ++i) {
    for (long l = 0; l < nb; ++l) terms[i].temp[l] = flat[static_cast<std::size_t>(i * nb + l)];
  }
  for (LibrarySample& s : samples) {
    // Skips the blank line and the start_Spectra line; the third line holds x and T. The read at
    // the end of the loop takes the end_Spectra line.
    if (!BlockReadLine(stream, line, std::string::npos)) return -1;
    if (!BlockReadLine(stream, line, std::string::npos)) return -1;
    if (!BlockReadLine(stream, line, std::string::npos)) return -1;
    std::sscanf(line.c_str(), "%lf %lf", &s.x, &s.T);
    s.e1.name = "e1";
    s.e1.ReadBlock(stream, nullptr);
    s.e2.name = "e2";
    s.e2.ReadBlock(stream, nullptr);
    if (!BlockReadLine(stream, line, std::string::npos)) return -1;
  }
  LibraryUpdate();
  return 0;
}

// Stores just the two adjustable values, with six decimals; bounds, samples and shift terms go
// into the library block.
void BSplineLibraryLayer::WriteModelBlock(std::FILE* stream) {
  if (stream != nullptr) std::fprintf(stream, "\n\t%f\t%f", x, T);
}

void BSplineLibraryLayer::ReadModelBlock(std::FILE* stream) {
  std::string line;
  if (BlockReadLine(stream, line, std::string::npos)) {
    // A value that cannot be parsed keeps its former setting.
    std::sscanf(line.c_str(), "%lf %lf", &x, &T);
  }
}

int BSplineLibraryLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  AlloyTempLaw::DialogExchangeAll(dialog);
  // With a single sample along an axis GetEpsilon ignores that coordinate, so its controls are
  // switched off.
  for (int id : {234, 1501, 336}) dialog.DlgShowEnableItem(id, nx > 1 ? 1 : 0);
  for (int id : {235, 337, 338}) dialog.DlgShowEnableItem(id, nT > 1 ? 1 : 0);
  return 0;
}

namespace {

// Reading: a count for a list must fit the list's limit.
bool ListCount(int& n, int max) {
  EnvFileIOInt(&n);
  if (!EnvOk()) return false;
  // Checked before the caller sizes its list, so a damaged count cannot ask for a huge allocation.
  if (EnvDirection == 0 && (n < 0 || n > max)) {
    EnvLatchError();
    return false;
  }
  return true;
}

bool PoleList(std::vector<SplinePole>& list, int max) {
  int n = static_cast<int>(list.size());
  if (!ListCount(n, max)) return false;
  // Only reading resizes the list; the loop below then fills the entries, or writes them in the
  // other direction.
  if (EnvDirection == 0) list.assign(static_cast<std::size_t>(n), SplinePole{});
  for (SplinePole& p : list) {
    EnvFileIODoubles(&p.A, 1);
    EnvFileIODoubles(&p.E, 1);
  }
  return EnvOk();
}

}  // namespace

// The order of these calls is the record's layout and must stay the same for both directions.
// Coefficients are stored with their own knot here, without the text block's shift of two.
void BSplineEvLayer::EnvExchange4() {
  EnvFileIOInt(&kkMode);
  EnvFileIOInt(&knotAxis);
  EnvFileIODoubles(&offset, 1);
  if (!EnvOk() || !PoleList(poles, kMaxPoles) || !PoleList(drude, kMaxPoles)) return;
  int n = static_cast<int>(knots.size());
  if (!ListCount(n, kMaxKnots)) return;
  if (EnvDirection == 0) knots.assign(static_cast<std::size_t>(n), SplineKnot{});
  for (SplineKnot& k : knots) {
    EnvFileIODoubles(&k.t, 1);
    EnvFileIODoubles(&k.c1, 1);
    EnvFileIODoubles(&k.c2, 1);
    if (EnvDirection == 0) k.wvl = k.t != 0.0 ? 12400.0 / k.t : 0.0;
  }
  if (EnvDirection == 0) {
    // The stored list may be short or unsorted, and cached values belong to the former knots.
    NormalizeKnots();
    InvalidateEpsCache();
  }
}

// Returns -1 on failure and 0 otherwise. nx and nT are taken unchecked; the closing LibraryUpdate
// compares them with the number of samples.
int BSplineLibraryLayer::EnvExchange6() {
  double* bounds[] = {&Emin, &Emax, &xmin, &xmax, &Tmin, &Tmax, &x, &T};
  for (double* v : bounds) EnvFileIODoubles(v, 1);
  EnvFileIOInt(&nx);
  EnvFileIOInt(&nT);
  int n = static_cast<int>(samples.size());
  if (!ListCount(n, kMaxSamples)) return -1;
  if (EnvDirection == 0) samples.assign(static_cast<std::size_t>(n), LibrarySample{});
  for (LibrarySample& s : samples) {
    if (!EnvOk()) return -1;
    EnvFileIODoubles(&s.x, 1);
    EnvFileIODoubles(&s.T, 1);
    EnvFileIORecord(s.e1);
    EnvFileIORecord(s.e2);
  }
  int t = static_cast<int>(terms.size());
  if (!ListCount(t, kMaxTerms)) return -1;
  if (EnvDirection == 0) terms.assign(static_cast<std::size_t>(t), ShiftTerm{});
  for (ShiftTerm& term : terms) {
    EnvFileIODoubleVector(&term.alloy);
    EnvFileIODoubleVector(&term.temp);
    if (!EnvOk()) return -1;
    // Each vector brings its own length, so the limit can be tested only after it has been read.
    if (EnvDirection == 0 && (static_cast<int>(term.alloy.size()) > kMaxCoefficients ||
                              static_cast<int>(term.temp.size()) > kMaxCoefficients)) {
      EnvLatchError();
      return -1;
    }
  }
  if (EnvDirection == 0) {
    LibraryUpdate();
    InvalidateEpsCache();
  }
  return 0;
}
