/*
 * Passes window-effect steps to the hardware port and the other two services to the function
 * pointers g_m2j and g_aniso. The entries share one failure path: Missing marks the point failed
 * in the caller's context, logs the reason and returns false. The two pointers are program-wide
 * and unsynchronised, so they have to be set before threads start computing points.
 */
#include "model/optics/calc_hooks.h"

#include "core/not_finite.h"
#include "core/hardware_port.h"
#include "model/optics/calc_context.h"

namespace {
MuellerToJonesQualityFn g_m2j = nullptr;
AnisoStackFn g_aniso = nullptr;

// The point fails with the reason, which the log also says once.
bool Missing(CalcContext& cx, const char* text) {
  FailPoint(cx, 1, text);
  LogCalcOnce(text);
  return false;
}

constexpr const char* kNoWindow =
    "Window effects are not available: the instrument that applies them is not built, so "
    "points with window effects are not computed.";
}  // namespace

bool WinEffectsApplyResult(CalcContext& cx, const WindowEffects_Class& w, RMat4& m,
                           int configuration) {
  // Missing runs only when the port returns false, so any refusal by the port is reported with the
  // kNoWindow text.
  return ports::Hardware().ApplyWindowsToResult(w, cx.CalcInvWavelength, m, configuration) ||
         Missing(cx, kNoWindow);
}
bool WinEffectsApplyJones(CalcContext& cx, const WindowEffects_Class& w, JonesMatrix& j,
                          int configuration) {
  return ports::Hardware().ApplyWindowsToJones(w, cx.CalcInvWavelength, j, configuration) ||
         Missing(cx, kNoWindow);
}
bool WinEffectsPsiDelta(CalcContext& cx, const WindowEffects_Class& w, const RMat4& m, double* psi,
                        double* delta) {
  return ports::Hardware().WindowPsiDelta(w, m, psi, delta) || Missing(cx, kNoWindow);
}

bool WinEffectsPsiDeltaIso(CalcContext& cx, const WindowEffects_Class& w, const RMat4& front,
                           double* psi, double* delta) {
  // The matrix is stored by rows, so row 3, column 4 is at 2 * 4 + 3 = 11.
  const double iso[4] = {front.m[0], front.m[1], front.m[10], front.m[11]};
  return ports::Hardware().WindowPsiDeltaIso(w, cx.CalcInvWavelength, iso, psi, delta) ||
         Missing(cx, kNoWindow);
}

void SetMuellerToJonesHook(MuellerToJonesQualityFn fn) { g_m2j = fn; }
bool MuellerToJonesQuality(CalcContext& cx, int type, const RMat4& normalised, double* quality) {
  // On this path *quality is left unwritten, so callers must test the return value before reading
  // it.
  if (g_m2j == nullptr)
    return Missing(cx,
                   "The Mueller-to-Jones conversion is not available: qJ values are not computed.");
  *quality = g_m2j(type, normalised);
  return true;
}

void SetAnisoStackHook(AnisoStackFn fn) { g_aniso = fn; }
bool AnisoStackResponse(CalcContext& cx, JonesCalculator* element) {
  if (g_aniso == nullptr)
    return Missing(cx,
                   "The anisotropic (4x4) calculation is not available: points of models "
                   "with anisotropic layers are not computed.");
  // The routine returns nothing: true below says only that it ran.
  g_aniso(cx, element);
  return true;
}

void CalcHooks_ResetForTests() {
  g_m2j = nullptr;
  g_aniso = nullptr;
}
