// Harmonic analysis of an interleaved acquisition buffer: the per-revolution
// cost of the acquisition's Fourier reduction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/harmonics.h"

namespace {

// One iteration makes a Harmonics_ComputeNormalized call for each of the four rows, so the
// reported time has to be divided by 4 for one channel.
void BM_HarmonicsComputeNormalized(benchmark::State& state) {
  const int channels = 4;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<double> buffer(n);
  for (std::uint32_t k = 0; k < n; ++k) buffer[k] = 1.0 + std::cos(0.01 * k) + 0.1 * std::sin(k);
  DoubleArray samples;
  samples.Resize(n, buffer.data(), 1);
  const std::vector<int> harmonics = {0, 2, 4, 6, 8};
  Harmonics_Class h;
  h.hnorm = 2;
  // Prepared ahead of the timed loop, so this set-up is not in the result; n is the length of the
  // whole buffer, not one channel's share (256 of 1024).
  Harmonics_Prepare(h, 8, channels, static_cast<int>(n), harmonics);
  for (auto _ : state) {
    for (int row = 0; row < channels; ++row) {
      benchmark::DoNotOptimize(
          Harmonics_ComputeNormalized(h, samples, 1.0, harmonics, row, channels, 0.0, 0.0));
    }
  }
}
BENCHMARK(BM_HarmonicsComputeNormalized)->Arg(1024)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
