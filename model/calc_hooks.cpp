#include "model/calc_hooks.h"

#include "core/float_error.h"
#include "model/calc_context.h"

namespace {
WinEffectsApplyResultFn g_result = nullptr;
WinEffectsApplyJonesFn g_jones = nullptr;
WinEffectsPsiDeltaFn g_psiDelta = nullptr;
MuellerToJonesQualityFn g_m2j = nullptr;
AnisoStackFn g_aniso = nullptr;

bool Missing(const char* text) {
  FloatErrorFlag.store(1, std::memory_order_relaxed);
  LogCalcOnce(text);
  return false;
}
constexpr const char* kNoWindow =
    "Window effects are not available: points with window effects are not computed.";
}  // namespace

void SetWindowEffectsHooks(WinEffectsApplyResultFn result, WinEffectsApplyJonesFn jones,
                           WinEffectsPsiDeltaFn psiDelta) {
  g_result = result;
  g_jones = jones;
  g_psiDelta = psiDelta;
}

bool WinEffectsApplyResult(const WindowEffects_Class& w, RMat4& m, int configuration) {
  if (g_result == nullptr) return Missing(kNoWindow);
  g_result(w, m, configuration);
  return true;
}
bool WinEffectsApplyJones(const WindowEffects_Class& w, JonesMatrix& j, int configuration) {
  if (g_jones == nullptr) return Missing(kNoWindow);
  g_jones(w, j, configuration);
  return true;
}
bool WinEffectsPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                        double* delta) {
  if (g_psiDelta == nullptr) return Missing(kNoWindow);
  g_psiDelta(w, m, psi, delta);
  return true;
}

void SetMuellerToJonesHook(MuellerToJonesQualityFn fn) { g_m2j = fn; }
bool MuellerToJonesQuality(int type, const RMat4& normalised, double* quality) {
  if (g_m2j == nullptr)
    return Missing("The Mueller-to-Jones conversion is not available: qJ values are not computed.");
  *quality = g_m2j(type, normalised);
  return true;
}

void SetAnisoStackHook(AnisoStackFn fn) { g_aniso = fn; }
bool AnisoStackResponse(JonesCalculator* element) {
  if (g_aniso == nullptr)
    return Missing("The anisotropic (4x4) calculation is not available: points of models "
                   "with anisotropic layers are not computed.");
  g_aniso(element);
  return true;
}

void CalcHooks_ResetForTests() {
  g_result = nullptr;
  g_jones = nullptr;
  g_psiDelta = nullptr;
  g_m2j = nullptr;
  g_aniso = nullptr;
}
