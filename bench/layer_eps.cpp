// A layer's epsilon through its caches: the one-value cache hit, the node
// table during repeated bandwidth averages, the tabulated-grid lookup
// (wavelengths visited in order, as the calculation visits them), and the
// uncached evaluation of a small dispersion formula for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/optics/layer_base.h"
#include "model/optics/layer_eval_state.h"

namespace {

class CauchyLike final : public LayerBase {
 public:
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) override {
    // The factor 1e-8 turns square Angstroms into square micrometres: 6328 gives l2 = 0.4004,
    // hence n = 1.4591 and an epsilon of about 2.129.
    const double l2 = wvl * wvl * 1e-8;
    const double n = 1.45 + 0.0036 / l2 + 1e-5 / (l2 * l2);
    *out = {n * n, 0.0};
    return out;
  }
};

void BM_LayerEpsUncached(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  CauchyLike layer;
  double w = 4000.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LayerEpsAt(CalcCx(), &layer, w));
    // Each call gets another wavelength than the one before, 4000 to 9000 in steps of 1 and then
    // 4000 again, so no value repeats back to back.
    w = w < 9000.0 ? w + 1.0 : 4000.0;
  }
}
BENCHMARK(BM_LayerEpsUncached);

void BM_LayerEpsOneValueHit(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  CalcCx().LayerCacheWork = 1;
  CauchyLike layer;
  // An untimed first call at the loop's own wavelength, so that the timed calls find the value
  // already kept.
  LayerEpsAt(CalcCx(), &layer, 6328.0);
  for (auto _ : state) benchmark::DoNotOptimize(LayerEpsAt(CalcCx(), &layer, 6328.0));
  CalcCx().LayerCacheWork = 0;
}
BENCHMARK(BM_LayerEpsOneValueHit);

void BM_LayerEpsBandwidthNodes(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  CalcCx().LayerCacheWork = 1;
  CauchyLike layer;
  const int n = static_cast<int>(state.range(0));
  std::vector<double> nodes;
  // The nodes span 6000 +/- 20 evenly: 5 of them stand at 5980, 5990, 6000, 6010 and 6020. Because
  // of the division by n - 1, n must be at least 2.
  for (int i = 0; i < n; ++i) nodes.push_back(6000.0 - 20.0 + 40.0 * i / (n - 1));
  for (auto _ : state) {
    CalcCx().BandwidthCacheActive = 1;
    // A pass that finds another centre records 6000 and the node count and marks the node table
    // invalid; a pass that finds 6000 already there marks it valid, which is the repeated average
    // to be timed.
    if (CalcCx().CachedWavelength == 6000.0) {
      CalcCx().BandwidthCacheValid = 1;
    } else {
      CalcCx().CachedWavelength = 6000.0;
      CalcCx().BandwidthNodeCount = n;
      CalcCx().BandwidthCacheValid = 0;
    }
    for (int i = 0; i < n; ++i) {
      // The index must move together with nodes[i], so that a wavelength stays paired with its own
      // node.
      CalcCx().BandwidthNodeIndex = i;
      benchmark::DoNotOptimize(LayerEpsAt(CalcCx(), &layer, nodes[i]));
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  LayerEvalState_ResetForTests();
}
BENCHMARK(BM_LayerEpsBandwidthNodes)->Arg(5)->Arg(21);

void BM_LayerEpsGridInOrder(benchmark::State& state) {
  LayerEvalState_ResetForTests();
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) CalcCx().WavelengthGrid.list.push_back(3000.0f + 10.0f * i);
  CalcCx().WavelengthGrid.selected.assign(CalcCx().WavelengthGrid.list.size(), 1);
  WavelengthGrid_Rebuild(CalcCx());
  CauchyLike layer;
  LayerGridTableAlloc(&layer, n);
  // The entries differ from what CauchyLike would compute: their imaginary part is 0.01, while the
  // formula's is 0.
  for (int i = 0; i < n; ++i) layer.gridTable[i] = {2.0 + 0.001 * i, 0.01};
  layer.gridMode = 3;
  double w = 3000.0;
  const double top = 3000.0 + 10.0 * (n - 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LayerEpsAt(CalcCx(), &layer, w));
    // The step is shorter than the grid's spacing of 10, so lookups fall mostly between grid
    // points (3007.3, 3014.6). Turning back at top - 7.3 keeps w from passing the last point.
    w = w < top - 7.3 ? w + 7.3 : 3000.0;
  }
  LayerEvalState_ResetForTests();
}
BENCHMARK(BM_LayerEpsGridInOrder)->Arg(100)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
