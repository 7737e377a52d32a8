// The calibration fit drivers on stored calibration data: FCalV on a
// 120-point rotating-analyzer pattern of one detector and slot, and
// FCalCmp18 on a 200-point retarder pattern (three wavelength slots, points
// without and with the retarder tilted on both axes). Measuring those
// patterns takes minutes on the instrument; a refit of the stored points
// must feel immediate beside it (FCalV well under 50 ms, FCalCmp18 under
// 5 s on one core). The points are the train's own at the true constants;
// each run starts from the nominal ones.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/remote_state.h"
#include "hardware/psg/psg_fitter.h"

namespace {

void BenchFitsAddSlot(PSG_Class& g, int slot, double wvl, int n, int nr) {
  for (int k = 0; k < n + nr; ++k) {
    CalPoint p;
    p.pol = -80.0 + 180.0 * (k % n) / n + 3.0 * (k / n);
    p.wvl = wvl;
    p.ang = 70;
    p.Slot = slot;
    p.Detector = 0;
    p.dAlpha = p.dBeta = 0.0005;
    p.RetarderFlag = k >= n ? 1 : 0;
    const int j = k - n;
    p.az = k >= n ? 4.0 * ((j / 4) % 5) - 8.0 : 0.0;
    p.el = k >= n ? 3.0 * (j % 4) - 4.5 : 0.0;
    g.SavedCalPoints[static_cast<std::size_t>(g.SavedCount++)] = p;
  }
}

void BenchFitsStart(PSG_Class& g) {
  g.Polarizer.ps = 0;
  g.Analyzer.As[0] = 0;
  g.Equalisation.Attn[0] = 1;
  for (int s = 0; s < 3; ++s) g.Sample.SlotPsi[s] = 45, g.Sample.SlotDelta[s] = 90;
  g.Retarder.K = 9.75;
  g.Retarder.azoff = g.Retarder.eloff = 0;
  g.CalcCacheClear();
  g.CacheSnap.forceRefresh = 1;
}

std::unique_ptr<PSG_Class> BenchFitsGenerator(bool retarder) {
  auto g = std::make_unique<PSG_Class>();
  g->PSGCalc_AllocStorage(202, 1);
  if (retarder) {
    BenchFitsAddSlot(*g, 0, 4000, 20, 47);
    BenchFitsAddSlot(*g, 1, 6000, 20, 47);
    BenchFitsAddSlot(*g, 2, 8000, 20, 46);
  } else {
    BenchFitsAddSlot(*g, 0, 5000, 120, 0);
  }
  g->comppresent = retarder ? 1 : 0;
  g->Retarder.calcmode = 5;
  g->Retarder.K = 11.25;
  g->Retarder.azoff = 0.12;
  g->Retarder.eloff = -0.08;
  g->Polarizer.ps = 1.3;
  g->Analyzer.As[0] = 12;
  g->Equalisation.Attn[0] = 1.08;
  const double psi[3] = {30, 42, 55}, del[3] = {80, 120, 60};
  for (int s = 0; s < 3; ++s) g->Sample.SlotPsi[s] = psi[s], g->Sample.SlotDelta[s] = del[s];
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

void BM_CalFitFCalV(benchmark::State& state) {
  std::unique_ptr<PSG_Class> g = BenchFitsGenerator(false);
  for (auto _ : state) {
    state.PauseTiming();
    BenchFitsStart(*g);
    state.ResumeTiming();
    benchmark::DoNotOptimize(g->FCalV(1, 0, 0));
  }
}

void BM_CalFitFCalCmp18(benchmark::State& state) {
  std::unique_ptr<PSG_Class> g = BenchFitsGenerator(true);
  for (auto _ : state) {
    state.PauseTiming();
    BenchFitsStart(*g);
    state.ResumeTiming();
    benchmark::DoNotOptimize(g->FCalCmp18(18));
  }
}

}  // namespace

BENCHMARK(BM_CalFitFCalV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalFitFCalCmp18)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
