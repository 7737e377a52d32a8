// The real-time growth analyses, each timed as one analysis of the newest
// data, which must take a small part of an acquisition cycle:
//  - one Near Surface fast dynamic fit of 10 slices x 100 wavelengths with
//    growth rate, composition and angle, started 5 % away;
//  - the same with the virtual-interface values fitted too;
//  - one slice-by-slice growth call on 300 wavelengths (thickness stage).
// The data are the growth model's own values of a film growing at 3 A/s on
// a silicon-like substrate, one slice a second, stored as floats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/float_error.h"
#include "core/tracked_memory.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/range_settings.h"
#include "fit/engine/fit_arrays.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/fit_startup.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/program_fit.h"
#include "layers/growth/fastdyn_fit.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_optics.h"
#include "layers/growth/semigrow_fit.h"
#include "layers/growth/semigrow_layer.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "platform/message_box.h"

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;

// The growing film: epsilon linear in its composition "alloy".
class FilmLayer final : public LayerBase {
 public:
  Complex* GetEpsilon(CalcContext&, Complex* out, double wvl) override {
    *out = {10.0 + 8.0 * alloy + wvl / 2000.0, 1.0 + 4.0 * alloy + 3000.0 / wvl};
    return out;
  }
  int FitParmAddress(int i, double** address, const char** name) override {
    if (i != 0) return 0;
    *address = &alloy;
    *name = "alloy";
    return 1;
  }
  double alloy = 0.2;
};

Complex Substrate(double wvl) { return {15.0 + 8000.0 / wvl, 0.2 + 900.0 / wvl}; }

struct Setup {
  std::unique_ptr<LayerBase> top;
  FilmLayer film;
  std::vector<LayerBase*> stack;

  Setup(bool semigrow, int wavelengths, int slices) {
    platform::SetBoxResponder(
        [](const platform::BoxRequest& r) { return platform::DefaultBoxAnswer(r.flags); });
    CalcGenPoint_Startup();
    DataTypes_Init(1);
    FitRegression_Startup();
    FitArraysAllocate();
    if (semigrow)
      top = std::make_unique<SemiGrowLayer>();
    else
      top = std::make_unique<FastDynLayer>();
    top->growthRate = 3.0;
    stack = {top.get(), &film};
    for (int i = 1; i < kModelCount; ++i) Models[i].layerCount = 0;
    Model& m = Models[0];
    m.layers = stack.data();
    m.layerCount = m.calcCount = 2;
    m.backCount = 0;
    ModelOptions_SetDefaults(m.options);
    DataSet& exp = ExpData[0];
    GrowDataPointCapacity(wavelengths * slices + 10);
    DataSet_Allocate(&exp, 0, 0);
    GrowthAngle a;
    a.Set(70.0);
    int n = 0;
    for (int s = 0; s < slices; ++s) {
      for (int w = 0; w < wavelengths; ++w) {
        const double wvl = 3000.0 + 5000.0 * w / (wavelengths - 1);
        ThinStack bare;
        bare.ThinStack_Start(a, Substrate(wvl));
        FastDynRowInput in;
        in.lambda = wvl;
        Complex eps;
        film.GetEpsilon(CalcCx(), &eps, wvl);
        in.epsF = eps;
        FastDynRow row;
        row.FastDyn_PrepareRow(a, in, ComplexConj(bare.Rho()));
        FastDynTimeBase base;
        base.rate = 3.0;
        const Complex rho = row.FastDyn_PointRho(base, s / 60.0);
        DataPoint& p = exp.points[n++];
        p = DataPoint{};
        p.selected = 1;
        p.wvl = static_cast<float>(wvl);
        p.angle = 70.0f;
        p.value1 = static_cast<float>(std::atan(ComplexAbs(rho)) * 180.0 / kPi);
        p.value2 = static_cast<float>(std::fabs(ComplexArg(rho)) * 180.0 / kPi);
        p.sigma1 = 0.02f;
        p.sigma2 = 0.05f;
        p.time = static_cast<float>(s / 60.0);
      }
    }
    exp.numPoints = n;
    exp.mode = kModeDynamic;
    BuildWavelengthList(ProgramFitProblem().wvls, 0, &exp);
    ProgramFitProblem().wvls.angleValue[0] = 70.0;
    for (int i = 0; i < wavelengths; ++i) RangeSettings.channelsFit[i] = 1;
    FitParmList_Clear(ProgramFitProblem());
  }
};

void BM_FastDynNearSurface(benchmark::State& state) {
  Setup s(false, 100, 60);
  auto& layer = static_cast<FastDynLayer&>(*s.top);
  layer.fittype = 1;
  layer.numpts = 10;
  layer.fillgen = 0;
  layer.fitvi = static_cast<int>(state.range(0));
  layer.nobranches = 1;
  FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::Rate), 0, 0, 1);
  FitParmAddRemoveDefault(1, static_cast<int>(FitParmKind::LayerParm), 0, 0, 1);
  FitParmAddRemoveDefault(NoLayer, static_cast<int>(FitParmKind::AngleOffset), 0, 0, 1);
  FitParmExpandAll(ProgramFitProblem());
  for (auto _ : state) {
    layer.growthRate = 3.15;
    s.film.alloy = 0.21;
    ProgramFitProblem().wvls.angleValue[0] = 70.2;
    FloatErrorReset();
    benchmark::DoNotOptimize(FastDynCalc(layer, 0, 0));
  }
  // What the last fit did: its iterations and how far the rate came.
  state.counters["iterations"] = ProgramFitProblem().iter;
  state.counters["rate"] = layer.growthRate;
}
BENCHMARK(BM_FastDynNearSurface)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SemiGrowNewestSlice(benchmark::State& state) {
  Setup s(true, 300, 20);
  auto& layer = static_cast<SemiGrowLayer&>(*s.top);
  FitParmAddRemoveDefault(0, static_cast<int>(FitParmKind::Thickness), 0, 0, 1);
  FitParmExpandAll(ProgramFitProblem());
  layer.layerfitwvlstart = 1.5;
  layer.layerfitwvlend = 4.2;
  for (auto _ : state) {
    layer.thickness = 3.0 * 17.5;  // half a slice short of the newest
    layer.historyCount = 0;
    FloatErrorReset();
    benchmark::DoNotOptimize(FastDyn(layer));
  }
  state.counters["thickness"] = layer.thickness;
}
BENCHMARK(BM_SemiGrowNewestSlice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
