// The effective-medium rules and the B-spline layer at one wavelength: what a
// mixed or spline material costs per point and fit iteration. Each round
// takes the next of 64 photon energies between 0.5 and 6.8 eV.
#include <benchmark/benchmark.h>

#include "model/optics/calc_context.h"
#include "layers/dispersion/bspline_layers.h"
#include "layers/dispersion/ema_mix.h"

namespace {

constexpr int kEnergies = 64;

double EnergyAt(int i) { return 0.5 + 0.1 * (i & (kEnergies - 1)); }

// A silicon-like dielectric function of the energy, cheap to form.
Complex HostAt(double e) { return {12.0 + 2.0 * e, 0.5 * e * e}; }

void BM_EmaMixTwoPhase(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const double e = EnergyAt(i++);
    Complex v = EmaMix(HostAt(e), {1.0, 0.0}, 0.5, 0.5, 1.0 / 3.0);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EmaMixTwoPhase);

void BM_EmaBruggemanThreePhase(benchmark::State& state) {
  EmaMixSettings s;
  s.fractionPercent2 = 30.0;
  s.fractionPercent3 = 20.0;
  int i = 0;
  for (auto _ : state) {
    const double e = EnergyAt(i++);
    Complex v = EmaLayer_MixThree(s, HostAt(e), {2.1, 0.0}, {1.0, 0.0}, 1.0 / 3.0);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EmaBruggemanThreePhase);

// A spline of `knots` knots, plain or Kramers-Kronig.
void BM_BSplineEv(benchmark::State& state) {
  BSplineEvLayer layer;
  layer.knots.clear();
  const int n = static_cast<int>(state.range(0));
  for (int k = 0; k < n; ++k) {
    const double t = 0.3 + 7.0 * k / (n - 1);
    layer.knots.push_back(SplineKnot{12400.0 / t, t, 1.0 + 0.1 * k, 0.5 + 0.05 * k});
  }
  layer.NormalizeKnots();
  layer.kkMode = static_cast<int>(state.range(1));
  int i = 0;
  for (auto _ : state) {
    const double e = EnergyAt(i++);
    Complex v;
    layer.GetEpsilon(TheCalcContext, &v, 12400.0 / e);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BSplineEv)->Args({20, 0})->Args({20, 1})->Args({80, 1});

}  // namespace

BENCHMARK_MAIN();
