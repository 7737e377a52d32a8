// One repaint of the multichannel live signal display's spectrum: 1024
// measurement and 4 alignment channels, each with its DC, AC and AC + DC
// markers (the busiest choice, "AC & DC" with auto scale), the band texts,
// recorded as the frame the hardware window then shows. The target is
// 10 ms, a quarter of the instrument's revolution (42.8 ms), so that the
// display keeps up with one revolution a block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hardware/multichannel/acquire/tqq_live_display.h"

namespace {

void BM_TqqLiveSpectrumUv1024(benchmark::State& state) {
  const int n = 1024, total = n + 4;
  std::vector<double> dc(total), ac(total);
  for (int j = 0; j < total; ++j) {
    dc[static_cast<std::size_t>(j)] = 20000 + 5000 * std::sin(j * 0.01);
    ac[static_cast<std::size_t>(j)] = 15000 + 4000 * std::cos(j * 0.013);
  }
  TqqLiveSettings s;
  s.acDc = 1;
  s.autoScale = 1;
  std::size_t ops = 0;
  for (auto _ : state) {
    TqqLiveLayout layout = TqqLiveSpectrumLayout(1024, 768, 3, total);
    const platform::draw::DisplayList frame =
        TqqLiveSpectrumFrame(layout, s, true, dc, ac, 1, n, false);
    ops = frame.ops.size();
    benchmark::DoNotOptimize(ops);
  }
  state.counters["ops"] = static_cast<double>(ops);
  if (ops < 3 * 5 * static_cast<std::size_t>(total)) state.SkipWithError("markers missing");
}

}  // namespace

BENCHMARK(BM_TqqLiveSpectrumUv1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
