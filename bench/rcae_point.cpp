// The rotating-compensator generator's work per point against the buffer
// rate of the demo timing (1200 samples at 14.88 buffers a second, 67.2 ms
// a buffer, reported as the counter buffer_ms): the Fourier coefficients
// of one averaged buffer at every harmonic the variant keeps, and the
// reduction of one point through the harmonic train model with three
// plates and their secondary beams over six fitted sidebands; the system
// calibration of one detector and slot on 30 stored points against the
// time the pattern's measurements take. allocs_per_point counts the heap
// allocations of one evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "bench/alloc_counter.h"
#include "hardware/link/link_state.h"
#include "hardware/psg/rcae/psg_rcae.h"

namespace {

#include "tests/hardware/psg/rcae/fixtures/rcae_calset_reference.inc"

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

// The demo timing: 18 blades, 3 compensator turns and 1 analyzer turn a
// buffer of 1200 samples, with sidebands.
void DemoTiming(PSGRCAE_Class& g) {
  g.Timing.blade_per_buf = 18;
  g.Timing.comp_per_buf = 3;
  g.Timing.anl_per_buf = 1;
  g.Timing.nscan = 1200;
  g.Timing.sideband = 1;
  g.Timing.fbuf = 14.88;
  g.RcaeTimingNumbers();
}

void BM_RcaePointReduce(benchmark::State& state) {
  static PSGRCAE_Class g;
  DemoTiming(g);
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
  DemoTiming(g);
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
  g.EvalPoint(0);  // the work space sized once
  const long before = g_allocations.load();
  for (auto _ : state) {
    g.EvalPoint(0);
    benchmark::DoNotOptimize(g.channels[static_cast<std::size_t>(n - 1)].model);
  }
  state.counters["allocs_per_point"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["channels"] = n;
}
BENCHMARK(BM_RcaeEvalPoint);

// The system calibration (FCalV of the variant, type 1, rcae mode 1, every
// stage) of detector 0 and slot 0 on 30 stored points, no acquisition: the
// readings of the independent script's nine polarizer azimuths, taken in
// turn, fitted from the nominal Cs, As, Psi and Delta. Beside it the time
// the pattern's 30 measurements take at the demo's buffer rate: at 1
// revolution a point (pattern_ms_1rev) and at the fine calibration's 30
// (pattern_ms_30rev).
void BM_RcaeSystemCal(benchmark::State& state) {
  constexpr int kPoints = 30;
  constexpr int kScript = static_cast<int>(std::size(kCalSetPoints));
  static PSGRCAE_Class g;
  g.rcaeMode = 1;
  g.Timing.blade_per_buf = kCalSetTiming[0];
  g.Timing.comp_per_buf = kCalSetTiming[1];
  g.Timing.anl_per_buf = kCalSetTiming[2];
  g.Timing.nscan = 1200;
  g.Timing.sideband = 1;
  g.RcaeTimingNumbers();
  g.rcae.npts = 1200;
  g.rcae.modelbeampattern = 1;
  g.rcae.ret[0].type = 999;
  g.rcae.ret[0].retardation = kCalSetPlate[0];
  g.rcae.ret[0].azimuth = kCalSetPlate[1];
  g.chopperHarmonic = kCalSetTiming[0];
  g.fittedList.assign(std::begin(kCalSetFitted), std::end(kCalSetFitted));
  g.PSGCalc_AllocStorage(kPoints + 2, 1);
  g.SavedCount = 0;
  for (int k = 0; k < kPoints; ++k) {
    const int j = k % kScript;
    CalPoint p;
    p.pol = kCalSetPoints[j][0];
    p.wvl = kCalSetWvl;
    p.ang = 70;
    p.Index = k;
    g.SavedCalPoints[static_cast<std::size_t>(g.SavedCount++)] = p;
    std::vector<Complex> reading;
    for (const auto& z : kCalSetCoeffs[j]) reading.push_back({z[0], z[1]});
    g.AddDataMainRCAE_StoreFCs(k, reading);
  }
  HardInitRampCntCalib = HardInitRampCnt.load();
  for (auto _ : state) {
    g.CalWorkingSelect([](const CalPoint&) { return true; });
    g.Polarizer.ps = kCalSetTruth[3];
    g.rcae.Cs = g.Analyzer.As[0] = 0;
    g.Sample.SlotPsi[0] = 45;
    g.Sample.SlotDelta[0] = 90;
    benchmark::DoNotOptimize(g.FCalV(1, 0, 0));
  }
  state.counters["points"] = kPoints;
  state.counters["pattern_ms_1rev"] = kPoints * kRcaeBenchBufferMs;
  state.counters["pattern_ms_30rev"] = kPoints * 30 * kRcaeBenchBufferMs;
}
BENCHMARK(BM_RcaeSystemCal)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
