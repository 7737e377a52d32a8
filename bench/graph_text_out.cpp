// The curves of the graph leaving as text and the optical constants of all
// layers: layout 2 of many curves of 2,000 points written to a text file,
// and the assembly and drawing of the all-layers class for 10 layers over
// the fit wavelengths. Both should grow linearly with the size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/graph_data.h"
#include "core/capacity_hooks.h"
#include "core/current_slot.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_paint.h"
#include "graphs/graph_select.h"
#include "graphs/graph_state.h"
#include "graphs/graph_text_out.h"
#include "graphs/graph_view.h"
#include "layers/dispersion/cauchy_layer.h"
#include "model/optics/model.h"
#include "platform/draw/gdi.h"

namespace {

// Times two ways the graph's curves are used. The text benchmark fills the global curve store
// directly and writes it to a temporary file in each pass. The all-layers benchmark installs a
// stack of Cauchy layers and a wavelength list in the program's globals, then paints the graph.
// Both put their state in place before the timed loop and take it down afterwards.
void BM_TextFileLayout2(benchmark::State& state) {
  const int curves = static_cast<int>(state.range(0)), perCurve = 2000;
  GraphBenchDataSets(curves * perCurve);
  GraphCurveStore& c = GraphCurves;
  c.pointCount = c.curveCount = 0;
  c.curveStart[0] = 0;
  for (int k = 0; k < curves; ++k) {
    // Adding k to the value offsets each curve by 1 from the one before, while all share the x
    // values 3000 to 4999.
    for (int i = 0; i < perCurve; ++i) GraphAppendPoint(3000 + i, 1.5 + 1e-4 * i + k, k);
    GraphCloseCurve();
  }
  GraphTextLayout = 2;
  GraphTextHeaders = 1;
  for (auto _ : state) {
    // A new temporary file in each pass keeps the output from growing across passes; closing it,
    // which flushes the buffered text, is part of the time.
    std::FILE* f = std::tmpfile();
    GraphViewLive->OutputFile = f;
    GraphViewLive->OutputFileOpen = 1;
    benchmark::DoNotOptimize(GraphDataText_Write());
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * curves * perCurve);
  GraphShutdown();
  DataSets_ResetForTests();
}
BENCHMARK(BM_TextFileLayout2)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_AllLayers(benchmark::State& state) {
  const int wavelengths = static_cast<int>(state.range(0)), films = 10;
  GraphBenchDataSets(20000);
  std::vector<std::unique_ptr<LayerBase>> layers;
  std::vector<LayerBase*> stack;
  // The loop makes films + 1 = 11 layers; the item count below takes in only 10 of them.
  for (int i = 0; i <= films; ++i) {
    auto* c = new CauchyLayer();
    c->A = 1.4 + 0.05 * i;
    c->kAmp = 0.01;
    c->thickness = 100;
    layers.emplace_back(c);
    stack.push_back(c);
  }
  Model& m = Models[0];
  ModelOptions_SetDefaults(m.options);
  // The model gets a bare pointer into this local vector, so the stack must not grow or go away
  // while the model is in use.
  m.layers = stack.data();
  m.layerCount = m.calcCount = films + 1;
  m.backCount = 0;
  CurrentModelIndex = 0;
  const int saved = ModelsInUseCount;
  ModelsInUseCount = 1;
  std::vector<float> wvl(static_cast<std::size_t>(wavelengths));
  std::vector<std::uint8_t> selected(wvl.size(), 1);
  for (int i = 0; i < wavelengths; ++i)
    wvl[static_cast<std::size_t>(i)] = 2500.f + 3.f * static_cast<float>(i);
  // The fit problem likewise points at local arrays. Its last index is inclusive: 500 wavelengths
  // run from index 0 to 499, or 2500 to 3997.
  ProgramFitProblem().wvls.wvl = wvl.data();
  ProgramFitProblem().wvls.wvlSelected = selected.data();
  ProgramFitProblem().wvls.nwvl = wavelengths;
  ProgramFitProblem().wvls.wvlFirst = 0;
  ProgramFitProblem().wvls.wvlLast = wavelengths - 1;
  GraphSel.optConstKind = 0;  // n and k: two passes
  GraphSetData(kGraphAllLayers, 1);
  for (auto _ : state) {
    platform::HDC dc = platform::CreateRecordingDC(1000, 600, 96);
    benchmark::DoNotOptimize(GraphPaint(dc));
    platform::DeleteDC(dc);
  }
  // For 500 wavelengths this counts 10 x 500 x 2 = 10,000 values a pass.
  state.SetItemsProcessed(state.iterations() * films * wavelengths * 2);
  // The local vectors end with this function, so the global pointers to them are cleared and their
  // counts zeroed first.
  ProgramFitProblem().wvls.wvl = nullptr;
  ProgramFitProblem().wvls.wvlSelected = nullptr;
  ProgramFitProblem().wvls.nwvl = ProgramFitProblem().wvls.wvlFirst =
      ProgramFitProblem().wvls.wvlLast = 0;
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
  ModelsInUseCount = saved;
  GraphShutdown();
  DataSets_ResetForTests();
}
BENCHMARK(BM_AllLayers)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
