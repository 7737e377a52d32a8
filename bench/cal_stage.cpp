// One K-and-divergence calibration stage (FCalStage_KDiv with the
// divergence, "fitk fitdi") on 200 calibration points with the automatic
// retarder in the train (five-beam pattern, plate tilted on both axes, four
// wavelengths): 25 iterations of K, then 50 of the divergence, each
// evaluating the plate's stage at every point. The points are the train's
// own at the true K and divergence; the stage starts away from both.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/remote_state.h"
#include "hardware/psg/psg_fitter.h"

namespace {

constexpr int kBenchCalPoints = 200;

std::unique_ptr<PSG_Class> BenchCalGenerator() {
  auto g = std::make_unique<PSG_Class>();
  g->PSGCalc_AllocStorage(kBenchCalPoints + 2, 1);
  g->beampattern = 2;
  g->comppresent = 1;
  g->Retarder.calcmode = 4;
  g->Retarder.K = 11.25;
  g->Sample.div = 0.4;
  g->Sample.SlotPsi[0] = 30;
  g->Sample.SlotDelta[0] = 80;
  g->Equalisation.Attn[0] = 1.0;
  for (int k = 0; k < kBenchCalPoints; ++k) {
    CalPoint& p = g->CalPoints[static_cast<std::size_t>(k)];
    p.pol = 7.0 + 360.0 * k / kBenchCalPoints;
    p.wvl = 3000.0 + 1500.0 * (k % 4);
    p.ang = 70;
    p.dAlpha = p.dBeta = 0.0005;
    p.az = 4.0 * ((k / 4) % 5) - 8.0;
    p.el = 3.0 * ((k / 3) % 4) - 4.5;
  }
  g->PointCount = kBenchCalPoints;
  g->CalcCacheClear();
  g->CalSetsGenerate(-1);
  for (int k = 0; k < kBenchCalPoints; ++k) {
    CalPoint& p = g->CalPoints[static_cast<std::size_t>(k)];
    p.AlphaMeas = p.AlphaGen;
    p.BetaMeas = p.BetaGen;
  }
  return g;
}

void BM_CalStageKDiv(benchmark::State& state) {
  std::unique_ptr<PSG_Class> g = BenchCalGenerator();
  DDE_mode = 1;
  DDE_Args = "fitk fitdi";
  for (auto _ : state) {
    state.PauseTiming();
    g->CalFitClear();
    g->Retarder.K = 14.0;
    g->Sample.div = 0.3;
    g->CalcCacheFitMode();
    state.ResumeTiming();
    benchmark::DoNotOptimize(g->FCalStage_KDiv(1));
  }
  DDE_mode = 0;
  DDE_Args.clear();
}

}  // namespace

BENCHMARK(BM_CalStageKDiv)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
