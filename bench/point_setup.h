// What the point benchmarks share: model slot 0 as a stack of fixed-index
// layers (substrate first) with one Psi/Delta point at 5000 Angstrom and
// 70 degrees, options set by the caller before the model is prepared; and
// the timing loop of a whole point, the result cache spoiled every time.
#pragma once
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bench/index_layer.h"
#include "core/float_error.h"
#include "data/data_set.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

struct IndexStackPoint {
  std::vector<std::unique_ptr<LayerBase>> layers;
  std::vector<LayerBase*> stack;
  std::vector<DataPoint> points;
  DataSet set{};

  // (index, thickness) per layer, substrate first.
  IndexStackPoint(const std::vector<std::pair<Complex, double>>& spec,
                  const std::function<void(ModelOptions&)>& options) {
    CalcGenPoint_Startup();
    for (const auto& [n, d] : spec) layers.push_back(std::make_unique<IndexLayer>(n, d));
    for (auto& l : layers) stack.push_back(l.get());
    Model& m = Models[0];
    m.layers = stack.data();
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
    if (options) options(m.options);
    points.assign(1, DataPoint{});
    points[0].type = 0;
    points[0].wvl = 5000.0f;
    points[0].angle = 70.0f;
    points[0].ellipsometerType = 255;
    set.points = points.data();
    set.numPoints = 1;
    FloatErrorReset();
    PrepareModelsAndInvalidate(CalcCx(), &m);
  }
  ~IndexStackPoint() {
    Models[0].layers = nullptr;
    Models[0].layerCount = Models[0].calcCount = 0;
    set.points = nullptr;
  }

  // Each iteration one whole point.
  void TimeNewPoints(benchmark::State& state) {
    double y[2];
    for (auto _ : state) {
      InvalidateCalcCache(CalcCx());
      CalcGenPoint(y, &Models[0], &set, 0, 0);
      benchmark::DoNotOptimize(y);
    }
    if (FloatErrorFlag.load() != 0) state.SkipWithError("the point failed");
  }
};
