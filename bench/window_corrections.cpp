// Time of one generated value (CalcGenPoint, oxide on silicon, Psi and
// Delta) with the windows of a cell and delta offsets against the same
// point without them; the calculator's result cache is spoiled before
// every point, so each iteration is the whole calculation. The windows go
// through the instrument's corrections (the hardware port's owner), whose
// record keeps the sines of the last angles: one wavelength over many
// points skips the trigonometry. The corrections alone on a Mueller
// matrix, at one wavelength and at a new one every time, show the cache.
#include <benchmark/benchmark.h>

#include "bench/point_setup.h"
#include "core/hardware_port.h"
#include "hardware/link/top/hardware_top.h"
#include "hardware/link/window_corrections.h"

namespace {

void CellWindows(WindowEffects_Class& w) {
  w.winEffectsMode = 2;
  w.Ret1 = 0.8;
  w.Ret2 = 0.6;
  w.Disp1 = 0.01;
  w.offsetMode = 1;
  w.DelOff[0] = 0.3;
  w.DelSplit = 0.5;
  w.zoneAveMode = 1;
  w.Pol = 30.0;
  WinEffects_UpdateTerms(w);
}

void RunPoint(benchmark::State& state, bool windows) {
  ports::RegisterHardware(&HardwareTopOwner());
  {
    IndexStackPoint s({{Complex{3.875, 0.016}, 0.0}, {Complex{1.457, 0.0}, 900.0}},
                      [windows](ModelOptions& o) {
                        if (windows) CellWindows(o.WinEffects);
                      });
    s.TimeNewPoints(state);
  }
  Models[0].options.WinEffects = WindowEffects_Class{};
  ports::RegisterHardware(nullptr);
}

void BM_PointPlain(benchmark::State& s) { RunPoint(s, false); }
void BM_PointWithWindows(benchmark::State& s) { RunPoint(s, true); }

// The corrections alone: the same wavelength every time (cached sines) or
// a new one every time (the trigonometry each call).
void RunResult(benchmark::State& state, bool newWavelength) {
  WindowEffects_Class w = WindowEffectsConstructed();
  CellWindows(w);
  const RMat4 sample = {{1, -0.4, 0, 0, -0.4, 1, 0, 0, 0, 0, 0.8, 0.3, 0, 0, -0.3, 0.8}};
  double lambda = 5000.0;
  for (auto _ : state) {
    if (newWavelength) lambda = lambda < 9000.0 ? lambda + 1.0 : 5000.0;
    w.invWvl = 1.0 / lambda;
    RMat4 m = sample;
    WinEffectsApplyResult(w, m);
    benchmark::DoNotOptimize(m);
  }
}

void BM_ResultCachedAngles(benchmark::State& s) { RunResult(s, false); }
void BM_ResultNewWavelength(benchmark::State& s) { RunResult(s, true); }

BENCHMARK(BM_PointPlain);
BENCHMARK(BM_PointWithWindows);
BENCHMARK(BM_ResultCachedAngles);
BENCHMARK(BM_ResultNewWavelength);

}  // namespace

BENCHMARK_MAIN();
