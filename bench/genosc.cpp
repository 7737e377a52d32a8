// The general oscillator layer's epsilon per wavelength with 1, 10 and 100
// oscillators, with and without its per-wavelength memo. One pass visits 100
// wavelengths in order (wavelength index i for the i-th, as the calculation
// sets it) after changing one parameter of one oscillator, as a fit does
// between two evaluations; the memo then recomputes that oscillator only.
// The oscillators cycle through Lorentz, Tauc-Lorentz, Gaussian, CPPB and
// Cody-Lorentz rows. Reported: the time per wavelength.
#include <benchmark/benchmark.h>

#include "model/optics/calc_context.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/layer_eval_state.h"

namespace {

constexpr int kWavelengths = 100;

void Fill(GenOscLayer& l, int n) {
  const int types[5] = {0, 7, 2, 10, 26};
  l.count = n;
  for (int r = 1; r <= n; ++r) {
    GenOscRow& row = l.rows[r];
    row.type = types[(r - 1) % 5];
    l.GenOsc_SetOscDefaults(row);
    row.parms[1] += 0.01 * r;  // distinct positions
  }
}

void BM_GenOscEpsilon(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  const int n = static_cast<int>(state.range(0));
  const bool memo = state.range(1) != 0;
  GenOscLayer layer;
  Fill(layer, n);
  if (memo) {
    layer.AllocWvlCache(kWavelengths);
  } else {
    layer.FreeWvlCache();
  }
  double wvl[kWavelengths];
  for (int i = 0; i < kWavelengths; ++i) wvl[i] = 2000.0 + 80.0 * i;
  int pass = 0;
  for (auto _ : state) {
    // One parameter step of one oscillator.
    GenOscRow& varied = layer.rows[1 + pass % n];
    varied.parms[0] *= (pass & 1) ? 1.0 / 1.0001 : 1.0001;
    ++pass;
    for (int i = 0; i < kWavelengths; ++i) {
      CalcCx().CurrentWvlIndex() = i;
      Complex e;
      layer.GetEpsilon(TheCalcContext, &e, wvl[i]);
      benchmark::DoNotOptimize(e);
    }
  }
  // Time per wavelength (shown with its unit, e.g. "560ns").
  state.counters["per_wvl"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWavelengths,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  LayerEvalState_ResetForTests();
}
BENCHMARK(BM_GenOscEpsilon)
    ->ArgNames({"oscillators", "memo"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({100, 0})
    ->Args({100, 1});

}  // namespace

BENCHMARK_MAIN();
