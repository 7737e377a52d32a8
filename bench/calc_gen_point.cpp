// Time of one generated value (CalcGenPoint) for an oxide on silicon and for
// an eight-layer stack, ideal and averaged over five bandwidth nodes. The
// calculator's result cache is spoiled before every point, so each
// iteration does the whole optical calculation; the time per iteration is
// the time of one point. The "Cached" case computes the same point again
// without spoiling the cache: the time of a result-cache hit.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/point_setup.h"
#include "core/averaging_windows.h"
#include "core/float_error.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "model/calc_gen_point.h"
#include "model/layer_base.h"
#include "model/model.h"
#include "model/model_prepare.h"
#include "model/stack_eval.h"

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

void BM_OxideOnSilicon(benchmark::State& s) { Run(s, 1, 1); }
void BM_OxideOnSiliconCached(benchmark::State& s) { RunCached(s, 1, 1); }
void BM_OxideOnSiliconFiveNodes(benchmark::State& s) { Run(s, 1, 5); }
void BM_EightLayers(benchmark::State& s) { Run(s, 8, 1); }
void BM_EightLayersFiveNodes(benchmark::State& s) { Run(s, 8, 5); }

BENCHMARK(BM_OxideOnSilicon);
BENCHMARK(BM_OxideOnSiliconCached);
BENCHMARK(BM_OxideOnSiliconFiveNodes);
BENCHMARK(BM_EightLayers);
BENCHMARK(BM_EightLayersFiveNodes);

}  // namespace

BENCHMARK_MAIN();
