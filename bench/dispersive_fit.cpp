// The grouped merit and the whole fit where the films' optical constants
// cost something: two Lorentz-oscillator films (a SiO2-like one with one
// ultraviolet term, 1500 A, and a TiO2-like absorbing one with seven terms,
// 800 A) on a Si-like substrate, 2,000 points (500 wavelengths x 4 angles,
// the same wavelengths at every angle). The fit varies both thicknesses and
// the top film's first amplitude, so its derivative passes are of both
// kinds: a thickness step, which cannot change any epsilon, and an
// oscillator step, which changes one film's. The data are the model's own
// values at the true values, stored as floats; Start() puts the three
// parameters away from them.
//
// The argument of each case is the number of threads; "Groups" runs the
// group-by-group path (one wavelength's angles at a time, through the
// layers' own epsilon caches) that the passes replace.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/two_film_setup.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/fit_thread.h"
#include "fit/engine/grouped_merit.h"
#include "fit/regression/program_fit.h"
#include "layers/dispersion/osc_layer.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "model/optics/model_prepare.h"
#include "platform/message_box.h"
#include "fit/regression/fit_program_settings.h"

namespace {

struct OscFilmSetup {
  std::unique_ptr<IndexLayer> substrate;
  std::unique_ptr<OscLayer> oxide, top;
  std::vector<LayerBase*> stack;

  OscFilmSetup() {
    StartFit();
    substrate = std::make_unique<IndexLayer>(Complex{3.875, 0.016}, 0.0);
    oxide = std::make_unique<OscLayer>();
    oxide->termCount = 1;
    oxide->e1inf = 1.0;
    oxide->Am[0] = 109.0;  // e1 -> 2.1 far below 10.5 eV
    oxide->Br[0] = 0.0;
    oxide->En[0] = 10.5;
    oxide->thickness = 1500.0;
    top = std::make_unique<OscLayer>();
    top->termCount = OscLayer::kMaxTerms;
    top->e1inf = 1.5;
    for (int j = 0; j < OscLayer::kMaxTerms; ++j) {
      top->Am[j] = 4.0 + 3.0 * j;
      top->Br[j] = 0.3 + 0.1 * j;
      top->En[j] = 4.2 + 0.6 * j;
    }
    top->thickness = 800.0;
    stack = {substrate.get(), oxide.get(), top.get()};
    ModelAndOwnData(stack, {55.0f, 65.0f, 70.0f, 75.0f});
    const int thickness = static_cast<int>(FitParmKind::Thickness);
    FitParmAddRemove(1, thickness, 0, 0, 1, 0.0f, 5000.0f, 0.0f, -1, 1.0f);
    FitParmAddRemove(2, thickness, 0, 0, 1, 0.0f, 5000.0f, 0.0f, -1, 1.0f);
    FitParmAddRemove(2, static_cast<int>(FitParmKind::LayerParm), 100, 0, 1, 0.0f, 50.0f, 0.0f, -1,
                     1.0f);
    Start();
  }
  void Start() {
    oxide->thickness = 1580.0;
    top->thickness = 830.0;
    top->Am[0] = 4.6;
  }
  bool AtTruth() const {
    return std::fabs(oxide->thickness - 1500.0) < 1e-3 &&
           std::fabs(top->thickness - 800.0) < 1e-3 && std::fabs(top->Am[0] - 4.0) < 1e-5;
  }
};

OscFilmSetup& TheSetup() {
  static OscFilmSetup s;
  return s;
}

// The path and thread count of a case for its scope.
struct PathScope {
  PathScope(int threads, bool groups) {
    FitThreads = threads;
    GroupedMerit_GroupsOnlyForTests(groups);
  }
  ~PathScope() {
    FitThreads = 1;
    GroupedMerit_GroupsOnlyForTests(false);
  }
};

void MeritWithCurvature(benchmark::State& state, bool groups) {
  OscFilmSetup& s = TheSetup();
  PathScope scope(static_cast<int>(state.range(0)), groups);
  s.Start();
  FitParmExpandAll(ProgramFitProblem());
  alpha_pack_prep(ProgramFitProblem(), 1, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(alpha_pack(ProgramFitProblem(), ProgramFitProblem().system.alpha,
                                        ProgramFitProblem().system.beta, 1, 0, 2));
}

void Fit(benchmark::State& state, bool groups) {
  OscFilmSetup& s = TheSetup();
  PathScope scope(static_cast<int>(state.range(0)), groups);
  for (auto _ : state) {
    s.Start();
    NormalFit(1);
    if (!s.AtTruth()) state.SkipWithError("the fit did not reach the true values");
  }
  state.counters["iterations"] = ProgramFitProblem().iter;
}

void BM_OscMeritWithCurvature(benchmark::State& state) { MeritWithCurvature(state, false); }
void BM_OscMeritWithCurvatureGroups(benchmark::State& state) { MeritWithCurvature(state, true); }
void BM_OscFit(benchmark::State& state) { Fit(state, false); }
void BM_OscFitGroups(benchmark::State& state) { Fit(state, true); }

BENCHMARK(BM_OscMeritWithCurvature)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OscMeritWithCurvatureGroups)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OscFit)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OscFitGroups)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
