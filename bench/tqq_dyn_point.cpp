// One time point of the multichannel dynamic acquisition in the program,
// once the controller's coefficients of a UV1024 measurement are in the
// generator (TqqDynStoreTimePoint): the reduction of 1024 channels, their
// 1024 points appended to the data set under the data lock, the record of
// "temp.bdt", the status text, and the graph refresh of every third time
// point (posted to the UI thread, here the benchmark's own, and run there).
// The target: under the 42.8 ms of one revolution (10 MHz / (8918 x 48)),
// so that the fastest rate ("revs=1") keeps up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "bench/tqq_measurement.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/dynamic/tqq_dynamic.h"
#include "hardware/multichannel/dynamic/tqq_dynamic_state.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_model.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "hardware/multichannel/tqq/tqq_reduce.h"
#include "platform/message_pump.h"
#include "platform/sync.h"

namespace {

constexpr int kDynBenchChannels = bench_tqq::kChannels;

// The reduction benchmark's measurement, without higher-order terms, each
// channel measured.
void DynBenchMeasurement() {
  bench_tqq::FillMeasurement(false);
  TqqPSG_Class& g = TqqPSG();
  for (int i = 0; i < kDynBenchChannels; ++i) TqqChanMeasured[static_cast<std::size_t>(i)] = 1;
  // The polarizer stands at 45.2 degrees (the time point reduces at the
  // polarizer's own angle).
  g.stepsPerDegree = 200;
  g.polPosition = 9040;
}

void BM_TqqDynTimePointUv1024(benchmark::State& state) {
  platform::SetUiThread(std::this_thread::get_id());
  DynBenchMeasurement();
  DataPointCapacity = 4 * kDynBenchChannels;
  DataSet& set = ExpData[0];
  DataSet_Allocate(&set, 0, 0);
  TqqDynRun().acqSet = 0;
  TqqDynSettings s;
  s.acquire.assign(kDynBenchChannels, 1);
  s.graphUpdate = 1;
  s.updateInterval = 3;
  s.highAccuracy = 0;
  TqqDynChannelList list;
  for (int i = 0; i < kDynBenchChannels; ++i) {
    list.channel.push_back(i);
    list.wvl.push_back(static_cast<float>(TqqChannelWvl(i)));
  }
  std::FILE* bdt = std::tmpfile();
  TqqDynFilesOpen().bdt = bdt;
  double time = 0;
  for (auto _ : state) {
    set.numPoints = 0;
    TqqDynStoreTimePoint(s, list, {time, 0.0, 0.0, 1.0, 0});
    platform::PumpMessages();
    time += 0.001;
  }
  TqqDynFilesOpen().bdt = nullptr;
  std::fclose(bdt);
  if (set.numPoints != kDynBenchChannels || !(std::fabs(set.points[0].value1 - 20) < 1e-2))
    state.SkipWithError("the time point is not the measurement's");
}

}  // namespace

BENCHMARK(BM_TqqDynTimePointUv1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
