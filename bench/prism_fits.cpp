// The prism refractometer's two fits: the peak fit of one 100-point
// detector-arm sweep and the deviation fit over 101 stage angles. Their
// time is set against the readings they follow: at the demonstration
// instrument's rate one 5-revolution reading takes about 0.35 s, so one
// sweep's readings take about 35 s and a deviation curve of 101 sweeps
// about an hour; both fits should stay far below one reading (targets:
// 20 ms for the peak fit, 200 ms for the deviation fit). The refit of one
// wavelength's index measurement (Measure N on its stored points: the scan
// list, the deviation fit, the tables of the log) stands against the
// readings of its sweeps, about seven of 51 readings, some two minutes:
// target 200 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "hardware/mono/mono.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/prism/prism_fitter.h"
#include "platform/message_box.h"

namespace {

// A flat-topped beam off the sweep's points with a fixed ripple in place of
// noise, so that every run fits the same numbers.
void PrismBenchSweep(BF_Fitter& f) {
  f.BF_Allocate(100, 2);
  f.bf_nx = 100, f.bf_ny = 1, f.slots = 1;
  f.bf_n[0] = 100;
  for (int j = 0; j < 100; ++j) {
    const auto u = static_cast<std::size_t>(j);
    const double x = 37.5 + 0.025 * j;
    const double g = std::min(1.0, 1.2 * std::exp(-std::pow((x - 38.7371) / 0.5, 2)));
    f.x[u] = f.xAxis[u] = x;
    f.z[u] = f.ZZ(j, 0) = 0.8 * g * (1 + 0.01 * std::sin(7.0 * j));
  }
}

void BM_PrismPeakFit100(benchmark::State& state) {
  BF_Fitter f;
  PrismBenchSweep(f);
  const std::vector<double> z = f.z;
  for (auto _ : state) {
    // The fit replaces the working slot's points by its own: put them back.
    f.z = z;
    const int r = f.BF_FitData(0, 1, 0, 99, 0, 0, 0.4, 0.1, 1.0, 0.1);
    benchmark::DoNotOptimize(r);
    if (r != kBfFitOk) state.SkipWithError("the fit did not converge");
  }
}
BENCHMARK(BM_PrismPeakFit100)->Unit(benchmark::kMillisecond);

void BM_PrismDeviationFit101(benchmark::State& state) {
  prismfitter truth;
  truth.off = 0.37;
  prismfitter f;
  f.prismfitter_Allocate(101);
  for (int i = 0; i < 101; ++i) {
    PfPoint& p = f.pf_data[static_cast<std::size_t>(i)];
    p.status = 0;
    p.stageAngle = 66.8 + 0.1 * i;
    p.deviation = truth.prismfitter_Deviation(p.stageAngle) + 0.001 * std::sin(3.0 * i);
    p.deviationError = 0.0025;
    p.peak = 1.0;
  }
  f.pf_datanum = f.nfit = 101;
  for (auto _ : state) {
    f.n = 1.7;
    const double m = f.prismfitter_fit01();
    benchmark::DoNotOptimize(m);
    if (std::fabs(f.n - 1.5) > 1e-3) state.SkipWithError("the fit did not find the index");
  }
}
BENCHMARK(BM_PrismDeviationFit101)->Unit(benchmark::kMillisecond);

// One calibrated wavelength with seven stored deviations around its
// minimum, refitted as Measure N does with Ctrl+Alt+Shift in test mode.
void BM_PrismRefitN(benchmark::State& state) {
  platform::SetBoxResponder(
      [](const platform::BoxRequest& box) { return platform::DefaultBoxAnswer(box.flags); });
  // A monochromator whose one grating holds the wavelength: the scan list
  // of the refit assigns it (nothing is moved).
  Mono_Class mono;
  mono.nGratings = 1;
  mono.GratingSwitch[0][0] = 2000, mono.GratingSwitch[0][1] = 20000;
  Mono_Class* keptMono = CurMono;
  CurMono = &mono;
  PrismDeviation_Class& p = PrismExperiment();
  p.detarm = 0;
  p.PrismFitterSlots(1);
  auto f = std::make_unique<prismfitter>();
  prismfitter truth;
  truth.off = 0.37;
  f->wavelength = 5000;
  f->prismfitter_Allocate(11);
  for (int i = 0; i < 7; ++i) {
    PfPoint& q = f->pf_data[static_cast<std::size_t>(i)];
    q.status = 0;
    q.stageAngle = 68.8 + 0.5 * i;
    q.deviation = truth.prismfitter_Deviation(q.stageAngle) + 0.0005 * std::sin(3.0 * i);
    q.deviationError = 0.001;
    q.peak = 1.0;
  }
  f->pf_datanum = f->nfit = 7;
  f->nAnalysisStart = 1.5;
  p.PrismEntryInsert(std::move(f), nullptr);
  for (auto _ : state) {
    const int r = p.PrismMeasureN(1);
    benchmark::DoNotOptimize(r);
    if (r != 0 || p.list[0].status != 2) {
      state.SkipWithError("the refit did not measure the wavelength");
      break;
    }
  }
  p.list.clear();
  p.entryCount = 0;
  CurMono = keptMono;
  platform::SetBoxResponder(nullptr);
}
BENCHMARK(BM_PrismRefitN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
