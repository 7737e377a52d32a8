// One Mueller-matrix point (type mm33) of an optical system around a sample:
// polarizer, retarder (90 degrees, azimuth 30), a calcmod element naming a
// two-film sample model, and a coordinate rotation; against the sample
// model's own point. The elements should add well under a microsecond.
// Patterning of two mixtures of two models each against the four sample
// points it needs: the sums should cost little beyond those points.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/index_layer.h"
#include "core/float_error.h"
#include "data/data_set.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model/optics/patterning_layer.h"
#include "model/optics/stack_eval.h"

namespace {

constexpr int kMuellerType = 78;  // mm33

struct Setup {
  std::vector<std::unique_ptr<LayerBase>> layers;
  std::vector<LayerBase*> stacks[5];
  std::vector<DataPoint> points;
  DataSet set{};

  LayerBase* Keep(LayerBase* l) {
    layers.emplace_back(l);
    return l;
  }
  void Sample(int slot, double d) {
    std::vector<LayerBase*>& s = stacks[slot];
    s = {Keep(new IndexLayer({3.875, 0.016}, 0.0)), Keep(new IndexLayer({1.457, 0.0}, d)),
         Keep(new IndexLayer({2.05, 0.01}, 300.0))};
    Use(slot);
  }
  void Use(int slot) {
    Model& m = Models[slot];
    m.layers = stacks[slot].data();
    m.layerCount = m.calcCount = static_cast<int>(stacks[slot].size());
    m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
  }

  // kind 0: the optical system; 1: patterning.
  explicit Setup(int kind) {
    CalcGenPoint_Startup();
    ModelsInUseCount = 5;
    for (int s = 1; s < 5; ++s) Sample(s, 800.0 + 50.0 * s);
    if (kind == 0) {
      auto* pol = new PolarizerLayer();
      auto* ret = new Retarder3Layer();
      ret->R[0] = 90.0;
      ret->choice = 2;
      ret->Rot1 = 30.0;
      auto* cm = new CalcModLayer();
      cm->sampleModel = 2;
      auto* rot = new RotationLayer();
      rot->Rot1 = 10.0;
      stacks[0] = {Keep(new IndexLayer({3.875, 0.016}, 0.0)), Keep(rot), Keep(cm), Keep(ret),
                   Keep(pol)};
    } else {
      auto* p = new PatterningLayer();
      for (int m = 0; m < 2; ++m) {
        p->mixtures[m].entries[0].model = 2 + 2 * m;
        p->mixtures[m].entries[1].model = 3 + 2 * m;
        p->mixtures[m].entries[1].coherentFraction = 40.0;
      }
      p->mixtures[1].incoherentFraction = 30.0;
      p->Patterning_Normalize();
      stacks[0] = {Keep(new IndexLayer({3.875, 0.016}, 0.0)), Keep(p)};
    }
    Use(0);
    points.assign(1, DataPoint{});
    points[0].type = kMuellerType;
    points[0].wvl = 5000.0f;
    points[0].angle = 70.0f;
    points[0].ellipsometerType = 255;
    set.points = points.data();
    set.numPoints = 1;
    FloatErrorReset();
    for (int s = 0; s < 5; ++s) PrepareModelsAndInvalidate(CalcCx(), &Models[s]);
  }
  ~Setup() {
    for (int s = 0; s < 5; ++s) {
      Models[s].layers = nullptr;
      Models[s].layerCount = Models[s].calcCount = 0;
    }
    set.points = nullptr;
  }
};

void Run(benchmark::State& state, int kind, int slot, int repeat) {
  Setup s(kind);
  double y[2];
  for (auto _ : state) {
    for (int r = 0; r < repeat; ++r) {
      InvalidateCalcCache(CalcCx());
      CalcGenPoint(y, &Models[slot], &s.set, 0, 0);
      benchmark::DoNotOptimize(y);
    }
  }
  if (FloatErrorFlag.load() != 0) state.SkipWithError("the point failed");
}

void BM_SamplePoint(benchmark::State& s) { Run(s, 0, 1, 1); }
void BM_OpticalSystemPoint(benchmark::State& s) { Run(s, 0, 0, 1); }
void BM_FourSamplePoints(benchmark::State& s) { Run(s, 1, 1, 4); }
void BM_PatterningTwoByTwo(benchmark::State& s) { Run(s, 1, 0, 1); }

BENCHMARK(BM_SamplePoint);
BENCHMARK(BM_OpticalSystemPoint);
BENCHMARK(BM_FourSamplePoints);
BENCHMARK(BM_PatterningTwoByTwo);

}  // namespace

BENCHMARK_MAIN();
