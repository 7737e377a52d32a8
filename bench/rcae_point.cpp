// The rotating-compensator generator's work per point against the buffer
// rate of the demo timing (1200 samples at 14.88 buffers a second, 67.2 ms
// a buffer, reported as the counter buffer_ms): the Fourier coefficients
// of one averaged buffer at every harmonic the variant keeps, and the
// reduction of one point through the harmonic train model with three
// plates and their secondary beams over six fitted sidebands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hardware/psg/rcae/psg_rcae.h"

namespace {

constexpr double kRcaeBenchBufferMs = 67.2;

void BM_RcaeBufferCoefficients(benchmark::State& state) {
  std::vector<double> x(1200);
  for (std::size_t m = 0; m < x.size(); ++m) {
    const double u = 2 * 3.14159265358979323846 * static_cast<double>(m) / 1200;
    x[m] = (1 + std::cos(18 * u)) * (1 + 0.3 * std::cos(2 * u) + 0.1 * std::sin(6 * u));
  }
  std::vector<Complex> out;
  for (auto _ : state) {
    PSGRCAE_Class::RcaeBufferCoefficients(x, 200, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["buffer_ms"] = kRcaeBenchBufferMs;
}
BENCHMARK(BM_RcaeBufferCoefficients);

void BM_RcaePointReduce(benchmark::State& state) {
  static PSGRCAE_Class g;
  g.Timing.blade_per_buf = 18;
  g.Timing.comp_per_buf = 3;
  g.Timing.anl_per_buf = 1;
  g.Timing.nscan = 1200;
  g.Timing.sideband = 1;
  g.Timing.fbuf = 14.88;
  g.RcaeTimingNumbers();
  g.rcae.modelbeampattern = 1;
  const double plates[3][2] = {{95, 10}, {37, 52}, {121, -18}};
  for (int n = 0; n < 3; ++n) {
    g.rcae.ret[n].type = 999;
    g.rcae.ret[n].retardation = plates[n][0];
    g.rcae.ret[n].azimuth = plates[n][1];
  }
  g.rcaeMode = 41;
  g.RcaeHarmonicsSetup();
  // A reading made by the model itself at a known sample.
  g.Prep(0, 6328);
  std::vector<RMat4> beams;
  std::vector<double> weights;
  g.RcaeCompensatorBeams(0, 6328, beams, weights);
  const RMat4 sample = RMat4Set(1, -0.5, 0, 0, -0.5, 1, 0, 0, 0, 0, 0.6, 0.6, 0, 0, -0.6, 0.6);
  std::vector<Complex> reading;
  g.RcaeTrainCoefficients(30, beams, weights, sample, reading);
  PSGRCAE_Class::PointReduction r;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.RcaePointReduce(30, 6328, reading, r));
  }
  state.counters["buffer_ms"] = kRcaeBenchBufferMs;
}
BENCHMARK(BM_RcaePointReduce);

// The fitter's evaluation of one calibration point (rcae mode 41, the six
// sidebands of the demo timing, one plate with its secondary beam): the
// point's train into the model coefficients and its twelve channels, as
// each merit and derivative of the system calibration asks for it.
void BM_RcaeEvalPoint(benchmark::State& state) {
  static PSGRCAE_Class g;
  g.Timing.blade_per_buf = 18;
  g.Timing.comp_per_buf = 3;
  g.Timing.anl_per_buf = 1;
  g.Timing.nscan = 1200;
  g.Timing.sideband = 1;
  g.Timing.fbuf = 14.88;
  g.RcaeTimingNumbers();
  g.rcae.modelbeampattern = 1;
  g.rcae.ret[0].type = 999;
  g.rcae.ret[0].retardation = 95;
  g.rcaeMode = 41;
  g.RcaeHarmonicsSetup();
  g.PSGCalc_AllocStorage(3, 1);
  CalPoint p;
  p.pol = 30;
  p.wvl = 6328;
  g.CalPoints[0] = p;
  g.PointCount = 1;
  g.Sample.SlotPsi[0] = 41;
  g.Sample.SlotDelta[0] = 80;
  std::vector<Complex> reading(64, Complex{0.1, 0.05});
  g.AddDataMainRCAE_StoreFCs(0, reading);
  const int n = g.LoadPoint(0);
  for (auto _ : state) {
    g.EvalPoint(0);
    benchmark::DoNotOptimize(g.channels[static_cast<std::size_t>(n - 1)].model);
  }
  state.counters["channels"] = n;
}
BENCHMARK(BM_RcaeEvalPoint);

}  // namespace

BENCHMARK_MAIN();
