// The Mueller-matrix reduction of one point (Fit_MM): sixteen
// sub-measurements of an anisotropic sample (the polarizer at sixteen
// azimuths 11.25 degrees apart) fitted to the sample's normalised Mueller
// matrix, then described by its Jones ratios with their error bars. The
// target is below 20 ms on one core, against the seconds the point's
// sixteen sub-measurements of several revolutions take to measure.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/matrix4.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"

namespace {

// The simulator's uniaxial demonstration film at 6328 Angstrom and 70
// degrees, normalised (rows of m11 .. m44).
constexpr double kFitMmBenchFilm[16] = {
    1.000000, 0.246630, 0.053612, -0.014576, 0.241059, 0.992110, -0.043242, 0.089693,
    0.050895, 0.106349, 0.204219, -0.941096, 0.056689, 0.036359, 0.946248,  0.206380};

// The sixteen records as the ideal instrument measures the film, with an
// offset of 1e-4 so that the fit has a residual to work on.
std::unique_ptr<PSG_Class> FitMmBenchPoint() {
  auto g = std::make_unique<PSG_Class>();
  g->Equalisation.Attn[0] = 1.0;
  g->PSGCalc_EnsureCapacity(17);
  RMat4 film{};
  for (int k = 0; k < 16; ++k) film.m[k] = kFitMmBenchFilm[k];
  g->Sample.fts = 2;
  g->Sample.SampleMueller = film;
  g->PointCount = 16;
  for (int i = 0; i < 16; ++i) {
    CalPoint& r = g->CalPoints[static_cast<std::size_t>(i)];
    r.pol = -78.75 + 11.25 * i, r.ang = 70, r.wvl = 6328, r.Detector = 0, r.Slot = 0;
    r.dAlpha = r.dBeta = 0.001;
  }
  g->WorkingSetUpdate();
  for (int i = 0; i < 16; ++i) {
    const AlphaBeta ab = g->PSGCalc_ModelAlphaBeta(i);
    CalPoint& r = g->CalPoints[static_cast<std::size_t>(i)];
    r.AlphaMeas = ab.alpha + 1e-4;
    r.BetaMeas = ab.beta - 1e-4;
  }
  g->SampleType = 7;
  g->MM_prep();
  return g;
}

void BM_FitMmSixteenRecords(benchmark::State& state) {
  auto g = FitMmBenchPoint();
  const RMat4 start = g->Sample.SampleMueller;
  for (auto _ : state) {
    g->Sample.SampleMueller = start;
    g->Fit_MM(0);
    benchmark::DoNotOptimize(PsgPointResult.psi);
  }
  if (PsgPointResult.measured == 0) state.SkipWithError("the point was not reduced");
}

}  // namespace

BENCHMARK(BM_FitMmSixteenRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
