// Data generation over a grid of 10^6 points on the calling thread: the
// eight-layer stack of bench/calc_gen_point.cpp, 10,000 wavelengths (3000
// to 12999 Angstrom by 1) at 100 angles (35 to 84.5 degrees by 0.5), Psi and
// Delta, through the program's generation (the points, their Delta window
// and default error bars into the generated set). The counter is the points
// generated a second; the argument is the fit's thread count, which the
// generation's batches use.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "bench/point_setup.h"
#include "core/float_error.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "envgen/gen_data.h"
#include "fit/engine/fit_settings.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"
#include "fit/regression/fit_program_settings.h"

namespace {

constexpr int kWavelengths = 10000, kAngles = 100;

void BM_GenerateGrid1e6EightLayers(benchmark::State& state) {
  std::vector<std::pair<Complex, double>> spec = {{Complex{3.875, 0.016}, 0.0}};
  for (int i = 0; i < 8; ++i)
    spec.push_back({i % 2 == 0 ? Complex{1.457, 0.0} : Complex{2.05, 0.01}, 100.0 + 37.0 * i});
  IndexStackPoint s(spec, [](ModelOptions& o) { o.EllipsometerType = 1; });
  for (int t = 0; t < kDataTypeCount; ++t) DataTypes[t].generate = t == 0 ? 1 : 0;
  DataPointCapacity = kWavelengths * kAngles + 2;
  DataSet_Allocate(&ExpData[0], 0, 0);
  DataSet_Allocate(&GenData[0], 0, 1);
  ExpData[0].numPoints = 0;
  GenData_ResetForTests();
  SpectralUnit = 0;  // Angstrom
  WvlStart = 3000, WvlEnd = 3000 + kWavelengths - 1, WvlBy = 1;
  AngStart = 35, AngEnd = 35 + 0.5 * (kAngles - 1), AngBy = 0.5;
  ModelsInUseCount = 1;  // the one model the generation prepares
  FloatErrorReset();
  FitThreads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GenerateModelData();
    benchmark::DoNotOptimize(GenData[0].points);
  }
  if (GenData[0].numPoints != kWavelengths * kAngles || FloatErrorFlag.load() != 0)
    state.SkipWithError("the generation did not make its points");
  state.counters["points_per_s"] = benchmark::Counter(
      static_cast<double>(kWavelengths) * kAngles, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_GenerateGrid1e6EightLayers)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
