// The classic dispersion layers as a fit evaluates them: a pass over 200
// wavelengths (one per cache index) after a change of one parameter. The
// Cauchy layer with its exponential cache (only a Cauchy term changes) and
// without it; the PSEMI layer with four critical points when one amplitude
// changes, with and without its cache; the Kramers-Kronig layer over a
// Lorentz material at the default range and step.
#include <benchmark/benchmark.h>

#include "model/optics/calc_context.h"
#include "layers/dispersion/cauchy_layer.h"
#include "layers/dispersion/kkmat_layer.h"
#include "layers/dispersion/osc_layer.h"
#include "layers/dispersion/psemi_layer.h"
#include "model/optics/layer_eval_state.h"

namespace {

constexpr int kWvls = 200;

double Wvl(int i) { return 3000.0 + 30.0 * i; }

void BM_CauchyPass(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  CauchyLayer layer;
  layer.kAmp = 0.01;
  if (state.range(0) != 0) layer.AllocWvlCache(kWvls); else layer.FreeWvlCache();
  Complex n{};
  for (auto _ : state) {
    layer.A += 1e-9;
    for (int i = 0; i < kWvls; ++i) {
      CalcCx().CurrentWvlIndex() = i;
      benchmark::DoNotOptimize(layer.GetN(TheCalcContext, &n, Wvl(i)));
    }
  }
  CalcCx().CurrentWvlIndex() = 0;
  state.SetItemsProcessed(state.iterations() * kWvls);
}
BENCHMARK(BM_CauchyPass)->Arg(0)->Arg(1);

void BM_PSemiPass(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  PSemiLayer layer;
  for (int e : {5, 6, 7, 8}) layer.Enabled[e] = 1;
  if (state.range(0) != 0) layer.AllocWvlCache(kWvls); else layer.FreeWvlCache();
  Complex eps{};
  for (auto _ : state) {
    layer.Am[6] += 1e-9;
    for (int i = 0; i < kWvls; ++i) {
      CalcCx().CurrentWvlIndex() = i;
      benchmark::DoNotOptimize(layer.GetEpsilon(TheCalcContext, &eps, Wvl(i)));
    }
  }
  CalcCx().CurrentWvlIndex() = 0;
  state.SetItemsProcessed(state.iterations() * kWvls);
}
BENCHMARK(BM_PSemiPass)->Arg(0)->Arg(1);

void BM_KkPoint(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  KkMatLayer layer;
  layer.SetMaterial(new OscLayer());
  Complex eps{};
  double w = 3200.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(layer.GetEpsilon(TheCalcContext, &eps, w));
    w = w < 6000.0 ? w + 10.0 : 3200.0;
  }
}
BENCHMARK(BM_KkPoint);

}  // namespace

BENCHMARK_MAIN();
