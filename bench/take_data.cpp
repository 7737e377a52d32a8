// One measured point of an isotropic sample: TakeData's own work per point
// (the polarizer decision, the sub-measurement stored with its s2/s3 fit
// and the point's reduction by fitNCS) with the acquisition answering at
// once: offline, every reading is the fixed offline reading, so no link
// and no simulator time is in the figure. The logs go to a folder of their
// own under the system's temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/hardware_state.h"
#include "hardware/psg/psg_point_result.h"
#include "platform/program_folder.h"
#include "tests/hardware/measurement/offline_point.h"

namespace {

void TakeDataOffline(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "zolta_bench_take_data";
  std::filesystem::create_directories(folder);
  platform::SetProgramFolder(folder.string() + "/");
  PSG_Class& g = zt::OfflineIsotropicPoint();
  for (auto _ : state) {
    if (g.TakeData(1) != kPointTaken || PsgPointResult.measured != 1) {
      state.SkipWithError("the point was not taken");
      break;
    }
    benchmark::DoNotOptimize(PsgPointResult.psi);
  }
  OfflineMode = 0;
}
BENCHMARK(TakeDataOffline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
