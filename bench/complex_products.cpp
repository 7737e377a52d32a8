// The complex matrix products of the layer-stack evaluation: the 4x4 stack
// matrix product of the general path (one per layer and point) and the 2x2
// Jones-matrix product of the isotropic and calculator paths, written with
// the complex helpers as the optics code does.
#include <benchmark/benchmark.h>

#include "core/complex.h"
#include "core/matrix4.h"

namespace {

CMat4 Filled(double seed) {
  CMat4 m;
  for (int i = 0; i < 16; ++i) m.m[i] = {seed + 0.01 * i, 0.5 - 0.02 * i};
  return m;
}

// Inputs are passed through DoNotOptimize each round so nothing is folded,
// and nothing accumulates (a running product would drift into subnormals).
void BM_CMat4Mul(benchmark::State& state) {
  CMat4 a = Filled(0.3);
  CMat4 b = Filled(-0.1);
  CMat4 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    CMat4Mul(a, b, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CMat4Mul);

// The stack walk's form: the running matrix is also the output.
void BM_CMat4MulInPlace(benchmark::State& state) {
  const CMat4 a = Filled(0.3);
  CMat4 acc = Filled(-0.1);
  for (auto _ : state) {
    CMat4 run = acc;
    benchmark::DoNotOptimize(run);
    CMat4Mul(run, a, run);
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_CMat4MulInPlace);

// [[j11, j12], [j21, j22]] as four Complex, the layout of a Jones matrix.
struct Jones2 {
  Complex j11, j12, j21, j22;
};

inline Jones2 JonesMul(const Jones2& a, const Jones2& b) {
  return {ComplexAdd(ComplexMul(a.j11, b.j11), ComplexMul(a.j12, b.j21)),
          ComplexAdd(ComplexMul(a.j11, b.j12), ComplexMul(a.j12, b.j22)),
          ComplexAdd(ComplexMul(a.j21, b.j11), ComplexMul(a.j22, b.j21)),
          ComplexAdd(ComplexMul(a.j21, b.j12), ComplexMul(a.j22, b.j22))};
}

void BM_Complex2x2Mul(benchmark::State& state) {
  Jones2 a{{0.6, 0.1}, {0.02, -0.01}, {-0.03, 0.02}, {0.5, -0.2}};
  Jones2 b{{0.9, -0.3}, {0.1, 0.05}, {0.04, -0.02}, {0.7, 0.4}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    Jones2 out = JonesMul(a, b);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Complex2x2Mul);

}  // namespace

BENCHMARK_MAIN();
