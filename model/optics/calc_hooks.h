// Services the point calculation calls but other subsystems own: the window
// effects applied to results (the instrument's port, core/hardware_port.h),
// the Mueller-to-Jones fit of the data side and the anisotropic 4x4 stack.
// While a service is missing, a point that needs it fails (pair (1, 0),
// status 1 with the reason) and the log says once why, so no number is made
// up.
#pragma once

#include "core/matrix4.h"
#include "model/optics/window_effects.h"

struct CalcContext;
struct JonesMatrix;
class JonesCalculator;

// The instrument's window effects at the point's wavelength; each returns
// false (and fails the point) when the instrument cannot apply them. The
// result calculator's steps reach the calling thread's context.
bool WinEffectsApplyResult(CalcContext& cx, const WindowEffects_Class& w, RMat4& m,
                           int configuration);
bool WinEffectsApplyJones(CalcContext& cx, const WindowEffects_Class& w, JonesMatrix& j,
                          int configuration);
bool WinEffectsPsiDelta(CalcContext& cx, const WindowEffects_Class& w, const RMat4& m, double* psi,
                        double* delta);
// The same of an isotropic result's front matrix given by m11, m12, m33,
// m34 at the point's inverse wavelength.
bool WinEffectsPsiDeltaIso(CalcContext& cx, const WindowEffects_Class& w, const RMat4& front,
                           double* psi, double* delta);

// The quality figure of the Jones matrix that best matches a normalised
// Mueller matrix.
using MuellerToJonesQualityFn = double (*)(int ellipsometerType, const RMat4& normalised);
void SetMuellerToJonesHook(MuellerToJonesQualityFn fn);
bool MuellerToJonesQuality(CalcContext& cx, int ellipsometerType, const RMat4& normalised,
                           double* quality);

// The anisotropic stack routine: fills the element from the whole stack.
using AnisoStackFn = void (*)(CalcContext& cx, JonesCalculator* element);
void SetAnisoStackHook(AnisoStackFn fn);
bool AnisoStackResponse(CalcContext& cx, JonesCalculator* element);

void CalcHooks_ResetForTests();
