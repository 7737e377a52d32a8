// Time of one generated value (CalcGenPoint) of stacks with neighbour-mixing
// layers, beside the plain oxide on silicon they extend: a 20 Angstrom
// roughness layer on the oxide, and an intermix layer between the oxide and
// a nitride film (three propagations: half a thickness out of each
// neighbour and the mixed zone), a graded intermix of 200 sublayers between
// them, a simple graded oxide of 500 sublayers on silicon and a scatter layer
// between the oxide and the nitride in its local mode with a slope (eleven
// tilts of the interface; its neighbour passes are films). The result cache
// is spoiled before every point, so each iteration is one whole point.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "bench/point_setup.h"
#include "layers/graded/graded_mix_layers.h"
#include "layers/graded/graded_simple_layer.h"
#include "layers/graded/srough_layer.h"
#include "layers/optsys/scatter_cyclic.h"
#include "model/optics/calc_context.h"

namespace {

const Complex kSi{3.875, 0.016};
const Complex kOxide{1.457, 0.0};
const Complex kNitride{2.05, 0.01};

// The layer a benchmark puts in: a roughness or intermix layer of the kind,
// a graded intermix of 200 sublayers, a simple graded layer of 500 over the
// oxide, a scatter layer with a slope and a height; null for none.
std::unique_ptr<LayerBase> MixingLayer(int kind) {
  switch (kind) {
    case SRoughLayer::kKindRoughness:
    case SRoughLayer::kKindIntermix: return std::make_unique<SRoughLayer>(kind);
    case Intermix2Layer::kKind: {
      auto m = std::make_unique<Intermix2Layer>();
      m->count = 200.0;
      return m;
    }
    case GradedSimpleLayer::kKind: {
      auto g = std::make_unique<GradedSimpleLayer>();
      g->baseMaterial = new IndexLayer(kOxide, 0.0);
      g->sublayers = 500.0;
      g->variation = 10.0;
      return g;
    }
    case 47: {
      auto scatter = std::make_unique<ScatterLayer>();
      scatter->Rot1 = 5.0;
      scatter->Thick2 = 15.0;
      return scatter;
    }
    default: return nullptr;
  }
}

// The index stack with a mixing layer of the kind put in at position `at`.
struct MixingSetup : IndexStackPoint {
  MixingSetup(const std::vector<std::pair<Complex, double>>& spec, int kind, int at, double d)
      : IndexStackPoint(spec, nullptr) {
    std::unique_ptr<LayerBase> layer = MixingLayer(kind);
    if (layer == nullptr) return;
    layer->thickness = d;
    stack.insert(stack.begin() + at, layer.get());
    layers.push_back(std::move(layer));
    Model& m = Models[0];
    m.layers = stack.data();
    m.layerCount = m.calcCount = static_cast<int>(stack.size());
    PrepareModelsAndInvalidate(CalcCx(), &m);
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

// Per point, with the sublayer count: the cost of one sublayer is the
// difference from the plain stack divided by the count.
void BM_Intermix2Of200(benchmark::State& state) {
  MixingSetup s({{kSi, 0.0}, {kOxide, 1000.0}, {kNitride, 500.0}}, Intermix2Layer::kKind, 2, 100.0);
  s.TimeNewPoints(state);
}

void BM_SimpleGradedOf500(benchmark::State& state) {
  MixingSetup s({{kSi, 0.0}}, GradedSimpleLayer::kKind, 1, 1000.0);
  s.TimeNewPoints(state);
}

// The local mode with a slope: eleven tilt matrices per point.
void BM_ScatterOxideNitride(benchmark::State& state) {
  MixingSetup s({{kSi, 0.0}, {kOxide, 1000.0}, {kNitride, 500.0}}, 47, 2, 40.0);
  s.TimeNewPoints(state);
}

BENCHMARK(BM_OxideOnSilicon);
BENCHMARK(BM_RoughOxideOnSilicon);
BENCHMARK(BM_IntermixOxideNitride);
BENCHMARK(BM_Intermix2Of200);
BENCHMARK(BM_SimpleGradedOf500);
BENCHMARK(BM_ScatterOxideNitride);

}  // namespace

BENCHMARK_MAIN();
