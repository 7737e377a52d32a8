// Mueller-to-Jones conversion: hand cases, and random Jones matrices taken to
// their Mueller matrix (the independent forward map) and back.
#include "data/mueller_jones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/polarization.h"

namespace {

RMat4 Matrix(std::initializer_list<double> values) {
  RMat4 m{};
  int i = 0;
  for (double v : values) m.m[i++] = v;
  return m;
}

struct Jones {
  Complex pp, sp, ps, ss;
};

Jones Convert(int type, const RMat4& m, double* rms, int refine) {
  Jones j{};
  MuellerToJones(type, m, &j.pp, &j.sp, &j.ps, &j.ss, rms, refine);
  return j;
}

void ExpectNear(Complex a, Complex b, double tol, const char* what) {
  EXPECT_NEAR(a.re, b.re, tol) << what;
  EXPECT_NEAR(a.im, b.im, tol) << what;
}

// The Jones matrix with its absolute phase removed so that ss is real >= 0.
Jones PhaseFixed(const Jones& j) {
  const double phi = std::atan2(j.ss.im, j.ss.re);
  const Complex turn{std::cos(-phi), std::sin(-phi)};
  return {ComplexMul(j.pp, turn), ComplexMul(j.sp, turn), ComplexMul(j.ps, turn),
          {ComplexAbs(j.ss), 0.0}};
}

Jones Conjugate(const Jones& j) {
  return {ComplexConj(j.pp), ComplexConj(j.sp), ComplexConj(j.ps), ComplexConj(j.ss)};
}

double Distance(const Jones& a, const Jones& b) {
  return std::sqrt(ComplexNorm(ComplexSub(a.pp, b.pp)) + ComplexNorm(ComplexSub(a.sp, b.sp)) +
                   ComplexNorm(ComplexSub(a.ps, b.ps)) + ComplexNorm(ComplexSub(a.ss, b.ss)));
}

RMat4 MuellerOf(const Jones& j) { return JonesToMueller(j.pp, j.ss, j.sp, j.ps); }

Jones RandomJones(std::mt19937_64& gen) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  return {{d(gen), d(gen)}, {d(gen), d(gen)}, {d(gen), d(gen)}, {d(gen), d(gen)}};
}

// ---- the Part's own cases -------------------------------------------------------

