// Time of one generated value (CalcGenPoint) of stacks with neighbour-mixing
// layers, beside the plain oxide on silicon they extend: a 20 Angstrom
// roughness layer on the oxide, and an intermix layer between the oxide and
// a nitride film (three propagations: half a thickness out of each
// neighbour and the mixed zone). The result cache is spoiled before every
// point, so each iteration is one whole point.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "bench/point_setup.h"
#include "layers/graded/srough_layer.h"

namespace {

const Complex kSi{3.875, 0.016};
const Complex kOxide{1.457, 0.0};
const Complex kNitride{2.05, 0.01};

// The index stack with a mixing layer of the kind put in at position `at`.
struct MixingSetup : IndexStackPoint {
  MixingSetup(const std::vector<std::pair<Complex, double>>& spec, int kind, int at, double d)
      : IndexStackPoint(spec, nullptr) {
    if (kind == 0) return;
    auto layer = std::make_unique<SRoughLayer>(kind);
    layer->thickness = d;
    stack.insert(stack.begin() + at, layer.get());
    layers.push_back(std::move(layer));
    Model& m = Models[0];
    m.layers = stack.data();
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    PrepareModelsAndInvalidate(&m);
  }
};

void BM_OxideOnSilicon(benchmark::State& state) {
  MixingSetup s({{kSi, 0.0}, {kOxide, 1000.0}}, 0, 0, 0.0);
  s.TimeNewPoints(state);
}

void BM_RoughOxideOnSilicon(benchmark::State& state) {
  MixingSetup s({{kSi, 0.0}, {kOxide, 1000.0}}, SRoughLayer::kKindRoughness, 2, 20.0);
  s.TimeNewPoints(state);
}

void BM_IntermixOxideNitride(benchmark::State& state) {
  MixingSetup s({{kSi, 0.0}, {kOxide, 1000.0}, {kNitride, 500.0}}, SRoughLayer::kKindIntermix, 2,
                40.0);
  s.TimeNewPoints(state);
}

BENCHMARK(BM_OxideOnSilicon);
BENCHMARK(BM_RoughOxideOnSilicon);
BENCHMARK(BM_IntermixOxideNitride);

}  // namespace

BENCHMARK_MAIN();
