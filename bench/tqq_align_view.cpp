// One repaint of the multichannel crosshair alignment's view: the four quad
// bars on their log scale, the crosshair, its trail of 30 points and the
// two text lines, recorded and handed to the hardware window as its live
// plot. Each reading repaints once; the readings of the array's acquisition
// come some ten a second, so the repaint must stay well under 10 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "hardware/multichannel/align/tqq_align.h"

namespace {

void BM_TqqAlignViewRepaint(benchmark::State& state) {
  TqqAlignView view;
  view.Layout(800, 600);
  double quad[4] = {2.5, 3.1, 1.9, 2.7};
  int n = 0;
  char line1[80], line2[80];
  for (auto _ : state) {
    const double x = 30 + 5 * std::sin(0.1 * n), y = 20 + 5 * std::cos(0.1 * n);
    quad[n % 4] = 2 + 0.5 * std::sin(0.3 * n);
    std::snprintf(line1, sizeof line1, "X = %3.1f    Y = %3.1f    Gain=%d", x, y, 1);
    std::snprintf(line2, sizeof line2, "Intensity = %.4f", quad[0] + quad[1] + quad[2] + quad[3]);
    TqqAlignDrawFrame(view, quad, x, y, line1, line2);
    ++n;
  }
}
BENCHMARK(BM_TqqAlignViewRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
