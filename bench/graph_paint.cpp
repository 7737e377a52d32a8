// Drawing a graph of 100,000 points: the curve assembly (grouping, sorting,
// plotted values) and the 2D renderer into a recording device.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/graph_data.h"
#include "core/current_slot.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "platform/draw/gdi.h"

namespace {

// Fills the experimental set with synthetic points split evenly into curves of constant angle,
// selects the experimental-only graph, then times whole paints of it. The set is built once before
// the timed loop, and the graph and data sets are torn down after it.
void Fill(int points, int curves) {
  GraphBenchDataSets(points);
  const int perCurve = points / curves;
  for (int i = 0; i < points; ++i) {
    DataPoint& p = ExpData[0].points[i];
    p = DataPoint{};
    p.selected = 1;
    p.ellipsometerType = 1;
    // With 100,000 points in 4 curves, perCurve is 25,000: point 25,000 wraps back to 2000 and its
    // angle steps from 50 to 55.
    p.wvl = static_cast<float>(2000 + (i % perCurve) * 0.5);
    p.angle = static_cast<float>(50 + 5 * (i / perCurve));
    p.value1 = static_cast<float>(30 + 5 * std::sin(i * 1e-3));
    p.value2 = 120;
    p.sigma1 = p.sigma2 = 1;
  }
  ExpData[0].numPoints = points;
  GraphSetData(kGraphExpOnly, 1);
}

void BM_GraphPaint(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  Fill(points, static_cast<int>(state.range(1)));
  GraphSel.dblyaxis = 0;
  for (auto _ : state) {
    // A fresh device for each pass keeps recordings from piling up; creating and deleting it is
    // timed too.
    platform::HDC dc = platform::CreateRecordingDC(1000, 600, 96);
    benchmark::DoNotOptimize(GraphPaint(dc));
    platform::DeleteDC(dc);
  }
  state.SetItemsProcessed(state.iterations() * points);
  GraphShutdown();
  DataSets_ResetForTests();
}
BENCHMARK(BM_GraphPaint)->Args({100000, 4})->Args({100000, 100})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
