// Unit changes that must reach stored values owned by the model subsystem:
// layer thicknesses are held in the current thickness unit and tabulated
// optical constants in the current form, so a change of either rescales every
// layer of every model in use. The model subsystem registers these hooks at
// start-up; until it does, a unit change touches no layer.
#pragma once

namespace units {

// Multiplies the thickness of every layer of every model in use (from the
// lowest back-side layer to the top of the stack) by factor.
using ThicknessScaleFn = void (*)(double factor);

// Converts the per-wavelength optical-constant table of every layer of every
// model in use that holds one: newForm 1 (n and k) replaces each value v by
// its complex square root, newForm 0 (e1 and e2) by v * v.
using OptConstFormFn = void (*)(int newForm);

void SetThicknessScaleHook(ThicknessScaleFn fn);
void SetOptConstFormHook(OptConstFormFn fn);

// Called by the unit switches; nothing happens when no hook is registered.
void RunThicknessScaleHook(double factor);
void RunOptConstFormHook(int newForm);

// Removes both hooks (tests).
void ResetUnitHooks();

}  // namespace units
