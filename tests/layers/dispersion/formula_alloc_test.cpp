// Evaluating a compiled formula allocates nothing: every operator new of the
// thread is counted while the evaluations run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/float_error.h"
#include "layers/dispersion/formula_equation.h"
#include "model/optics/calc_context.h"
#include "tests/layers/dispersion/alloc_counter.h"

// Compiles formulas with many built-in functions, then evaluates each 1000 times and requires that
// this thread's allocation count has not moved. Setup, text and compilation come first and are
// free to allocate. Both tests run on one thread, since the counter is per thread.
TEST(FormulaAllocation, EvaluationDoesNotAllocate) {
  FloatErrorReset();
  auto eq = std::make_unique<ParamEquation>();
  ParamEquation_Setup(eq.get(), "Wvl", nullptr, nullptr, "Wavelength");
  EqnVarList_Set(eq->parameters, "A", 1.5);
  ParamEquation_SetText(eq.get(),
                        "sto(1, A*sqrt(wvl/1000)+imag(erf(0.3)));"
                        "max(rcl(1), 2)^2 - ln(wvl)/log(wvl) + sinh(0.1)*tan(0.2)"
                        " + lorentz(1, 2, 0.1) + drude(1, 0.05) + edge(wvl-5000, 1, 2)");
  ASSERT_EQ(Equation_Compile(eq.get(), nullptr, nullptr), 1);
  // The count is read only after compiling, so that just the evaluations fall between the two
  // readings.
  const long before = zt::AllocationsOnThisThread();
  double sum = 0.0;
  for (int i = 0; i < 1000; ++i) {
    const double wvl = 3000.0 + i;
    // The second variable is 12400 / wvl, the photon energy in eV for a wavelength in ångström:
    // 3.1 at 4000.
    sum += Equation_Evaluate(CalcCx(), eq.get(), {wvl, 12400.0 / wvl}).re;
  }
  EXPECT_EQ(zt::AllocationsOnThisThread() - before, 0);
  EXPECT_EQ(eq->error, 0);
  // A NaN or infinity from any one evaluation carries through the sum, so a single check covers
  // the whole loop.
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(FormulaAllocation, LineShapeTermsDoNotAllocate) {
  FloatErrorReset();
  auto eq = std::make_unique<ParamEquation>();
  ParamEquation_Setup(eq.get(), "Wvl", nullptr, nullptr, "Wavelength");
  ParamEquation_SetText(eq.get(),
                        "gausslor(1, 3, 0.2, 0.5) + glad(1, 3, 0.2, 0.5, 0.3, 0.1)"
                        " + cppb(1, 3, 0.1, 30, 0.5) + cpm1(1, 3, 0.1) + tauclorn(2, 80, 3.5, 2, 1.5)"
                        " + tanguy(1, 3, 0.05, 0.1, 0) + codylor(60, 3.4, 2, 1.6, 1, 0.3, 0.05)"
                        " + holden0(3, 1, 3, 0.05, 0.1, 0.03) + gaussian(1, 3, 0.2)");
  ASSERT_EQ(Equation_Compile(eq.get(), nullptr, nullptr), 1);
  const long before = zt::AllocationsOnThisThread();
  double sum = 0.0;
  // The sweep takes the second variable from 6.2 down to about 1.77.
  for (int i = 0; i < 1000; ++i) {
    const double wvl = 2000.0 + 5.0 * i;
    sum += Equation_Evaluate(CalcCx(), eq.get(), {wvl, 12400.0 / wvl}).re;
  }
  EXPECT_EQ(zt::AllocationsOnThisThread() - before, 0);
  EXPECT_EQ(eq->error, 0);
  EXPECT_TRUE(std::isfinite(sum));
}
