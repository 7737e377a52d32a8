// The window effects applied to results: what the instrument reports when
// the light crosses the cell windows (or a prism) and carries the delta
// offsets, for a Psi and Delta pair, a complex ratio, the normalized
// coefficients of one polarizer setting, a Jones matrix and a Mueller
// matrix, and the Psi and Delta the instrument derives from a Mueller matrix.
//
// One sign for every form, the polarization state generator's (the one its
// calibrations fit and store): with the program's Delta (S = sin 2Psi sin
// Delta at m34, docs/optics-conventions.md) a delta offset raises Delta by
// its total, and the windows are retarders at 45 degrees whose Mueller form
// turns S1 into S3 as Rw(-W) of WinEffectsApplyResult. docs/window-effects.md
// shows the forms agree.
//
// Angles of Psi and Delta in degrees; the record's coefficients in degrees,
// evaluated in radians; a wavelength of 0 counts as 5000 Angstrom. The
// record's caches of the last angles and their sines are updated, so one
// record is used by one thread at a time. Nothing allocates.
#pragma once

#include "core/complex.h"
#include "core/matrix4.h"
#include "model/optics/window_effects.h"

// Psi and Delta replaced by what the instrument measures through the
// windows; unchanged when Ret1, Ret2 and DelOff[0] are all 0. With zone
// averaging (zoneAveMode) the data are averages of the two polarizer zones.
void WinEffectsApplyPsiDelta(WindowEffects_Class& w, double lambda, double& psi, double& delta);
// rho = x + iy replaced (the windows only, zone-averaged or not); 0 and
// unchanged when Ret1 and Ret2 are both 0, else 1.
int WinEffectsApplyRho(WindowEffects_Class& w, float lambda, double rho[2]);
// The normalized coefficients alpha, beta of one polarizer setting (Pol)
// through the windows, for N, C, S of a sample (no delta offsets).
void WinEffectsAlphaBeta(WindowEffects_Class& w, double& alpha, double& beta, double n, double c,
                         double s, float lambda);
void WinEffectsAlphaBetaPsiDelta(WindowEffects_Class& w, double& alpha, double& beta, double psi,
                                 double delta, float lambda);
// J = {J00, J01, J10, J11}: J becomes Ret(W2) J Ret(W1) diag(1, exp(iT))
// at the record's inverse wavelength (invWvl), Ret(W) = [[p, q], [q, p]],
// p = (1 + e)/2, q = (e - 1)/2, e = exp(-iW). The model's Mueller form of it
// (MuellerFromJones) is WinEffectsApplyResult of the model's Mueller matrix.
void WinEffectsApplyJones(WindowEffects_Class& w, Complex j[4]);
// M (row-major) becomes Rw(-W2) Rd(d2) M Rd(d1) Rw(-W1) at invWvl: Rd(x)
// the identity with [[cos x, sin x], [-sin x, cos x]] on indices 2, 3, Rw
// the same block on indices 1, 3.
void WinEffectsApplyResult(WindowEffects_Class& w, RMat4& m);
// Psi and Delta of the light a Mueller matrix returns for the polarizer
// setting Pol (zone-averaged when zoneAveMode is set): 45 and 0 when the
// second zone has no intensity.
void WinEffectsMuellerPsiDelta(WindowEffects_Class& w, double& psi, double& delta, const RMat4& m);

// The same three on a record that stays untouched: the caches of the last
// angles in k (one per thread), the inverse wavelength given (0 counts as
// 5000 Angstrom). The same values as the forms above.
void WinEffectsApplyJonesAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                            double invWvl, Complex j[4]);
void WinEffectsApplyResultAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                             double invWvl, RMat4& m);
void WinEffectsMuellerPsiDeltaAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                                 double& psi, double& delta, const RMat4& m);
// WinEffectsApplyResultAt then WinEffectsMuellerPsiDeltaAt of an isotropic
// sample's matrix iso = {m11, m12, m33, m34} (the block form of
// MuellerFromPsiDelta), forming only the elements the analyzer reads. The
// same values to rounding.
void WinEffectsIsoPsiDeltaAt(const WindowEffects_Class& w, WindowEffects_Class::Cache& k,
                             double invWvl, const double iso[4], double& psi, double& delta);
