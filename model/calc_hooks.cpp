/*
 * Passes the point calculation's requests for window effects, Mueller-to-Jones quality and the
 * anisotropic stack on to the routines that do the work. Window effects go through the hardware
 * port; the other two go through function pointers that must be set before a point needs them.
 * When a service is not available, Missing fails the current point and the caller gets false.
 */
#include "model/calc_hooks.h"

#include "core/float_error.h"
#include "core/hardware_port.h"
#include "model/calc_context.h"

namespace {
MuellerToJonesQualityFn g_m2j = nullptr;
AnisoStackFn g_aniso = nullptr;

// The point fails with the reason, which the log also says once.
bool Missing(const char* text) {
  // The failure is recorded on each call, since each point has its own status; only the log entry
  // is limited to one per text.
  FailPoint(CalcCx(), 1, text);
  LogCalcOnce(text);
  return false;
}

// The record at the point's wavelength, which the instrument's corrections
// read (the model's own record is not written).
WindowEffects_Class AtPoint(const WindowEffects_Class& w) {
  const CalcContext& cx = CalcCx();
  WindowEffects_Class at = w;
  // Wavelength and inverse are replaced together, so the copy stays consistent within itself.
  at.wvl = cx.CalcWavelength;
  at.invWvl = cx.CalcInvWavelength;
  return at;
}
constexpr const char* kNoWindow =
    "Window effects are not available: the instrument that applies them is not built, so "
    "points with window effects are not computed.";
}  // namespace

// Missing runs only when the port returns false, and it returns false itself, so the caller sees
// the port's answer.
bool WinEffectsApplyResult(const WindowEffects_Class& w, RMat4& m, int configuration) {
  return ports::Hardware().ApplyWindowsToResult(AtPoint(w), m, configuration) || Missing(kNoWindow);
}
bool WinEffectsApplyJones(const WindowEffects_Class& w, JonesMatrix& j, int configuration) {
  return ports::Hardware().ApplyWindowsToJones(AtPoint(w), j, configuration) || Missing(kNoWindow);
}
bool WinEffectsPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                        double* delta) {
  return ports::Hardware().WindowPsiDelta(AtPoint(w), m, psi, delta) || Missing(kNoWindow);
}

void SetMuellerToJonesHook(MuellerToJonesQualityFn fn) { g_m2j = fn; }
bool MuellerToJonesQuality(int type, const RMat4& normalised, double* quality) {
  // Without a routine *quality is left unwritten, so the caller must test the return value before
  // reading it.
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
  g_m2j = nullptr;
  g_aniso = nullptr;
}
