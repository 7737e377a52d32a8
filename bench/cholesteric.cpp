// Time of one cholesteric layer per point: kind 19 at normal incidence (a
// 3-turn cell, against one 4x4 layer step of a tilted uniaxial film through
// the matrix exponential), and kind 51 for a 3 um cell of 10 turns at 60
// degrees against the same helix as a staircase of 400 rotated uniaxial
// slabs through the 4x4 layer step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/index_layer.h"
#include "core/float_error.h"
#include "layers/aniso/biaxial_layer.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"

namespace {

// The liquid crystal: ordinary index 1.5, extraordinary 1.7, the
// extraordinary axis in the plane.
std::unique_ptr<BiaxialLayer> Crystal(int kind, double turns, double phi = 0.0) {
  auto layer = std::make_unique<BiaxialLayer>(kind);
  layer->anisoType = 1;
  layer->SetMaterial(0, new IndexLayer({1.5, 0.0002}, 0.0));
  layer->SetMaterial(1, new IndexLayer({1.7, 0.0002}, 0.0));
  layer->theta = 90.0;
  layer->phi = phi;
  layer->turns = turns;
  return layer;
}

void SetPoint(CalcContext& cx, double angle) {
  CalcGenPoint_Startup();
  FloatErrorReset();
  cx.CalcWavelength = 5000.0;
  cx.CalcInvWavelength = 1.0 / 5000.0;
  cx.CalcAngle = angle;
  const double s = std::sin(angle * 3.14159265358979323846 / 180.0);
  cx.InPlaneTerm = s * s;
  cx.InPlaneRootKey = -1.0;
  cx.FrontOnly = 0;
  cx.StackScale = 1.0;
}

void Finish(benchmark::State& state) {
  if (FloatErrorFlag.load() != 0) state.SkipWithError("not computed");
}

void BM_CholestericKind19(benchmark::State& state) {
  CalcContext& cx = CalcCx();
  SetPoint(cx, 0.0);
  auto layer = Crystal(19, 3.0);
  CMat4 out;
  for (auto _ : state) {
    layer->PackDelta(cx, 5000.0, 9000.0, 0.0, &out);
    benchmark::DoNotOptimize(out);
  }
  Finish(state);
}

void BM_TiltedUniaxialLayerStep(benchmark::State& state) {
  CalcContext& cx = CalcCx();
  SetPoint(cx, 0.0);
  auto layer = Crystal(18, 0.0, 10.0);
  layer->theta = 35.0;
  for (auto _ : state) {
    LayerTransfer4x4Exp(cx, layer.get(), 900.0);
    benchmark::DoNotOptimize(cx.StackMatrix);
  }
  Finish(state);
}

void BM_CholestericKind51ThreeMicrons10Turns60Degrees(benchmark::State& state) {
  CalcContext& cx = CalcCx();
  SetPoint(cx, 60.0);
  auto layer = Crystal(51, 10.0);
  const double kx = SignedKx(cx);
  CMat4 out;
  for (auto _ : state) {
    layer->PackDelta(cx, 5000.0, 30000.0, kx, &out);
    benchmark::DoNotOptimize(out);
  }
  Finish(state);
}

void BM_Staircase400SlabsThreeMicrons10Turns60Degrees(benchmark::State& state) {
  CalcContext& cx = CalcCx();
  SetPoint(cx, 60.0);
  constexpr int kSlabs = 400;
  std::vector<std::unique_ptr<BiaxialLayer>> slabs;
  for (int j = 0; j < kSlabs; ++j) slabs.push_back(Crystal(18, 0.0, 3600.0 * (j + 0.5) / kSlabs));
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) cx.StackMatrix.m[i] = i % 5 == 0 ? Complex{1.0, 0.0} : Complex{};
    cx.StackScale = 1.0;
    for (int j = kSlabs - 1; j >= 0; --j) LayerTransfer4x4Exp(cx, slabs[j].get(), 30000.0 / kSlabs);
    benchmark::DoNotOptimize(cx.StackMatrix);
  }
  Finish(state);
}

BENCHMARK(BM_CholestericKind19);
BENCHMARK(BM_TiltedUniaxialLayerStep);
BENCHMARK(BM_CholestericKind51ThreeMicrons10Turns60Degrees);
BENCHMARK(BM_Staircase400SlabsThreeMicrons10Turns60Degrees);

}  // namespace

BENCHMARK_MAIN();
