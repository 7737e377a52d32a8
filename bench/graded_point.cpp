// Time of one Psi/Delta point (CalcGenPoint) of a three-film stack whose
// middle film is a Bruggeman graded layer of 100 sublayers (two nodes, 100
// slices per node), on the isotropic path and on the 4x4 path (forced by an
// anisotropic top film). "InPass" alternates two wavelengths within one
// calculation pass, so the expansion is reused and only the optics are
// timed; "NewPass" starts a pass before every point, so each point expands
// the profile once as well.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/index_layer.h"
#include "core/float_error.h"
#include "data/data_set.h"
#include "layers/dispersion/ema_mix.h"
#include "layers/graded/graded_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

namespace {

// An index layer that the stack code takes as anisotropic.
class AnisoIndexLayer final : public LayerBase {
 public:
  AnisoIndexLayer(Complex n, double d) : eps_(ComplexSquare(n)) { thickness = d; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = eps_;
    return out;
  }
  int AnisotropyCount() override { return 1; }

 private:
  Complex eps_;
};

struct Setup {
  std::vector<std::unique_ptr<LayerBase>> layers;
  std::vector<LayerBase*> stack;
  std::vector<DataPoint> points;
  DataSet set{};

  explicit Setup(bool aniso) {
    CalcGenPoint_Startup();
    layers.push_back(std::make_unique<IndexLayer>(Complex{3.875, 0.016}, 0.0));
    layers.push_back(std::make_unique<IndexLayer>(Complex{1.457, 0.0}, 120.0));
    auto g = std::make_unique<GradedLayer>();
    g->material1 = new IndexLayer(Complex{1.457, 0.0}, 0.0);
    g->material2 = new IndexLayer(Complex{2.05, 0.01}, 0.0);
    g->emaModel = kEmaBruggeman;
    g->nodeCount = 2;
    g->slicesPerNode = 100;
    g->nodeValue[0][0] = 0.0;
    g->nodeValue[0][7] = 100.0;
    g->thickness = 2000.0;
    layers.push_back(std::move(g));
    if (aniso)
      layers.push_back(std::make_unique<AnisoIndexLayer>(Complex{2.05, 0.01}, 80.0));
    else
      layers.push_back(std::make_unique<IndexLayer>(Complex{2.05, 0.01}, 80.0));
    for (auto& l : layers) stack.push_back(l.get());
    Model& m = Models[0];
    m.layers = stack.data();
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
    points.assign(2, DataPoint{});
    for (int k = 0; k < 2; ++k) {
      points[k].type = 0;
      points[k].wvl = 5000.0f + 10.0f * k;
      points[k].angle = 70.0f;
      points[k].ellipsometerType = 255;
    }
    set.points = points.data();
    set.numPoints = 2;
    FloatErrorReset();
    PrepareModelsAndInvalidate(CalcCx(), &m);
  }
  ~Setup() {
    Models[0].layers = nullptr;
    Models[0].layerCount = Models[0].calcCount = 0;
    set.points = nullptr;
  }
};

void InPass(benchmark::State& state, bool aniso) {
  Setup s(aniso);
  double y[2];
  int k = 0;
  for (auto _ : state) {
    CalcGenPoint(y, &Models[0], &s.set, k, 0);
    k ^= 1;
    benchmark::DoNotOptimize(y);
  }
  if (FloatErrorFlag.load() != 0) state.SkipWithError("the point failed");
}

void NewPass(benchmark::State& state, bool aniso) {
  Setup s(aniso);
  double y[2];
  for (auto _ : state) {
    InvalidateCalcCache(CalcCx());
    CalcGenPoint(y, &Models[0], &s.set, 0, 0);
    benchmark::DoNotOptimize(y);
  }
  if (FloatErrorFlag.load() != 0) state.SkipWithError("the point failed");
}

}  // namespace

BENCHMARK_CAPTURE(InPass, Iso2x2, false);
BENCHMARK_CAPTURE(InPass, Aniso4x4, true);
BENCHMARK_CAPTURE(NewPass, Iso2x2, false);
BENCHMARK_CAPTURE(NewPass, Aniso4x4, true);
BENCHMARK_MAIN();
