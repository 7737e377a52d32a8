// The fits of a type-401 refit ("hardcal(type=401, usebackup)") on a
// 120-point fine calibration of one detector and slot: the polarizer,
// retarder and joint fits, twice, from the nominal constants. The refit
// replaces minutes of measuring; it must answer at once (under 0.2 s on
// one core). The points are the train's own at the true constants.
#include <benchmark/benchmark.h>

#include <memory>

#include "hardware/calibration/cal_system.h"
#include "hardware/psg/psg_fitter.h"

namespace {

std::unique_ptr<PSG_Class> BenchRefitGenerator() {
  auto g = std::make_unique<PSG_Class>();
  g->PSGCalc_AllocStorage(122, 1);
  for (int k = 0; k < 120; ++k) {
    CalPoint p;
    p.pol = -80.0 + 180.0 * k / 120;
    p.wvl = 5000;
    p.ang = 70;
    p.dAlpha = p.dBeta = 0.0005;
    g->SavedCalPoints[static_cast<std::size_t>(g->SavedCount++)] = p;
  }
  g->Polarizer.ps = 1.3;
  g->Analyzer.As[0] = 12;
  g->Equalisation.Attn[0] = 1.08;
  g->Sample.SlotPsi[0] = 30, g->Sample.SlotDelta[0] = 80;
  g->CalWorkingSelect([](const CalPoint&) { return true; });
  g->CalcCacheClear();
  g->CalSetsGenerate(-1);
  for (int k = 0; k < g->SavedCount; ++k) {
    CalPoint& p = g->CalPoints[static_cast<std::size_t>(k)];
    p.AlphaMeas = p.AlphaGen;
    p.BetaMeas = p.BetaGen;
    g->SavedCalPoints[static_cast<std::size_t>(k)] = p;
  }
  return g;
}

void BM_CalRefit401(benchmark::State& state) {
  std::unique_ptr<PSG_Class> g = BenchRefitGenerator();
  for (auto _ : state) {
    state.PauseTiming();
    PSG_Class& p = *g;
    p.Polarizer.ps = 0;
    p.Analyzer.As[0] = 0;
    p.Equalisation.Attn[0] = 1;
    p.Sample.SlotPsi[0] = 45, p.Sample.SlotDelta[0] = 90;
    p.CalWorkingSelect([](const CalPoint&) { return true; });
    p.CalcCacheClear();
    p.CacheSnap.forceRefresh = 1;
    state.ResumeTiming();
    benchmark::DoNotOptimize(CalRefitFits(p, 1).mse);
  }
  state.counters["Ps"] = g->Polarizer.ps;
}

}  // namespace

BENCHMARK(BM_CalRefit401)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
