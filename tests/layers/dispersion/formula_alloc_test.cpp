// Evaluating a compiled formula allocates nothing: every operator new of the
// process is counted while the evaluations run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/float_error.h"
#include "layers/dispersion/formula_equation.h"

namespace {
std::atomic<long> g_news{0};
}  // namespace

// The whole family is replaced, so that every form of new and delete pairs
// with its counterpart here (the address checker insists on it).
namespace {
void* Counted(std::size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
  const long before = g_news.load();
  double sum = 0.0;
  for (int i = 0; i < 1000; ++i) {
    const double wvl = 3000.0 + i;
    sum += Equation_Evaluate(eq.get(), {wvl, 12400.0 / wvl}).re;
  }
  EXPECT_EQ(g_news.load() - before, 0);
  EXPECT_EQ(eq->error, 0);
  EXPECT_TRUE(std::isfinite(sum));
}
