// The harmonic series through turning elements: the edge cases as a
// table, and the whole road (fixed polarizer, turning three-plate
// compensator with its secondary beam, fixed sample, turning analyzer, the
// chopper's product, the merge) against a Mueller-calculus DFT over one
// cycle made by fixtures/rcae_series_reference.py.
#include "hardware/psg/rcae/harmonic_series.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/polarization.h"
#include "hardware/psg/optical_elements.h"

namespace {

#include "tests/hardware/psg/rcae/fixtures/rcae_series_reference.inc"

constexpr double kSeriesDeg = 3.14159265358979323846 / 180.0;

// An element whose matrix counts how often it was asked for.
class SeriesCountingElement : public OpticalElement {
 public:
  // Counts the request and leaves the work to the base class, so the light is treated as by a
  // plain element.
  const RMat4& ElementMatrix(const CalPoint& p) override {
    ++asked;
    return OpticalElement::ElementMatrix(p);
  }
  int asked = 0;
};

// Sixteen different entries without symmetry, so that a swapped index or a transposed matrix
// cannot give the same result.
RMat4 SeriesSampleMatrix() {
  return RMat4Set(0.9, 0.12, -0.31, 0.05,   //
                  0.2, 0.77, 0.18, -0.41,   //
                  -0.14, 0.36, 0.62, 0.29,  //
                  0.07, -0.22, 0.48, -0.53);
}

HarmonicComponent SeriesS0(int h, double re, double im = 0.0) {
  HarmonicComponent c;
  c.harmonic = h;
  c.S[0] = {re, im};
  return c;
}

void ExpectComplex(Complex z, double re, double im, double tol, const char* what) {
  EXPECT_NEAR(z.re, re, tol) << what;
  EXPECT_NEAR(z.im, im, tol) << what;
}

TEST(HarmonicSeries, EmptySeriesPassesWithoutTheMatrix) {
  // Rate 0 is a fixed element, 1 and 3 are turning ones; with nothing to transform, the matrix
  // must not be requested for either kind.
  for (int rate : {0, 1, 3}) {
    SeriesCountingElement e;
    e.RotationRate = rate;
    HarmonicSeries s;
    EXPECT_EQ(ApplyToSeries(e, CalPoint{}, s), 0);
    EXPECT_EQ(Series_Count(s), 0);
    EXPECT_EQ(e.asked, 0) << rate;
  }
}

TEST(HarmonicSeries, FixedElementMultipliesEveryComponent) {
  OpticalElement e;
  e.Matrix = SeriesSampleMatrix();
  HarmonicSeries s;
  HarmonicComponent in;
  in.harmonic = 3;
  in.S[0] = {1.0, 0.5};
  in.S[1] = {-0.2, 0.1};
  in.S[2] = {0.3, 0.0};
  in.S[3] = {0.0, -0.7};
  ASSERT_EQ(Series_Append(s, in), 0);
  ASSERT_EQ(ApplyToSeries(e, CalPoint{}, s), 0);
  ASSERT_EQ(Series_Count(s), 1);
  EXPECT_EQ(s.items[0].harmonic, 3);
  for (int r = 0; r < 4; ++r) {
    double re = 0, im = 0;
    for (int c = 0; c < 4; ++c) {
      re += e.Matrix.m[4 * r + c] * in.S[c].re;
      im += e.Matrix.m[4 * r + c] * in.S[c].im;
    }
    ExpectComplex(s.items[0].S[r], re, im, 1e-15, "row");
  }
}

TEST(HarmonicSeries, TurningElementSpreadsUnpolarisedLightIntoFiveComponents) {
  OpticalElement e;
  e.Matrix = SeriesSampleMatrix();
  e.RotationRate = 1;
  const RMat4& m = e.Matrix;
  HarmonicSeries s;
  Series_Append(s, SeriesS0(0, 1.0));
  ApplyToSeries(e, CalPoint{}, s);
  ASSERT_EQ(Series_Count(s), 5);
  // A turning element keeps the component and adds bands at +2, -2, +4 and -4 times its rate. S0
  // alone feeds the first two; the fourth harmonics need S1 or S2 on the way in, so here they are
  // present but zero. Real parts are cosine and imaginary parts sine amplitudes: with m[4] = 0.2
  // and m[8] = -0.14, S1 at +2 is (0.1, 0.07).
  const int harmonics[5] = {0, 2, -2, 4, -4};
  // (harmonic; S0, S1, S2, S3) as (re, im) pairs.
  const double want[5][8] = {
      {m.m[0], 0, 0, 0, 0, 0, m.m[12], 0},
      {0, 0, 0.5 * m.m[4], -0.5 * m.m[8], 0.5 * m.m[8], 0.5 * m.m[4], 0, 0},
      {0, 0, 0.5 * m.m[4], 0.5 * m.m[8], 0.5 * m.m[8], -0.5 * m.m[4], 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.items[i].harmonic, harmonics[i]);
    for (int r = 0; r < 4; ++r)
      ExpectComplex(s.items[i].S[r], want[i][2 * r], want[i][2 * r + 1], 1e-15, "component");
  }
}

TEST(HarmonicSeries, EqualHarmonicsGetEqualCoefficientsWhereverTheyStand) {
  OpticalElement e;
  e.Matrix = SeriesSampleMatrix();
  e.RotationRate = 2;
  HarmonicComponent a;
  a.harmonic = 5;
  a.S[0] = {0.4, -0.1};
  a.S[1] = {0.3, 0.2};
  a.S[2] = {-0.6, 0.05};
  a.S[3] = {0.1, 0.9};
  HarmonicSeries s;
  Series_Append(s, a);
  Series_Append(s, SeriesS0(1, 7.0));
  Series_Append(s, a);
  ApplyToSeries(e, CalPoint{}, s);
  // Three components become fifteen: the originals stay at 0 to 2 and the bands of entry j start
  // at 3 + 4 j. At rate 2 harmonic 5 goes to 5 + 4, 5 - 4, 5 + 8 and 5 - 8.
  ASSERT_EQ(Series_Count(s), 15);
  // Entries 0 and 2 and their four bands (3..6 and 11..14) agree exactly.
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(s.items[0].S[r].re, s.items[2].S[r].re);
    EXPECT_EQ(s.items[0].S[r].im, s.items[2].S[r].im);
    for (int b = 0; b < 4; ++b) {
      EXPECT_EQ(s.items[3 + b].harmonic, s.items[11 + b].harmonic);
      EXPECT_EQ(s.items[3 + b].S[r].re, s.items[11 + b].S[r].re);
      EXPECT_EQ(s.items[3 + b].S[r].im, s.items[11 + b].S[r].im);
    }
  }
  EXPECT_EQ(s.items[3].harmonic, 9);
  EXPECT_EQ(s.items[4].harmonic, 1);
  EXPECT_EQ(s.items[5].harmonic, 13);
  EXPECT_EQ(s.items[6].harmonic, -3);
}

