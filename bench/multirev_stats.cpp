// The noise test's statistics of a series of 200 UV1024 measurements on the
// multi-revolution path (13 blocks of 1029 readings each): FCProcessAll
// (every row converted again, normalised by its DC, as magnitude and
// phase) and the spreads about the drift line, the decorrelated spreads and
// the rev correlations of the raw readings. The target is 2 s on one core
// against the 86 s the series takes to acquire (10 revolutions each at
// 23.36 revolutions a second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hardware/multichannel/diagnostics/multirev_stats.h"
#include "hardware/multichannel/tqq/tqq_multirev.h"

namespace {

constexpr int kStatsBenchAct = 1029, kStatsBenchBlocks = 13, kStatsBenchMeas = 200;

// A record of 200 measurements of a modulated signal with a little
// variation from row to row and a wheel reference of 26 edges around an
// index gap.
multirev_Class& StatsBenchRecord() {
  static multirev_Class m;
  if (m.allocated != 0) return m;
  m.nmeasMax = kStatsBenchMeas;
  m.MultiRev_Setup(kStatsBenchBlocks, kStatsBenchAct, 1, 13);
  m.nmeas = kStatsBenchMeas;
  m.nrevs = 10;
  const int n = m.N();
  for (int k = 0; k < kStatsBenchMeas; ++k) {
    double* raw = m.Row(m.rawRows, k);
    double* var = m.Row(m.varRows, k);
    double* ref = m.Row(m.refRows, k);
    for (int i = 0; i < n; ++i) {
      const double theta = 2 * M_PI * i / n;
      raw[i] = 2000 + 800 * std::cos(2 * theta + 0.3) + 300 * std::sin(4 * theta) +
               std::sin(1.7 * i + 0.37 * k);
      var[i] = 1;
      const double deg = 360.0 * i / n;
      ref[i] = deg < 24 ? 1.0 : (static_cast<int>((deg - 24) / 13) % 2 == 0 ? 0.0 : 1.0);
    }
  }
  return m;
}

void BM_MultiRevSeriesStatistics(benchmark::State& state) {
  multirev_Class& m = StatsBenchRecord();
  MultiRevStats s;
  for (auto _ : state) {
    FCProcessAll(m, s, 2, 1, 0);
    MultiRev_StdRaw(m, s, 0);
    MultiRev_DecorrRaw(m, s);
    MultiRev_CorrRevRaw(m, s);
    benchmark::DoNotOptimize(s.outA[0].data());
  }
}
BENCHMARK(BM_MultiRevSeriesStatistics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
