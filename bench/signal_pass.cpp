// One pass of the signal display without its acquisition: the buffer's
// statistics and co-added spread, the run's statistics, the status text and
// the curve plot's frame (crosses, reconstruction from the harmonics, grid)
// handed to the hardware window. The buffer is the demo instrument's: 1200
// samples per buffer (one buffer lasts 67.2 ms), shown as every fifth
// sample, or all of them in the detailed display (the argument).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/running_stats.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "platform/program_folder.h"

namespace {

// Sizes and resets the display for its fit harmonics and gives one buffer
// of the demo's signal: the chopper's 36th harmonic carrying the
// analyser's second.
std::vector<double> SignalBenchStart(SignalDisplay_Class& s) {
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
  return buffer;
}

void BM_SignalPass(benchmark::State& state) {
  SignalDisplay_ResetForTests();
  ResetCurrentPsg();
  SignalDisplay_Class& s = SignalDisplay;
  ScopeDlg.detailed_sel = static_cast<int>(state.range(0));
  s.detailed = ScopeDlg.detailed_sel;
  const std::vector<double> buffer = SignalBenchStart(s);
  const int n = s.n_pts;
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

// One pass of the display with its dumps and the spectrum page: the
// buffer's statistics and spectrum (50 harmonics), the per-measurement
// lines of the three dump files (written to a scratch folder) and the
// logarithmic spectrum page's frame, for the demo's full buffer.
void BM_SignalDumpAndSpectrum(benchmark::State& state) {
  SignalDisplay_ResetForTests();
  ResetCurrentPsg();
  const std::string kept = platform::ProgramFolder();
  char dir[] = "/tmp/zolta-bench-signal-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  platform::SetProgramFolder(dir);
  SignalDisplay_Class& s = SignalDisplay;
  ScopeDlg.detailed_sel = s.detailed = 1;
  ScopeDlg.extract_fc = 1;
  ScopeDlg.fmax = 50;
  ScopeDlg.fnorm = 18;
  ScopeDlg.spectrum_view = 1;
  ScopeDlg.dump_buf_t = ScopeDlg.dump_spec_t = 1;
  const std::vector<double> buffer = SignalBenchStart(s);
  const int n = s.n_pts;
  s.OpenDumpFiles(1, 0);
  int pass = 0;
  for (auto _ : state) {
    s.buf = buffer;
    s.buf[static_cast<std::size_t>(pass % n)] += 1;
    ++pass;
    s.BufferStats();
    s.ExtractSpectrum();
    s.DumpLines();
    s.DrawSpectrum();
  }
  state.counters["samples"] = n;
  s.CloseDumpFiles(1, 1);
  s.RunFree();
  SignalDisplay_ResetForTests();
  platform::SetProgramFolder(kept);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
// Each pass appends about 200 kB of lines: a bounded count keeps the
// scratch folder small.
BENCHMARK(BM_SignalDumpAndSpectrum)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
