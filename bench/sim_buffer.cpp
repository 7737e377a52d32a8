// The buffer simulator: one simulated acquisition of 100 co-added
// revolutions on four cards with every noise source on (target under
// 100 ms), and a refresh of the timing with the chopper series kept.
#include <benchmark/benchmark.h>

#include "hardware/acquisition/sim/sim_buffer.h"
#include "hardware/psg/psg_current.h"

namespace {

void FourCards(SimBuffer& sb) {
  PSG_Class& g = *CurrentPsg();
  g.simDc = 1, g.simA2 = 0.3, g.simB2 = -0.2;
  sb.source_model = 0;
  sb.nAmps = 10;
  sb.max_coadd = 0;  // "All": every revolution synthesised
  SimBuffer_SetCardOrder(sb, {0, 1, 2, 3}, {0, 0, 0, 0});
  SimBuffer_SetCardElemMux(sb, {0, 1, 2, 3}, {0, 1, 2, 3});
  SimBuffer_SetOpticalState(sb, 0, 5000, 0, 200, 2000, 2000, 0);
}

void BM_SimulateHundredRevolutionsFourCards(benchmark::State& state) {
  SimBuffer sb;
  FourCards(sb);
  for (auto _ : state) {
    int revs = 100;
    SimBuffer_SimulateBuffers(sb, revs, 0);
    benchmark::DoNotOptimize(sb.buffer.data());
  }
}
BENCHMARK(BM_SimulateHundredRevolutionsFourCards)->Unit(benchmark::kMillisecond);

void BM_RefreshWithBladeCached(benchmark::State& state) {
  SimBuffer sb;
  FourCards(sb);
  for (auto _ : state) {
    SimBuffer_Refresh(sb);
    benchmark::DoNotOptimize(sb.chopper.chop_fc.data());
  }
}
BENCHMARK(BM_RefreshWithBladeCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