TEST(HarmonicSeries, MergeFoldsConjugatesAndKeepsFirstOccurrenceOrder) {
  struct MergeCase {
    std::vector<HarmonicComponent> in;
    std::vector<HarmonicComponent> out;
  };
  // Folding -3 onto 3 conjugates S[0] alone in the expected result; S[1] to S[3] come out
  // unchanged. The merge therefore suits light of which only the intensity is still needed, as
  // after the analyzer.
  HarmonicComponent neg = SeriesS0(-3, 0.25, 0.75);
  neg.S[1] = {1, 2};
  neg.S[3] = {-3, 4};
  HarmonicComponent negOut = neg;
  negOut.harmonic = 3;
  negOut.S[0] = {0.25, -0.75};
  // An entry at -h is conjugated and joins the first entry of the same size: (1, 2) + (3, -4) +
  // (7, 8) = (11, 6). In the last row -1 comes first, yet the sum stands under 1: (1, -1) + (1, 1)
  // + (0, -2) = (2, -2).
  const MergeCase cases[] = {
      {{SeriesS0(2, 1, 2), SeriesS0(-2, 3, 4), SeriesS0(0, 5, 6), SeriesS0(2, 7, 8)},
       {SeriesS0(2, 1 + 3 + 7, 2 - 4 + 8), SeriesS0(0, 5, 6)}},
      {{neg}, {negOut}},
      {{}, {}},
      {{SeriesS0(-1, 1, 1), SeriesS0(1, 1, 1), SeriesS0(-1, 0, 2)}, {SeriesS0(1, 2, -2)}},
  };
  for (const MergeCase& c : cases) {
    HarmonicSeries s{c.in};
    EXPECT_EQ(Series_Merge(s), 0);
    ASSERT_EQ(Series_Count(s), static_cast<int>(c.out.size()));
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(s.items[i].harmonic, c.out[i].harmonic);
      for (int r = 0; r < 4; ++r)
        ExpectComplex(s.items[i].S[r], c.out[i].S[r].re, c.out[i].S[r].im, 1e-15, "merged");
    }
  }
}

