// The staged A/D and detector fits of the DAS calibration on 200 gain
// points. Target: under 50 ms each. One point's acquisition takes 20
// revolutions (above 1 s), so the fit is never the bottleneck of a run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "hardware/calibration/das_eq/das_eq_fits.h"
#include "platform/program_folder.h"

namespace {

// The program folder of the bench, where the accepted result is written.
void DasEqFitsBenchFolder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "zolta_bench_das_eq_fits";
  std::filesystem::create_directories(folder);
  platform::SetProgramFolder(folder.string() + "/");
}

// 200 points over four gains and two decades of level, with the detector's
// and the A/D channel's errors in them and a small scatter.
void DasEqFitsBenchPoints(DasEqComp& c) {
  DasEqGainPoints_Clear(c);
  for (int g = 0; g < 4; ++g) {
    c.gain[static_cast<std::size_t>(g)] = std::pow(10.0, g);
    c.fullScale[static_cast<std::size_t>(g)] = 100 / std::pow(10.0, g);
    c.levelFloor[static_cast<std::size_t>(g)] = 0.01 / std::pow(10.0, g);
  }
  for (int i = 0; i < 200; ++i) {
    const int g = i % 4;
    const double x =
        0.01 * std::pow(100.0, (i / 4) / 49.0) * c.fullScale[static_cast<std::size_t>(g)];
    const double L = std::log10(1000 * x), s = (i % 3 - 1);
    DasEqComp_AddGainPoint(c, 0, g, x, 0.95 / (1 + std::pow(L, 1.5) * 0.01) + 1e-4 * s,
                           -131 + std::pow(L, 1.5) * 0.3 + 0.005 * s, 1e-4, 0.005, 10, false);
  }
  DasEqGainPoints_Sort();
  DasEqGainPoints_GroupRef();
}

void BM_DasEqFitAD(benchmark::State& state) {
  DasEqFitsBenchFolder();
  DasEqComp c;
  DasEqFitsBenchPoints(c);
  for (auto _ : state) benchmark::DoNotOptimize(DasEqComp_FitAD(c));
}
BENCHMARK(BM_DasEqFitAD)->Unit(benchmark::kMillisecond);

void BM_DasEqFitDET(benchmark::State& state) {
  DasEqFitsBenchFolder();
  DasEqComp c;
  DasEqFitsBenchPoints(c);
  for (auto _ : state) benchmark::DoNotOptimize(DasEqComp_FitDET(c));
}
BENCHMARK(BM_DasEqFitDET)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
