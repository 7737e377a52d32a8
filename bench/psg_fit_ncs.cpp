// The reduction of one measured point (fitNCS): one sub-measurement at the
// polarizer's 45 degrees, and the two of a point with zone averaging
// (+45 and -45), each reduced to N and C, then Psi and Delta with their
// error bars. The target is below 100 microseconds for the point; the
// counter allocs_per_point counts the heap allocations of a reduction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/alloc_counter.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"

namespace {

constexpr double kDeg = 3.141592653589793238462643383279502884 / 180.0;

// A point of Psi 33, Delta 118 at the given polarizer azimuths, as the
// ideal rotating analyzer measures it.
std::unique_ptr<PSG_Class> Point(std::initializer_list<double> azimuths) {
  auto g = std::make_unique<PSG_Class>();
  g->Equalisation.Attn[0] = 1.0;
  const double n = std::cos(66 * kDeg), c = std::sin(66 * kDeg) * std::cos(118 * kDeg);
  int i = 0;
  for (double p : azimuths) {
    CalPoint& r = g->CalPoints[static_cast<std::size_t>(i++)];
    const double c2 = std::cos(2 * p * kDeg), s2 = std::sin(2 * p * kDeg);
    r.pol = p, r.ang = 70, r.wvl = 5000, r.Detector = 0, r.Slot = 0;
    r.AlphaMeas = (c2 - n) / (1 - n * c2) + 1e-4;
    r.BetaMeas = c * s2 / (1 - n * c2) - 1e-4;
    r.dAlpha = r.dBeta = 0.001;
  }
  g->PointCount = i;
  return g;
}

void Reduce(benchmark::State& state, std::unique_ptr<PSG_Class> g) {
  g->fitNCS(0);  // the fitter's work space sized once
  const long before = g_allocations.load();
  for (auto _ : state) {
    g->fitNCS(0);
    benchmark::DoNotOptimize(PsgPointResult.psi);
  }
  state.counters["allocs_per_point"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  if (PsgPointResult.measured == 0) state.SkipWithError("the point was not reduced");
}

void BM_FitNcsOneSubMeasurement(benchmark::State& state) { Reduce(state, Point({45.0})); }
void BM_FitNcsTwoZones(benchmark::State& state) { Reduce(state, Point({45.0, -45.0})); }

}  // namespace

BENCHMARK(BM_FitNcsOneSubMeasurement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitNcsTwoZones)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