TEST(HarmonicSeries, ProductOfTwoSeriesAndWithAnEmptyOne) {
  HarmonicSeries p{{SeriesS0(1, 1)}}, q{{SeriesS0(1, 1)}}, empty;
  // cos a cos b is half of cos(a + b) plus half of cos(a - b), so harmonics 1 and 1 give 2 and 0
  // with 0.5 each.
  const HarmonicSeries pq = Series_Product(p, q);
  ASSERT_EQ(Series_Count(pq), 2);
  EXPECT_EQ(pq.items[0].harmonic, 2);
  ExpectComplex(pq.items[0].S[0], 0.5, 0, 0, "sum");
  EXPECT_EQ(pq.items[1].harmonic, 0);
  ExpectComplex(pq.items[1].S[0], 0.5, 0, 0, "difference");
  HarmonicSeries r{{SeriesS0(3, 1, 2), SeriesS0(-1, 0.5)}};
  // An empty series acts as a factor of one: the product is the other series with its two entries,
  // not an empty list.
  EXPECT_EQ(Series_Count(Series_Product(empty, r)), 2);
  EXPECT_EQ(Series_Product(r, empty).items[0].harmonic, 3);
  EXPECT_EQ(Series_Count(Series_Product(empty, empty)), 0);
  // Written into a list that still holds an earlier product, each is the
  // same list.
  HarmonicSeries out{{SeriesS0(7, 9), SeriesS0(5, 9), SeriesS0(3, 9), SeriesS0(1, 9)}};
  // The results have 2, 2, 2, 4 and 0 entries, so the reused list must shrink, grow and empty
  // without keeping any of the old ones.
  const HarmonicSeries* pairs[][2] = {
      {&p, &q}, {&empty, &r}, {&r, &empty}, {&r, &p}, {&empty, &empty}};
  for (const auto& pair : pairs) {
    const HarmonicSeries want = Series_Product(*pair[0], *pair[1]);
    Series_ProductInto(out, *pair[0], *pair[1]);
    ASSERT_EQ(Series_Count(out), Series_Count(want));
    for (std::size_t i = 0; i < want.items.size(); ++i) {
      EXPECT_EQ(out.items[i].harmonic, want.items[i].harmonic);
      ExpectComplex(out.items[i].S[0], want.items[i].S[0].re, want.items[i].S[0].im, 0, "into");
    }
  }
}

TEST(HarmonicSeries, ResizeAndAppend) {
  HarmonicSeries s;
  EXPECT_EQ(Series_Count(s), 0);
  EXPECT_EQ(Series_Resize(s, 3), 0);
  EXPECT_EQ(Series_Count(s), 3);
  EXPECT_EQ(s.items[2].harmonic, 0);
  EXPECT_EQ(s.items[2].S[3].im, 0.0);
  s.items[0].harmonic = 8;
  EXPECT_EQ(Series_Resize(s, 3), 0);
  EXPECT_EQ(s.items[0].harmonic, 8);
  EXPECT_EQ(Series_Resize(s, -1), -1);
  EXPECT_EQ(Series_Count(s), 3);
  EXPECT_EQ(Series_Append(s, SeriesS0(4, 1)), 0);
  EXPECT_EQ(Series_Count(s), 4);
  // A full list grows to m + floor(0.05 m) places, m = count + 1: one at a
  // time below 20, then 21, 23, 25, ..., 39, 42, 45.
  HarmonicSeries g;
  // The 40th append finds 39 places full and makes 40 + 2 = 42; the 43rd makes 43 + floor(2.15) =
  // 45.
  for (int i = 0; i < 40; ++i) Series_Append(g, SeriesS0(i, 1));
  EXPECT_EQ(g.items.capacity(), 42u);
  Series_Append(g, SeriesS0(40, 1));
  Series_Append(g, SeriesS0(41, 1));
  EXPECT_EQ(g.items.capacity(), 42u);
  Series_Append(g, SeriesS0(42, 1));
  EXPECT_EQ(g.items.capacity(), 45u);
  EXPECT_EQ(g.items[42].harmonic, 42);
}

// Builds the retarder with its axis at 0, where only S2 and S3 mix, and then turns it. d is in
// degrees and converted here; axis goes to MuellerRotate as it is.
RMat4 SeriesRetarder(double d, double axis) {
  RMat4 r = RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  r.m[10] = r.m[15] = std::cos(d * kSeriesDeg);
  r.m[11] = std::sin(d * kSeriesDeg);
  r.m[14] = -std::sin(d * kSeriesDeg);
  return MuellerRotate(axis, r);
}

RMat4 SeriesPolarizer(double p) {
  const double c = std::cos(2 * p * kSeriesDeg), s = std::sin(2 * p * kSeriesDeg);
  return RMat4Scale(0.5, RMat4Set(1, c, s, 0, c, c * c, c * s, 0, s, c * s, s * s, 0, 0, 0, 0, 0));
}

