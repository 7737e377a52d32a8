// The general oscillator dialog: one paint of its graph with 20 oscillators
// over 5,001 grid points (a drag repaints at every mouse move, so this must
// stay well under a frame, 16 ms), and one fit of 10 Lorentz oscillators
// (30 parameters) to a reference over 1,001 points, started 5 % away from
// the reference's own values. The dialog is headless; the paint records
// into the window's display list.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/base_dialog.h"
#include "core/fit_port.h"
#include "core/ports.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/layer_dialog.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"
#include "platform/message_box.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace {

// Every oscillator parameter is marked for the fit.
struct AllRowsFitted : FitPort {
  int IsFitParm(int, int kind, int parm, int) override { return kind == 1 && parm >= 10 ? 1 : 0; }
};

void FillLorentz(GenOscLayer& l, int n, double scale) {
  l.count = 0;
  for (int i = 0; i < n; ++i) {
    const int r = l.GenOsc_AppendRow();
    l.rows[r].parms[0] = (1.0 + 0.1 * i) * scale;
    l.rows[r].parms[1] = (1.3 + 0.45 * i) * (2.0 - scale);
    l.rows[r].parms[2] = (0.2 + 0.02 * i) * scale;
  }
}

void BM_GenOscGraphPaint(benchmark::State& state) {
  platform::SetUiThread(std::this_thread::get_id());
  LayerEvalState_ResetForTests();
  GenOscLayer layer;
  FillLorentz(layer, 20, 1.0);
  layer.graphRange[0] = 1.0;
  layer.graphRange[1] = 6.0;
  layer.graphRange[2] = 0.001;
  platform::SetDialogResponder([&](const platform::DialogRequest& r) {
    // Rows 1 to 3 selected, row 1 current: its handles are drawn too.
    platform::UserSelect(platform::GetDlgItem(r.dialog, 1131), 1);
    platform::UserSelect(platform::GetDlgItem(r.dialog, 1131), 2, true);
    platform::UserSelect(platform::GetDlgItem(r.dialog, 1131), 3, true);
    for (auto _ : state) {
      platform::InvalidateRect(r.dialog, nullptr, false);
      platform::UpdateWindow(r.dialog);
    }
    return false;
  });
  DialogDisplay(&layer);
  platform::SetDialogResponder(nullptr);
  ResetDialogFramework();
  LayerEvalState_ResetForTests();
}
BENCHMARK(BM_GenOscGraphPaint)->Unit(benchmark::kMillisecond);

void BM_GenOscFitToReference(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  AllRowsFitted fitList;
  ports::RegisterFit(&fitList);
  platform::SetBoxResponder([](const platform::BoxRequest&) { return IDOK; });
  GenOscLayer layer;
  auto* reference = new GenOscLayer();
  FillLorentz(*reference, 10, 1.0);
  layer.SetReference(reference);
  layer.graphMode = 1;
  layer.graphRange[0] = 1.0;
  layer.graphRange[1] = 6.0;
  layer.graphRange[2] = 0.005;
  for (auto _ : state) {
    state.PauseTiming();
    FillLorentz(layer, 10, 1.05);
    state.ResumeTiming();
    layer.GenOsc_FitToReference();
    benchmark::DoNotOptimize(layer.merit);
  }
  state.counters["parameters"] = layer.parmCount;
  state.counters["points"] = static_cast<double>(layer.refWvl.size());
  platform::SetBoxResponder(nullptr);
  ports::ResetAll();
  LayerEvalState_ResetForTests();
}
BENCHMARK(BM_GenOscFitToReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
