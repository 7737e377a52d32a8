/*
 * Passes measured angles and model ratios to the hardware port for window correction and, when the
 * port declines, accepts uncorrected values if the settings ask for none.
 */
#include "layers/growth/growth_corrections.h"

#include "core/hardware_port.h"

namespace growth {

bool CorrectPsiDelta(const WindowEffects_Class& w, double lambda, double& psi, double& delta) {
  if (ports::Hardware().CorrectMeasuredForWindows(w, lambda, &psi, &delta)) return true;
  return w.winEffectsUse == 0 && w.delOffUse == 0;
}

void ApplyDeltaOffset(const WindowEffects_Class& w, double lambda, Complex& rho) {
  if (w.DelOff[0] == 0.0) return;
  double r, theta;
  ComplexToPolar(rho, r, theta);
  // Only the phase changes; the magnitude of rho is kept.
  rho = ComplexFromPolar(r, theta - DelOffsetAtWvl1(w, lambda));
}

bool ModelCorrections(const WindowEffects_Class& w, double lambda, Complex& rho) {
  ApplyDeltaOffset(w, lambda, rho);
  double pair[2] = {rho.re, rho.im};
  if (ports::Hardware().CorrectRhoForWindows(w, lambda, pair)) {
    rho = {pair[0], pair[1]};
    return true;
  }
  // delOffUse is not tested here, since the offset was already applied above without the port.
  return w.winEffectsUse == 0;
}

}  // namespace growth
