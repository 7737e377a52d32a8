// One evaluation of a compiled formula of 50 postfix instructions: the cost
// a user-equation layer pays per wavelength and per formula.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/float_error.h"
#include "layers/dispersion/formula_equation.h"
#include "model/optics/calc_context.h"

namespace {

void BM_FormulaEvaluate50(benchmark::State& state) {
  FloatErrorReset();
  auto eq = std::make_unique<ParamEquation>();
  ParamEquation_Setup(eq.get(), "Wvl", nullptr, nullptr, "Wavelength");
  EqnVarList_Set(eq->parameters, "A", 1.45);
  EqnVarList_Set(eq->parameters, "B", 0.0036);
  EqnVarList_Set(eq->parameters, "C", 1e-4);
  // A Cauchy-like n with an Urbach-like k and a few functions.
  ParamEquation_SetText(eq.get(),
                        "A + B/(wvl/10000)^2 + C/(wvl/10000)^4"
                        " + imag(0.01*exp(1.5*(12400/wvl - 3.2)))"
                        " + sqrt(sin(wvl/1000)*cos(wvl/2000)) * ln(wvl) - max(wvl/5000, 1)");
  if (Equation_Compile(eq.get(), nullptr, nullptr) != 1 || eq->programCount != 50) {
    state.SkipWithError("the benchmark formula does not compile to 50 instructions");
    return;
  }
  double wvl = 3000.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Equation_Evaluate(CalcCx(), eq.get(), {wvl, 12400.0 / wvl}));
    wvl = wvl < 9000.0 ? wvl + 1.0 : 3000.0;
  }
  state.counters["instructions"] = eq->programCount;
}
BENCHMARK(BM_FormulaEvaluate50);

// A dielectric function made of two oscillator terms of the line-shape
// library: the cost of the terms beside the machine's own.
void BM_FormulaEvaluateLineShapes(benchmark::State& state) {
  FloatErrorReset();
  auto eq = std::make_unique<ParamEquation>();
  ParamEquation_Setup(eq.get(), "Wvl", nullptr, nullptr, "Wavelength");
  ParamEquation_SetText(eq.get(), "1 + TAUCLOR(80, 3.6, 2.5, 1.2) + GAUSSLOR(1, 4.5, 0.3, 0.5)");
  if (Equation_Compile(eq.get(), nullptr, nullptr) != 1) {
    state.SkipWithError("the benchmark formula does not compile");
    return;
  }
  double wvl = 3000.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Equation_Evaluate(CalcCx(), eq.get(), {wvl, 12400.0 / wvl}));
    wvl = wvl < 9000.0 ? wvl + 1.0 : 3000.0;
  }
  state.counters["instructions"] = eq->programCount;
}
BENCHMARK(BM_FormulaEvaluateLineShapes);

}  // namespace

BENCHMARK_MAIN();
