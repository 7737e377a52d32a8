// Time of one generated value (CalcGenPoint) for an oxide on silicon and for
// an eight-layer stack, ideal and averaged over five bandwidth nodes. The
// calculator's result cache is spoiled before every point, so each
// iteration does the whole optical calculation; the time per iteration is
// the time of one point. The "Cached" case computes the same point again
// without spoiling the cache: the time of a result-cache hit. The "Run"
// case computes the eight-layer stack over a 500-wavelength spectrum
// (3000 to 10000 Angstrom) through the run entry, the cache spoiled before
// each run; its counter is the time of one point. The "Generate" case
// generates 10^6 points of the eight-layer stack (1,000 wavelengths x 1,000
// angles) through the run entry, shared in fixed runs of 4,096 points among
// the threads of its argument, each with a context of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bench/point_setup.h"
#include "core/averaging_windows.h"
#include "core/float_error.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/stack_eval.h"

namespace {

std::vector<std::pair<Complex, double>> Stack(int layerCount) {
  std::vector<std::pair<Complex, double>> spec = {{Complex{3.875, 0.016}, 0.0}};
  for (int i = 0; i < layerCount; ++i) {
    const Complex n = i % 2 == 0 ? Complex{1.457, 0.0} : Complex{2.05, 0.01};
    spec.push_back({n, 100.0 + 37.0 * i});
  }
  return spec;
}

struct Setup : IndexStackPoint {
  Setup(int layerCount, int nodes)
      : IndexStackPoint(Stack(layerCount), [nodes](ModelOptions& o) {
          if (nodes <= 1) return;
          o.NonIdealMode = 2;
          o.BndWidth = 2.0;
          o.ConvPoints = nodes;
          ModelOptions_SetupAvgWindow(o);
        }) {}
};

void Run(benchmark::State& state, int layerCount, int nodes) {
  Setup s(layerCount, nodes);
  s.TimeNewPoints(state);
}

void RunCached(benchmark::State& state, int layerCount, int nodes) {
  Setup s(layerCount, nodes);
  double y[2];
  CalcGenPoint(y, &Models[0], &s.set, 0, 0);
  for (auto _ : state) {
    CalcGenPoint(y, &Models[0], &s.set, 0, 0);
    benchmark::DoNotOptimize(y);
  }
}

void RunSpectrum(benchmark::State& state, int layerCount) {
  constexpr int kPoints = 500;
  Setup s(layerCount, 1);
  const DataPoint one = s.points[0];
  s.points.assign(kPoints, one);
  for (int i = 0; i < kPoints; ++i)
    s.points[static_cast<size_t>(i)].wvl = static_cast<float>(3000.0 + 7000.0 * i / (kPoints - 1));
  s.set.points = s.points.data();
  s.set.numPoints = kPoints;
  std::vector<double> y(2 * kPoints);
  for (auto _ : state) {
    InvalidateCalcCache(CalcCx());
    if (CalcGenPoints(CalcCx(), y.data(), &Models[0], &s.set, 0, kPoints, 0) != kPoints)
      state.SkipWithError("a point failed");
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["per_point"] = benchmark::Counter(
      kPoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void GenerateMillion(benchmark::State& state, int layerCount) {
  constexpr int kSide = 1000, kPoints = kSide * kSide, kRun = 4096;
  const int threads = static_cast<int>(state.range(0));
  Setup s(layerCount, 1);
  const DataPoint one = s.points[0];
  s.points.assign(kPoints, one);
  for (int a = 0; a < kSide; ++a)
    for (int w = 0; w < kSide; ++w) {
      DataPoint& p = s.points[static_cast<size_t>(a * kSide + w)];
      p.wvl = static_cast<float>(3000.0 + 7000.0 * w / (kSide - 1));
      p.angle = static_cast<float>(45.0 + 40.0 * a / (kSide - 1));
    }
  s.set.points = s.points.data();
  s.set.numPoints = kPoints;
  std::vector<double> y(2 * static_cast<size_t>(kPoints));
  std::vector<std::unique_ptr<CalcContext>> contexts;
  for (int t = 0; t < threads; ++t) {
    contexts.push_back(std::make_unique<CalcContext>());
    CalcContext::MakePrivate(*contexts.back());
  }
  std::atomic<int> failed{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    const auto work = [&](int t) {
      for (int first = next.fetch_add(kRun); first < kPoints; first = next.fetch_add(kRun)) {
        const int count = std::min(kRun, kPoints - first);
        if (CalcGenPoints(*contexts[static_cast<size_t>(t)],
                          y.data() + 2 * static_cast<size_t>(first), &Models[0], &s.set, first,
                          count, 0) != count)
          failed = 1;
      }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) others.emplace_back(work, t);
    work(0);
    for (std::thread& t : others) t.join();
    benchmark::DoNotOptimize(y.data());
  }
  if (failed.load() != 0) state.SkipWithError("a point failed");
  state.counters["per_point"] = benchmark::Counter(
      kPoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OxideOnSilicon(benchmark::State& s) { Run(s, 1, 1); }
void BM_OxideOnSiliconCached(benchmark::State& s) { RunCached(s, 1, 1); }
void BM_OxideOnSiliconFiveNodes(benchmark::State& s) { Run(s, 1, 5); }
void BM_EightLayers(benchmark::State& s) { Run(s, 8, 1); }
void BM_EightLayersFiveNodes(benchmark::State& s) { Run(s, 8, 5); }
void BM_EightLayersRun500(benchmark::State& s) { RunSpectrum(s, 8); }
void BM_EightLayersGenerate1e6(benchmark::State& s) { GenerateMillion(s, 8); }

BENCHMARK(BM_OxideOnSilicon);
BENCHMARK(BM_OxideOnSiliconCached);
BENCHMARK(BM_OxideOnSiliconFiveNodes);
BENCHMARK(BM_EightLayers);
BENCHMARK(BM_EightLayersFiveNodes);
BENCHMARK(BM_EightLayersRun500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightLayersGenerate1e6)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
