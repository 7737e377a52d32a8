// The scalar sine/cosine and arctangent kernels against the C library, over
// the arguments of the point calculation: phase thicknesses between 0 and
// 200 rad (one sin and cos per film and point) and Stokes-like pairs of mixed
// sign (two atan2 per point, for Psi and Delta). Each round evaluates a whole
// array of independent arguments; "per_call" is the time of one call. The
// Chained forms make each argument depend on the previous result (a tiny
// multiple of it), so they measure the latency of a call instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/trig_kernels.h"

namespace {

constexpr int kCount = 4096;

std::vector<double> Phases() {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> d(0.0, 200.0);
  std::vector<double> v(kCount);
  for (double& x : v) x = d(gen);
  return v;
}

std::vector<double> Mixed(unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(kCount);
  for (double& x : v) x = d(gen);
  return v;
}

void PerCall(benchmark::State& state) {
  state.counters["per_call"] =
      benchmark::Counter(kCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SinCosKernel(benchmark::State& state) {
  const std::vector<double> x = Phases();
  for (auto _ : state) {
    double acc = 0;
    for (double v : x) {
      double s, c;
      SinCos(v, &s, &c);
      acc += s + c;
    }
    benchmark::DoNotOptimize(acc);
  }
  PerCall(state);
}
BENCHMARK(BM_SinCosKernel);

void BM_SinCosLibrary(benchmark::State& state) {
  const std::vector<double> x = Phases();
  for (auto _ : state) {
    double acc = 0;
    for (double v : x) acc += std::sin(v) + std::cos(v);  // one sincos call
    benchmark::DoNotOptimize(acc);
  }
  PerCall(state);
}
BENCHMARK(BM_SinCosLibrary);

void BM_Atan2Kernel(benchmark::State& state) {
  const std::vector<double> y = Mixed(12);
  const std::vector<double> xs = Mixed(13);
  for (auto _ : state) {
    double acc = 0;
    for (int i = 0; i < kCount; ++i) acc += Atan2(y[i], xs[i]);
    benchmark::DoNotOptimize(acc);
  }
  PerCall(state);
}
BENCHMARK(BM_Atan2Kernel);

void BM_Atan2Library(benchmark::State& state) {
  const std::vector<double> y = Mixed(12);
  const std::vector<double> xs = Mixed(13);
  for (auto _ : state) {
    double acc = 0;
    for (int i = 0; i < kCount; ++i) acc += std::atan2(y[i], xs[i]);
    benchmark::DoNotOptimize(acc);
  }
  PerCall(state);
}
BENCHMARK(BM_Atan2Library);

template <class Fn>
void Chained(benchmark::State& state, Fn fn) {
  const std::vector<double> x = Phases();
  const std::vector<double> y = Mixed(12);
  for (auto _ : state) {
    double carry = 0;
    for (int i = 0; i < kCount; ++i) carry = fn(x[i] + carry * 1e-9, y[i] + carry * 1e-9);
    benchmark::DoNotOptimize(carry);
  }
  PerCall(state);
}

void BM_SinCosKernelChained(benchmark::State& state) {
  Chained(state, [](double x, double) {
    double s, c;
    SinCos(x, &s, &c);
    return s + c;
  });
}
BENCHMARK(BM_SinCosKernelChained);

void BM_SinCosLibraryChained(benchmark::State& state) {
  Chained(state, [](double x, double) { return std::sin(x) + std::cos(x); });
}
BENCHMARK(BM_SinCosLibraryChained);

void BM_Atan2KernelChained(benchmark::State& state) {
  Chained(state, [](double x, double y) { return Atan2(y, x - 100.0); });
}
BENCHMARK(BM_Atan2KernelChained);

void BM_Atan2LibraryChained(benchmark::State& state) {
  Chained(state, [](double x, double y) { return std::atan2(y, x - 100.0); });
}
BENCHMARK(BM_Atan2LibraryChained);

}  // namespace

BENCHMARK_MAIN();
