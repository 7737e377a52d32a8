// Full least-squares fits of two NIST StRD problems from their second start:
// Gauss1 (lower difficulty, 250 points, 8 parameters) and Thurber (higher
// difficulty, 37 points, 7 parameters), with the settings of the fit tests.
// Reports the time of a whole fit and, as "per_iteration", the time of one
// Levenberg-Marquardt iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/fit/nist_fit.h"

namespace {

void BM_NistFit(benchmark::State& state, const std::string& name, double relStep) {
  nist::Problem p;
  std::string error;
  if (!nist::Load(std::string(ZOLTA_NIST_DIR) + "/" + name + ".dat", name, p, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  nist::Settings s;
  s.relStep = relStep;
  s.meritTol = 0.0;
  s.meritFloor = 0.0;
  s.lambdaMin = 1e-10;
  nist::NistFit fit(p, s);
  double iterations = 0.0;
  for (auto _ : state) {
    fit.Start(p.start2);
    benchmark::DoNotOptimize(fit.SRFit_Fit(s.maxIter));
    iterations += fit.iterations;
  }
  state.counters["iterations"] = iterations / static_cast<double>(state.iterations());
  state.counters["per_iteration"] =
      benchmark::Counter(iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_NistFit, Gauss1_lower, std::string("Gauss1"), 3e-8)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NistFit, Thurber_higher, std::string("Thurber"), 3e-8)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
