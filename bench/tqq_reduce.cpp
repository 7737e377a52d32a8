// The reduction of one UV1024 measurement of the multichannel generator
// (TqqReduce, rotating-compensator configuration): 1024 channels, each the
// closed form and the two short refinement fits. The target is 5 ms on one
// core, an eighth of the instrument's revolution (10 MHz / (8918 x 48) =
// 23.36 per second, 42.8 ms); the counter allocs_per_channel counts the
// heap allocations of a reduction per channel (the target is none).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/alloc_counter.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"

namespace {

constexpr double kTqqBenchRad = 3.14159265358979323846 / 180.0;

// 1024 channels of a compensator whose retardance falls with the wavelength,
// small higher-order terms, and a depolarising sample seen at P' = 45.
void TqqBenchMeasurement() {
  RceDetConfig.rceFlag = 1;
  TqqChannels.count = 1024;
  TqqChannels.total = 1028;
  TqqPSG_Class& g = TqqPSG();
  g.Az1 = 0.2, g.Az2 = -1.5, g.Az3 = 44.0;
  TqqWinEffects().winEffectsMode = 0;
  TqqWinEffects().offsetMode = 0;
  for (int i = 0; i < 1024; ++i) {
    TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = static_cast<float>(2450 + 6.4 * i);
    g.Attn[i] = 130 - 0.06 * i;
    g.Phase[i] = 0.5;
    g.Xc[i] = -0.3;
    for (int k = 0; k < 20; ++k) g.higherOrder[i][k] = 1e-3 * ((k % 5) - 2);
    TqqChanEnabled[static_cast<std::size_t>(i)] = 1;
  }
  TqqModel.modelMode = 2;
  for (int i = 0; i < 1024; ++i) {
    TqqCalRecord& r = g.Record(0);
    r.channel = i;
    r.pol = 45.2f;
    const double psi = 20 + 0.04 * i, del = 150 - 0.1 * i;
    const double t = std::tan(psi * kTqqBenchRad);
    TqqModel.theta1 = std::atan(t * std::cos(del * kTqqBenchRad)) / kTqqBenchRad;
    TqqModel.theta2 = std::atan(t * std::sin(del * kTqqBenchRad)) / kTqqBenchRad;
    TqqModel.p = 0.97;
    double c[4];
    TqqModelEval(0, c);
    g.a2[i] = c[0], g.b2[i] = c[1], g.a4[i] = c[2], g.b4[i] = c[3];
    g.coefErr[i] = 1e-4;
  }
  TqqModel.modelMode = 0;
}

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
