// The main regression on 1,500 points (500 wavelengths x 3 angles) of a
// two-film stack, TiO2-like (n = 2.4, 800 A) over SiO2-like (n = 1.46,
// 1500 A) on a fixed-index substrate: one merit evaluation (value only, and
// with the curvature matrix and gradient of both thicknesses), and one whole
// normal fit of the two thicknesses started 10 % away, single thread. The
// data are the model's own values at the true thicknesses, stored as floats.
// Last, the point-by-point fit of the top film's n and k at each of the 500
// wavelengths (three points each) as the command "fitptbypt(shortwvl)" runs
// it, and one merit evaluation of one wavelength with its curvature, the
// unit that fit repeats. These run on one thread (FitThreads 1); the
// scaling table runs the merit with its curvature and the whole fit with
// the points shared among 1, 2, 4 and 8 threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/two_film_setup.h"
#include "core/averaging_windows.h"
#include "core/float_error.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/trig_kernels.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/fit_wavelengths.h"
#include "fit/regression/pt_by_pt_fit.h"
#include "fit/engine/grouped_merit.h"
#include "fit/regression/program_fit.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "model/optics/model_response.h"
#include "model/optics/stack_eval.h"
#include "platform/message_box.h"
#include "fit/regression/fit_program_settings.h"
#include "fit/regression/pt_by_pt_store.h"

namespace {

using Setup = TwoFilmSetup;

Setup& TheSetup() {
  static Setup s;
  // The cases without a thread count run on one thread.
  [[maybe_unused]] static const bool oneThread = (FitThreads = 1, true);
  return s;
}

void BM_MeritValue(benchmark::State& state) {
  Setup& s = TheSetup();
  s.Start();
  FitParmExpandAll(ProgramFitProblem());
  alpha_pack_prep(ProgramFitProblem(), 1, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                        ProgramFitProblem().system.beta, 1, 0, 0));
}

void BM_MeritWithCurvature(benchmark::State& state) {
  Setup& s = TheSetup();
  s.Start();
  FitParmExpandAll(ProgramFitProblem());
  alpha_pack_prep(ProgramFitProblem(), 1, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                        ProgramFitProblem().system.beta, 1, 0, 2));
}

void BM_TwoThicknessFit(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s.Start();
    NormalFit(1);
    if (std::fabs(s.layers[1]->thickness - 1500.0) > 1e-3 ||
        std::fabs(s.layers[2]->thickness - 800.0) > 1e-3)
      state.SkipWithError("the fit did not reach the true thicknesses");
  }
  state.counters["iterations"] = ProgramFitProblem().iter;
}

// The same fit with every column by finite differences, the thicknesses'
// too (as the merit took them before their closed form): the figure the
// closed form is measured against in the same run.
void BM_TwoThicknessFitFiniteDifferences(benchmark::State& state) {
  TheSetup();
  GroupedMerit_DifferencesOnlyForTests(true);
  BM_TwoThicknessFit(state);
  GroupedMerit_DifferencesOnlyForTests(false);
}

// The scaling table: the argument is the number of threads.
void BM_MeritWithCurvatureThreads(benchmark::State& state) {
  Setup& s = TheSetup();
  FitThreads = static_cast<int>(state.range(0));
  s.Start();
  FitParmExpandAll(ProgramFitProblem());
  alpha_pack_prep(ProgramFitProblem(), 1, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                        ProgramFitProblem().system.beta, 1, 0, 2));
  FitThreads = 1;
}

void BM_TwoThicknessFitThreads(benchmark::State& state) {
  TheSetup();
  FitThreads = static_cast<int>(state.range(0));
  BM_TwoThicknessFit(state);
  FitThreads = 1;
}

