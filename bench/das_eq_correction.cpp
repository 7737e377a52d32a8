// The simulator set's equalisation of one buffer's harmonics (its A/D and
// detector factors at every harmonic of a raw point): with the DC level and
// full scale of the last buffer the kept knot tables are only interpolated;
// a new DC level rebuilds them. Target: under 2 us per buffer, at about 15
// revolutions a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "hardware/acquisition/das_eq_func.h"
#include "hardware/acquisition/raw_point.h"
#include "hardware/psg/psg_measure.h"

namespace {

// Knots at every harmonic of 14.88 Hz up to 40, on the A/D channel and the
// detector element, as a filter analysis would give them.
DasEqFuncGroupSet DasEqBenchSet() {
  DasEqFuncGroupSet set;
  set.configured = 1;
  set.adChannels.resize(4);
  set.detectors.assign(6, std::vector<DasEqFuncGroup>(8));
  std::vector<DasEqFuncModel> fs(40);
  for (int k = 0; k < 40; ++k) {
    fs[k].frequency = (k + 1) * 312.5 / 21;
    fs[k].Mag1 = 0.001 * k, fs[k].Mag2 = 0.01, fs[k].As1 = 0.05 * k, fs[k].As2 = 0.1;
  }
  set.adChannels[0].functions = fs;
  set.detectors[0][0].functions = fs;
  return set;
}

RawPoint DasEqBenchPoint() {
  RawPoint p;
  p.fbuf = 312.5 / 21;
  p.gains.gain = 10;
  p.fcWork = {FcEntry{18, 0.3, 0.4, 1, 0}, FcEntry{20, 0, 0, 0.3, -0.2},
              FcEntry{16, 0, 0, 0.01, 0.02}, FcEntry{36, 0, 0, 0.001, 0.002}};
  p.fcCor = p.fcWork;
  return p;
}

void BM_DasEqCorrectionCacheHit(benchmark::State& state) {
  DasEqFuncGroupSet set = DasEqBenchSet();
  RawPoint p = DasEqBenchPoint();
  for (auto _ : state) {
    SimDasEqApply(1, p, set);
    benchmark::DoNotOptimize(p.fcWork[1].alpha);
  }
}
BENCHMARK(BM_DasEqCorrectionCacheHit);

void BM_DasEqCorrectionNewLevel(benchmark::State& state) {
  DasEqFuncGroupSet set = DasEqBenchSet();
  RawPoint p = DasEqBenchPoint();
  double level = 0.3;
  for (auto _ : state) {
    level = level > 0.5 ? 0.3 : level + 1e-6;  // a new DC level: the tables rebuilt
    p.fcWork[0].A = level;
    SimDasEqApply(1, p, set);
    benchmark::DoNotOptimize(p.fcWork[1].alpha);
  }
}
BENCHMARK(BM_DasEqCorrectionNewLevel);

}  // namespace

BENCHMARK_MAIN();
