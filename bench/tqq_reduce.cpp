// The reduction of one UV1024 measurement of the multichannel generator
// (TqqReduce, rotating-compensator configuration): 1024 channels, each the
// closed form and the two short refinement fits. The target is 5 ms on one
// core, an eighth of the instrument's revolution (10 MHz / (8918 x 48) =
// 23.36 per second, 42.8 ms); the counter allocs_per_channel counts the
// heap allocations of a reduction per channel (the target is none).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/alloc_counter.h"
#include "bench/tqq_measurement.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"

namespace {

// With the compensator's small higher-order terms.
void TqqBenchMeasurement() { bench_tqq::FillMeasurement(true); }

void BM_TqqReduceUv1024(benchmark::State& state) {
  TqqBenchMeasurement();
  TqqReduce(0, 45.2f, 0);  // the fitter's work space sized once
  const long before = g_allocations.load();
  for (auto _ : state) {
    TqqReduce(0, 45.2f, 0);
    benchmark::DoNotOptimize(TqqPSG().Psi[1023]);
  }
  state.counters["allocs_per_channel"] = static_cast<double>(g_allocations.load() - before) /
                                         static_cast<double>(state.iterations()) / 1024.0;
  if (!(std::fabs(TqqPSG().Psi[0] - 20) < 1e-3)) state.SkipWithError("the reduction is off");
}

}  // namespace

BENCHMARK(BM_TqqReduceUv1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
