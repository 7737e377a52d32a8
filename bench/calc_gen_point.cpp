// Time of one generated value (CalcGenPoint) for an oxide on silicon and for
// an eight-layer stack, ideal and averaged over five bandwidth nodes. The
// calculator's result cache is spoiled before every point, so each
// iteration does the whole optical calculation; the time per iteration is
// the time of one point. The "Cached" case computes the same point again
// without spoiling the cache: the time of a result-cache hit.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/index_layer.h"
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

struct Setup {
  std::vector<std::unique_ptr<LayerBase>> layers;
  std::vector<LayerBase*> stack;
  std::vector<DataPoint> points;
  DataSet set{};

  Setup(int layerCount, int nodes) {
    CalcGenPoint_Startup();
    layers.push_back(std::make_unique<IndexLayer>(Complex{3.875, 0.016}, 0.0));
    for (int i = 0; i < layerCount; ++i) {
      const Complex n = i % 2 == 0 ? Complex{1.457, 0.0} : Complex{2.05, 0.01};
      layers.push_back(std::make_unique<IndexLayer>(n, 100.0 + 37.0 * i));
    }
    for (auto& l : layers) stack.push_back(l.get());
    Model& m = Models[0];
    m.layers = stack.data();
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
    if (nodes > 1) {
      m.options.NonIdealMode = 2;
      m.options.BndWidth = 2.0;
      m.options.ConvPoints = nodes;
      ModelOptions_SetupAvgWindow(m.options);
    }
    points.assign(1, DataPoint{});
    points[0].type = 0;
    points[0].wvl = 5000.0f;
    points[0].angle = 70.0f;
    points[0].ellipsometerType = 255;
    set.points = points.data();
    set.numPoints = 1;
    FloatErrorReset();
    PrepareModelsAndInvalidate(&m);
  }
  ~Setup() {
    Models[0].layers = nullptr;
    Models[0].layerCount = Models[0].calcCount = 0;
    set.points = nullptr;
  }
};

void Run(benchmark::State& state, int layerCount, int nodes) {
  Setup s(layerCount, nodes);
  double y[2];
  for (auto _ : state) {
    InvalidateCalcCache();
    CalcGenPoint(y, &Models[0], &s.set, 0, 0);
    benchmark::DoNotOptimize(y);
  }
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
