// The per-point conversions of the merit: measured points into the fit
// representation with their weights, calculated pairs after them, for the
// plain Psi/Delta weighting and the N, C, S form.
#include <benchmark/benchmark.h>

#include <vector>

#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_represent.h"

namespace {

// Times 1000 point conversions per pass in each direction, with the weighting code taken from the
// benchmark argument. The measured side builds its points once and converts a working copy that is
// restored between passes. The calculated side builds each pair as it goes, from the same ramps of
// 20 + 0.001 i and 100 + 0.01 i. Both report their rate per point through the item count.
std::vector<DataPoint> Points(int n) {
  std::vector<DataPoint> pts(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    DataPoint& p = pts[static_cast<std::size_t>(i)];
    p.type = 0;  // Psi and Delta
    p.wvl = 3000.0f + i;
    p.angle = 70.0f;
    p.value1 = 20.0f + 0.001f * i;
    p.value2 = 100.0f + 0.01f * i;
    p.sigma1 = 0.01f;
    p.sigma2 = 0.05f;
  }
  return pts;
}

void BM_DataToFitRep(benchmark::State& state) {
  DataTypes_Init(1);
  FitRepresentSettings rep;
  rep.weighting = static_cast<int>(state.range(0));
  const std::vector<DataPoint> source = Points(1000);
  std::vector<DataPoint> work = source;
  for (auto _ : state) {
    double w1, w2, w3;
    int count = 0;
    for (DataPoint& p : work) count += DataToFitRep(rep, &p, &w1, &w2, &w3);
    benchmark::DoNotOptimize(count);
    // Each point is handed over by pointer, so the working copy is refreshed here, off the clock,
    // and every pass starts from the same input.
    state.PauseTiming();
    work = source;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_CalcToDataRep(benchmark::State& state) {
  DataTypes_Init(1);
  FitRepresentSettings rep;
  rep.weighting = static_cast<int>(state.range(0));
  const float angle = 70.0f;
  const double ref = 100.0;
  for (auto _ : state) {
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) {
      double pair[2] = {20.0 + 0.001 * i, 100.0 + 0.01 * i};
      double third = 0.0;
      CalcToDataRep(rep, pair, &third, 0, &angle, &ref);
      // Summing all three outputs keeps every conversion's result in use.
      sum += pair[0] + pair[1] + third;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_DataToFitRep)->Arg(0)->Arg(18)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcToDataRep)->Arg(1)->Arg(18)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
