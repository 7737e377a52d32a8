// The line-shape kernels, one oscillator at one photon energy: what each
// oscillator of a dispersion layer costs per wavelength and fit iteration.
// Each round takes the next of 64 energies between 0.5 and 6.8 eV, so that
// every branch of a kernel (below and above its edge, near and far from its
// resonance) is in the mean.
#include <benchmark/benchmark.h>

#include "layers/dispersion/band_edge_line_shapes.h"
#include "layers/dispersion/line_shapes.h"
#include "layers/dispersion/psemi_line_shape.h"

namespace {

constexpr int kEnergies = 64;

// The mask wraps the index and works as a remainder only while kEnergies is a power of two: i = 63
// gives 6.8 and i = 64 gives 0.5 again.
double EnergyAt(int i) { return 0.5 + 0.1 * (i & (kEnergies - 1)); }

// The kernel comes in as a template parameter, so each lambda has its own instance of the loop and
// the compiler can inline it without a call through a pointer.
template <class Fn>
void Run(benchmark::State& state, Fn fn) {
  int i = 0;
  for (auto _ : state) {
    double e = EnergyAt(i++);
    // Makes the energy opaque to the compiler, which could otherwise work out parts of the kernel
    // ahead of the call.
    benchmark::DoNotOptimize(e);
    Complex v = fn(e);
    // Uses the result, so that the kernel's evaluation cannot be dropped as dead code.
    benchmark::DoNotOptimize(v);
  }
}

void BM_ComplexFaddeevaSeries(benchmark::State& state) {
  // The real part runs from -3.72 to 3.84, through the region around the origin.
  Run(state, [](double e) { return ComplexFaddeeva({(e - 3.6) * 1.2, 0.4}); });
}
BENCHMARK(BM_ComplexFaddeevaSeries);

void BM_ComplexFaddeevaRational(benchmark::State& state) {
  // The real part runs from 4.5 to 10.8, beyond the largest value of the series benchmark, so the
  // two ranges do not overlap.
  Run(state, [](double e) { return ComplexFaddeeva({4.0 + e, 0.4}); });
}
BENCHMARK(BM_ComplexFaddeevaRational);

void BM_TaucLorentz(benchmark::State& state) {
  Run(state, [](double e) { return TaucLorentz(e, 100, 3.6, 2.5, 1.2); });
}
BENCHMARK(BM_TaucLorentz);

void BM_GaussianLineShape(benchmark::State& state) {
  // The argument runs from -12 to 13.2 and passes zero at 3.5 eV, so both the centre and the far
  // tails on either side count in the mean.
  Run(state, [](double e) { return GaussianLineShape((e - 3.5) * 4.0); });
}
BENCHMARK(BM_GaussianLineShape);

void BM_GaussLorentzLineShape(benchmark::State& state) {
  Run(state, [](double e) { return GaussLorentzLineShape(e, 2, 3, 0.3, 0.5, nullptr, nullptr); });
}
BENCHMARK(BM_GaussLorentzLineShape);

void BM_GladLineShape(benchmark::State& state) {
  Run(state, [](double e) { return GladLineShape(e, 1.5, 3, 0.3, 0, 1, 0.2); });
}
BENCHMARK(BM_GladLineShape);

void BM_CppbLineShape(benchmark::State& state) {
  Run(state, [](double e) { return CppbLineShape(e, 1, 3.3, 0.1, 30, 0.5); });
}
BENCHMARK(BM_CppbLineShape);

void BM_ToloLineShape(benchmark::State& state) {
  Run(state, [](double e) { return ToloLineShape(e, 1, 0.06, 0.07, 0.001, 0.002); });
}
BENCHMARK(BM_ToloLineShape);

void BM_Cpm0LineShape(benchmark::State& state) {
  Run(state, [](double e) { return Cpm0LineShape(e, 1, 3.5, 0.1); });
}
BENCHMARK(BM_Cpm0LineShape);

void BM_Cpm1LineShape(benchmark::State& state) {
  Run(state, [](double e) { return Cpm1LineShape(e, 1, 3.5, 0.1); });
}
BENCHMARK(BM_Cpm1LineShape);

void BM_DrudeRhoTau(benchmark::State& state) {
  Run(state, [](double e) { return DrudeRhoTau(e, 1e-3, 10); });
}
BENCHMARK(BM_DrudeRhoTau);

void BM_LorentzLBLineShape(benchmark::State& state) {
  Run(state, [](double e) { return LorentzLBLineShape(e, 1, 0.1, 2, 3); });
}
BENCHMARK(BM_LorentzLBLineShape);

void BM_LorentzPBLineShape(benchmark::State& state) {
  Run(state, [](double e) { return LorentzPBLineShape(e, 1, 0.1, 2, 3); });
}
BENCHMARK(BM_LorentzPBLineShape);

void BM_PSemiLineShape(benchmark::State& state) {
  // Keep the parameters after the energy equal to those of the timed call, so that the tables
  // built here are the ones it needs and their construction stays out of the time.
  PSemiLineShape(3.0, 2, 2.8, 3.4, 4.2, 50, 0, 0.5, 0.5, 0, 0.6, 0.4, 0.5);  // tables built
  Run(state, [](double e) {
    return PSemiLineShape(e, 2, 2.8, 3.4, 4.2, 50, 0, 0.5, 0.5, 0, 0.6, 0.4, 0.5);
  });
}
BENCHMARK(BM_PSemiLineShape);

void BM_TaucLorentzNLineShape(benchmark::State& state) {
  Run(state, [](double e) { return TaucLorentzNLineShape(e, 80, 3.5, 2, 1.5, 3); });
}
BENCHMARK(BM_TaucLorentzNLineShape);

void BM_CodyLorentzLineShape(benchmark::State& state) {
  Run(state, [](double e) { return CodyLorentzLineShape(e, 60, 3.4, 2, 1.6, 1, 0.3, 0.05); });
}
BENCHMARK(BM_CodyLorentzLineShape);

void BM_TanguyLineShape(benchmark::State& state) {
  Run(state, [](double e) { return TanguyLineShape(e, 1, 1.5, 0.02, 0.01, 5); });
}
BENCHMARK(BM_TanguyLineShape);

void BM_Holden0LineShape(benchmark::State& state) {
  Run(state, [](double e) { return Holden0LineShape(e, 1, 1.5, 0.02, 0.01, 0.01, 3); });
}
BENCHMARK(BM_Holden0LineShape);

void BM_ComplexDigamma(benchmark::State& state) {
  // The real part runs from -1.5 to 4.8, on both sides of zero. The digamma function has its poles
  // at 0, -1, -2 and so on, and the imaginary part of 0.3 keeps the argument off them.
  Run(state, [](double e) { return ComplexDigamma({e - 2.0, 0.3}); });
}
BENCHMARK(BM_ComplexDigamma);

void BM_ExpIntegralEi(benchmark::State& state) {
  // The argument runs from 2 to 27.2, clear of the function's singularity at 0. The real result is
  // wrapped because Run stores what a kernel returns in a Complex.
  Run(state, [](double e) { return Complex{ExpIntegralEi(e * 4.0), 0.0}; });
}
BENCHMARK(BM_ExpIntegralEi);

}  // namespace

BENCHMARK_MAIN();
