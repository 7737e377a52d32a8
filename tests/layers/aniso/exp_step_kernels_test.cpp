// The exponential step of a layer has a kernel for processors with 512-bit
// registers beside the split one; the layer step takes the wide one where it
// runs. Both must give every bit of the stack and of its scale alike, or a
// result would depend on the processor it was computed on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"

namespace {

// A symmetric tensor (as a rotated diagonal one is) with loss or gain.
Tensor3 RandomTensor(std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(-0.4, 0.4), diag(-3.0, 6.0), loss(-0.3, 0.5);
  Tensor3 t{};
  for (int i = 0; i < 9; ++i) t.m[i] = {u(g), 0.2 * u(g)};
  for (int i = 0; i < 3; ++i) t.m[4 * i] = {diag(g), loss(g)};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) t.m[3 * i + j] = t.m[3 * j + i];
  return t;
}

// One round's step: a differential matrix of either form (every fourth full
// one damps all its modes: a differential matrix has forward and backward
// ones, one of which grows where the other decays, so its squares shrink),
// its argument, its squarings and whether its factor goes in twice.
struct StepCase {
  bool pattern, front, twice;
  CMat4 m;
  double x;
  int squarings;
};

StepCase RoundCase(int round, std::mt19937_64& g, std::uniform_real_distribution<double>& u) {
  StepCase c;
  c.pattern = round % 2 == 0;
  c.front = round % 3 != 0;
  const bool damped = round % 8 == 3;
  if (c.pattern) {
    DeltaFromTensor(0.95 * u(g), RandomTensor(g), c.m);
  } else {
    for (Complex& z : c.m.m) z = {2.0 * u(g), 0.5 * u(g)};
    if (damped)
      for (int k = 0; k < 4; ++k) c.m.m[5 * k] = {0.1 * u(g), 1.5 + u(g)};
  }
  c.x = damped ? 0.3 + 0.3 * u(g) : (round % 4 == 1 ? 0.6 : 0.08) * u(g);
  c.squarings = (round * 7) % 15;
  c.twice = round % 5 < 2;
  return c;
}

// Differential matrices of both forms (a tensor's, with its zeros, and a
// full one), the two carried columns of the front reflection and all four,
// 0 to 14 squarings (films of tens to thousands of Angstrom, past the
// rescale check at squarings 1, 6 and 11 both ways: growing with gain,
// shrinking with loss), with and without the factor applied twice: the wide
// kernel gives the split kernel's stack and scale to the bit.
TEST(ExpStepKernels, TheWideKernelGivesTheSplitKernelsBits) {
  {
    CalcContext probe;
    CMat4 m{};
    if (!ExpStepThroughKernel(probe, m, true, 0.0, 0, false, true))
      GTEST_SKIP() << "no kernel for 512-bit registers on this build or processor";
  }
  std::mt19937_64 g(20);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int grown = 0, shrunk = 0, kept = 0;
  for (int round = 0; round < 600; ++round) {
    const auto& [pattern, front, twice, m, x, squarings] = RoundCase(round, g, u);
    CalcContext split, wide;
    for (CalcContext* cx : {&split, &wide}) {
      cx->FrontOnly = front ? 1 : 0;
      cx->NeedFront = 1;
      cx->StackScale = 0.75;
    }
    for (Complex& z : split.StackMatrix.m) z = {u(g), u(g)};
    wide.StackMatrix = split.StackMatrix;
    ASSERT_TRUE(ExpStepThroughKernel(split, m, pattern, x, squarings, twice, false));
    ASSERT_TRUE(ExpStepThroughKernel(wide, m, pattern, x, squarings, twice, true));
    const char* form = pattern ? "tensor" : "full";
    EXPECT_EQ(std::memcmp(&split.StackScale, &wide.StackScale, sizeof(double)), 0)
        << "round " << round << " (" << form << ", " << squarings << " squarings): scale "
        << split.StackScale << " vs " << wide.StackScale;
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(std::memcmp(&split.StackMatrix.m[k], &wide.StackMatrix.m[k], sizeof(Complex)), 0)
          << "round " << round << " (" << form << ", " << squarings << " squarings, "
          << (front ? "two" : "four") << " columns) element " << k;
    // A factor above 1 went into the scale: the squares had shrunk.
    if (split.StackScale > 0.75)
      ++shrunk;
    else if (split.StackScale < 0.75)
      ++grown;
    else
      ++kept;
  }
  // The cases reach the rescale both ways and leave it out too.
  EXPECT_GT(grown, 20);
  EXPECT_GT(shrunk, 20);
  EXPECT_GT(kept, 20);
}

// out = a b, each element the sum over k = 0 .. 3 in order of the complex
// products (ar br - ai bi, ar bi + ai br), from 0; only the given columns.
CMat4 Product(const CMat4& a, const CMat4& b, const CMat4& into, int colStep) {
  CMat4 out = into;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; c += colStep) {
      double re = 0.0, im = 0.0;
      for (int k = 0; k < 4; ++k) {
        const Complex x = a.m[4 * r + k], y = b.m[4 * k + c];
        re += x.re * y.re - x.im * y.im;
        im += x.re * y.im + x.im * y.re;
      }
      out.m[4 * r + c] = {re, im};
    }
  return out;
}