// Fixed polarizer, turning compensator, fixed sample, turning analyzer,
// then the chopper's product and the merge, summed over the primary and
// secondary beams, equal the DFT of the sampled Mueller product.
TEST(HarmonicSeries, ChoppedTrainMatchesTheSampledMuellerProduct) {
  for (std::size_t k = 0; k < std::size(kSeriesRefCases); ++k) {
    // A row holds the chopper's blade count, the rates of compensator and analyzer, the polarizer
    // angle, Psi, Delta, the weight of the secondary beam and then retardance and axis for each of
    // the three plates.
    const double* c = kSeriesRefCases[k];
    const int nblade = static_cast<int>(c[0]);
    RMat4 plates[3];
    for (int i = 0; i < 3; ++i) plates[i] = SeriesRetarder(c[7 + 2 * i], c[8 + 2 * i]);
    // Light meets plates[0] first, so its matrix stands rightmost. On the way back the order is
    // reversed, and the secondary beam passes forward, back and forward again.
    const RMat4 comp = RMat4Mul(plates[2], RMat4Mul(plates[1], plates[0]));
    const RMat4 back = RMat4Mul(plates[0], RMat4Mul(plates[1], plates[2]));
    const RMat4 secondary = RMat4Mul(comp, RMat4Mul(back, comp));
    const double psi = c[4] * kSeriesDeg, delta = c[5] * kSeriesDeg;
    const double iso[4] = {1, -std::cos(2 * psi), std::sin(2 * psi) * std::cos(delta),
                           std::sin(2 * psi) * std::sin(delta)};
    OpticalElement pol, ret, smp, anl;
    pol.Matrix = SeriesPolarizer(c[3]);
    smp.Matrix = MuellerIsotropicBlock(iso);
    anl.Matrix = SeriesPolarizer(0);
    ret.RotationRate = static_cast<int>(c[1]);
    anl.RotationRate = static_cast<int>(c[2]);
    HarmonicSeries light;
    for (const auto& [weight, matrix] : {std::pair{1.0, comp}, std::pair{c[6], secondary}}) {
      HarmonicComponent in;
      // The polarizer halves unpolarised light, so 2.0 makes the beam leave it with S0 equal to
      // its weight.
      in.S[0] = {2.0 * weight, 0};
      HarmonicSeries beam{{in}};
      ret.Matrix = matrix;
      // The elements are applied in the order the light meets them, since their matrices do not
      // commute in general. With both rates nonzero a beam grows from 1 component to 5 at the
      // compensator and 25 at the analyzer.
      for (OpticalElement* e : {&pol, &ret, &smp, &anl}) ApplyToSeries(*e, CalPoint{}, beam);
      light.items.insert(light.items.end(), beam.items.begin(), beam.items.end());
    }
    Series_Merge(light);
    HarmonicSeries chopper{{SeriesS0(0, 0.5), SeriesS0(nblade, 0.6, 0.2)}};
    HarmonicSeries signal = Series_Product(chopper, light);
    // The product writes each pair as a sum and a difference: the chopper's harmonic 0 with light
    // at h gives h and -h at half size, and only folding brings the halves together.
    Series_Merge(signal);
    std::vector<int> seen(kSeriesRefMaxH + 1, 0);
    for (const HarmonicComponent& h : signal.items) {
      ASSERT_GE(h.harmonic, 0);
      ASSERT_LE(h.harmonic, kSeriesRefMaxH);
      seen[static_cast<std::size_t>(h.harmonic)] = 1;
      const double* want = kSeriesRefCoeffs[k][h.harmonic];
      // The zero harmonic's imaginary part carries no signal.
      EXPECT_NEAR(h.S[0].re, want[0], 1e-12) << "case " << k << " h " << h.harmonic;
      if (h.harmonic != 0) {
        EXPECT_NEAR(h.S[0].im, want[1], 1e-12) << "case " << k << " h " << h.harmonic;
      }
    }
    // Harmonics absent from the signal have to be zero in the reference too, or a dropped
    // component would go unnoticed.
    for (int h = 0; h <= kSeriesRefMaxH; ++h) {
      if (seen[static_cast<std::size_t>(h)]) continue;
      EXPECT_NEAR(kSeriesRefCoeffs[k][h][0], 0.0, 1e-12) << "case " << k << " h " << h;
      EXPECT_NEAR(kSeriesRefCoeffs[k][h][1], 0.0, 1e-12) << "case " << k << " h " << h;
    }
  }
}

}  // namespace
