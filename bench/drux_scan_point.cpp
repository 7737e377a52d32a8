// The ellipsometric scan's own work per point, with the instrument
// answering at once (the point's measurement is not in the figure: its
// result is the last one, as TakeData leaves it): the step through the scan
// list with its getters and MarkDone, the recording of the point into the
// current set, and the bookkeeping after it (the throttled graph refresh
// and the capacity test). The argument is the number of points the set
// already holds; the time per point must not grow with it (1,000 to
// 10,000 points). The list is walked again from its start when it ends.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/graph_data.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/scan_list.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/program_folder.h"

namespace {

// A list of 100 wavelengths x 100 angles, sorted and rewound.
void BuildList() {
  ScanList& list = GlobalScanList;
  list.ScanList_SetAngRange(40, 89.5f, 0.5f);
  list.ScanList_SetWvlRange(3000, 12900, 100);
  list.ScanList_SetPolRange(0, 0, 0);
  list.ScanList_SetXYZGrid(0, 0, 0, 0, 0, 0, 0, 0, 1);
  list.ScanList_Build();
  const int keys[8] = {-6, 999, 999, 2, 3, 1, 4, 0};
  list.ScanList_Sort(keys);
  list.ScanList_Rewind();
}

void ScanPoint(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "zolta_bench_drux_scan_point";
  std::filesystem::create_directories(folder);
  platform::SetProgramFolder(folder.string() + "/");
  const int held = static_cast<int>(state.range(0));
  GraphBenchDataSets(held + 20000);
  DataSet& set = ExpData[0];
  CurrentPsg()->SampleType = 0;
  PsgPointResult = {30.5, 120.25, 0.01, 0.02, 0, 0, 1};
  BuildList();
  for (int i = 0; i < held; ++i) ScanRecordPoint(5000 + i % 97, 70, 0, 0, 1, 0, 0);
  ScanList& list = GlobalScanList;
  for (auto _ : state) {
    if (list.Scan_SplitScanNext() == 0) {
      list.ScanList_Rewind();
      list.Scan_SplitScanNext();
    }
    double display = 0, wvl = 0, angle = 0, pol = 0;
    int grat = 0, changed = 0;
    list.ScanList_GetScanChanged(&changed);
    list.ScanList_GetWvl(&display, &wvl, &grat);
    list.ScanList_GetAng(&angle);
    list.ScanList_MarkDone();
    list.ScanList_GetPol(&pol);
    const int appended = ScanRecordPoint(wvl, angle, 0, 0, 1, 0, 0);
    if (appended != 1 || ScanAfterPoint(appended) != 0) {
      state.SkipWithError("the point was not recorded");
      break;
    }
    // The set stays at its size: the point just recorded makes room for
    // the next.
    if (set.numPoints > held + 1000) {
      state.PauseTiming();
      set.numPoints = held;
      state.ResumeTiming();
    }
  }
  ScanGraphFlush();
}
BENCHMARK(ScanPoint)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One refresh of the graph with its points sorted, at the set's size: what
// a refresh after every point would add to it (the scan does it a few
// times a second instead).
void GraphRefreshSorted(benchmark::State& state) {
  const int held = static_cast<int>(state.range(0));
  GraphBenchDataSets(held + 1000);
  CurrentPsg()->SampleType = 0;
  PsgPointResult = {30.5, 120.25, 0.01, 0.02, 0, 0, 1};
  for (int i = 0; i < held; ++i) ScanRecordPoint(5000 + i % 97, 40 + i % 13, 0, 0, 1, 0, 0);
  for (auto _ : state) GraphSelectDataSorted(6019, 0, 0, 0, 0, 0);
}
BENCHMARK(GraphRefreshSorted)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
