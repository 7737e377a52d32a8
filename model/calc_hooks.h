// Services the point calculation calls but other subsystems own: the window
// effects applied to results (instrument side), the Mueller-to-Jones fit of
// the data side and the anisotropic 4x4 stack. Each owner registers its
// routine; while a routine is missing, a point that needs it fails (pair
// (1, 0), FloatErrorFlag 1) and the log says once why, so no number is made
// up.
#pragma once

#include "core/matrix4.h"
#include "model/window_effects.h"

struct JonesMatrix;
class JonesCalculator;

using WinEffectsApplyResultFn = void (*)(const WindowEffects_Class& w, RMat4& m, int configuration);
using WinEffectsApplyJonesFn = void (*)(const WindowEffects_Class& w, JonesMatrix& j,
                                        int configuration);
using WinEffectsPsiDeltaFn = void (*)(const WindowEffects_Class& w, const RMat4& m, double* psi,
                                      double* delta);
void SetWindowEffectsHooks(WinEffectsApplyResultFn result, WinEffectsApplyJonesFn jones,
                           WinEffectsPsiDeltaFn psiDelta);
// Each returns false (and fails the point) when its routine is missing.
bool WinEffectsApplyResult(const WindowEffects_Class& w, RMat4& m, int configuration);
bool WinEffectsApplyJones(const WindowEffects_Class& w, JonesMatrix& j, int configuration);
bool WinEffectsPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi, double* delta);

// The quality figure of the Jones matrix that best matches a normalised
// Mueller matrix.
using MuellerToJonesQualityFn = double (*)(int ellipsometerType, const RMat4& normalised);
void SetMuellerToJonesHook(MuellerToJonesQualityFn fn);
bool MuellerToJonesQuality(int ellipsometerType, const RMat4& normalised, double* quality);

// The anisotropic stack routine: fills the element from the whole stack.
using AnisoStackFn = void (*)(JonesCalculator* element);
void SetAnisoStackHook(AnisoStackFn fn);
bool AnisoStackResponse(JonesCalculator* element);

void CalcHooks_ResetForTests();
