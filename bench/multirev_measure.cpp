// One UV1024 measurement through the multi-revolution path: 13 blocks of
// 1029 readings (summed over the revolutions) corrected per revolution and
// gain with the dark offsets, stored against the wheel reference, projected
// onto the Fourier basis, normalised, and reduced to Psi and Delta at every
// channel. The target is 10 ms on one core against the instrument's
// revolution of 42.8 ms (a 1029-pixel frame every 32928 ticks of 10 MHz,
// 303.7 frames a second, 13 frames a revolution).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_multirev_acq.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_multirev.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"

namespace {

constexpr int kMultiRevBenchAct = 1029;
constexpr int kMultiRevBenchBlocks = 13;
constexpr int kMultiRevBenchRevs = 10;
constexpr int kMultiRevBenchOffset = 7;

struct MultiRevBenchBuffer {
  std::vector<std::int64_t> sums, squares;
  std::vector<int> tags, wheel;
};

// A buffer as the controller sends it: per reading (time order) the sums of
// a modulated signal over the revolutions, the squared deviations, the
// start-pulse tags and the wheel's 26 edges around an index gap.
MultiRevBenchBuffer MultiRevBenchMake() {
  const int n = kMultiRevBenchAct * kMultiRevBenchBlocks;
  MultiRevBenchBuffer b;
  b.sums.assign(n, 0), b.squares.assign(n, 6000), b.tags.assign(n, 0), b.wheel.assign(n, 0);
  for (int c = 0; c < kMultiRevBenchAct; ++c)
    for (int k = 0; k < kMultiRevBenchBlocks; ++k) {
      const double t = 2 * M_PI * (k + 0.5) / kMultiRevBenchBlocks;
      const double v = 30000 + 9000 * std::cos(2 * t + 0.001 * c) + 6000 * std::sin(4 * t - 0.3);
      const int at = (kMultiRevBenchOffset + c + k * kMultiRevBenchAct) % n;
      b.sums[at] = std::llround(v * kMultiRevBenchRevs);
    }
  for (int k = 0; k < kMultiRevBenchBlocks; ++k)
    b.tags[kMultiRevBenchOffset + k * kMultiRevBenchAct] = kMultiRevBenchRevs;
  std::vector<int> edges = {0};
  for (int m = 0; m < 25; ++m)
    edges.push_back(static_cast<int>(std::lround(n * (24.0 + 312.0 * m / 24) / 360.0)));
  for (int t = 0, e = 0, level = 0; t < n; ++t) {
    while (e < 26 && edges[e] <= t) level = 1 - level, ++e;
    b.wheel[(t + kMultiRevBenchOffset) % n] = level * kMultiRevBenchRevs;
  }
  return b;
}

void MultiRevBenchSetup() {
  RceDetConfig.rceFlag = 1;
  RceDetConfig.firstPix1 = 0, RceDetConfig.lastPix1 = 1023, RceDetConfig.pixCount1 = 1024;
  TqqChannels.count = TqqChannels.count1 = 1024;
  TqqChannels.align = 4;
  TqqChannels.total = 1028;
  TqqChannels.actchannels = kMultiRevBenchAct;
  TqqIntrNum = -1;
  TqqPSG_Class& g = TqqPSG();
  g.Az1 = 0.2, g.Az2 = -1.5, g.Az3 = 44.0;
  TqqWinEffects().winEffectsMode = 0;
  TqqWinEffects().offsetMode = 0;
  for (int i = 0; i < 1024; ++i) {
    TqqChannels.wvl[static_cast<std::size_t>(i) + 1] = static_cast<float>(2450 + 6.4 * i);
    g.Attn[i] = 130 - 0.06 * i;
  }
  MultiRev.MultiRev_Setup(kMultiRevBenchBlocks, kMultiRevBenchAct, 1, 13);
  for (double& d : MultiRev.darkOffset) d = 300;
  TqqSelectChannels(-1);
}

// What Tqq_GetData does once the blocks are in.
void MultiRevBenchMeasure(const MultiRevBenchBuffer& b) {
  multirev_Class& m = MultiRev;
  const int n = m.N();
  const double revs = kMultiRevBenchRevs, gain = 1;
  for (int i = 0; i < n; ++i) {
    const int c = i % kMultiRevBenchAct;
    m.curRaw[i] = b.sums[i] / revs / gain - m.darkOffset[2 * kMultiRevBenchAct + c];
    m.curVar[i] = b.squares[i] / (revs * revs * gain * gain);
    m.curTag[i] = b.tags[i];
    m.curRef[i] = b.wheel[i] / revs;
  }
  m.MultiRev_StoreMeasurement(0, kMultiRevBenchRevs, 0, 45.2, gain, 70);
  double angle = 0, spread = 0;
  m.MultiRev_WheelAngle(m.Row(m.refRows, 0), &angle, &spread);
  TqqAcq.phase = static_cast<float>(angle);
  m.MultiRev_FourierConvert(m.Row(m.rawRows, 0), m.Row(m.fcRows, 0), m.Row(m.varRows, 0));
  TqqMultiRevLoad(m.Row(m.fcRows, 0), 0);
  TqqReduce(0, 45.2f, 0);
}

void BM_MultiRevMeasureUv1024(benchmark::State& state) {
  MultiRevBenchSetup();
  const MultiRevBenchBuffer b = MultiRevBenchMake();
  MultiRevBenchMeasure(b);  // work spaces sized once
  for (auto _ : state) {
    MultiRevBenchMeasure(b);
    benchmark::DoNotOptimize(TqqPSG().Psi[1023]);
  }
  if (TqqChanMeasured[500] == 0 || !std::isfinite(TqqPSG().Psi[500]))
    state.SkipWithError("the measurement is off");
}

}  // namespace

BENCHMARK(BM_MultiRevMeasureUv1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
