/*
 * Keeps one callback per kind of unit change; registering replaces the previous one, and null
 * clears it.
 */
#include "core/unit_hooks.h"

#include <atomic>

namespace units {
namespace {

std::atomic<ThicknessScaleFn> g_thickness_scale{nullptr};
std::atomic<OptConstFormFn> g_opt_const_form{nullptr};

}  // namespace

void SetThicknessScaleHook(ThicknessScaleFn fn) { g_thickness_scale = fn; }
void SetOptConstFormHook(OptConstFormFn fn) { g_opt_const_form = fn; }

void RunThicknessScaleHook(double factor) {
  // A single load serves both test and call, so a concurrent reset cannot null fn in between.
  if (ThicknessScaleFn fn = g_thickness_scale.load()) fn(factor);
}

void RunOptConstFormHook(int newForm) {
  if (OptConstFormFn fn = g_opt_const_form.load()) fn(newForm);
}

void ResetUnitHooks() {
  g_thickness_scale = nullptr;
  g_opt_const_form = nullptr;
}

}  // namespace units