// The exponential step as its kernels are documented to form it, written
// out element by element: the series (CMat4ExpI, checked against the plain
// sum in AnisoStackTest), `squarings` squarings, each scale squared and,
// at the first and every fifth squaring, the largest |element|^2 brought
// into [0.5, 2] by 1 / its root (into the scale as well), then the factor
// into the carried columns (0 and 2, or all four), twice when asked.
void ReferenceStep(CalcContext& cx, const CMat4& m, double x, int squarings, bool twice) {
  CMat4 t = m;
  CMat4ExpI(t, x, 7);
  double scale = 1.0;
  for (int i = 0; i < squarings; ++i) {
    t = Product(t, t, t, 1);
    scale *= scale;
    if (i % 5 != 0) continue;
    double column[4] = {0.0, 0.0, 0.0, 0.0};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        const Complex z = t.m[4 * r + c];
        const double v = z.re * z.re + z.im * z.im;
        column[c] = v > column[c] ? v : column[c];
      }
    double mx = column[0];
    for (int c = 1; c < 4; ++c) mx = column[c] > mx ? column[c] : mx;
    if (mx > 2.0 || mx < 0.5) {
      const double f = 1.0 / std::sqrt(mx);
      scale *= f;
      for (Complex& z : t.m) z = {z.re * f, z.im * f};
    }
  }
  cx.StackScale *= scale;
  const int step = cx.FrontOnly && cx.NeedFront ? 2 : 1;
  for (int pass = 0; pass < (twice ? 2 : 1); ++pass)
    cx.StackMatrix = Product(t, cx.StackMatrix, cx.StackMatrix, step);
}

// Each kernel the processor runs (the split one always) gives the bits of
// the step written out element by element, for the cases of the test
// above: both forms of differential matrix, two and four carried columns,
// 0 to 14 squarings with and without the factor applied twice.
TEST(ExpStepKernels, EveryKernelGivesTheBitsOfTheStepWrittenOut) {
  std::mt19937_64 g(21);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int rescaled = 0;
  for (int round = 0; round < 300; ++round) {
    const auto& [pattern, front, twice, m, x, squarings] = RoundCase(round, g, u);
    CalcContext expected;
    expected.FrontOnly = front ? 1 : 0;
    expected.NeedFront = 1;
    expected.StackScale = 0.75;
    for (Complex& z : expected.StackMatrix.m) z = {u(g), u(g)};
    const CMat4 start = expected.StackMatrix;
    ReferenceStep(expected, m, x, squarings, twice);
    if (expected.StackScale != 0.75) ++rescaled;
    for (const bool wide : {false, true}) {
      CalcContext cx;
      cx.FrontOnly = expected.FrontOnly;
      cx.NeedFront = 1;
      cx.StackScale = 0.75;
      cx.StackMatrix = start;
      if (!ExpStepThroughKernel(cx, m, pattern, x, squarings, twice, wide)) continue;
      EXPECT_EQ(std::memcmp(&cx.StackScale, &expected.StackScale, sizeof(double)), 0)
          << "round " << round << (wide ? " wide" : " split") << ": scale " << cx.StackScale
          << " vs " << expected.StackScale;
      for (int k = 0; k < 16; ++k)
        EXPECT_EQ(std::memcmp(&cx.StackMatrix.m[k], &expected.StackMatrix.m[k], sizeof(Complex)), 0)
            << "round " << round << (wide ? " wide" : " split") << " (" << squarings
            << " squarings, " << (front ? "two" : "four") << " columns) element " << k;
    }
  }
  EXPECT_GT(rescaled, 50);
}

// The squarings of a size are trunc(log10(5 size) log2(10) + 1), the
// logarithm taken by the C library here: sizes over the whole range the
// step meets and beyond (0.2 to the largest finite number), and each power
// of two that 5 size crosses with its neighbours one unit in the last place
// either side, where the count steps; an infinite size takes none.
TEST(ExpStepKernels, TheSquaringsOfASizeAreItsLogarithmsCount) {
  std::vector<double> sizes;
  for (double m = 0.2; m < 1e300; m *= 1.37) sizes.push_back(m);
  for (int e = -1; e < 1020; ++e) {
    const double edge = std::ldexp(1.0, e) / 5.0;
    for (double m : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 2.0 * edge)})
      if (m > 0.2) sizes.push_back(m);
  }
  sizes.push_back(std::numeric_limits<double>::max() / 5.0);
  for (double m : sizes)
    EXPECT_EQ(ExpScalingSteps(m), static_cast<int>(std::log10(5.0 * m) * 3.3219280948873623 + 1.0))
        << m;
  EXPECT_EQ(ExpScalingSteps(std::numeric_limits<double>::infinity()), 0);
}

}  // namespace