TEST(MuellerToJones, HandCases) {
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* what;
    int type;
    RMat4 m;
    Jones expect;
    double rms;
  } cases[] = {
      {"identity, all sixteen", 9, Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
       {{1, 0}, {0, 0}, {0, 0}, {1, 0}}, 0.0},
      {"identity, 3x3 block", 0, Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
       {{1, 0}, {0, 0}, {0, 0}, {1, 0}}, 0.0},
      // Only pp: it is the reference; ss = 0 has the argument -pi/2, so the
      // phase removal turns pp by +pi/2.
      {"p polariser", 9, Matrix({1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       {{0, r2}, {0, 0}, {0, 0}, {0, 0}}, 0.0},
      {"p polariser, 3x3 block", 0, Matrix({1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       {{0, r2}, {0, 0}, {0, 0}, {0, 0}}, 0.0},
  };
  for (const Case& c : cases) {
    for (int refine : {0, 1}) {
      double rms = -1.0;
      const Jones j = Convert(c.type, c.m, &rms, refine);
      ExpectNear(j.pp, c.expect.pp, 1e-12, c.what);
      ExpectNear(j.sp, c.expect.sp, 1e-12, c.what);
      ExpectNear(j.ps, c.expect.ps, 1e-12, c.what);
      ExpectNear(j.ss, c.expect.ss, 1e-12, c.what);
      EXPECT_NEAR(rms, c.rms, 1e-12) << c.what;
    }
  }
}

TEST(MuellerToJones, ZeroM11GivesFourZerosAndLeavesRms) {
  double rms = 123.0;
  const Jones j = Convert(9, Matrix({0, 1, 0, 0, 1, 1}), &rms, 1);
  for (Complex z : {j.pp, j.sp, j.ps, j.ss}) ExpectNear(z, {0, 0}, 0.0, "zero");
  EXPECT_EQ(rms, 123.0);
}

TEST(MuellerToJones, RefinementStaysInsideItsBoundsAndDerivesSs) {
  // Four times the identity: the closed form gives pp = ss = 2, beyond the
  // refinement's bounds of 1.1 for every part; ss follows from 2 x m11 = 8.
  double rms = 0.0;
  Convert(9, Matrix({4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}), &rms, 1);
  const MuellerJonesFit& fit = MuellerJonesFit_Global();
  for (double part : {fit.pp.re, fit.pp.im, fit.sp.re, fit.sp.im, fit.ps.re, fit.ps.im}) {
    EXPECT_LE(part, 1.1);
    EXPECT_GE(part, -1.1);
  }
  EXPECT_NEAR(fit.ss.re * fit.ss.re,
              8.0 - ComplexNorm(fit.pp) - ComplexNorm(fit.sp) - ComplexNorm(fit.ps), 1e-12);
  EXPECT_EQ(fit.ss.im, 0.0);
  EXPECT_GT(rms, 0.0);  // the bounds keep it from the exact answer
}

TEST(MuellerToJones, UsedElementsByType) {
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = i + 1;  // m11 = 1, m12 = 2, ... m44 = 16
  EXPECT_EQ(MuellerJonesFit_Element(9, 4, m), 6);    // m22
  EXPECT_EQ(MuellerJonesFit_Element(1, 9, m), 4);    // m14
  EXPECT_EQ(MuellerJonesFit_Element(3, 9, m), 13);   // m41
  EXPECT_EQ(MuellerJonesFit_Element(9, 15, m), 16);  // m44
  EXPECT_EQ(MuellerJonesFit_Element(9, 16, m), 0);
  MuellerJonesFit f;
  int channels = 0;
  for (auto [type, count] : {std::pair{1, 12}, {8, 12}, {9, 16}, {-1, 16}, {0, 9}, {10, 9}}) {
    f.type = type;
    EXPECT_EQ(f.NumPoints(&channels), count) << type;
    EXPECT_EQ(channels, 1);
  }
}

TEST(MuellerToJones, TheQualityIsThatOfTheMatrixNowFitted) {
  // Same starting elements, different measured matrices: the quality must be
  // that of the matrix now being fitted.
  RMat4 a = JonesToMueller({1, 0}, {1, 0}, {0, 0}, {0, 0});
  RMat4 b = a;
  b.m[5] = b.m[10] = b.m[15] = 0.6;  // depolarising: no exact Jones matrix
  MuellerJonesFit fit;
  Complex pp{1, 0}, sp{0, 0}, ps{0, 0}, ss{1, 0};
  fit.MuellerJonesFit_Fit(9, a.m, &pp, &sp, &ps, &ss);
  Complex pp2{1, 0}, sp2{0, 0}, ps2{0, 0}, ss2{1, 0};
  const double q = fit.MuellerJonesFit_Fit(9, b.m, &pp2, &sp2, &ps2, &ss2);
  EXPECT_GT(q, 0.1);
  EXPECT_DOUBLE_EQ(q, MuellerRmsDiffByType(9, b, JonesToMueller(pp2, ss2, sp2, ps2)));
}

// ---- random round trips --------------------------------------------------------------

TEST(MuellerToJones, RandomJonesComesBackUpToTheGlobalPhase) {
  std::mt19937_64 gen(20261214);
  for (int type : {9, -1, 1, 2, 3, 4, 5, 6, 7}) {
    for (int trial = 0; trial < 50; ++trial) {
      const Jones j = RandomJones(gen);
      const RMat4 m = MuellerOf(j);
      for (int refine : {0, 1}) {
        // The refinement's bounds assume a normalised matrix.
        const RMat4 given = refine ? MuellerNormalize(m) : m;
        Jones expect = PhaseFixed(j);
        if (refine) {
          const double s = 1.0 / std::sqrt(m.m[0]);
          expect = {ComplexMulReal(expect.pp, s), ComplexMulReal(expect.sp, s),
                    ComplexMulReal(expect.ps, s), ComplexMulReal(expect.ss, s)};
        }
        double rms = -1.0;
        const Jones got = Convert(type, given, &rms, refine);
        EXPECT_LT(Distance(got, expect), 1e-7)
            << "type " << type << " trial " << trial << " refine " << refine;
        EXPECT_LT(rms, 1e-7) << "type " << type << " trial " << trial;
      }
    }
  }
}

TEST(MuellerToJones, NineElementTypesReturnTheMatrixOrItsConjugateWithImPpPositive) {
  // The 3 x 3 block cannot tell J from conj(J); with ss the largest element
  // (no frame change) the conversion takes Im(pp) >= 0.
  std::mt19937_64 gen(7);
  for (int type : {0, 8}) {
    int done = 0;
    while (done < 40) {
      Jones j = RandomJones(gen);
      if (ComplexAbs(j.ss) < 1.5 * std::max({ComplexAbs(j.pp), ComplexAbs(j.sp), ComplexAbs(j.ps)}))
        continue;
      ++done;
      double rms = -1.0;
      const Jones got = Convert(type, MuellerOf(j), &rms, 0);
      const Jones expect = PhaseFixed(j);
      const double d = std::min(Distance(got, expect), Distance(got, Conjugate(expect)));
      EXPECT_LT(d, 1e-7) << "type " << type;
      EXPECT_GE(got.pp.im, -1e-12) << "type " << type;
    }
  }
}

}  // namespace
