// "bounce(simdata)" over 1,000 wavenumbers of a path with three mirrors,
// each a model of two films on a substrate, against the 3,000 model points
// it needs: the sweep costs those points and the 16,000 lines it writes to
// the file and the log (their number formatting is most of its time), and
// no more.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/index_layer.h"
#include "core/averaging_windows.h"
#include "data/data_set.h"
#include "layers/optsys/bounce_path.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "model_matrix/model_mueller.h"
#include "shell/process_dde.h"

namespace {

struct Setup {
  std::vector<std::unique_ptr<LayerBase>> layers;
  std::vector<LayerBase*> stacks[3];
  bool ok = false;

  Setup() {
    char folder[] = "/tmp/zolta-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    setenv("ZOLTA_HOME", folder, 1);
    CalcGenPoint_Startup();
    ModelsInUseCount = 3;
    for (int s = 0; s < 3; ++s) {
      for (const auto& [n, d] : {std::pair<Complex, double>{{3.0 + s, 4.0}, 0.0},
                                 {{1.46, 0.0}, 1000.0 + 100.0 * s},
                                 {{2.05, 0.01}, 300.0}}) {
        layers.push_back(std::make_unique<IndexLayer>(n, d));
        stacks[s].push_back(layers.back().get());
      }
      Model& m = Models[s];
      m.layers = stacks[s].data();
      m.layerCount = m.calcCount = 3;
      m.backCount = 0;
      ModelOptions_SetDefaults(m.options);
      DataSet_Allocate(&ExpData[s], s, 0);
    }
    ok = RunCommandBuffer(std::string("currentdir(") + folder +
                          ")\nbounce(start, pz=1, py=0.2)\n"
                          "bounce(addcoord, cx=0, mod=0)\nbounce(addcoord, cx=100, mod=1)\n"
                          "bounce(addcoord, cx=100, cz=100, mod=2)\n"
                          "bounce(addcoord, cx=150, cy=100, cz=100)\n"
                          "bounce(addcoord, cx=150, cy=100, cz=-50)\nbounce(end)\n"
                          "bounce(process)")
             .substr(0, 2) == "OK";
  }
};

Setup& TheSetup() {
  static Setup s;
  return s;
}

void BM_SimData1000Wavenumbers(benchmark::State& state) {
  if (!TheSetup().ok) {
    state.SkipWithError("the path could not be set up");
    return;
  }
  for (auto _ : state) {
    const std::string reply =
        RunCommandBuffer("bounce(simdata, file=bench.dat, cm1=1000, cm2=1999, cmby=1)");
    if (reply != "OK") state.SkipWithError(reply.c_str());
  }
}
BENCHMARK(BM_SimData1000Wavenumbers)->Unit(benchmark::kMillisecond);

// The model points alone: three mirrors at 1,000 wavelengths.
void BM_ModelPoints3000(benchmark::State& state) {
  if (!TheSetup().ok) {
    state.SkipWithError("the path could not be set up");
    return;
  }
  const BouncePath& b = TheBouncePath();
  PrepareModelsAndInvalidate(CalcCx(), nullptr);
  for (auto _ : state) {
    double sum = 0.0;
    for (int nu = 1000; nu < 2000; ++nu)
      for (int k = 1; k <= 3; ++k)
        sum += ModelMuellerMatrix(TheCalcContext, b.copy[k].model, 1e8 / nu, b.copy[k].aoi).m[1];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ModelPoints3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
