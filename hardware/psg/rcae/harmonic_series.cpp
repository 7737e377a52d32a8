/*
 * Follows light through a train of optical elements as a list of harmonic amplitudes and turns the
 * result into a detector signal. ApplyToSeries is called for one element after another in the
 * order the light passes them; a turning element makes the list five times as long. Series_Merge
 * then folds the list to one entry per harmonic, and Series_ProductInto multiplies two such
 * signals. Elements need all four Stokes amplitudes, whereas merging and multiplying work on S[0]
 * alone, so a series must not be merged while elements are still to come.
 */
#include "hardware/psg/rcae/harmonic_series.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "core/polarization.h"
#include "hardware/psg/optical_elements.h"

namespace {

// Room for at least one more component by the list's growth rule; false
// when the memory cannot be had (the list unchanged).
bool SeriesGrowForOne(std::vector<HarmonicComponent>& v) {
  if (v.size() < v.capacity()) return true;
  const std::size_t m = v.size() + 1;
  // The spare 5 % only counts from m = 20 on: m = 100 reserves 105 places, m = 5 reserves exactly
  // 5.
  const std::size_t want = v.capacity() == 0 ? m : m + m / 20;
  try {
    v.reserve(want);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// One side band of a turning element: T = (c0.S1 + c0'.S2, c1.S0 + c2.S3,
// c1'.S0 + c2'.S3, c3.S1 + c3'.S2) times the scale.
HarmonicComponent SeriesSideBand(int harmonic, const HarmonicComponent& in, const Complex (&c)[8],
                                 double scale) {
  HarmonicComponent out;
  out.harmonic = harmonic;
  const Complex* s = in.S;
  out.S[0] = RealMulComplex(scale, ComplexAdd(ComplexMul(c[0], s[1]), ComplexMul(c[1], s[2])));
  out.S[1] = RealMulComplex(scale, ComplexAdd(ComplexMul(c[2], s[0]), ComplexMul(c[4], s[3])));
  out.S[2] = RealMulComplex(scale, ComplexAdd(ComplexMul(c[3], s[0]), ComplexMul(c[5], s[3])));
  out.S[3] = RealMulComplex(scale, ComplexAdd(ComplexMul(c[6], s[1]), ComplexMul(c[7], s[2])));
  return out;
}

// Only the middle 2x2 block has a part at four times the turn. A lone e(1, 1) = 1 becomes cos²(2θ)
// = 1/2 + cos(4θ)/2, and the cosine splits over the bands at +4k and -4k, hence the 0.25.
HarmonicComponent SeriesFourthBand(int harmonic, const HarmonicComponent& in, Complex e, Complex f,
                                   Complex g) {
  HarmonicComponent out;
  out.harmonic = harmonic;
  out.S[1] = RealMulComplex(0.25, ComplexAdd(ComplexMul(e, in.S[1]), ComplexMul(f, in.S[2])));
  out.S[2] = RealMulComplex(0.25, ComplexAdd(ComplexMul(f, in.S[1]), ComplexMul(g, in.S[2])));
  return out;
}

}  // namespace

int Series_Count(const HarmonicSeries& series) { return static_cast<int>(series.items.size()); }

int Series_Resize(HarmonicSeries& series, int n) {
  if (n < 0) return -1;
  if (static_cast<std::size_t>(n) == series.items.size()) return 0;
  try {
    series.items.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  return 0;
}

int Series_Append(HarmonicSeries& series, const HarmonicComponent& component) {
  if (!SeriesGrowForOne(series.items)) return -1;
  series.items.push_back(component);
  return 0;
}

HarmonicComponent Component_Transform(const RMat4& m, const HarmonicComponent& component) {
  // The result is built apart from the input, so ApplyToSeries can assign it back over the
  // component it came from.
  HarmonicComponent out;
  out.harmonic = component.harmonic;
  for (int r = 0; r < 4; ++r) {
    Complex sum{0.0, 0.0};
    for (int c = 0; c < 4; ++c)
      ComplexAddAssign(sum, RealMulComplex(m.m[4 * r + c], component.S[c]));
    out.S[r] = sum;
  }
  return out;
}

int ApplyToSeries(OpticalElement& element, const CalPoint& point, HarmonicSeries& series) {
  if (series.items.empty()) return 0;
  const RMat4 m = element.ElementMatrix(point);
  if (element.RotationRate == 0) {
    for (HarmonicComponent& c : series.items) c = Component_Transform(m, c);
    return 0;
  }
  const int k = element.RotationRate;
  auto e = [&m](int r, int c) { return m.m[4 * r + c]; };
  // The coefficients of the +2k band, in the order a, a', b, b', c, c', d,
  // d'; the -2k band takes their conjugates.
  const Complex plus2[8] = {{e(0, 1), -e(0, 2)}, {e(0, 2), e(0, 1)},  {e(1, 0), -e(2, 0)},
                            {e(2, 0), e(1, 0)},  {e(1, 3), -e(2, 3)}, {e(2, 3), e(1, 3)},
                            {e(3, 1), -e(3, 2)}, {e(3, 2), e(3, 1)}};
  Complex minus2[8];
  for (int i = 0; i < 8; ++i) minus2[i] = ComplexConj(plus2[i]);
  // With A = e(1, 1) - e(2, 2) and B = e(1, 2) + e(2, 1) these are A - iB, i times that, and minus
  // that. The fourth bands are zero where A and B both are, though their components are still
  // appended.
  const Complex ce{e(1, 1) - e(2, 2), -(e(1, 2) + e(2, 1))};
  const Complex cf{e(1, 2) + e(2, 1), e(1, 1) - e(2, 2)};
  const Complex cg{e(2, 2) - e(1, 1), e(1, 2) + e(2, 1)};
  const RMat4 m0 = MuellerSymmetricPart(m);
  // Fixed before the appends, so the new bands are not carried through the same element again.
  const std::size_t entry = series.items.size();
  // Room for the four bands of every entry component at once: grown one
  // append at a time the list was copied over and over. Where the room
  // cannot be had the appends grow it themselves.
  if (series.items.capacity() < 5 * entry) {
    try {
      series.items.reserve(5 * entry);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }
  for (std::size_t i = 0; i < entry; ++i) {
    // Copied: the appends may move the list.
    const HarmonicComponent in = series.items[i];
    // For n = 0 and k = 5 the four bands land on 10, -10, 20 and -20.
    const int n = in.harmonic;
    Series_Append(series, SeriesSideBand(n + 2 * k, in, plus2, 0.5));
    Series_Append(series, SeriesSideBand(n - 2 * k, in, minus2, 0.5));
    Series_Append(series, SeriesFourthBand(n + 4 * k, in, ce, cf, cg));
    Series_Append(
        series, SeriesFourthBand(n - 4 * k, in, ComplexConj(ce), ComplexConj(cf), ComplexConj(cg)));
    series.items[i] = Component_Transform(m0, in);
  }
  return 0;
}

int Series_Merge(HarmonicSeries& series) {
  std::vector<HarmonicComponent>& v = series.items;
  const std::size_t count = v.size();
  std::size_t w = 0;
  // r reads and w writes in one pass, w never overtaking r. Harmonics 3, -3, 5 with S[0] = a, b, c
  // end as 3 with a + conj(b) and 5 with c.
  for (std::size_t r = 0; r < count; ++r) {
    if (v[r].harmonic == kSeriesAbsorbed) continue;
    if (w < r) v[w] = v[r];
    const int h = v[w].harmonic;
    if (h < 0) {
      v[w].harmonic = -h;
      v[w].S[0] = ComplexConj(v[w].S[0]);
    }
    const int t = std::abs(h);
    for (std::size_t j = r + 1; j < count; ++j) {
      // Harmonic 0 is caught here and not by the -t test, so its later amplitudes are added
      // without conjugation.
      if (v[j].harmonic == t) {
        ComplexAddAssign(v[w].S[0], v[j].S[0]);
        v[j].harmonic = kSeriesAbsorbed;
      } else if (v[j].harmonic == -t) {
        ComplexAddAssign(v[w].S[0], ComplexConj(v[j].S[0]));
        v[j].harmonic = kSeriesAbsorbed;
      }
    }
    ++w;
  }
  if (w != count) v.resize(w);
  return 0;
}

HarmonicSeries Series_Product(const HarmonicSeries& p, const HarmonicSeries& q) {
  HarmonicSeries out;
  Series_ProductInto(out, p, q);
  return out;
}

void Series_ProductInto(HarmonicSeries& out, const HarmonicSeries& p, const HarmonicSeries& q) {
  // An empty series counts as the factor 1, not as 0.
  if (p.items.empty()) {
    out.items = q.items;
    return;
  }
  if (q.items.empty()) {
    out.items = p.items;
    return;
  }
  out.items.clear();
  out.items.reserve(2 * p.items.size() * q.items.size());
  for (const HarmonicComponent& a : p.items) {
    for (const HarmonicComponent& b : q.items) {
      HarmonicComponent sum, diff;
      sum.harmonic = a.harmonic + b.harmonic;
      // cos 3θ times cos 2θ is cos 5θ / 2 + cos θ / 2: harmonics 3 and 2 give 5 and 1, each at
      // half weight. A negative difference is left for Series_Merge to fold.
      sum.S[0] = RealMulComplex(0.5, ComplexMul(a.S[0], b.S[0]));
      diff.harmonic = a.harmonic - b.harmonic;
      diff.S[0] = RealMulComplex(0.5, ComplexMul(a.S[0], ComplexConj(b.S[0])));
      out.items.push_back(sum);
      out.items.push_back(diff);
    }
  }
}
