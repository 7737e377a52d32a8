// Time of one generated value through the general 4x4 path: an eight-layer
// stack on silicon whose second and fifth films are anisotropic (a tilted
// uniaxial and a rotated biaxial film, both through the matrix exponential),
// the other films and the substrate isotropic (closed forms); for
// comparison the same films with their axes along the sample axes (diagonal
// tensors, closed forms) and the stack with isotropic films on the 4x4 path.
// The result cache is spoiled before every point, so each iteration is one
// whole point. The spectrum is also timed on the merit's pool (wall time),
// in runs of 64 points, each run in a worker context of its own, on 1 and
// 4 threads. The exponential step alone (a film's series, two squarings and
// its factor applied twice to the two carried columns) through the split
// kernel (0) and the one for 512-bit registers (1), where it runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/index_layer.h"
#include "core/float_error.h"
#include "fit/engine/merit_pool.h"
#include "data/data_set.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model_calculator.h"
#include "model/optics/stack_eval.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_prepare.h"

namespace {

class TensorLayer final : public LayerBase {
 public:
  TensorLayer(DiagTensor d, double phi, double theta, double psi, double t) : d_(d) {
    angles_[0] = phi;
    angles_[1] = theta;
    angles_[2] = psi;
    thickness = t;
  }
  int AnisotropyCount() override { return 1; }
  Complex* GetEpsilon(CalcContext& /*cx*/, Complex* out, double) override {
    *out = d_.x;
    return out;
  }
  DiagTensor* GetEpsPrincipal(CalcContext& /*cx*/, const double*, DiagTensor* out) override {
    *out = d_;
    return out;
  }
  void GetOrientation(CalcContext&, const double* azimuth, OrientationRecord* out) override {
    out->azimuthOffset = *azimuth;
    for (int i = 0; i < 3; ++i) out->angle[i] = angles_[i];
  }

