// The generator's optical train: one evaluation per calibration point for
// the five-beam pattern through the windows (rotations, retardances and
// delta offsets), with the model cache cold (every flag 0: every stage every
// time) and warm (every flag 1: the sample, exit and analyzer stages only).
// With the compensator (a tilted plate, calcmode 4) after the polarizer: warm
// with the plate's stage computed every time, as a calibration fit of its
// constants evaluates it (about 10^6 times a fit). The counter
// allocs_per_point counts the heap allocations of the timed loop per
// evaluation; it must stay 0.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/alloc_counter.h"
#include "hardware/psg/psg_fitter.h"

namespace {

constexpr int kPoints = 24;

std::unique_ptr<PSG_Class> PatternWithWindows() {
  auto g = std::make_unique<PSG_Class>();
  g->beampattern = 2;
  g->usesampleroll = 1;
  g->Sample.div = 0.9;
  g->calcwindows = 3;
  g->havewindows = 1;
  g->WinEffects.rmode = 2;
  g->WinEffects.rt1 = 0.7;
  g->WinEffects.rt2 = -0.4;
  g->WinEffects.winEffectsMode = 2;
  g->WinEffects.Ret1 = 1.5;
  g->WinEffects.Ret2 = 0.8;
  g->WinEffects.offsetMode = 1;
  g->WinEffects.DelOff[0] = 2.0;
  g->WinEffects.DelSplit = 0.3;
  for (int d = 0; d < 4; ++d) g->Equalisation.Attn[static_cast<std::size_t>(d)] = 1.0;
  for (int i = 0; i < kPoints; ++i) {
    CalPoint& p = g->CalPoints[static_cast<std::size_t>(i)];
    p.pol = -80.0 + 7.0 * i;
    p.ang = 70.0;
    p.wvl = 4000.0 + 500.0 * (i % 4);
    p.Detector = i % 4;
    p.Slot = i % 4;
  }
  for (int s = 0; s < 4; ++s) {
    g->Sample.SlotPsi[s] = 25.0 + 5.0 * s;
    g->Sample.SlotDelta[s] = 80.0 + 20.0 * s;
  }
  g->PointCount = kPoints;
  return g;
}

void Run(benchmark::State& state, bool warm, bool plate = false) {
  std::unique_ptr<PSG_Class> g = PatternWithWindows();
  if (plate) {
    g->comppresent = 1;
    g->Retarder.calcmode = 4;
    g->Retarder.K = 11.25;
    g->Retarder.azoff = 0.3, g->Retarder.eloff = -0.2;
    g->Retarder.wax = 0.4, g->Retarder.way = 0.2;
    for (int i = 0; i < kPoints; ++i) {
      CalPoint& p = g->CalPoints[static_cast<std::size_t>(i)];
      p.az = -8.0 + 0.7 * i;
      p.el = 6.0 - 0.5 * i;
    }
  }
  if (warm)
    g->CalcCacheAllValid();
  else
    g->CalcCacheClear();
  // The plate's constants change between a fit's evaluations.
  if (plate && warm) g->Cache.CompensatorValid = 0;
  g->PSGCalc_ModelAlphaBeta(0);  // the refresh of a changed cache state
  int i = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(g->PSGCalc_ModelAlphaBeta(i));
    if (++i == kPoints) i = 0;
  }
  const double evaluations = static_cast<double>(state.iterations());
  state.counters["allocs_per_point"] =
      static_cast<double>(g_allocations.load() - before) / (evaluations > 0 ? evaluations : 1);
}

void BM_PsgTrainFiveBeamsWindowsCold(benchmark::State& state) { Run(state, false); }
void BM_PsgTrainFiveBeamsWindowsWarm(benchmark::State& state) { Run(state, true); }
void BM_PsgTrainFiveBeamsPlateWarm(benchmark::State& state) { Run(state, true, true); }
BENCHMARK(BM_PsgTrainFiveBeamsWindowsCold);
BENCHMARK(BM_PsgTrainFiveBeamsWindowsWarm);
BENCHMARK(BM_PsgTrainFiveBeamsPlateWarm);

}  // namespace

BENCHMARK_MAIN();
