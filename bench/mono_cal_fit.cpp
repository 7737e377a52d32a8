// The monochromator calibration's peak-surface fit on the measurement
// test's 19 x 19 grid: the work between the grid's last reading and the
// result (one node's 5-revolution reading takes about 0.35 s, so the fit
// should stay well under the time of a few readings; target 20 ms).
#include <benchmark/benchmark.h>

#include <cmath>

#include "hardware/mono/cal/mono_cal.h"

namespace {

// A flat-topped peak off the grid's nodes with a fixed ripple in place of
// noise, so that every run fits the same numbers.
void McBenchGrid(MonoCalDlg_Class& d) {
  d.MC_MapAlloc(19, 19);
  d.map.cols = d.map.rows = 19;
  for (int i = 0; i < 19; ++i) {
    d.map.colValues[static_cast<std::size_t>(i)] = -0.045 + 0.005 * i;
    d.map.rowValues[static_cast<std::size_t>(i)] = -0.045 + 0.005 * i;
  }
  for (int i = 0; i < 19; ++i)
    for (int j = 0; j < 19; ++j) {
      const double x = d.map.colValues[static_cast<std::size_t>(i)] - 0.0073;
      const double y = d.map.rowValues[static_cast<std::size_t>(j)] + 0.0041;
      const double gx = std::min(1.0, 1.1 * std::exp(-(x / 0.028) * (x / 0.028)));
      const double gy = std::min(1.0, 1.1 * std::exp(-(y / 0.033) * (y / 0.033)));
      d.map.Z(i, j) = 0.8 * gx * gy * (1 + 0.01 * std::sin(7.0 * i + 3.0 * j));
    }
}

void BM_MonoCalFitData19x19(benchmark::State& state) {
  MonoCalDlg_Class d;
  McBenchGrid(d);
  for (auto _ : state) {
    const int r = d.MC_FITDATA(0, 1, 0, 18, 0, 18, 0.02, 100000, 1.4, 100000);
    benchmark::DoNotOptimize(r);
    if (r != kMcFitOk) state.SkipWithError("the fit did not converge");
  }
}
BENCHMARK(BM_MonoCalFitData19x19)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
