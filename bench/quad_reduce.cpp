// The reduction of one quad reading in the ring form: four channels, each a
// ring of n samples co-added over 100 revolutions, unpacked with the ring's
// weights and reduced by the harmonic fit. The counter "share_percent" is the
// reduction's time relative to the 100 revolutions it summarises at the
// demonstration instrument's revolution time (its DAS timing, 67.2 ms per
// revolution), in percent; the target is below 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fit/harmonic_fit.h"
#include "hardware/acquisition/das_timing.h"
#include "hardware/measurement/align/align_procedure.h"

namespace {

void BM_QuadReduceRing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int revs = 100;
  const long total = static_cast<long>(n) * revs + n / 2;
  std::vector<std::vector<float>> rings(4, std::vector<float>(static_cast<std::size_t>(n)));
  for (int k = 0; k < 4; ++k)
    for (long t = 0; t < total; ++t)
      rings[k][static_cast<std::size_t>(t % n)] += static_cast<float>(
          0.5 + (k + 1) * std::cos(2 * M_PI * 30 * (t % n) / n) + 0.01 * std::sin(7.0 * t));
  const int first = static_cast<int>(total % n);
  const int start = (n - first) % n;
  const int offset = static_cast<int>(((total - 1) % n - first + n) % n);
  HarmonicFit fit;
  DoubleArray samples;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      QuadRingSamples(rings[k].data(), n, start, offset, total, 1.0, &samples);
      fit.HarmonicSetSamples(samples);
      double dc = 0, amplitude = 0;
      fit.HarmonicFitRun(30, n, &dc, &amplitude);
      benchmark::DoNotOptimize(amplitude);
    }
  }
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  const double revolutionsMs = revs * DasTiming{}.buf_ms;
  // One reduction's wall time over the revolutions' time, in percent.
  state.counters["share_percent"] =
      100.0 * elapsedMs /
      (static_cast<double>(std::max<std::int64_t>(state.iterations(), 1)) * revolutionsMs);
}
BENCHMARK(BM_QuadReduceRing)->Arg(1200)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
