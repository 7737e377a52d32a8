// One paint of a static graph page with ten dashed curves of 10,000 points
// each, with symbols: the layout, the dash walk and the symbols.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "graphs/static/document.h"

namespace {

// Builds the document, curves and scaling once, outside the timed loop; each iteration then times
// a full paint together with creating and deleting its recording context.
void BM_StaticGraphPagePaint(benchmark::State& state) {
  StaticGraphDoc doc("bench", nullptr);
  std::vector<std::unique_ptr<StaticGraphCurve>> curves;
  for (int k = 0; k < 10; ++k) {
    auto c = std::make_unique<StaticGraphCurve>();
    c->owner = &doc;
    c->SetLegendText("curve " + std::to_string(k));
    for (int i = 0; i < 10000; ++i) {
      c->xs.push_back(i * 0.001);
      c->ys.push_back(std::sin(i * 0.002 + k) + k);
    }
    // Dash choices run 3 to 8 and symbols 1 to 8, so k = 7 gets dash 4 and symbol 8.
    c->curve_style.dash.SetChoice(3 + k % 6, 3 + k % 6);
    c->curve_style.symbol.SetChoice(1 + k % 8, 1 + k % 8);
    c->curve_style.symbolsize.SetCustom(20, 100);
    // The list takes a raw pointer; `curves` keeps ownership and must outlive the paints.
    doc.llist.push_back(c.get());
    curves.push_back(std::move(c));
  }
  // The casts give the braced list one element type, which its deduction requires.
  for (StaticGraphAxis* a :
       {static_cast<StaticGraphAxis*>(&doc.axis_x1), static_cast<StaticGraphAxis*>(&doc.axis_y1)})
    a->axisminmode = a->axismaxmode = 1;
  doc.StaticGraphDoc_AutoScale();
  for (auto _ : state) {
    platform::HDC dc = platform::CreateRecordingDC(1000, 800, 96);
    doc.StaticGraphDoc_Paint(dc);
    benchmark::DoNotOptimize(platform::DisplayListOf(dc).ops.size());
    platform::DeleteDC(dc);
  }
}
BENCHMARK(BM_StaticGraphPagePaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
