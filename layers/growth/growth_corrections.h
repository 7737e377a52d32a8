// The corrections the growth analyses apply through the instrument side:
// the cell windows on measured Psi and Delta, and the Delta offset and the
// windows on a model ratio. Without the instrument a model that uses no
// window effects is left uncorrected; one that does cannot be analysed, and
// the analysis says so instead of making a number up.
#pragma once

#include "core/complex.h"
#include "model/optics/window_effects.h"

namespace growth {

inline constexpr const char* kWindowsMissing =
    "Window effects are not available: the growth analysis cannot correct for the cell windows.";

// Psi and Delta (degrees) corrected for the cell windows at lambda
// (Angstrom); false when they would need a correction that cannot be made.
bool CorrectPsiDelta(const WindowEffects_Class& w, double lambda, double& psi, double& delta);
// A model rho's phase reduced by the Delta offset at lambda (when "DelOff1"
// is set; radians).
void ApplyDeltaOffset(const WindowEffects_Class& w, double lambda, Complex& rho);
// A model rho: ApplyDeltaOffset, then the windows' correction; false as
// above.
bool ModelCorrections(const WindowEffects_Class& w, double lambda, Complex& rho);

}  // namespace growth
