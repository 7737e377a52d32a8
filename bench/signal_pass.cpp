// One pass of the signal display without its acquisition: the buffer's
// statistics and co-added spread, the run's statistics, the status text and
// the curve plot's frame (crosses, reconstruction from the harmonics, grid)
// handed to the hardware window. The buffer is the demo instrument's: 1200
// samples per buffer (one buffer lasts 67.2 ms), shown as every fifth
// sample, or all of them in the detailed display (the argument).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/running_stats.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"

namespace {

void BM_SignalPass(benchmark::State& state) {
  SignalDisplay_ResetForTests();
  ResetCurrentPsg();
  SignalDisplay_Class& s = SignalDisplay;
  ScopeDlg.detailed_sel = static_cast<int>(state.range(0));
  s.detailed = ScopeDlg.detailed_sel;
  s.fit_harmonics = {0, 2, 36};
  s.SizeBuffers();
  s.RunReset();
  s.SurfaceBegin();
  s.ResetTraces();
  const int n = s.n_pts;
  const double pi = 3.14159265358979323846;
  std::vector<double> buffer(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double a = 2 * pi * k / n;
    buffer[static_cast<std::size_t>(k)] =
        400 * (1 + std::cos(36 * a)) * (1 + 0.3 * std::cos(2 * a) - 0.2 * std::sin(2 * a));
  }
  int pass = 0;
  for (auto _ : state) {
    s.buf = buffer;
    s.buf[static_cast<std::size_t>(pass % n)] += 1;  // each pass a new buffer
    ++pass;
    s.BufferStats();
    s.p2p = s.buf_max - s.buf_min;
    FourierStats_Add(s.fstats, CurPoint_DC(), CurPoint_DCPhase(), CurPoint_Cor_Alpha(),
                     CurPoint_Cor_Beta(), 0, 0);
    s.StatusText();
    s.DrawSignal();
    s.mode_prev = ScopeDlg.display_mode;
  }
  state.counters["samples"] = n;
  s.RunFree();
  SignalDisplay_ResetForTests();
}
BENCHMARK(BM_SignalPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