 private:
  DiagTensor d_;
  double angles_[3];
};

// films: 0 all isotropic films; 1 the two anisotropic films as described;
// 2 the same two films as diagonal tensors (axes along the sample axes).
// stackOnly: the stack evaluation alone (the Jones matrices of the point,
// no data type, no caches spoiled), else the whole generated value.
// spectrum: a run of 500 wavelengths (3000 to 8000 A) at 70 degrees
// through the run entry, timed per point (the caches spoiled before each
// run only).
void RunStack(benchmark::State& state, int films, bool stackOnly = false, bool spectrum = false,
              int threads = 0) {
  CalcGenPoint_Startup();
  std::vector<std::unique_ptr<LayerBase>> layers;
  layers.push_back(std::make_unique<IndexLayer>(Complex{3.875, 0.016}, 0.0));
  for (int i = 0; i < 8; ++i) {
    const double d = 100.0 + 37.0 * i;
    const double tilt = films == 2 ? 0.0 : 1.0;
    if (films == 0 && (i == 1 || i == 4)) {
      layers.push_back(std::make_unique<TensorLayer>(
          DiagTensor{{2.05, 0.01}, {2.05, 0.01}, {2.05, 0.01}}, 0.0, 0.0, 0.0, d));
    } else if (i == 1) {
      layers.push_back(std::make_unique<TensorLayer>(
          DiagTensor{{2.0, 0.0}, {2.0, 0.0}, {2.6, 0.005}}, 0.0, 35.0 * tilt, 0.0, d));
    } else if (i == 4) {
      layers.push_back(std::make_unique<TensorLayer>(
          DiagTensor{{2.25, 0.01}, {2.4, 0.02}, {2.1, 0.0}}, 30.0 * tilt, 40.0 * tilt, 20.0 * tilt, d));
    } else {
      const Complex n = i % 2 == 0 ? Complex{1.457, 0.0} : Complex{2.05, 0.01};
      layers.push_back(std::make_unique<IndexLayer>(n, d));
    }
  }
  std::vector<LayerBase*> stack;
  for (auto& l : layers) stack.push_back(l.get());
  Model& m = Models[0];
  m.layers = stack.data();
  m.layerCount = m.calcCount = static_cast<int>(stack.size());
  m.backCount = 0;
  ModelOptions_SetDefaults(m.options);
  const int count = spectrum ? 500 : 1;
  std::vector<DataPoint> points(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    DataPoint& p = points[static_cast<std::size_t>(i)];
    p.type = 0;
    p.wvl = spectrum ? static_cast<float>(3000.0 + 5000.0 * i / (count - 1)) : 5000.0f;
    p.angle = 70.0f;
    p.ellipsometerType = 255;
  }
  DataSet set{};
  set.points = points.data();
  set.numPoints = count;
  FloatErrorReset();
  PrepareModelsAndInvalidate(CalcCx(), &m);
  double y[2];
  CalcGenPoint(y, &m, &set, 0, 0);  // sets the point's context
  if (spectrum && threads > 0) {
    std::vector<double> ys(2 * static_cast<std::size_t>(count));
    std::vector<std::unique_ptr<CalcContext>> workers;
    for (int t = 0; t < threads; ++t) workers.push_back(std::make_unique<CalcContext>());
    constexpr int kRun = 64;
    const int chunks = (count + kRun - 1) / kRun;
    if (!CalcPointsThreadSafe(CalcCx(), &m, &set)) state.SkipWithError("not thread safe");
    for (auto _ : state) {
      for (auto& w : workers) CalcContext::MakeWorkerOf(*w, CalcCx());
      MeritPoolRun(threads, chunks, [&](int worker, int chunk) {
        const int first = chunk * kRun;
        CalcGenPoints(*workers[static_cast<std::size_t>(worker)], ys.data() + 2 * first, &m, &set,
                      first, std::min(kRun, count - first), 0);
      });
      benchmark::DoNotOptimize(ys.data());
    }
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  } else if (spectrum) {
    std::vector<double> ys(2 * static_cast<std::size_t>(count));
    for (auto _ : state) {
      InvalidateCalcCache(CalcCx());
      CalcGenPoints(CalcCx(), ys.data(), &m, &set, 0, count, 0);
      benchmark::DoNotOptimize(ys.data());
    }
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  } else if (stackOnly) {
    CalcContext& cx = CalcCx();
    cx.NeedFront = 1;
    cx.FrontOnly = 1;
    JonesCalculator el;
    for (auto _ : state) {
      CalcStackAtPoint(cx, &m, &set, 0, &el);
      benchmark::DoNotOptimize(el.J[4]);
    }
  } else {
    for (auto _ : state) {
      InvalidateCalcCache(CalcCx());
      CalcGenPoint(y, &m, &set, 0, 0);
      benchmark::DoNotOptimize(y);
    }
  }
  if (FloatErrorFlag.load() != 0 || !m.calcLinks.anisotropic) state.SkipWithError("not computed");
  m.layers = nullptr;
  m.layerCount = m.calcCount = 0;
  set.points = nullptr;
}

void BM_EightLayersTwoAnisotropic4x4(benchmark::State& s) { RunStack(s, 1); }
void BM_EightLayersAxesAlongTheSample4x4(benchmark::State& s) { RunStack(s, 2); }
void BM_EightLayersIsotropic4x4(benchmark::State& s) { RunStack(s, 0); }
void BM_EightLayersTwoAnisotropic4x4StackOnly(benchmark::State& s) { RunStack(s, 1, true); }
void BM_EightLayersTwoAnisotropic4x4Spectrum(benchmark::State& s) { RunStack(s, 1, false, true); }
void BM_EightLayersTwoAnisotropic4x4SpectrumOnThreads(benchmark::State& s) {
  RunStack(s, 1, false, true, static_cast<int>(s.range(0)));
}

void BM_ExpStepKernel(benchmark::State& s) {
  const bool wide = s.range(0) != 0;
  // Eight films' differential matrices (rotated uniaxial tensors, absorbing).
  CMat4 d[8];
  for (int i = 0; i < 8; ++i) {
    const double a = 0.05 * i, c = std::cos(0.3 + a), sn = std::sin(0.3 + a);
    // Ordinary and extraordinary epsilon, the axis tilted in the y-z plane.
    const double oRe = 2.25, oIm = 0.01, eRe = 2.6 + a, eIm = 0.005;
    Tensor3 t{};
    t.m[0] = {oRe, oIm};
    t.m[4] = {oRe * c * c + eRe * sn * sn, oIm * c * c + eIm * sn * sn};
    t.m[8] = {oRe * sn * sn + eRe * c * c, oIm * sn * sn + eIm * c * c};
    t.m[5] = t.m[7] = {(eRe - oRe) * c * sn, (eIm - oIm) * c * sn};
    DeltaFromTensor(0.7, t, d[i]);
  }
  CalcContext cx;
  cx.FrontOnly = 1;
  cx.NeedFront = 1;
  CMat4 start{};
  for (int k = 0; k < 16; ++k) start.m[k] = {0.1 * (k % 5) + 0.2, 0.05 * (k % 3)};
  if (!ExpStepThroughKernel(cx, d[0], true, 0.1, 2, true, wide)) {
    s.SkipWithError("no kernel for 512-bit registers here");
    return;
  }
  int i = 0;
  for (auto _ : s) {
    cx.StackMatrix = start;
    cx.StackScale = 1.0;
    ExpStepThroughKernel(cx, d[i], true, 0.1 + 0.01 * i, 2, true, wide);
    benchmark::DoNotOptimize(cx.StackMatrix);
    i = (i + 1) & 7;
  }
}

BENCHMARK(BM_EightLayersTwoAnisotropic4x4);
BENCHMARK(BM_EightLayersAxesAlongTheSample4x4);
BENCHMARK(BM_EightLayersIsotropic4x4);
BENCHMARK(BM_EightLayersTwoAnisotropic4x4StackOnly);
BENCHMARK(BM_EightLayersTwoAnisotropic4x4Spectrum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EightLayersTwoAnisotropic4x4SpectrumOnThreads)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpStepKernel)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
