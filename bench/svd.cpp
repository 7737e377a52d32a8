// Singular value decomposition of a tall least-squares system, the shape a
// fitter meets with thousands of data points and tens of parameters.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/svd.h"

namespace {

void BM_SvdSolverDecompose(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(m) * n);
  std::vector<double> b(static_cast<std::size_t>(m));
  for (double& v : a) v = dist(gen);
  for (double& v : b) v = dist(gen);

  SvdSolver_Class solver;
  for (auto _ : state) {
    state.PauseTiming();
    solver.SvdSolver_Resize(m, n);
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) solver.A[i][j] = a[static_cast<std::size_t>(i) * n + j];
      solver.b[i] = b[static_cast<std::size_t>(i)];
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(solver.SvdSolver_Decompose(0.0, -1));
    benchmark::DoNotOptimize(solver.x.Data());
  }
}

}  // namespace

BENCHMARK(BM_SvdSolverDecompose)->Args({3000, 20})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