// The floor under the fit: the same optics of the same 1,500 points with
// nothing around them (no point context, caches, data types, merit), as one
// tight loop over the substrate, the two films and the two arc tangents,
// with the same sine/cosine and arctangent kernels. The whole fit evaluates
// its points 28 times (8 iterations of a trial and two forward-difference
// columns, and the start), so 28 times this is what the optics alone cost.
// The values are checked against the model's own at the first run.
void BareOpticsPoint(double lambda, double angle, const double* d, double* y) {
  constexpr double kDeg = 0.017453292519943295, kRad = 57.29577951308232;
  const double invL = 1.0 / lambda;
  double st, ct;
  SinCos(angle * kDeg, &st, &ct);
  const double k2 = st * st;
  const Complex eps = ComplexSquare(Complex{3.875, 0.016});
  const Complex q = ComplexSqrt(Complex{eps.re - k2, eps.im});
  const Complex n = ComplexSqrt(eps);
  Complex u[4] = {{1.0, 0.0}, {-q.re, -q.im}, ComplexDiv(q, n), n};
  const double e[2] = {1.46 * 1.46, 2.4 * 2.4};
  for (int l = 0; l < 2; ++l) {
    const double qq = std::sqrt(e[l] - k2);
    double cp, sp;
    SinCos(-2.0 * 3.141592653589793 * d[l] * invL * qq, &sp, &cp);
    const double f[4] = {-sp / qq, -sp * qq, sp * qq / e[l], sp * e[l] / qq};
    const Complex n0{cp * u[0].re - f[0] * u[1].im, cp * u[0].im + f[0] * u[1].re};
    const Complex n1{cp * u[1].re - f[1] * u[0].im, cp * u[1].im + f[1] * u[0].re};
    const Complex n2{cp * u[2].re - f[2] * u[3].im, cp * u[2].im + f[2] * u[3].re};
    const Complex n3{cp * u[3].re - f[3] * u[2].im, cp * u[3].im + f[3] * u[2].re};
    u[0] = n0;
    u[1] = n1;
    u[2] = n2;
    u[3] = n3;
  }
  const Complex rs = ComplexDiv(Complex{u[0].re * ct + u[1].re, u[0].im * ct + u[1].im},
                                Complex{u[0].re * ct - u[1].re, u[0].im * ct - u[1].im});
  const Complex rp = ComplexDiv(Complex{u[3].re * ct - u[2].re, u[3].im * ct - u[2].im},
                                Complex{u[3].re * ct + u[2].re, u[3].im * ct + u[2].im});
  const double aa = rp.re * rp.re + rp.im * rp.im, dd = rs.re * rs.re + rs.im * rs.im;
  const double m33 = rs.re * rp.re + rs.im * rp.im, m34 = rs.im * rp.re - rs.re * rp.im;
  y[0] = Atan2(std::sqrt(m33 * m33 + m34 * m34), -(aa - dd) * 0.5) * kRad / 2.0;
  y[1] = Atan2(m34, m33) * kRad;
}

void BM_BareOpticsOf1500Points(benchmark::State& state) {
  Setup& s = TheSetup();
  s.Start();
  const DataSet& exp = ExpData[0];
  const double d[2] = {1650.0, 880.0};
  for (int i = 0; i < exp.numPoints; i += 97) {
    double want[2], got[2];
    CalcGenPoint(want, &Models[0], &ExpData[0], i, 0);
    BareOpticsPoint(exp.points[i].wvl, exp.points[i].angle, d, got);
    if (std::fabs(got[0] - want[0]) > 1e-9 ||
        std::fabs(DeltaIntoWindow(got[1], want[1]) - want[1]) > 1e-9)
      state.SkipWithError("the bare optics differ from the model's");
  }
  for (auto _ : state)
    for (int i = 0; i < exp.numPoints; ++i) {
      double y[2];
      BareOpticsPoint(exp.points[i].wvl, exp.points[i].angle, d, y);
      benchmark::DoNotOptimize(y);
    }
}

// The top film's n and k in the list instead of the thicknesses, at the true
// thicknesses, every wavelength starting from n = 2.2, k = 0.05.
void NKList(Setup& s) {
  s.layers[1]->thickness = 1500.0;
  s.layers[2]->thickness = 800.0;
  FitParmList_Clear(ProgramFitProblem());
  FitParmAddRemoveDefault(2, static_cast<int>(FitParmKind::OptConstN), 0, 0, 1);
  FitParmAddRemoveDefault(2, static_cast<int>(FitParmKind::OptConstK), 0, 0, 1);
  BuildWavelengthList(ProgramFitProblem().wvls, 0, &s);
  FitParmExpandAll(ProgramFitProblem());
  for (int w = 0; w < ProgramFitProblem().wvls.nwvl; ++w)
    s.layers[2]->gridTable[w] = Complex{2.2, 0.05};
}

void BM_PointByPointNK(benchmark::State& state) {
  Setup& s = TheSetup();
  NKList(s);
  DDE_mode = 1;
  DDE_Args = "shortwvl";
  for (auto _ : state) {
    state.PauseTiming();
    for (int w = 0; w < ProgramFitProblem().wvls.nwvl; ++w)
      s.layers[2]->gridTable[w] = Complex{2.2, 0.05};
    state.ResumeTiming();
    WvlFit(0);
    if (PtByPtCount != 500 || std::fabs(PtByPtValue[0][250] - 2.4) > 1e-5 ||
        std::fabs(PtByPtValue[1][250]) > 1e-5)
      state.SkipWithError("the fit did not reach n = 2.4, k = 0 at every wavelength");
  }
  DDE_mode = 0;
  DDE_Args.clear();
}

void BM_OneWavelengthMeritWithCurvature(benchmark::State& state) {
  Setup& s = TheSetup();
  NKList(s);
  FitParmExpandAt(ProgramFitProblem(), 250);
  alpha_pack_prep(ProgramFitProblem(), 0, 250);
  for (auto _ : state)
    benchmark::DoNotOptimize(alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                        ProgramFitProblem().system.beta, 0, 250, 2));
}

BENCHMARK(BM_MeritValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeritWithCurvature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoThicknessFit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoThicknessFitFiniteDifferences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeritWithCurvatureThreads)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_TwoThicknessFitThreads)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BareOpticsOf1500Points)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointByPointNK)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWavelengthMeritWithCurvature)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
